/*
 * Tests the georeferencing readouts: the UTM zone of a longitude, the MGRS text of UTM positions,
 * and PXIGeoPositionConverter. The converter is set up from a WKT and then turns image coordinates
 * into longitude, latitude, UTM and MGRS. Most converter tests compare its results with the
 * GeoConvert and cs2cs command-line tools, run through a shell, and skip when those tools or the
 * geo libraries are missing. One converter may be called repeatedly, its UTM zone following the
 * last position converted.
 */
#include "core/PXStatus.h"
#include "image/georef/PXIGeoPositionConverter.h"
#include "image/georef/PXMgrs.h"
#include "image/georef/PXSpatialReference.h"
#include "support/fixtures/GeoTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cpl_conv.h>
#include <iomanip>
#include <limits>
#include <sstream>

namespace Parvix {
namespace {

// Degrees to radians, since utmToMgrs takes its latitude in radians.
constexpr double kRadiansPerDegree = 0.017453292519943295;

TEST(MgrsTest, UtmZoneOfLongitude) {
    // Longitudes are taken modulo whole turns, so 180 and 540 fall in zone 1 and -183 in zone 60.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double longitude;
        int zone;
    } cases[] = {
        {-180, 1},
        {179.9, 60},
        {180, 1},
        {3, 31},
        {-0.5, 30},
        {540, 1},
        {-183, 60},
        // Not finite: no zone, and no endless stepping by 360.
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utmZoneOfLongitude(c.longitude), c.zone) << c.longitude;
    // Huge magnitudes must still return a zone from 1 to 60.
    for (const double huge : {1e300, -1e300, 4e15}) {
        const int zone = utmZoneOfLongitude(huge);
        EXPECT_GE(zone, 1) << huge;
        EXPECT_LE(zone, 60) << huge;
    }
}

// Eastings and northings are cut to whole metres before the digits are taken, never rounded. So
// 5761999.6 gives 61999, and 399999.99 stays in square US as 99999 rather than rolling over into
// the next square.
TEST(MgrsTest, TextOfUtmPositions) {
    const struct {
        const char* name;
        int zone;
        double latitude;
        double easting, northing;
        const char* text;
    } cases[] = {
        {"cut to whole metres", 33, 52, 389000.4, 5761999.6, "33UUT8900061999"},
        {"a half is cut too", 33, 52, 500000.5, 5761999.5, "33UWT0000061999"},
        {"and an odd half", 33, 52, 500001.5, 5762000.5, "33UWT0000162000"},
        {"just short of a square's corner", 33, 52, 399999.99, 5699999.99, "33UUS9999999999"},
        {"zone 31, band V, easting 500000", 31, 60, 500000, 6650000, "31VDG0000050000"},
        {"zone 31, band V, easting 500001", 31, 60, 500001, 6650000, "31VEG0000150000"},
        {"northing 10,000,000", 33, -0.0001, 500000, 10000000, "33MWV0000000000"},
        {"band X", 33, 83.9, 500000, 9300000, "33XWP0000000000"},
        {"half a degree past band C", 33, -80.25, 500000, 1090000, "33CWL0000090000"},
        {"set J to R skips O", 32, 10, 650000, 1100000, "32PPS5000000000"},
    };
    for (const auto& c : cases) {
        // Starts from old so that a call that returns Ok without writing the text shows up.
        std::string text = "old";
        ASSERT_EQ(utmToMgrs(c.zone, c.latitude * kRadiansPerDegree, c.easting, c.northing, 5, text),
                  Status::Ok)
            << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    std::string text;
    // Precision 2 keeps two digits of each coordinate, cutting 89123 and 61987 to 89 and 61, which
    // gives 33UUT8961.
    ASSERT_EQ(utmToMgrs(33, 52 * kRadiansPerDegree, 389123, 5761987, 2, text), Status::Ok);
    EXPECT_EQ(text, "33UUT8961");
}

TEST(MgrsTest, OutsideTheBandsLeavesTheTextAlone) {
    // These latitudes lie outside the bands, above 84 or below -80, so the call fails and leaves
    // the text alone. -80.5 fails, while -80.25 passed above.
    for (const double latitude : {84.6, -81.0, -80.5, 90.0}) {
        std::string text = "kept";
        EXPECT_EQ(utmToMgrs(33, latitude * kRadiansPerDegree, 500000, 5000000, 5, text),
                  Status::Failure)
            << latitude;
        EXPECT_EQ(text, "kept");
    }
    std::string text = "kept";
    // A NaN easting and precision 6 also fail without touching the text; precision 5 worked above.
    EXPECT_EQ(utmToMgrs(33, 0.5, std::nan(""), 5000000, 5, text), Status::Failure);
    EXPECT_EQ(utmToMgrs(33, 0.5, 500000, 5000000, 6, text), Status::Failure);
    EXPECT_EQ(text, "kept");
}

class PositionConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL data or PROJ not installed";
    }
    // On failure it records the error and returns an empty string, so setUp then gets an empty
    // WKT.
    static std::string wktOf(unsigned short epsg) {
        std::optional<std::string> wkt;
        EXPECT_EQ(wktFromEpsgCode(epsg, wkt), Status::Ok);
        return wkt.value_or("");
    }
};

