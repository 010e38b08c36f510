/*
 * Exercises the conversions between coordinate-system text and WKT, EPSG codes, names and units,
 * along with the library settings they depend on. Most tests use the SpatialReferenceTest fixture,
 * which skips when GDAL data or PROJ cannot be configured. geoLookupCount is read before and after
 * a call; an unchanged count shows that an answer came from a cache rather than from GDAL. The
 * last test repeats the calls under a decimal-comma host locale and checks that each call leaves
 * that locale as it found it.
 */
#include "core/PXStatus.h"
#include "image/georef/PXGeoLookupCount_internal.h"
#include "image/georef/PXGeoTiffWkt.h"
#include "image/georef/PXIGeoPositionConverter.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/georef/PXImgProjection.h"
#include "image/georef/PXSpatialReference.h"
#include "support/fixtures/DecimalCommaLocale.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cpl_conv.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Parvix {
namespace {

using georef::geoLookupCount;

class SpatialReferenceTest : public ::testing::Test {
protected:
    // Skips every test of this fixture when configureGeoLibraries returns false, so a host without
    // GDAL data or PROJ reports skips rather than failures.
    void SetUp() override {
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL data or PROJ not installed";
    }
    // Uses EXPECT so a failed conversion is recorded without ending the test; an unset optional
    // then comes back as an empty string, which callers check for.
    static std::string wktOf(const char* input) {
        std::optional<std::string> wkt;
        EXPECT_EQ(wktFromUserInput(input, wkt), Status::Ok) << input;
        return wkt.value_or("");
    }
    // The 128-byte buffer cuts longer names, as NamesAreCutToTheBuffer shows with a smaller
    // buffer.
    static std::string rootName(const std::string& wkt) {
        char name[128];
        EXPECT_EQ(wktRootName(wkt.c_str(), name, sizeof name), Status::Ok);
        return name;
    }
};

TEST_F(SpatialReferenceTest, UserInputOfEpsg4326IsWgs84AndIsCached) {
    const std::string first = wktOf("EPSG:4326");
    EXPECT_EQ(rootName(first), "WGS 84");
    int code = 0;
    EXPECT_EQ(exactEpsgFromWkt(first.c_str(), code), Status::Ok);
    EXPECT_EQ(code, 4326);

    // Snapshot taken after the first conversion has filled the caches; the identical second query
    // must be answered without any lookup.
    const std::uint64_t before = geoLookupCount();
    EXPECT_EQ(wktOf("EPSG:4326"), first);
    EXPECT_EQ(exactEpsgFromWkt(first.c_str(), code), Status::Ok);
    EXPECT_EQ(code, 4326);
    EXPECT_EQ(geoLookupCount(), before) << "a repeated query went to GDAL";
}

TEST_F(SpatialReferenceTest, AcceptedFormsResolveToTheirSystem) {
    const struct {
        const char* input;
        int epsg;
    } cases[] = {
        {"EPSG:32633", 32633},
        {"  epsg:32633", 32633},
        {"urn:ogc:def:crs:EPSG::32633", 32633},
        {"http://www.opengis.net/def/crs/EPSG/0/32633", 32633},
        {"+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs", -1},
        // The other forms GDAL reads without a file or the network; those that name PROJ's own
        // init file or grids find them only among PROJ's data (ProjFileGuard).
        {"CRS:84", -1},
        {"WGS84", 4326},
        {"urn:ogc:def:crs:OGC:1.3:CRS84", -1},
        {"+init=epsg:4326", -1},
        {"EPSG:4267", 4267},
        {"+proj=merc +a=6378137 +b=6378137 +nadgrids=@null +no_defs", -1},
        {"{\"type\":\"GeographicCRS\",\"name\":\"WGS 84\",\"datum\":{\"type\":"
         "\"GeodeticReferenceFrame\",\"name\":\"WGS 84\",\"ellipsoid\":{\"name\":\"WGS 84\","
         "\"semi_major_axis\":6378137,\"inverse_flattening\":298.257223563}},"
         "\"coordinate_system\":{\"subtype\":\"ellipsoidal\",\"axis\":[{\"name\":\"Lat\","
         "\"abbreviation\":\"lat\",\"direction\":\"north\",\"unit\":\"degree\"},{\"name\":"
         "\"Lon\",\"abbreviation\":\"lon\",\"direction\":\"east\",\"unit\":\"degree\"}]}}",
         -1},
    };
    // A case with epsg -1 has no exact code to check, so only a non-empty result and the round
    // trip are tested.
    for (const auto& c : cases) {
        const std::string wkt = wktOf(c.input);
        ASSERT_FALSE(wkt.empty()) << c.input;
        if (c.epsg > 0) {
            int code = 0;
            EXPECT_EQ(exactEpsgFromWkt(wkt.c_str(), code), Status::Ok) << c.input;
            EXPECT_EQ(code, c.epsg) << c.input;
        }
        // WKT itself is a form too.
        EXPECT_EQ(wktOf(wkt.c_str()), wkt) << c.input;
    }
}

// GDAL is told to read no file and ask no server for the user's input: a file, or a server's
// reply, that holds a system GDAL would read is refused as a name that is none.
TEST_F(SpatialReferenceTest, FileAndNetworkFormsAreRefused) {
    const fixtures::TempDir dir;
    const std::string system = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                               "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
                               "0.0174532925199433]]";
    const std::string prj = dir.writeFile("system.prj", {system.begin(), system.end()});
    fixtures::LoopbackHttpServer server;
    server.setReply("/crs.wkt", {.body = system});
    // Covers a database path, an unreachable URL, the empty string, a bare keyword, a relative
    // .prj name, a real .prj file holding valid WKT, and a loopback URL serving that same WKT.
    const std::string refused[] = {
        "/usr/share/proj/proj.db", "http://example.invalid/crs.wkt", "", "GEOGCS", "file.prj", prj,
        server.url("/crs.wkt"),
    };
    for (const std::string& input : refused) {
        // Pre-filled so the test proves that a refusal clears the output rather than leaving old
        // text in it.
        std::optional<std::string> wkt = std::string("stale");
        EXPECT_EQ(wktFromUserInput(input.c_str(), wkt), Status::GeoUserInputInvalid) << input;
        EXPECT_FALSE(wkt) << input;
    }
    // The same system as text is taken.
    EXPECT_EQ(rootName(wktOf(system.c_str())), "WGS 84");
}

// A failed lookup is not cached, so each of the two rounds costs exactly one lookup.
TEST_F(SpatialReferenceTest, FailedConversionIsTriedAgain) {
    for (int round = 0; round < 2; ++round) {
        const std::uint64_t before = geoLookupCount();
        std::optional<std::string> wkt;
        EXPECT_EQ(wktFromUserInput("EPSG:99999", wkt), Status::GeoUserInputInvalid);
        EXPECT_FALSE(wkt);
        EXPECT_EQ(geoLookupCount(), before + 1);
    }
}

TEST_F(SpatialReferenceTest, EpsgOfWktTellsExactFromRenamedAndUnnamed) {
    std::optional<std::string> wgs84;
    ASSERT_EQ(wktFromEpsgCode(4326, wgs84), Status::Ok);
    std::string renamed = *wgs84;
    // 8 is the length of "\"WGS 84\"" with its quotes; only the first occurrence, the root name,
    // is replaced.
    renamed.replace(renamed.find("\"WGS 84\""), 8, "\"Renamed\"");
    const std::string unnamed =
        "GEOGCS[\"Mine\",DATUM[\"D\",SPHEROID[\"S\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    const struct {
        const std::string& wkt;
        int status;
        int code;
        bool exact;
    } cases[] = {
        {*wgs84, Status::Ok, 4326, true},
        {renamed, Status::Ok, 4326, false},
        {unnamed, Status::GeoWktUnusable, -1, false},
    };
    for (const auto& c : cases) {
        int code = 0;
        // Starts true so the renamed and unnamed rows prove that the call sets it to false.
        bool exact = true;
        EXPECT_EQ(epsgFromWkt(c.wkt.c_str(), code, exact), c.status) << c.wkt;
        EXPECT_EQ(code, c.code) << c.wkt;
        EXPECT_EQ(exact, c.exact) << c.wkt;
        EXPECT_EQ(exactEpsgFromWkt(c.wkt.c_str(), code), c.status) << c.wkt;
        // exactEpsgFromWkt gives -1 whenever the match is not exact, even when the status is Ok,
        // as in the renamed row.
        EXPECT_EQ(code, c.exact ? c.code : -1) << c.wkt;
    }
    int code = 0;
    bool exact = true;
    // Even on a null input the code is set to -1.
    EXPECT_EQ(epsgFromWkt(nullptr, code, exact), Status::NullPointer);
    EXPECT_EQ(code, -1);
}

