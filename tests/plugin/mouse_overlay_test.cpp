// The read-out and measurement overlay over GeoTIFFs that GDAL makes, checked against PROJ's and
// GeographicLib's command-line tools.
#include "OverlayScene.h"

#include "core/PXStatus.h"
#include "plugin/settings/PluginSettings.h"
#include "plugin/ui/MouseOverlay.h"
#include "support/fixtures/DecimalCommaLocale.h"
#include "support/fixtures/GeoTools.h"
#include "viewer/view/PXMouseFlags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::test {
namespace {

using fixtures::commandOutput;

// UTM 33N, 2 m pixels: every pixel centre is a whole number of metres.
constexpr GeoImage kUtm{"EPSG:32633", 500000, 5600000, 2};
// Either side of 6°E at 50°N, 0.001° pixels.
constexpr GeoImage kAcross6East{"EPSG:4326", 5.968, 50.032, 0.001};
// Long Island in US survey feet, 2 ft pixels.
constexpr GeoImage kFeet{"EPSG:2263", 1000000, 200000, 2};
// Web Mercator at 60 degrees north and 10 east, 2 m pixels on the grid (1 m on the ground).
constexpr GeoImage kMercator{"EPSG:3857", 1113194.9, 8399737.9, 2};

// Each test is skipped when the geo libraries cannot be configured or any of the four command-line
// tools is missing, so the references always come from tools that ran.
class GeoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL's data or PROJ's library is missing";
        for (const char* tool : {"gdal_translate", "cs2cs", "GeoConvert", "GeodSolve"})
            if (!fixtures::haveCommand(tool))
                GTEST_SKIP() << tool << " is missing";
    }
    // Writes a GeoTIFF for `image` under `name` through makeGeoTiff and returns the path that the
    // scenes open.
    static std::string make(const std::string& name, const GeoImage& image) {
        return makeGeoTiff(name, image);
    }
};

TEST_F(GeoFiles, TheOverlayComesWithTheViewerAndKnowsTheImagesUnits) {
    struct Case {
        const char* name;
        GeoImage image;
        bool converter;
        bool geographic;
    } cases[] = {
        {"utm", kUtm, true, false},
        {"wgs", kAcross6East, true, true},
        {"feet", kFeet, true, false},
        {"no_reference", {nullptr, 10, 20, 1}, false, false},
    };
    // Each case opens its own scene. The expected flags follow the spatial reference: utm and feet
    // are projected, wgs is in degrees, and the image without a reference has no converter at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayScene scene(make(std::string(c.name) + ".jp2", c.image));
        ASSERT_EQ(scene.showStatus, Status::Ok);
        ASSERT_NE(scene.recorder->mouseOverlay(), nullptr);
        EXPECT_EQ(scene.overlay().eventMask(), 0x13Bu);
        const auto overlays = scene.viewer().overlays();
        // The overlay must be one of the viewer's registered overlays, not just an object the
        // controller holds.
        EXPECT_NE(std::find(overlays.begin(), overlays.end(), &scene.overlay()), overlays.end());
        EXPECT_EQ(scene.overlay().hasConverter(), c.converter);
        EXPECT_EQ(scene.overlay().geographic(), c.geographic);
    }
}

