// Coordinate-system text from outside that names a file for PROJ to open (a grid, an init file):
// the screen itself, in the spellings PROJ reads, and every import of the georeferencing layer,
// each form aimed at a FIFO and at a regular file that must stay unopened.
#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen.h"
#include "image/georef/PXGeoTiffWkt.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXIGeoPositionConverter.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/georef/PXSpatialReference.h"
#include "support/fixtures/FileOpenWatch.h"
#include "support/fixtures/TempDir.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <sys/stat.h>

#include <array>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace Parvix {
namespace {

bool refused(std::string_view text) {
    return screenCoordinateSystem(text) == Status::GeoSystemNamesFile;
}

constexpr const char* kUtm33 =
    "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
    "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
    "PARAMETER[\"central_meridian\",15],PARAMETER[\"scale_factor\",0.9996],"
    "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
    "AUTHORITY[\"EPSG\",\"32633\"]]";

// Web Mercator as GDAL 2 wrote it everywhere: "@null" is a grid PROJ makes without a file.
constexpr const char* kWebMercator =
    "PROJCS[\"WGS 84 / Pseudo-Mercator\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
    "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    "PROJECTION[\"Mercator_1SP\"],PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",1],"
    "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
    "EXTENSION[\"PROJ4\",\"+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 "
    "+k=1 +units=m +nadgrids=@null +wktext +no_defs\"],AUTHORITY[\"EPSG\",\"3857\"]]";

constexpr const char* kWgs84Wkt2 =
    "GEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,"
    "298.257223563]],CS[ellipsoidal,2],AXIS[\"latitude\",north,ANGLEUNIT[\"degree\","
    "0.0174532925199433]],AXIS[\"longitude\",east,ANGLEUNIT[\"degree\",0.0174532925199433]]]";

// A geographic system on Bessel, with PROJ text in its extension.
std::string wkt1Extension(const std::string& proj) {
    return "GEOGCS[\"x\",DATUM[\"D\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128]],"
           "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
           "EXTENSION[\"PROJ4\",\"" +
           proj + "\"]]";
}

// The WKT with its root's name replaced.
std::string renamed(const char* wkt, const std::string& name) {
    std::string text(wkt);
    const std::size_t start = text.find('"') + 1;
    return text.replace(start, text.find('"', start) - start, name);
}

std::string wkt2Bound(const std::string& fileParameter) {
    return "BOUNDCRS[SOURCECRS[GEOGCRS[\"x\",DATUM[\"D\",ELLIPSOID[\"Bessel 1841\",6377397.155,"
           "299.1528128]],CS[ellipsoidal,2],AXIS[\"lat\",north,ANGLEUNIT[\"degree\","
           "0.0174532925199433]],AXIS[\"lon\",east,ANGLEUNIT[\"degree\",0.0174532925199433]]]],"
           "TARGETCRS[" +
           std::string(kWgs84Wkt2) + "],ABRIDGEDTRANSFORMATION[\"t\",METHOD[\"NTv2\"]," +
           fileParameter + "]]";
}

std::string projBasedMethod(const std::string& method) {
    return "PROJCRS[\"x\",BASEGEOGCRS[\"WGS 84\",DATUM[\"WGS 84\",ELLIPSOID[\"WGS 84\",6378137,"
           "298.257223563]]],CONVERSION[\"c\",METHOD[\"" +
           method +
           "\"]],CS[Cartesian,2],AXIS[\"e\",east,LENGTHUNIT[\"metre\",1]],AXIS[\"n\",north,"
           "LENGTHUNIT[\"metre\",1]]]";
}

std::string projJson(const std::string& methodName, const std::string& parameter) {
    return "{\"type\":\"BoundCRS\",\"source_crs\":{\"type\":\"GeographicCRS\",\"name\":\"x\","
           "\"datum\":{\"type\":\"GeodeticReferenceFrame\",\"name\":\"D\",\"ellipsoid\":{\"name\":"
           "\"Bessel 1841\",\"semi_major_axis\":6377397.155,\"inverse_flattening\":299.1528128}},"
           "\"coordinate_system\":{\"subtype\":\"ellipsoidal\",\"axis\":[{\"name\":\"Lat\","
           "\"abbreviation\":\"lat\",\"direction\":\"north\",\"unit\":\"degree\"},{\"name\":"
           "\"Lon\",\"abbreviation\":\"lon\",\"direction\":\"east\",\"unit\":\"degree\"}]}},"
           "\"target_crs\":{\"type\":\"GeographicCRS\",\"name\":\"WGS 84\",\"datum\":{\"type\":"
           "\"GeodeticReferenceFrame\",\"name\":\"WGS 84\",\"ellipsoid\":{\"name\":\"WGS 84\","
           "\"semi_major_axis\":6378137,\"inverse_flattening\":298.257223563}},"
           "\"coordinate_system\":{\"subtype\":\"ellipsoidal\",\"axis\":[{\"name\":\"Lat\","
           "\"abbreviation\":\"lat\",\"direction\":\"north\",\"unit\":\"degree\"},{\"name\":"
           "\"Lon\",\"abbreviation\":\"lon\",\"direction\":\"east\",\"unit\":\"degree\"}]}},"
           "\"transformation\":{\"name\":\"t\",\"method\":{\"name\":\"" +
           methodName + "\"},\"parameters\":[" + parameter + "]}}";
}

TEST(CoordinateSystemScreenTest, RefusesEverySpellingOfAFileParameter) {
    const std::array refusedTexts{
        // PROJ strings: every parameter whose value is a file, and the ways PROJ spells them.
        std::string("+proj=longlat +datum=WGS84 +nadgrids=/p +no_defs"),
        std::string("+proj=longlat +datum=WGS84 +geoidgrids=/p"),
        std::string("+proj=pipeline +step +proj=vgridshift +grids=/p"),
        std::string("+proj=deformation +xy_grids=/p +z_grids=/q"),
        std::string("+proj=tinshift +file=/p"),
        std::string("+proj=defmodel +model=/p"),
        std::string("+init=/p:x"),
        std::string("init=/p:x"),
        std::string("+proj=longlat +NADGRIDS=/p"),
        std::string("+proj=longlat +Init=/p:x"),
        std::string("+proj=longlat +nadgrids = /p"),
        std::string("+proj=longlat +nadgrids\t=/p"),
        std::string("+proj=longlat +nadgrids;=/p"),
        std::string("+proj=longlat +nadgrids +=/p"),
        std::string("+proj=longlat +nadgrids=\"/p q\""),
        // A grid named bare, with a path beside it, or with what would split or end its name
        // where PROJ passes it on.
        std::string("+proj=longlat +nadgrids=@null,/p"),
        std::string("+proj=longlat +nadgrids=@null+x"),
        wkt1Extension("+proj=longlat +nadgrids=@null\"\" +no_defs"),
        std::string("+proj=longlat +nadgrids=BETA2007.gsb\",/p"),
        std::string("+proj=longlat +nadgrids=BETA2007.gsb\"]/p"),
        // WKT 1: the PROJ4 extension (its quotes doubled too) and the PROJ4_GRIDS one.
        wkt1Extension("+proj=longlat +ellps=bessel +nadgrids=/p +no_defs"),
        wkt1Extension("+init=/p:x"),
        wkt1Extension("+proj=longlat +nadgrids=\"\"/p\"\""),
        std::string("VERT_CS[\"v\",VERT_DATUM[\"d\",2005,EXTENSION[\"PROJ4_GRIDS\",\"/p\"]],"
                    "UNIT[\"metre\",1]]"),
        std::string("VERT_CS[\"v\",VERT_DATUM[\"d\",2005,extension[\"proj4_grids\",\"/p\"]],"
                    "UNIT[\"metre\",1]]"),
        // WKT 2's parameter files, in any case.
        wkt2Bound("PARAMETERFILE[\"Latitude and longitude difference file\",\"/p\"]"),
        wkt2Bound("parameterFile[\"Latitude and longitude difference file\",\"/p\"]"),
        // Method names PROJ reads as PROJ strings, nested ones too.
        projBasedMethod("PROJ merc +init=/p:x"),
        projBasedMethod(
            "PROJ-based operation method: +proj=pipeline +step +proj=hgridshift +grids=/p"),
        // PROJJSON: a parameter's string value is a file's name, its key spelt with an escape
        // or not; escapes in a PROJ-based method's name.
        projJson("NTv2", "{\"name\":\"Latitude and longitude difference file\",\"value\":\"/p\"}"),
        projJson("NTv2", "{\"name\":\"f\",\"\\u0076alue\" : \"/p\"}"),
        projJson("PROJ-based operation method: +proj=hgridshift +\\u0067rids\\u003d/p", ""),
        projJson("PROJ hgridshift +nad\\u0067rids\\u003D/p", ""),
        // JSON that PROJ's reader might take and this one cannot read is refused too.
        projJson("NTv2 \\x", ""),
        std::string("{\"type\":\"GeographicCRS\",\"name\":\"unterminated"),
        // An init file PROJ opens as it stands, not in its data folders: a path, "~/", a quoted
        // or empty name.
        std::string("+init=./epsg:4326"),
        std::string("+init=../epsg:4326"),
        std::string("+init=~/epsg:4326"),
        std::string("+init=proj/epsg:4326"),
        std::string("+init=\"epsg\":4326"),
        std::string("+init=:4326"),
        std::string("+init=C:epsg:4326"),
        std::string("+init=..\\epsg:4326"),
        wkt1Extension("+init=/usr/share/proj/epsg:4326"),
        // "@null" with a path or a blank beside it, in the forms GDAL 3 writes it.
        std::string("VERT_CS[\"v\",VERT_DATUM[\"d\",2005,EXTENSION[\"PROJ4_GRIDS\",\"@null,/p\"]],"
                    "UNIT[\"metre\",1]]"),
        wkt2Bound("PARAMETERFILE[\"Latitude and longitude difference file\",\"@null/p\"]"),
        projJson("NTv2", "{\"name\":\"Latitude and longitude difference file\",\"value\":"
                         "\"@null \"}"),
        // An extension in PROJ's typographic quotes, or in none.
        std::string("GEOGCS[\"x\",DATUM[\"D\",SPHEROID[\"S\",6378137,298]],PRIMEM[\"G\",0],"
                    "UNIT[\"degree\",0.0174532925199433],EXTENSION[\xE2\x80\x9CPROJ4\xE2\x80\x9D,"
                    "\xE2\x80\x9C+proj=longlat +init=/p:x\xE2\x80\x9D]]"),
        std::string("GEOGCS[\"x\",DATUM[\"D\",SPHEROID[\"S\",6378137,298]],PRIMEM[\"G\",0],"
                    "UNIT[\"degree\",0.0174532925199433],EXTENSION[PROJ4,+proj=longlat "
                    "+init=/p:x]]"),
        // A name that closes early does not hide what follows it.
        std::string("GEOGCS[\"x]\",EXTENSION[\"PROJ4\",\"+init=/p:x\"]"),
        // GDAL's ESRI prefix is WKT all the same.
        std::string("ESRI::") + wkt1Extension("+init=/p:x"),
    };
    for (const std::string& text : refusedTexts)
        EXPECT_TRUE(refused(text)) << text;
}

TEST(CoordinateSystemScreenTest, TakesSystemsThatNameNoFile) {
    const std::array takenTexts{
        std::string("EPSG:4326"),
        std::string("urn:ogc:def:crs:EPSG::32633"),
        std::string("+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs"),
        std::string("+proj=merc +a=6378137 +b=6378137 +nadgrids=@null"),
        std::string("+proj=merc +a=6378137 +b=6378137 +nadgrids=@null +wktext"),
        std::string(kUtm33),
        std::string(kWebMercator),
        std::string(kWgs84Wkt2),
        // Names that hold the words, without a parameter.
        std::string("GEOGCS[\"grids init file model\",DATUM[\"D\",SPHEROID[\"S\",6378137,298]],"
                    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]"),
        projJson("Geocentric translations", "{\"name\":\"X-axis translation\",\"value\":12.5,"
                                            "\"unit\":\"metre\"}"),
        // Names, remarks, identifiers and citations are data, whatever they hold.
        renamed(kUtm33, "WGS 84 / UTM zone 33N {local}"),
        renamed(kUtm33, "UTM 33N, sensor model=pushbroom"),
        renamed(kUtm33, "Source file=scan_0042.img"),
        renamed(kUtm33, "x +init=/p:x"),
        std::string(kUtm33).replace(std::string(kUtm33).find("WGS 84\",DATUM"), 6,
                                    "WGS 84 (model=G1762)"),
        std::string("GEOGCRS[\"x\",DATUM[\"D\",ELLIPSOID[\"S\",6378137,298]],CS[ellipsoidal,2],"
                    "AXIS[\"lat\",north],AXIS[\"lon\",east],ANGLEUNIT[\"degree\","
                    "0.0174532925199433],REMARK[\"Source file=scan_0042.img, nadgrids=/p\"],"
                    "ID[\"init=/p\",\"1\"]]"),
        std::string("GEOGCS[\"x \"\"quoted\"\" model=m\",DATUM[\"D\",SPHEROID[\"S\",6378137,298]],"
                    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]"),
        projJson("Geocentric translations",
                 "{\"name\":\"X-axis translation\",\"value\":12.5,\"unit\":\"metre\"}")
            .replace(0, 1,
                     "{\"remarks\":\"Source file=scan_0042.img {x}\",\"name\":\"sensor "
                     "model=pushbroom\","),
        // "@null" in every form GDAL writes it (its datum's name holds "nadgrids=@null").
        std::string("VERT_CS[\"v\",VERT_DATUM[\"unknown using nadgrids=@null\",2005,EXTENSION["
                    "\"PROJ4_GRIDS\",\"@null\"]],UNIT[\"metre\",1]]"),
        wkt2Bound("PARAMETERFILE[\"Latitude and longitude difference file\",\"@null\"]"),
        projJson("NTv2",
                 "{\"name\":\"Latitude and longitude difference file\",\"value\":\"@null\"}"),
        // Grids named bare, optional or not, and PROJ's own init file, which it looks for in its
        // data folders alone.
        std::string("+proj=longlat +nadgrids=@NULL"),
        std::string("+proj=longlat +geoidgrids=@null"),
        std::string("+proj=longlat +ellps=bessel +nadgrids=BETA2007.gsb +no_defs"),
        std::string("+proj=longlat +ellps=clrk66 +nadgrids=@conus,@alaska +no_defs"),
        std::string("+proj=longlat +datum=WGS84 +geoidgrids=egm96_15.gtx +no_defs"),
        std::string("+proj=pipeline +step +proj=hgridshift +grids=ntf_r93.gsb"),
        wkt1Extension("+proj=longlat +ellps=bessel +nadgrids=BETA2007.gsb +wktext +no_defs"),
        std::string("+init=epsg:4326"),
        std::string("+proj=longlat +init=epsg:4326 +no_defs"),
        std::string("+init=IGNF:LAMB93"),
        wkt1Extension("+init=epsg:4326"),
    };
    for (const std::string& text : takenTexts)
        EXPECT_EQ(screenCoordinateSystem(text), Status::Ok) << text;
}

// The forms of a system that names PATH, and the systems that name no file.
struct Form {
    const char* name;
    std::function<std::string(const std::string& path)> text;
};

const std::array kForms{
    Form{"PROJ string +nadgrids",
         [](const std::string& p) { return "+proj=longlat +ellps=bessel +nadgrids=" + p; }},
    Form{"PROJ string +init", [](const std::string& p) { return "+init=" + p + ":x"; }},
    Form{"WKT 1 PROJ4 +nadgrids",
         [](const std::string& p) {
             return wkt1Extension("+proj=longlat +ellps=bessel +nadgrids=" + p + " +no_defs");
         }},
    Form{"WKT 1 PROJ4 +geoidgrids",
         [](const std::string& p) {
             return wkt1Extension("+proj=longlat +ellps=bessel +geoidgrids=" + p + " +no_defs");
         }},
    Form{"WKT 1 PROJ4 +init",
         [](const std::string& p) { return wkt1Extension("+init=" + p + ":x"); }},
    Form{"WKT 1 PROJ4_GRIDS",
         [](const std::string& p) {
             return "COMPD_CS[\"c\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
                    "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
                    "0.0174532925199433]],VERT_CS[\"v\",VERT_DATUM[\"d\",2005,EXTENSION["
                    "\"PROJ4_GRIDS\",\"" +
                    p + "\"]],UNIT[\"metre\",1],AXIS[\"Up\",UP]]]";
         }},
    Form{"WKT 2 PARAMETERFILE",
         [](const std::string& p) {
             return wkt2Bound("PARAMETERFILE[\"Latitude and longitude difference file\",\"" + p +
                              "\"]");
         }},
    Form{"PROJ-based method +init",
         [](const std::string& p) { return projBasedMethod("PROJ merc +init=" + p + ":x"); }},
    Form{"PROJJSON parameter file",
         [](const std::string& p) {
             return projJson("NTv2", "{\"name\":\"Latitude and longitude difference file\","
                                     "\"value\":\"" +
                                         p + "\"}");
         }},
};

// Each import of outside text in the georeferencing layer: 0 when it took the text as a system.
struct Route {
    const char* name;
    std::function<int(const std::string& text)> use;
};

// The GeoTIFF keys of a projected system `code` (32767: user-defined) whose citation is
// `citation`.
int citedKeys(const std::string& citation, std::uint16_t code, PXITiffDirectory& directory) {
    const std::string text = citation + "|";
    PXIGeoKeyList keys;
    const auto add = [&](std::uint16_t id, std::uint16_t type, std::uint16_t count,
                         const void* values, std::size_t size) {
        auto key = std::make_unique<PXIGeoKey>();
        key->id = id;
        key->type = type;
        key->count = count;
        key->values.assign(static_cast<const std::uint8_t*>(values),
                           static_cast<const std::uint8_t*>(values) + size);
        keys.insert(std::move(key));
    };
    const std::uint16_t projected = 1, area = 1;
    add(1024, PXTiffShort, 1, &projected, 2);
    add(1025, PXTiffShort, 1, &area, 2);
    add(1026, PXTiffAscii, std::uint16_t(text.size() + 1), text.c_str(), text.size() + 1);
    add(3072, PXTiffShort, 1, &code, 2);
    return keys.writeKeys(directory);
}

// GDAL imports a GeoTIFF citation that holds an ESRI PE string as WKT while it makes the
// definition of a user-defined projected system.
int citationRoute(const std::string& text) {
    PXITiffDirectory directory;
    if (const int rc = citedKeys("ESRI PE String = " + text, 32767, directory))
        return rc;
    std::optional<std::string> wkt;
    if (const int rc = wktFromGeoTiffDirectory(directory, wkt))
        return rc;
    if (!wkt)
        return Status::Failure;
    // Kept unread when refused, for whoever shows the image to tell.
    return screenCoordinateSystem(*wkt);
}

constexpr const char* kEpsgRoute = "EPSG code";

const std::array kRoutes{
    Route{"user input",
          [](const std::string& t) {
              std::optional<std::string> wkt;
              return wktFromUserInput(t.c_str(), wkt);
          }},
    Route{"root name",
          [](const std::string& t) {
              char name[64];
              return wktRootName(t.c_str(), name, sizeof name);
          }},
    Route{"unit name",
          [](const std::string& t) {
              char name[64];
              return wktUnitName(t.c_str(), name, sizeof name);
          }},
    Route{kEpsgRoute,
          [](const std::string& t) {
              int code = 0;
              bool exact = false;
              return epsgFromWkt(t.c_str(), code, exact);
          }},
    Route{"position converter",
          [](const std::string& t) {
              PXIGeoPositionConverter converter;
              if (const int rc = converter.setUp(t.c_str()))
                  return rc;
              double x = 500000, y = 5000000, longitude = 0, latitude = 0;
              std::string mgrs;
              return converter.toMgrs(x, y, longitude, latitude, mgrs);
          }},
    Route{"GeoTIFF keys from WKT",
          [](const std::string& t) {
              PXITiffDirectory directory;
              return geoTiffKeysFromWkt(t.c_str(), directory);
          }},
    Route{"GeoTIFF citation", citationRoute},
};

TEST(CoordinateSystemScreenTest, NoImportOpensAFileTheTextNames) {
    fixtures::TempDir dir;
    const std::string fifo = dir.file("grid-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = dir.writeFile("grid.gsb", {'x'});
    for (const Route& route : kRoutes) {
        for (const Form& form : kForms) {
            for (const std::string& target : {fifo, regular}) {
                SCOPED_TRACE(std::string(route.name) + ", " + form.name + ", " + target);
                test::FileOpenWatch watch(target);
                EXPECT_NE(route.use(form.text(target)), Status::Ok);
                EXPECT_FALSE(watch.opened());
            }
        }
    }
}

// The text GDAL writes of a system in each of its forms.
std::vector<std::string> gdalForms(const char* input) {
    OGRSpatialReference reference;
    EXPECT_EQ(reference.SetFromUserInput(input), OGRERR_NONE) << input;
    std::vector<std::string> forms;
    for (const char* format : {"WKT1_GDAL", "WKT2_2019", "WKT1_ESRI"}) {
        char* text = nullptr;
        const std::string option = std::string("FORMAT=") + format;
        const char* const withFormat[] = {option.c_str(), nullptr};
        EXPECT_EQ(reference.exportToWkt(&text, withFormat), OGRERR_NONE) << format;
        forms.emplace_back(text ? text : "");
        CPLFree(text);
    }
    char* json = nullptr;
    EXPECT_EQ(reference.exportToPROJJSON(&json, nullptr), OGRERR_NONE);
    forms.emplace_back(json ? json : "");
    CPLFree(json);
    return forms;
}

constexpr const char* kGdal3NullGrid = "+proj=merc +a=6378137 +b=6378137 +nadgrids=@null +no_defs";

TEST(CoordinateSystemScreenTest, TakesTheNullGridInEveryFormGdalWrites) {
    for (const std::string& form : gdalForms(kGdal3NullGrid)) {
        ASSERT_NE(form.find("@null"), std::string::npos) << form;
        EXPECT_EQ(screenCoordinateSystem(form), Status::Ok) << form;
        std::optional<std::string> wkt;
        EXPECT_EQ(wktFromUserInput(form.c_str(), wkt), Status::Ok) << form;
    }
}

// The systems that name no file keep working through every import that reads WKT: names that
// look like parameters, and "@null" as GDAL 3 writes it.
TEST(CoordinateSystemScreenTest, ImportsTakeSystemsThatNameNoFile) {
    const std::string gdal3WebMercator = gdalForms(kGdal3NullGrid).front();
    const std::array texts{
        std::string(kUtm33),
        std::string(kWebMercator),
        gdal3WebMercator,
        renamed(kUtm33, "WGS 84 / UTM zone 33N {local}"),
        renamed(kUtm33, "UTM 33N, sensor model=pushbroom"),
        renamed(kUtm33, "Source file=scan_0042.img"),
    };
    for (const Route& route : kRoutes) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(route.name) + ", " + text);
            // GDAL 3's Web Mercator of a PROJ string names no EPSG code.
            const bool codeless =
                text == gdal3WebMercator && std::string_view(route.name) == kEpsgRoute;
            EXPECT_EQ(route.use(text), codeless ? Status::GeoWktUnusable : Status::Ok);
        }
    }
}