TEST_F(SpatialReferenceTest, EpsgCodeWithoutDefinition) {
    std::optional<std::string> wkt = std::string("stale");
    // Code 1 has no definition, and the pre-filled output must come back unset.
    EXPECT_EQ(wktFromEpsgCode(1, wkt), Status::GeoEpsgCodeInvalid);
    EXPECT_FALSE(wkt);
}

TEST_F(SpatialReferenceTest, NamesAreCutToTheBuffer) {
    std::optional<std::string> utm;
    ASSERT_EQ(wktFromEpsgCode(32633, utm), Status::Ok);
    std::string longName = *utm;
    // 23 is the length of "\"WGS 84 / UTM zone 33N\"": 21 characters plus two quotes.
    longName.replace(longName.find("\"WGS 84 / UTM zone 33N\""), 23,
                     "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd\"");
    char name[16];
    // Filled with 'x' so a missing terminator would show; a 16-byte buffer holds 15 characters
    // plus the NUL, hence "ABCDEFGHIJKLMNO".
    std::fill(std::begin(name), std::end(name), 'x');
    EXPECT_EQ(wktRootName(longName.c_str(), name, sizeof name), Status::Ok);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNO");

    char unit[64];
    EXPECT_EQ(wktUnitName(utm->c_str(), unit, sizeof unit), Status::Ok);
    EXPECT_STREQ(unit, "metre");
    std::optional<std::string> wgs84;
    ASSERT_EQ(wktFromEpsgCode(4326, wgs84), Status::Ok);
    EXPECT_EQ(wktUnitName(wgs84->c_str(), unit, sizeof unit), Status::Ok);
    EXPECT_STREQ(unit, "degree");
    EXPECT_EQ(wktUnitName("", unit, sizeof unit), Status::GeoWktUnusable);
    EXPECT_EQ(wktRootName("PROJCS[", name, sizeof name), Status::GeoWktUnusable);
    // A failed name lookup still leaves an empty, terminated string in the buffer.
    EXPECT_STREQ(name, "");
}