TEST_F(GeoFiles, LatitudeAndLongitudeAgreeWithCs2cs) {
    struct Case {
        const char* name;
        GeoImage image;
        // cs2cs's input for a native position: easting first, or latitude first.
        bool latitudeFirst;
    } cases[] = {{"utm", kUtm, false}, {"wgs", kAcross6East, true}, {"feet", kFeet, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayScene scene(make(std::string(c.name) + ".jp2", c.image));
        // Each image is checked at three pixels: the origin, one inside, and one further out.
        for (const PXPoint pixel : {PXPoint{0, 0}, PXPoint{37, 11}, PXPoint{63, 63}}) {
            const ReadoutValues& values = scene.hover(scene.windowOf(pixel.x, pixel.y));
            ASSERT_TRUE(values.native.has_value());
            const PXPointD native = *values.native;
            const std::string input = c.latitudeFirst ? number(native.y) + " " + number(native.x)
                                                      : number(native.x) + " " + number(native.y);
            const std::vector<double> reference =
                toolNumbers(input, std::string("cs2cs -f %.12f ") + c.image.srs + " EPSG:4326");
            ASSERT_GE(reference.size(), 2u);
            const auto shown = parsedLatLong(values.latLong);
            ASSERT_TRUE(shown.has_value()) << values.latLong;
            // 0.01 / 3600 degrees is a hundredth of an arc second, the last digit the text shows.
            EXPECT_NEAR(shown->first, reference[0], 0.01 / 3600) << values.latLong;
            EXPECT_NEAR(shown->second, reference[1], 0.01 / 3600) << values.latLong;
        }
    }
}

TEST_F(GeoFiles, MgrsAgreesWithGeoConvert) {
    struct Case {
        const char* name;
        GeoImage image;
        // GeoConvert's input for a native position.
        std::string (*input)(PXPointD);
    } cases[] = {
        {"utm", kUtm, [](PXPointD p) { return "33n " + number(p.x) + " " + number(p.y); }},
        {"wgs", kAcross6East, [](PXPointD p) { return number(p.y) + " " + number(p.x); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayScene scene(make(std::string(c.name) + ".jp2", c.image));
        for (const PXPoint pixel : {PXPoint{0, 0}, PXPoint{21, 40}, PXPoint{63, 63}}) {
            const ReadoutValues values = scene.hover(scene.windowOf(pixel.x, pixel.y));
            const std::optional<std::string> reference = commandOutput(
                "echo " + fixtures::shellQuoted(c.input(*values.native)) + " | GeoConvert -m -p 0");
            ASSERT_TRUE(reference.has_value());
            std::string expected = "MGRS " + *reference;
            // The tool's trailing newline is dropped so that the reference compares equal to the
            // shown text.
            while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.back())))
                expected.pop_back();
            EXPECT_EQ(values.mgrs, expected);
        }
    }
}

// Pixel (0, 0)'s centre in EPSG:4326 and the text shown over it. Pixels of 2^-20 degrees keep
// the centre where the test puts it.
struct LatLongText {
    const char* name;
    double longitude;
    double latitude;
    const char* text;
};
// Worked values: 0.6204° × 60 = 37.224′, and 0.224′ × 60 = 13.44″. 10.5166664° gives 30′ 59.999″,
// which rounds to 60.00″ and carries to 31′. 59.99999999° rounds its seconds up to a full minute
// and then a full degree, giving 60°. An exact 0 shows as S and W.
const LatLongText kLatLongTexts[] = {
    {"47.6204 splits into 37 minutes and 13.44 seconds", 10.9999999, 47.6204,
     "Lat/Long 47\u00B037'13.44\"N 11\u00B00'0.00\"E"},
    {"seconds carry into minutes", 10.5166664, 1.0, "Lat/Long 1\u00B00'0.00\"N 10\u00B031'0.00\"E"},
    {"minutes carry into degrees", 20.5, -59.99999999,
     "Lat/Long 60\u00B00'0.00\"S 20\u00B030'0.00\"E"},
    {"zero is south and west", 0.0, 0.0, "Lat/Long 0\u00B00'0.00\"S 0\u00B00'0.00\"W"},
    {"south west", -122.5, -33.25, "Lat/Long 33\u00B015'0.00\"S 122\u00B030'0.00\"W"},
};
// 2^-20 degrees is about 0.0034 arc seconds, so placing the centre half a pixel off cannot change
// a hundredth of a second.
constexpr double kTinyPixel = 1.0 / 1048576.0;

// The read-out over the centre of pixel (0, 0) of each case's image, handed to `check`.
void hoverLatLongCases(const std::function<void(const LatLongText&, const ReadoutValues&)>& check) {
    // The counter gives each case's image its own file name.
    int index = 0;
    for (const LatLongText& c : kLatLongTexts) {
        SCOPED_TRACE(c.name);
        OverlayScene scene(
            makeGeoTiff("t" + std::to_string(index++) + ".jp2",
                        centredAt("EPSG:4326", c.longitude, c.latitude, kTinyPixel)));
        check(c, scene.hover(scene.windowOf(0, 0)));
    }
}

TEST_F(GeoFiles, SecondsAreRoundedToHundredthsWithCarries) {
    hoverLatLongCases([](const LatLongText& c, const ReadoutValues& values) {
        EXPECT_EQ(values.latLong, c.text);
        // rfind at position 0 returning 0 means the text starts with "MGRS ".
        EXPECT_EQ(values.mgrs.rfind("MGRS ", 0), 0u) << values.mgrs;
    });
}