// UTM positions away from the Norway and Svalbard zones, read out by the
// converter of an image in that UTM zone: GeoConvert gives the same MGRS text and cs2cs the same
// latitude and longitude.
TEST_F(PositionConverterTest, ReadOutsAgreeWithGeoConvertAndCs2cs) {
    if (!fixtures::haveCommand("GeoConvert") || !fixtures::haveCommand("cs2cs"))
        GTEST_SKIP() << "geographiclib-tools or proj-bin is not installed";
    const struct {
        int zone;
        bool north;
        double easting, northing;
    } points[] = {
        {33, true, 389000, 5762000},
        {17, true, 630084, 4833439},
        {17, false, 500000, 9000000},
        {34, false, 261878, 6243186},
        {54, true, 382000, 3940000},
        {2, true, 500000, 100000},
        {60, false, 450000, 1200000},
        {19, false, 400000, 4500000},
        {33, true, 480000, 9300000},
        // Fractions of a metre short of a square's edges.
        {33, true, 389999.6, 5761999.6},
        {33, true, 399999.99, 5699999.99},
        {17, false, 599999.5, 8999999.5},
    };
    for (const auto& p : points) {
        // WGS 84 UTM codes are 32600 plus the zone in the north and 32700 plus the zone in the
        // south; zone 33 north gives 32633.
        const unsigned short epsg = static_cast<unsigned short>((p.north ? 32600 : 32700) + p.zone);
        PXIGeoPositionConverter converter;
        ASSERT_EQ(converter.setUp(wktOf(epsg).c_str()), Status::Ok) << epsg;
        double longitude = 0;
        double latitude = 0;
        std::string text;
        // For a projected image the first two arguments are easting and northing. The longitude
        // and latitude outputs are checked against cs2cs below.
        ASSERT_EQ(converter.toMgrs(p.easting, p.northing, longitude, latitude, text), Status::Ok);

        std::ostringstream utm;
        // GeoConvert's UTM input is the zone with n or s, then easting and northing. Two decimals
        // keep fractional rows such as 389999.6.
        utm << std::fixed << std::setprecision(2) << p.zone << (p.north ? 'n' : 's') << ' '
            << p.easting << ' ' << p.northing;
        // -m asks for MGRS and -p 0 for one-metre precision, matching the converter's five digits.
        // GeoConvert ends its line with a newline, hence text plus newline.
        const auto mgrs = fixtures::commandOutput("echo " + fixtures::shellQuoted(utm.str()) +
                                                  " | GeoConvert -m -p 0");
        ASSERT_TRUE(mgrs) << utm.str();
        EXPECT_EQ(text + "\n", *mgrs) << utm.str();

        // %.10f gives enough digits for the 1e-8 degree tolerance.
        const auto geographic = fixtures::commandOutput(
            "echo '" + std::to_string(p.easting) + " " + std::to_string(p.northing) +
            "' | cs2cs -f %.10f EPSG:" + std::to_string(epsg) + " EPSG:4326");
        ASSERT_TRUE(geographic);
        std::istringstream in(*geographic);
        double lat = 0;
        double lon = 0;
        in >> lat >> lon; // EPSG 4326 is latitude first
        EXPECT_NEAR(latitude, lat, 1e-8) << utm.str();
        EXPECT_NEAR(longitude, lon, 1e-8) << utm.str();
    }
}