TEST_F(SpatialReferenceTest, CachesStopGrowingAtTheirBound) {
    std::optional<std::string> wgs84;
    ASSERT_EQ(wktFromEpsgCode(4326, wgs84), Status::Ok);
    const std::size_t at = wgs84->find("\"WGS 84\"");
    const auto variant = [&](int i) {
        std::string wkt = *wgs84;
        // Each variant differs only in its root name, so every one is a new cache key for the same
        // system.
        return wkt.replace(at, 8, "\"bound " + std::to_string(i) + "\"");
    };
    // Fills the caches with 1100 distinct texts. Afterwards the newest is still cached and the
    // oldest has been dropped, which proves the bound is below 1100.
    for (int i = 0; i < 1100; ++i) {
        int code = 0;
        ASSERT_EQ(exactEpsgFromWkt(variant(i).c_str(), code), Status::Ok);
    }
    int code = 0;
    std::uint64_t before = geoLookupCount();
    EXPECT_EQ(exactEpsgFromWkt(variant(1099).c_str(), code), Status::Ok);
    EXPECT_EQ(geoLookupCount(), before) << "the latest texts are not kept";
    before = geoLookupCount();
    EXPECT_EQ(exactEpsgFromWkt(variant(0).c_str(), code), Status::Ok);
    EXPECT_EQ(geoLookupCount(), before + 1) << "the cache kept growing past its bound";
}