TEST(MouseOverlaySplit, DegreesSplitIntoTruncatedParts) {
    int degrees = 0;
    int minutes = 0;
    double seconds = 0;
    // The sign is dropped: all three parts of -47.6204 are magnitudes, 47°, 37′ and 13.44″.
    MouseOverlay::splitDegrees(-47.6204, degrees, minutes, seconds);
    EXPECT_EQ(degrees, 47);
    EXPECT_EQ(minutes, 37);
    EXPECT_NEAR(seconds, 13.44, 1e-6);
    // Just under a minute stays under it here; the text rounds it.
    MouseOverlay::splitDegrees(10.9999999, degrees, minutes, seconds);
    EXPECT_EQ(degrees, 10);
    EXPECT_EQ(minutes, 59);
    EXPECT_GT(seconds, 59.99);
    // A NaN angle splits into zeros rather than into undefined integer conversions.
    MouseOverlay::splitDegrees(NAN, degrees, minutes, seconds);
    EXPECT_EQ(degrees, 0);
    EXPECT_EQ(minutes, 0);
    EXPECT_EQ(seconds, 0);
}

using GeoFilesUnderDecimalComma = fixtures::DecimalCommaLocaleTest;

// Under a decimal-comma locale the texts must still use a decimal point, and no read-out may leave
// the process locale changed.
TEST_F(GeoFilesUnderDecimalComma, TextsAreTheSameAndTheLocaleIsLeftAlone) {
    if (!fixtures::configureGeoLibraries() || !fixtures::haveCommand("gdal_translate"))
        GTEST_SKIP() << "GDAL's tools or data are missing";
    // The result of setlocale is copied, since a later setlocale call may overwrite the text it
    // points to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    hoverLatLongCases([&](const LatLongText& c, const ReadoutValues& values) {
        EXPECT_EQ(values.latLong, c.text);
        EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    });
}

TEST_F(GeoFiles, TheFlagsChooseWhichTextsAreShown) {
    OverlayScene scene(make("utm.jp2", kUtm));
    struct Case {
        bool latLong;
        bool mgrs;
        bool native;
        bool pixel;
    } cases[] = {{true, false, false, false},
                 {false, true, false, false},
                 {true, true, true, true},
                 {false, false, true, false},
                 {false, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latLong << c.mgrs << c.native << c.pixel);
        // The fields are, in order: display unit, image unit, then the lat/long, MGRS, native and
        // pixel flags.
        scene.recorder->measure = MeasureSettings{UnitCode::Meters, UnitCode::Native, c.latLong,
                                                  c.mgrs,           c.native,         c.pixel};
        // New settings take effect only once reloadSettings reads them back.
        ASSERT_EQ(scene.overlay().reloadSettings(), Status::Ok);
        const ReadoutValues& values = scene.hover(scene.windowOf(10, 20));
        EXPECT_EQ(values.latLong.rfind("Lat/Long ", 0) == 0, c.latLong) << values.latLong;
        EXPECT_EQ(values.latLong.empty(), !c.latLong);
        if (c.mgrs) {
            EXPECT_EQ(values.mgrs.rfind("MGRS 33U", 0), 0u) << values.mgrs;
        } else {
            EXPECT_EQ(values.mgrs, "");
        }
        ASSERT_EQ(values.native.has_value(), c.native);
        if (c.native) {
            // Pixel (10, 20)'s centre: 500000 + 10 × 2 + 1 = 500021 east, and 5600000 − 20 × 2 − 1
            // = 5599959 north.
            EXPECT_EQ(*values.native, (PXPointD{500021, 5599959}));
        }
        ASSERT_EQ(values.pixel.has_value(), c.pixel);
        if (c.pixel) {
            EXPECT_EQ(*values.pixel, (PXPoint{10, 20}));
        }
    }
}