// Geographic positions at band and zone edges, in the Norway and Svalbard zones and in both
// hemispheres: the converter picks the zone every GIS shows, and GeoConvert gives the same text.
TEST_F(PositionConverterTest, MgrsOfGeographicPositionsAgreesWithGeoConvert) {
    if (!fixtures::haveCommand("GeoConvert"))
        GTEST_SKIP() << "geographiclib-tools is not installed";
    PXIGeoPositionConverter converter;
    ASSERT_EQ(converter.setUp(wktOf(4326).c_str()), Status::Ok);
    const struct {
        double latitude, longitude;
    } points[] = {
        {52, 13},         {60, 5},       {60, 3},          {59.9999, 2.9999},
        {56, 3},          {64, 5},       {63.9999, 5},     {55.9999, 5},
        {72, 0},          {78, 8.9999},  {78, 9},          {78, 20.9999},
        {78, 21},         {78, 33},      {78, 41.9999},    {83.9999, 41.99},
        {78, 42},         {71.9999, 8},  {-33.9, 18.4},    {-80, 10},
        {0, 0},           {-1e-6, 1e-7}, {-79.9999, -179}, {48.0000001, 2.35},
        {-0.5, 179.9999},
    };
    for (const auto& p : points) {
        // GeoConvert reads latitude then longitude. Ten decimals keep inputs such as 59.9999 and
        // -1e-6 exact.
        std::ostringstream where;
        where << std::fixed << std::setprecision(10) << p.latitude << ' ' << p.longitude;
        double longitude = 0;
        double latitude = 0;
        std::string text;
        // The converter takes longitude first, although the table lists latitude first.
        ASSERT_EQ(converter.toMgrs(p.longitude, p.latitude, longitude, latitude, text), Status::Ok);
        const auto mgrs = fixtures::commandOutput("echo " + fixtures::shellQuoted(where.str()) +
                                                  " | GeoConvert -m -p 0");
        ASSERT_TRUE(mgrs) << where.str();
        EXPECT_EQ(text + "\n", *mgrs) << where.str();
    }
}

// Within 1e-11 degrees of the equator on either side, from a geographic image and from images in
// UTM north and south: the band is that of the point's own hemisphere, as GeoConvert has it.
TEST_F(PositionConverterTest, MgrsAHairFromTheEquatorAgreesWithGeoConvert) {
    if (!fixtures::haveCommand("GeoConvert"))
        GTEST_SKIP() << "geographiclib-tools is not installed";
    const struct {
        unsigned short epsg;
        double x, y;
        // GeoConvert's input: the position in the image's system.
        const char* input;
    } points[] = {
        {4326, 28.762273541697, -1e-13, "-0.0000000000001 28.762273541697"},
        {4326, 15, -7.9e-12, "-0.0000000000079 15"},
        {4326, 15, -1e-11, "-0.00000000001 15"},
        {4326, 15, 1e-13, "0.0000000000001 15"},
        {4326, 15, 1e-11, "0.00000000001 15"},
        {4326, 15, 0, "0 15"},
        {32733, 300000, 9999999.9999999, "33s 300000 9999999.9999999"},
        {32733, 500000, 9999999.9999999, "33s 500000 9999999.9999999"},
        {32633, 300000, 1e-6, "33n 300000 0.000001"},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.input);
        // Each row has its own image system, so each needs a fresh converter.
        PXIGeoPositionConverter converter;
        ASSERT_EQ(converter.setUp(wktOf(p.epsg).c_str()), Status::Ok);
        double longitude = 0;
        double latitude = 0;
        std::string text;
        ASSERT_EQ(converter.toMgrs(p.x, p.y, longitude, latitude, text), Status::Ok);
        const auto mgrs = fixtures::commandOutput("echo " + fixtures::shellQuoted(p.input) +
                                                  " | GeoConvert -m -p 0");
        ASSERT_TRUE(mgrs);
        EXPECT_EQ(text + "\n", *mgrs);
    }
}

TEST_F(PositionConverterTest, UtmOfGeographicPositionsAgreesWithCs2cs) {
    if (!fixtures::haveCommand("cs2cs"))
        GTEST_SKIP() << "proj-bin is not installed";
    PXIGeoPositionConverter converter;
    ASSERT_EQ(converter.setUp(wktOf(4326).c_str()), Status::Ok);
    // For a geographic system the angular unit is a degree in radians, about 0.01745, and the
    // linear unit is reported as 0.
    EXPECT_GT(converter.angularUnits(), 0.0174);
    EXPECT_EQ(converter.linearUnits(), 0);
    EXPECT_FALSE(converter.isUtm());
    // 5.3 E 60.4 N must come out in zone 32 and 8.5 E 79 N in zone 31, where the plain six-degree
    // rule gives 31 and 32.
    const struct {
        double longitude, latitude;
        int zone;
    } points[] = {{13.4, 52.5, 33}, {-74.0, 40.7, 18}, {18.4, -33.9, -34}, {139.7, 35.6, 54},
                  {5.3, 60.4, 32},  {15.6, 78.2, 33},  {8.5, 79.0, 31}};
    for (const auto& p : points) {
        double x = p.longitude;
        double y = p.latitude;
        // toUtm replaces x and y in place with easting and northing, and sets utmZone to a signed
        // zone, negative in the south.
        ASSERT_EQ(converter.toUtm(x, y), Status::Ok);
        EXPECT_EQ(converter.utmZone(), p.zone);
        // A negative zone is southern: -34 gives 32700 + 34 = 32734.
        const unsigned epsg = p.zone > 0 ? 32600 + p.zone : 32700 - p.zone;
        const auto utm = fixtures::commandOutput(
            "echo '" + std::to_string(p.latitude) + " " + std::to_string(p.longitude) +
            "' | cs2cs -f %.6f EPSG:4326 EPSG:" + std::to_string(epsg));
        ASSERT_TRUE(utm);
        std::istringstream in(*utm);
        double easting = 0;
        double northing = 0;
        in >> easting >> northing;
        EXPECT_NEAR(x, easting, 1e-4) << p.longitude << " " << p.latitude;
        EXPECT_NEAR(y, northing, 1e-4) << p.longitude << " " << p.latitude;
    }
}