TEST_F(SpatialReferenceTest, ConfigurationChecks) {
    // Saved so the broken settings below can be undone at the end of the test.
    const std::string gdalData = CPLGetConfigOption("GDAL_DATA", "");
    const std::string projso = CPLGetConfigOption("PROJSO", "");
    EXPECT_EQ(checkProjectionOptions(), Status::Ok);

    (void)setProjectionLibraryFile("/nonexistent/libproj.so");
    EXPECT_EQ(checkProjectionOptions(), Status::GeoProjLibraryNotSet);
    (void)setGdalDataDirectory(projso.c_str()); // a file, not a folder
    EXPECT_EQ(checkGdalDataOption(), Status::GeoGdalDataNotSet);
    // With both settings broken, the GDAL data failure is the one reported.
    EXPECT_EQ(checkProjectionOptions(), Status::GeoGdalDataNotSet);

    std::optional<std::string> wkt;
    EXPECT_EQ(wktFromUserInput("EPSG:4326", wkt), Status::GeoGdalDataNotSet);
    EXPECT_EQ(wktFromEpsgCode(4326, wkt), Status::GeoGdalDataNotSet);
    int code = 0;
    bool exact = false;
    // epsgFromWkt does not report the configuration error; this tiny WKT is simply unusable.
    EXPECT_EQ(epsgFromWkt("GEOGCS[\"x\"]", code, exact), Status::GeoWktUnusable);

    (void)setGdalDataDirectory(gdalData.c_str());
    (void)setProjectionLibraryFile(projso.c_str());
}