// Zoomed in or out, the Pixels pane gives the image pixel under the pointer, the one its native
// position lies in, not the view's pixel at that magnification.
TEST_F(GeoFiles, ThePixelIsTheImagesWhateverTheZoom) {
    OverlayScene scene(make("utm.jp2", kUtm));
    for (const double m : {0.25, 0.5, 1.0, 2.0}) {
        SCOPED_TRACE(m);
        // settle lets the view finish the move before its magnification and origin are read.
        scene.recorder->navigateTo(0.5, 0.5, m);
        scene.instance.settle();
        ASSERT_EQ(scene.viewer().magnification(), m);
        const PXPoint origin = scene.viewer().viewOrigin();
        // The view pixel that holds image pixel (12, 20)'s top-left corner.
        const PXPoint at{static_cast<int>(std::floor(12 * m)) - origin.x,
                         static_cast<int>(std::floor(20 * m)) - origin.y};
        const ReadoutValues& values = scene.hover(at);
        ASSERT_TRUE(values.pixel.has_value());
        EXPECT_EQ(*values.pixel, (PXPoint{12, 20}));
        ASSERT_TRUE(values.native.has_value());
        double column = 0;
        double row = 0;
        // Taking the shown native position back through geoToPixel at scale 1 must land inside the
        // same image pixel that the read-out named.
        ASSERT_EQ(scene.viewer().geoCoordinates()->geoToPixel(values.native->x, values.native->y,
                                                              1.0, column, row),
                  Status::Ok);
        EXPECT_EQ(static_cast<int>(std::floor(column)), 12);
        EXPECT_EQ(static_cast<int>(std::floor(row)), 20);
    }
}

TEST_F(GeoFiles, AFailedConversionShowsMgrsAloneWhateverTheFlag) {
    // Past the pole: there is no UTM position to give an MGRS reference.
    OverlayScene scene(make("far.jp2", centredAt("EPSG:4326", 10, 95, kTinyPixel)));
    ASSERT_TRUE(scene.overlay().hasConverter());
    for (const bool mgrs : {false, true}) {
        scene.recorder->measure =
            MeasureSettings{UnitCode::Meters, UnitCode::Native, true, mgrs, false, false};
        ASSERT_EQ(scene.overlay().reloadSettings(), Status::Ok);
        const ReadoutValues& values = scene.hover(scene.windowOf(0, 0));
        // Only the bare "MGRS " label is shown, and the lat/long text stays empty even though it
        // is asked for.
        EXPECT_EQ(values.mgrs, "MGRS ");
        EXPECT_EQ(values.latLong, "");
    }
}

TEST_F(GeoFiles, LeavingAndNoPointsShowNoLength) {
    OverlayScene scene(make("utm.jp2", kUtm),
                       MeasureSettings{UnitCode::Native, UnitCode::Native, true, true, true, true});
    const ReadoutValues& hovered = scene.hover(scene.windowOf(5, 5));
    // With no measured points the length is −1, in the unit the settings name.
    EXPECT_EQ(hovered.length, -1.0);
    EXPECT_EQ(hovered.unit, UnitCode::Native);
    (void)scene.viewer().mouseLeave(scene.windowOf(5, 5), 0);
    const ReadoutValues& left = scene.recorder->last;
    EXPECT_FALSE(left.pixel.has_value());
    EXPECT_FALSE(left.native.has_value());
    EXPECT_EQ(left.latLong, "");
    EXPECT_EQ(left.mgrs, "");
    EXPECT_EQ(left.length, -1.0);
    // After leaving, the position fields are cleared, the length stays −1, and the unit is
    // reported as Meters.
    EXPECT_EQ(left.unit, UnitCode::Meters);
}

// The pointer's first move over the image (which enters it) already shows where it is, and
// leaving keeps the length of the segments still drawn.
TEST_F(GeoFiles, TheFirstMoveShowsThePositionAndLeavingKeepsTheLength) {
    OverlayScene scene(make("utm.jp2", kUtm),
                       MeasureSettings{UnitCode::Native, UnitCode::Native, true, true, true, true});
    const PXPoint at = scene.windowOf(5, 5);
    // The move goes through the UI's event path rather than straight to the viewer, so the move
    // that enters the window is the one that gets read.
    scene.instance.ui.injectMouse(scene.controlWindow(),
                                  {ui::MouseAction::Move, 0, 0, {at.x, at.y}});
    scene.instance.ui.pumpUntilIdle();
    ASSERT_TRUE(scene.recorder->last.pixel.has_value());
    EXPECT_EQ(*scene.recorder->last.pixel, (PXPoint{5, 5}));
    EXPECT_NE(scene.recorder->last.latLong, "");

    scene.measure({{5, 5}, {25, 5}});
    const ReadoutValues measured = scene.hover(scene.windowOf(8, 8));
    ASSERT_GT(measured.length, 0.0);
    (void)scene.viewer().mouseLeave(scene.windowOf(8, 8), 0);
    const ReadoutValues& left = scene.recorder->last;
    EXPECT_FALSE(left.pixel.has_value());
    EXPECT_EQ(left.latLong, "");
    EXPECT_EQ(left.length, measured.length);
    EXPECT_EQ(left.unit, measured.unit);
    char shown[64];
    // The status bar's pane 4 must begin with the length, printed to three decimals.
    std::snprintf(shown, sizeof shown, "Measured Length: %.3f ", measured.length);
    EXPECT_TRUE(scene.recorder->statusBar()->text(4).starts_with(shown))
        << scene.recorder->statusBar()->text(4);
}

