// The read-out and measurement on a machine where nothing names GDAL's or PROJ's data: no
// GDAL_DATA, PROJSO, PROJ_LIB or PROJ_DATA in the environment (CTest takes them out) and none set
// as an option, as after installing the system's packages alone. GDAL and PROJ then find the data
// they were installed with.
#include "OverlayScene.h"

#include "core/PXStatus.h"
#include "image/georef/PXSpatialReference.h"
#include "plugin/settings/PluginSettings.h"
#include "support/fixtures/GeoTools.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::test {
namespace {

constexpr const char* kSample = TELLURA_SAMPLE_TIFF;

constexpr const char* kDataSettings[] = {"GDAL_DATA", "PROJSO", "PROJ_LIB", "PROJ_DATA"};

// UTM 33N, 2 m pixels.
constexpr GeoImage kUtm{"EPSG:32633", 500000, 5600000, 2};
// 0.01° pixels whose pixel (0, 0) has its centre at 10.1°E 46.9°N and pixel (80, 50) at
// 10.9°E 46.4°N.
constexpr GeoImage kWgs{"EPSG:4326", 10.095, 46.905, 0.01, 84};

class SystemGeoData : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kDataSettings) {
            ASSERT_EQ(std::getenv(name), nullptr) << name << " must not be set for this test";
            ASSERT_EQ(CPLGetConfigOption(name, nullptr), nullptr) << name;
        }
        for (const char* tool : {"gdal_translate", "cs2cs", "GeoConvert", "GeodSolve"})
            if (!fixtures::haveCommand(tool))
                GTEST_SKIP() << tool << " is missing";
    }
};

TEST_F(SystemGeoData, OnlyAFolderThatIsNamedAndMissingFails) {
    EXPECT_EQ(checkGdalDataOption(), Status::Ok);
    EXPECT_EQ(checkProjectionOptions(), Status::Ok);
    std::optional<std::string> wkt;
    EXPECT_EQ(wktFromEpsgCode(32633, wkt), Status::Ok);
    EXPECT_EQ(wktFromUserInput("EPSG:4326", wkt), Status::Ok);

    (void)setGdalDataDirectory("/nonexistent/gdal");
    EXPECT_EQ(checkGdalDataOption(), Status::GeoGdalDataNotSet);
    EXPECT_EQ(wktFromEpsgCode(32633, wkt), Status::GeoGdalDataNotSet);
    (void)setGdalDataDirectory(nullptr);
    (void)setProjectionLibraryFile("/nonexistent/libproj.so");
    EXPECT_EQ(checkProjectionOptions(), Status::GeoProjLibraryNotSet);
    (void)setProjectionLibraryFile(nullptr);
    EXPECT_EQ(checkProjectionOptions(), Status::Ok);
}

struct ReadoutCase {
    const char* name;
    std::string path;
    const char* srs;
    // cs2cs's input: latitude first (EPSG:4326), else easting first.
    bool latitudeFirst;
    // GeoConvert's input for a native position.
    std::string (*mgrsInput)(PXPointD);
};

std::string utmInput(PXPointD p) {
    return "33n " + number(p.x) + " " + number(p.y);
}

std::string geographicInput(PXPointD p) {
    return number(p.y) + " " + number(p.x);
}

TEST_F(SystemGeoData, ReadOutsAgreeWithCs2csAndGeoConvert) {
    const ReadoutCase cases[] = {
        {"the bundled GeoTIFF", kSample, "EPSG:32633", false, utmInput},
        {"UTM in JPEG 2000", makeGeoTiff("utm.jp2", kUtm), "EPSG:32633", false, utmInput},
        {"EPSG:4326 in JPEG 2000", makeGeoTiff("wgs.jp2", kWgs), "EPSG:4326", true,
         geographicInput},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayScene scene(c.path);
        ASSERT_EQ(scene.showStatus, Status::Ok);
        ASSERT_TRUE(scene.overlay().hasConverter());
        for (const PXPoint pixel : {PXPoint{0, 0}, PXPoint{21, 40}, PXPoint{63, 63}}) {
            const ReadoutValues values = scene.hover(scene.windowOf(pixel.x, pixel.y));
            ASSERT_TRUE(values.native.has_value());
            const PXPointD native = *values.native;
            const std::string input = c.latitudeFirst ? number(native.y) + " " + number(native.x)
                                                      : number(native.x) + " " + number(native.y);
            const std::vector<double> reference =
                toolNumbers(input, std::string("cs2cs -f %.12f ") + c.srs + " EPSG:4326");
            ASSERT_GE(reference.size(), 2u);
            const auto shown = parsedLatLong(values.latLong);
            ASSERT_TRUE(shown.has_value()) << values.latLong;
            EXPECT_NEAR(shown->first, reference[0], 0.01 / 3600) << values.latLong;
            EXPECT_NEAR(shown->second, reference[1], 0.01 / 3600) << values.latLong;

            const std::optional<std::string> mgrs = fixtures::commandOutput(
                "echo " + fixtures::shellQuoted(c.mgrsInput(native)) + " | GeoConvert -m -p 0");
            ASSERT_TRUE(mgrs.has_value());
            std::string expected = "MGRS " + *mgrs;
            while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.back())))
                expected.pop_back();
            EXPECT_EQ(values.mgrs, expected);
        }
    }
}

TEST_F(SystemGeoData, AGeographicImageIsMeasuredAlongTheGeodesic) {
    OverlayScene scene(makeGeoTiff("wgs.jp2", kWgs));
    ASSERT_TRUE(scene.overlay().geographic());
    scene.measure({{0, 0}, {80, 50}});
    const std::vector<PXPointD> points = scene.overlay().points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x, 10.1, 1e-9);
    EXPECT_NEAR(points[1].y, 46.4, 1e-9);
    const double geodesic = geodSolveLength(points);
    EXPECT_NEAR(geodesic, 82702.365, 0.001);
    const ReadoutValues& values = scene.hover(scene.windowOf(1, 1));
    EXPECT_NEAR(values.length, geodesic, 0.001);
    EXPECT_EQ(values.unit, UnitCode::Meters);
}

} // namespace
} // namespace Parvix::test