// Overwrites the stack below the caller, where the frame of a function it called just before lay.
[[gnu::noinline]] void scribbleOnStack() {
    // volatile keeps the compiler from dropping the writes; 16 KiB reaches well past the setter's
    // own frame.
    volatile char junk[16384];
    for (std::size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 'Z';
}

// setProjLibEnvironment must copy the path it is given: the source text and the stack are
// overwritten after the call, yet the environment must still hold the original path.
TEST_F(SpatialReferenceTest, ProjDataFolderIsCopiedIntoTheEnvironment) {
    const char* previous = std::getenv("PROJ_LIB");
    const std::string restore = previous ? previous : "";
    {
        std::string path = "/usr/share/proj";
        ASSERT_EQ(setProjLibEnvironment(path.c_str()), Status::Ok);
        // Keeps the length and changes every character, so any variable still pointing at the old
        // text would now read 'Z's.
        path.assign(path.size(), 'Z'); // a variable that pointed into this text would change
        scribbleOnStack();             // or into a buffer of the setter's own
    }
    ASSERT_NE(std::getenv("PROJ_LIB"), nullptr);
    EXPECT_STREQ(std::getenv("PROJ_LIB"), "/usr/share/proj");
    // The setter writes both PROJ_LIB and PROJ_DATA.
    EXPECT_STREQ(std::getenv("PROJ_DATA"), "/usr/share/proj");
    // A 600-character path and a null pointer are both refused, and the earlier value stays in
    // place.
    EXPECT_EQ(setProjLibEnvironment(std::string(600, 'a').c_str()), Status::Failure);
    EXPECT_EQ(setProjLibEnvironment(nullptr), Status::Failure);
    EXPECT_STREQ(std::getenv("PROJ_LIB"), "/usr/share/proj");
    std::optional<std::string> wkt;
    // A real lookup after all this shows that PROJ still finds its database.
    EXPECT_EQ(wktFromEpsgCode(32617, wkt), Status::Ok) << "PROJ lost its database";
    // Restores the old value only if one existed; if none did, the variable set above stays.
    if (previous)
        setenv("PROJ_LIB", restore.c_str(), 1);
}

// The fixture sets a host locale whose decimal separator is a comma.
class SpatialReferenceLocaleTest : public fixtures::DecimalCommaLocaleTest {};

TEST_F(SpatialReferenceLocaleTest, HostLocaleIsTheSameAfterEveryCall) {
    if (!fixtures::configureGeoLibraries())
        GTEST_SKIP() << "GDAL data or PROJ not installed";
    // Prints 1.5 with the current C locale, so the result shows which decimal separator is in
    // force.
    const auto decimalPoint = [] {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text);
    };
    // Precondition: without the comma locale in force, the checks that follow would prove nothing.
    ASSERT_EQ(decimalPoint(), "1,5");
    std::optional<std::string> wkt;
    EXPECT_EQ(wktFromUserInput("+proj=utm +zone=17 +south +ellps=WGS84 +k=0.9996", wkt),
              Status::Ok);
    EXPECT_EQ(decimalPoint(), "1,5");
    ASSERT_TRUE(wkt);
    // The WKT must use '.' for decimals even while the host locale uses ','.
    EXPECT_NE(wkt->find("0.9996"), std::string::npos) << "WKT written with the host's comma";
    EXPECT_EQ(wktFromEpsgCode(32633, wkt), Status::Ok);
    EXPECT_EQ(decimalPoint(), "1,5");
    int code = 0;
    EXPECT_EQ(exactEpsgFromWkt(wkt->c_str(), code), Status::Ok);
    EXPECT_EQ(code, 32633);
    char name[64];
    EXPECT_EQ(wktRootName(wkt->c_str(), name, sizeof name), Status::Ok);
    EXPECT_EQ(wktUnitName(wkt->c_str(), name, sizeof name), Status::Ok);
    const std::string utm33 = *wkt;
    // A failing call must restore the locale just as a successful one does.
    EXPECT_EQ(wktFromUserInput("nonsense", wkt), Status::GeoUserInputInvalid);
    EXPECT_EQ(decimalPoint(), "1,5");

    PXITiffDirectory directory;
    // A round trip through GeoTIFF keys must give back the exact code 32633.
    ASSERT_EQ(geoTiffKeysFromWkt(utm33.c_str(), directory), Status::Ok);
    EXPECT_EQ(decimalPoint(), "1,5");
    std::optional<std::string> fromKeys;
    ASSERT_EQ(wktFromGeoTiffDirectory(directory, fromKeys), Status::Ok);
    EXPECT_EQ(decimalPoint(), "1,5");
    EXPECT_EQ(exactEpsgFromWkt(fromKeys->c_str(), code), Status::Ok);
    EXPECT_EQ(code, 32633);

    PXImgProjection utm;
    utm.number = 1;
    utm.zone = 17;
    utm.name = "UTM";
    utm.spheroidName = "WGS 84";
    std::optional<std::string> img;
    // Projection number 1 with zone 17 must produce a UTM system whose WKT carries the 0.9996
    // scale factor.
    ASSERT_EQ(wktFromImgProjection(&utm, PXImgMapInfo{"UTM", "meters"}, img), Status::Ok);
    EXPECT_EQ(decimalPoint(), "1,5");
    EXPECT_NE(img->find("0.9996"), std::string::npos) << *img;

    PXIGeoPositionConverter converter;
    ASSERT_EQ(converter.setUp(utm33.c_str()), Status::Ok);
    double longitude = 0;
    double latitude = 0;
    std::string text;
    // Easting 389000 and northing 5762000 in zone 33 give 389000 mod 100000 = 89000 and 5762000
    // mod 100000 = 62000, the two digit groups after the "33UUT" zone and square letters.
    ASSERT_EQ(converter.toMgrs(389000, 5762000, longitude, latitude, text), Status::Ok);
    EXPECT_EQ(text, "33UUT8900062000");
    EXPECT_EQ(decimalPoint(), "1,5");
}

} // namespace
} // namespace Parvix