TEST_F(GeoFiles, GeographicLengthsAreGeodesicsAcross6East) {
    OverlayScene scene(make("wgs.jp2", kAcross6East));
    // Pixel 22's centre is at 5.9905°E, pixel 41's at 6.0095°E: two UTM zones.
    scene.measure({{22, 32}, {41, 32}});
    const std::vector<PXPointD> twoPoints = scene.overlay().points();
    ASSERT_EQ(twoPoints.size(), 2u);
    ASSERT_LT(twoPoints[0].x, 6.0);
    ASSERT_GT(twoPoints[1].x, 6.0);
    const double across = geodSolveLength(twoPoints);
    // 19 pixels of 0.001° at 50°N: 0.019° × 111.3 km × cos 50° ≈ 1360 m.
    EXPECT_NEAR(across, 1360, 20);
    EXPECT_NEAR(scene.hover(scene.windowOf(1, 1)).length, across, 0.001);
    EXPECT_EQ(scene.recorder->last.unit, UnitCode::Meters);

    scene.measure({{41, 5}, {3, 60}});
    const double path = geodSolveLength(scene.overlay().points());
    EXPECT_NEAR(scene.overlay().measuredLength(true), path, 0.001);
    struct Case {
        std::uint32_t display;
        double metresPerUnit;
    } cases[] = {{UnitCode::Meters, 1.0},
                 {UnitCode::Kilometers, 1000.0},
                 {UnitCode::Feet, 0.3048},
                 {UnitCode::Miles, 1609.344},
                 {UnitCode::Native, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        // For a geographic image the image unit in the settings does not change the length.
        for (const std::uint32_t image : {UnitCode::Native, UnitCode::Feet}) {
            scene.recorder->measure = MeasureSettings{c.display, image, false, false, false, false};
            ASSERT_EQ(scene.overlay().reloadSettings(), Status::Ok);
            const ReadoutValues& values = scene.hover(scene.windowOf(1, 1));
            EXPECT_NEAR(values.length, path / c.metresPerUnit, 0.001 / c.metresPerUnit);
            EXPECT_EQ(values.unit,
                      c.display == UnitCode::Native ? UnitCode::Meters : int(c.display));
        }
    }
}

// GeodSolve's length of the polyline through positions in `srs`, each taken to latitude and
// longitude by cs2cs.
double geodesicOfNative(const char* srs, const std::vector<PXPointD>& points) {
    std::vector<PXPointD> geographic;
    for (const PXPointD& p : points) {
        const std::vector<double> out = toolNumbers(
            number(p.x) + " " + number(p.y), std::string("cs2cs -f %.12f ") + srs + " EPSG:4326");
        EXPECT_GE(out.size(), 2u);
        // EPSG:4326 comes out latitude first.
        geographic.push_back(out.size() >= 2 ? PXPointD{out[1], out[0]} : PXPointD{});
    }
    return geodSolveLength(geographic);
}

// On a projected image too the length is the geodesic between the points, not the length on the
// projection's grid: at a UTM zone's centre the grid is a four-thousandth short, in Web Mercator
// at 60 degrees north twice too long. Shown in native units, it is in the image's own unit.
TEST_F(GeoFiles, ProjectedLengthsAreGeodesics) {
    // The US survey foot, 1200/3937 m, which EPSG:2263 uses.
    constexpr double kSurveyFoot = 1200.0 / 3937.0;
    const struct {
        const char* name;
        GeoImage image;
        double metresPerUnit;
    } cases[] = {{"utm", kUtm, 1.0}, {"feet", kFeet, kSurveyFoot}, {"mercator", kMercator, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayScene scene(make(std::string(c.name) + ".jp2", c.image));
        scene.measure({{3, 5}, {60, 9}, {20, 58}});
        const double geodesic = geodesicOfNative(c.image.srs, scene.overlay().points());
        const ReadoutValues& metres = scene.hover(scene.windowOf(1, 1));
        EXPECT_NEAR(metres.length, geodesic, 0.001);
        EXPECT_EQ(metres.unit, UnitCode::Meters);

        scene.recorder->measure =
            MeasureSettings{UnitCode::Native, UnitCode::Native, false, false, false, false};
        ASSERT_EQ(scene.overlay().reloadSettings(), Status::Ok);
        const ReadoutValues& native = scene.hover(scene.windowOf(1, 1));
        // Shown in native units, the geodesic comes out in the image's own unit, for example
        // survey feet for the Long Island image.
        EXPECT_NEAR(native.length, geodesic / c.metresPerUnit, 0.001);
        EXPECT_EQ(native.unit, UnitCode::Native);
    }
}

struct UnitCase {
    std::uint32_t image;
    std::uint32_t display;
    double length;
    int unit;
};

// Each case reloads the settings and hovers one fixed point; the tolerance is relative, 1e-9 of
// the length but never under 1e-9.
void expectLengths(OverlayScene& scene, const std::vector<UnitCase>& cases) {
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "image unit " << c.image << ", display unit " << c.display);
        scene.recorder->measure = MeasureSettings{c.display, c.image, false, false, false, false};
        ASSERT_EQ(scene.overlay().reloadSettings(), Status::Ok);
        const ReadoutValues& values = scene.hover(scene.windowOf(50, 50));
        EXPECT_NEAR(values.length, c.length, 1e-9 * std::max(1.0, c.length));
        EXPECT_EQ(values.unit, c.unit);
    }
}