// A GeoTIFF's citations are names, save an ESRI PE string, which GDAL reads as WKT: the system
// of the keys is taken whatever a name holds, and a PE string that names a file is kept unread.
TEST(CoordinateSystemScreenTest, GeoTiffCitationsAreNamesSaveAPeString) {
    const struct {
        std::string citation;
        bool refused;
    } rows[] = {
        {"UTM 33N, sensor model=pushbroom", false},
        {"Source file=scan_0042.img", false},
        {"WGS 84 / UTM zone 33N {local}", false},
        {"x +init=/p:x +nadgrids=/p", false},
        {"ESRI PE String = " + renamed(kUtm33, "sensor model=pushbroom"), false},
        {"ESRI PE String = " + wkt1Extension("+init=/p:x"), true},
        {"esri pe string = " + wkt1Extension("+init=/p:x"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.citation);
        PXITiffDirectory directory;
        ASSERT_EQ(citedKeys(row.citation, 32633, directory), Status::Ok);
        std::optional<std::string> wkt;
        ASSERT_EQ(wktFromGeoTiffDirectory(directory, wkt), Status::Ok);
        ASSERT_TRUE(wkt);
        EXPECT_EQ(screenCoordinateSystem(*wkt) != Status::Ok, row.refused) << *wkt;
        int code = 0;
        bool exact = false;
        if (!row.refused) {
            EXPECT_EQ(epsgFromWkt(wkt->c_str(), code, exact), Status::Ok) << *wkt;
            EXPECT_EQ(code, 32633) << *wkt;
        }
    }
}

} // namespace
} // namespace Parvix