TEST_F(PositionConverterTest, ZoneFollowsThePosition) {
    PXIGeoPositionConverter converter;
    ASSERT_EQ(converter.setUp(wktOf(4326).c_str()), Status::Ok);
    const struct {
        double longitude, latitude;
        int zone;
    } steps[] = {{13, 52, 33}, {14, 53, 33}, {19, 52, 34}, {13, -10, -33}};
    for (const auto& s : steps) {
        double longitude = 0;
        double latitude = 0;
        std::string text;
        ASSERT_EQ(converter.toMgrs(s.longitude, s.latitude, longitude, latitude, text), Status::Ok);
        EXPECT_EQ(converter.utmZone(), s.zone);
        EXPECT_NEAR(longitude, s.longitude, 1e-9);
        EXPECT_NEAR(latitude, s.latitude, 1e-9);
        // Fifteen characters: two for the zone, one for the band, two for the square, then five
        // digits each for easting and northing.
        EXPECT_EQ(text.size(), 15u);
    }
}

TEST_F(PositionConverterTest, PolarPositionClearsTheText) {
    PXIGeoPositionConverter converter;
    ASSERT_EQ(converter.setUp(wktOf(4326).c_str()), Status::Ok);
    double longitude = 0;
    double latitude = 0;
    std::string text;
    ASSERT_EQ(converter.toMgrs(13, 52, longitude, latitude, text), Status::Ok);
    EXPECT_FALSE(text.empty());
    // 85 N is beyond the last band. Unlike utmToMgrs, which fails and keeps the text, toMgrs
    // returns Ok and empties it.
    ASSERT_EQ(converter.toMgrs(13, 85, longitude, latitude, text), Status::Ok);
    EXPECT_EQ(text, "");
}

TEST_F(PositionConverterTest, SetUpFailures) {
    PXIGeoPositionConverter unreadable;
    // An unparsable or null WKT gives GeoNoTransformer. A converter left without a transformer
    // refuses toUtm the same way.
    EXPECT_EQ(unreadable.setUp("PROJCS[nonsense"), Status::GeoNoTransformer);
    PXIGeoPositionConverter none;
    EXPECT_EQ(none.setUp(nullptr), Status::GeoNoTransformer);
    double x = 1;
    double y = 2;
    EXPECT_EQ(none.toUtm(x, y), Status::GeoNoTransformer);

    PXIGeoPositionConverter feet;
    ASSERT_EQ(feet.setUp(wktOf(2263).c_str()), Status::Ok);
    // linearUnits gives metres per unit of the system, 0.3048006096012192 here, and 1.0 for a UTM
    // system.
    EXPECT_NEAR(feet.linearUnits(), 0.3048006096012192, 1e-15);
    EXPECT_FALSE(feet.isUtm());
    PXIGeoPositionConverter utm;
    ASSERT_EQ(utm.setUp(wktOf(32633).c_str()), Status::Ok);
    EXPECT_TRUE(utm.isUtm());
    EXPECT_EQ(utm.linearUnits(), 1.0);

    // Saves PROJSO so it can be restored afterwards. Pointing it at a missing library makes the
    // next setUp fail with GeoProjLibraryNotSet, and restoring it keeps later tests in this
    // process working.
    const std::string projso = CPLGetConfigOption("PROJSO", "");
    (void)setProjectionLibraryFile("/nonexistent/libproj.so");
    PXIGeoPositionConverter unconfigured;
    EXPECT_EQ(unconfigured.setUp(wktOf(4326).c_str()), Status::GeoProjLibraryNotSet);
    (void)setProjectionLibraryFile(projso.c_str());
}

} // namespace
} // namespace Parvix