// The length shown in metres, the image's unit taken from its coordinate system.
double metresShown(OverlayScene& scene) {
    // Settings that ask for metres and leave the image unit Native, so the image's coordinate
    // system gives the unit.
    scene.recorder->measure =
        MeasureSettings{UnitCode::Meters, UnitCode::Native, false, false, false, false};
    EXPECT_EQ(scene.overlay().reloadSettings(), Status::Ok);
    const ReadoutValues& values = scene.hover(scene.windowOf(50, 50));
    EXPECT_EQ(values.unit, UnitCode::Meters);
    return values.length;
}

TEST_F(GeoFiles, LengthsConvertByTheUnitsDefinitions) {
    using namespace UnitCode;
    // 3 and 4 pixels of 2 m on the grid, 7 pixels; on the ground g metres (GeodSolve's to the
    // millimetre). With a coordinate system the image unit the settings name does not change the
    // ground.
    OverlayScene metres(make("utm.jp2", kUtm));
    // 3 + 4 = 7 pixels of 2 m make 14 m on the grid; the grid's scale of 0.9996 at the zone's
    // central meridian gives 14 / 0.9996 ≈ 14.0056 m on the ground.
    metres.measure({{0, 0}, {3, 0}, {3, 4}});
    const double g = metresShown(metres);
    EXPECT_NEAR(g, geodesicOfNative(kUtm.srs, metres.overlay().points()), 0.001);
    EXPECT_NEAR(g, 14 / 0.9996, 0.001);
    expectLengths(metres, {
                              {Native, Native, g, Native},
                              {Native, Meters, g, Meters},
                              {Native, Feet, g / 0.3048, Feet},
                              {Native, Kilometers, g / 1000, Kilometers},
                              {Native, Miles, g / 1609.344, Miles},
                              {Native, ImagePixels, 7, ImagePixels},
                              {Meters, Native, g, Meters},
                              {Kilometers, Miles, g / 1609.344, Miles},
                              {Feet, Meters, g, Meters},
                              {Miles, Feet, g / 0.3048, Feet},
                              {ImagePixels, Meters, g, Meters},
                              {Meters, ImagePixels, 7, ImagePixels},
                              // Codes past the known units count as image pixels.
                              {17, Meters, g, Meters},
                              {Meters, 9, 7, ImagePixels},
                          });

    // 14 US survey feet on the grid.
    OverlayScene feet(make("feet.jp2", kFeet));
    feet.measure({{0, 0}, {3, 0}, {3, 4}});
    constexpr double kSurveyFoot = 1200.0 / 3937.0;
    const double f = metresShown(feet);
    EXPECT_NEAR(f, geodesicOfNative(kFeet.srs, feet.overlay().points()), 0.001);
    // The tolerance is wider here because the grid length and the ground length differ slightly.
    EXPECT_NEAR(f, 14 * kSurveyFoot, 0.01);
    // A Native display shows survey feet: f / kSurveyFoot, about 14.
    expectLengths(feet, {
                            {Native, Native, f / kSurveyFoot, Native},
                            {Native, Meters, f, Meters},
                            {Native, Feet, f / 0.3048, Feet},
                            {Native, Miles, f / 1609.344, Miles},
                            {Feet, Native, f, Meters},
                        });

    // Without a spatial reference the settings' units are taken as they stand, and native
    // lengths become lengths in pixels.
    OverlayScene plain(make("plain.jp2", {nullptr, 100, 100, 2}));
    plain.measure({{0, 0}, {3, 0}, {3, 4}});
    // Without a reference a Native image unit makes lengths count pixels (7), while a named image
    // unit scales the 2-unit pixels: 14 m, or 14 miles = 73920 ft.
    expectLengths(plain, {
                             {Native, Meters, 7, ImagePixels},
                             {Native, Native, 7, ImagePixels},
                             {Meters, Feet, 14 / 0.3048, Feet},
                             {Meters, Native, 14, Meters},
                             {Kilometers, Miles, 14 * 1000 / 1609.344, Miles},
                             {Miles, Feet, 14 * 5280.0, Feet},
                             {Feet, Meters, 14 * 0.3048, Meters},
                         });
}

// The picture with the segments through the window points and the crosses on them, as the
// measurement draws them over `base`: horizontal, vertical and diagonal segments only.
std::vector<std::uint32_t> withSegments(std::vector<std::uint32_t> picture, int width,
                                        const std::vector<PXPoint>& points) {
    const auto set = [&](int x, int y, std::uint32_t rgb) {
        // Points outside the picture are skipped, so crosses near an edge are clipped as the
        // drawing clips them.
        if (x >= 0 && y >= 0 && x < width && std::size_t(y * width + x) < picture.size())
            picture[std::size_t(y * width + x)] = rgb;
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        const PXPoint a = points[i - 1];
        const PXPoint b = points[i];
        // steps is the larger of the two offsets, so a horizontal, vertical or 45° segment takes
        // one pixel per step; (2,2) to (42,2) colours x = 2…41.
        const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        // The last point of each segment is left to the next one.
        for (int k = 0; k < steps; ++k)
            set(a.x + k * (b.x > a.x) - k * (b.x < a.x), a.y + k * (b.y > a.y) - k * (b.y < a.y),
                0xFF0000);
    }
    // Crosses are drawn after all the segments, so their blue covers the red where the two meet.
    for (const PXPoint& p : points)
        for (const PXPoint d :
             {PXPoint{0, 0}, PXPoint{-1, 0}, PXPoint{1, 0}, PXPoint{0, -1}, PXPoint{0, 1}})
            set(p.x + d.x, p.y + d.y, 0x0000FF);
    return picture;
}

TEST_F(GeoFiles, SegmentsAndCrossesArePaintedExactly) {
    OverlayScene scene(make("utm.jp2", kUtm));
    // Measure mode lets plain left clicks add points.
    scene.recorder->setMode(PluginCommand::Measure);
    const int width = scene.recorder->windowControl()->size().width;
    const std::vector<std::uint32_t> base = scene.picture();

    // The path has a horizontal segment, a vertical one, a 45° diagonal and another horizontal
    // one, all shapes withSegments can draw.
    const std::vector<PXPoint> pixels{{2, 2}, {42, 2}, {42, 32}, {22, 52}, {2, 52}};
    std::vector<PXPoint> window;
    for (const PXPoint& p : pixels) {
        window.push_back(scene.windowOf(p.x, p.y));
        scene.click(window.back(), 0);
    }
    ASSERT_EQ(scene.overlay().points().size(), pixels.size());
    expectSamePicture(scene.picture(), withSegments(base, width, window), width);

    ASSERT_EQ(scene.recorder->runCommand(PluginCommand::ClearSegments), Status::Ok);
    EXPECT_TRUE(scene.overlay().points().empty());
    // Once the segments are cleared, the picture is the base again, pixel for pixel.
    expectSamePicture(scene.picture(), base, width);

    // A single point: one cross, no line, a length of 0.
    scene.click(window[2], 0);
    expectSamePicture(scene.picture(), withSegments(base, width, {window[2]}), width);
    // A single point measures 0, not the −1 shown with no points, in metres and in image pixels
    // alike.
    EXPECT_EQ(scene.hover(window[0]).length, 0.0);
    scene.recorder->measure =
        MeasureSettings{UnitCode::ImagePixels, UnitCode::Native, false, false, false, false};
    ASSERT_EQ(scene.overlay().reloadSettings(), Status::Ok);
    EXPECT_EQ(scene.hover(window[0]).length, 0.0);
}

TEST_F(GeoFiles, LeftClicksAddPointsInMeasureModeOrWithCtrl) {
    OverlayScene scene(make("utm.jp2", kUtm));
    struct Case {
        const char* name;
        int command;
        std::uint32_t modifiers;
        std::uint32_t button;
        bool adds;
    } cases[] = {
        {"plain click, measure mode", PluginCommand::Measure, 0, PXMouseLeftButton, true},
        {"plain click, zoom mode", PluginCommand::ZoomIn, 0, PXMouseLeftButton, false},
        {"plain click, pan mode", PluginCommand::Pan, 0, PXMouseLeftButton, false},
        {"Ctrl click, zoom mode", PluginCommand::ZoomIn, PXMouseControl, PXMouseLeftButton, true},
        {"Ctrl click, pan mode", PluginCommand::Pan, PXMouseControl, PXMouseLeftButton, true},
        {"Ctrl right click", PluginCommand::Measure, PXMouseControl, PXMouseRightButton, false},
        {"Shift click, zoom mode", PluginCommand::ZoomIn, PXMouseShift, PXMouseLeftButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no points, in its own mode, with the same view, so the counts do
        // not carry over between cases.
        scene.recorder->clearSegments();
        scene.recorder->setMode(c.command);
        scene.recorder->navigateTo(0.5, 0.5, 1.0);
        scene.click(scene.windowOf(7, 9), c.modifiers, c.button);
        ASSERT_EQ(scene.overlay().points().size(), c.adds ? 1u : 0u);
        if (c.adds) {
            // Pixel (7, 9)'s centre: 500000 + 14 + 1 = 500015 east, and 5600000 − 18 − 1 = 5599981
            // north.
            EXPECT_EQ(scene.overlay().points()[0], (PXPointD{500015, 5599981}));
        }
    }
}

TEST(MouseOverlayController, CoordinateOptionsReloadTheStoredSettings) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    MouseOverlay* overlay = instance.controller->mouseOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(writeMeasureSettings({UnitCode::Miles, UnitCode::Feet, false, true, true, false}),
              Status::Ok);
    // Writing the stored settings does not change the overlay yet; it still reports ImagePixels.
    EXPECT_EQ(overlay->settings().displayUnit, UnitCode::ImagePixels);
    // The CoordinateOptions command is what reloads the stored settings into the overlay.
    ASSERT_EQ(instance.controller->runCommand(PluginCommand::CoordinateOptions), Status::Ok);
    const MeasureSettings& s = overlay->settings();
    EXPECT_EQ(s.displayUnit, UnitCode::Miles);
    EXPECT_EQ(s.imageUnit, UnitCode::Feet);
    EXPECT_FALSE(s.latLon);
    EXPECT_TRUE(s.mgrs);
    EXPECT_TRUE(s.native);
    EXPECT_FALSE(s.pixel);
}

TEST_F(GeoFiles, ASettingsReadThatFailsEndsTheShow) {
    const std::string path = make("utm.jp2", kUtm);
    const Jp2File image = openJp2File(path);
    ASSERT_TRUE(image.stage);
    PluginInstance instance;
    ReadoutRecorder* recorder = &instance.makeController<ReadoutRecorder>();
    recorder->measure = kAllShown;
    // The recorder is made to fail its settings read with PluginRegistry.
    recorder->measureStatus = Status::PluginRegistry;
    ASSERT_EQ(recorder->createWindows(*instance.frame), Status::Ok);
    // showStage must return the failed read's status rather than go on, and lastStatus must keep
    // it.
    EXPECT_EQ(recorder->showStage(*image.stage), Status::PluginRegistry);
    EXPECT_EQ(recorder->lastStatus(), Status::PluginRegistry);
    instance.controller.reset();
}

} // namespace
} // namespace Parvix::test
