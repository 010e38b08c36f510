// The read-out and measurement overlay over GeoTIFFs that GDAL makes, checked against PROJ's and
// GeographicLib's command-line tools.
#include "PluginFixture.h"
#include "PluginSources.h"

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "plugin/settings/PluginSettings.h"
#include "plugin/ui/MouseOverlay.h"
#include "support/fixtures/DecimalCommaLocale.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "viewer/view/PXMouseFlags.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::test {
namespace {

namespace ui = platform::ui;
using fixtures::commandOutput;
using fixtures::GdalFiles;

// Every read-out shown; lengths in metres of an image measured in its native units.
constexpr MeasureSettings kAllShown{UnitCode::Meters, UnitCode::Native, true, true, true, true};

// The controller keeping the last read-out the overlay handed it, with the read-out settings the
// test chooses (none: the stored ones).
class ReadoutRecorder final : public WinController {
public:
    using WinController::WinController;
    void updateReadout(const ReadoutValues& values) override {
        last = values;
        WinController::updateReadout(values);
    }
    int readMeasureSettings(MeasureSettings& settings) override {
        if (!measure)
            return WinController::readMeasureSettings(settings);
        settings = *measure;
        return measureStatus;
    }

    ReadoutValues last;
    std::optional<MeasureSettings> measure;
    int measureStatus = Status::Ok;
};

// Numbers for a command line, the same under any locale.
std::string number(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The numbers in a tool's output, in order.
std::vector<double> numbersIn(const std::string& text) {
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        double value = 0;
        const auto parsed = std::from_chars(p, end, value);
        if (parsed.ec == std::errc()) {
            out.push_back(value);
            p = parsed.ptr;
        } else {
            ++p;
        }
    }
    return out;
}

std::vector<double> toolNumbers(const std::string& input, const std::string& tool) {
    const std::optional<std::string> out =
        commandOutput("echo " + fixtures::shellQuoted(input) + " | " + tool);
    EXPECT_TRUE(out.has_value()) << tool;
    return out ? numbersIn(*out) : std::vector<double>{};
}

// A north-up grey GeoTIFF (in a JPEG 2000 file) of size x size pixels, its upper-left corner at
// (left, top) in `srs` (none: a geotransform without a spatial reference), pixels `resolution`
// units square.
struct GeoImage {
    const char* srs;
    double left;
    double top;
    double resolution;
    int size = 64;
};

std::string makeGeoTiffIn(GdalFiles& files, const std::string& name, const GeoImage& image) {
    const std::string plain = name + ".plain.tif";
    files.make(plain, "GTiff",
               {fixtures::syntheticSamples(image.size, image.size, 1, GDT_Byte), {}, {}});
    std::string command = "gdal_translate -q ";
    if (image.srs) {
        command.append("-a_srs ");
        command.append(image.srs);
        command.push_back(' ');
    }
    const double extent = image.resolution * image.size;
    command.append("-a_ullr ");
    for (const double v : {image.left, image.top, image.left + extent, image.top - extent}) {
        command.append(number(v));
        command.push_back(' ');
    }
    const std::string geoTiff = name + ".tif";
    command.append(plain);
    command.push_back(' ');
    command.append(geoTiff);
    files.run(command, geoTiff);
    // The TIFF reader takes no GeoTIFF keys; a JPEG 2000 file carries the very same keys in its
    // GeoJP2 box, and its reader does. Lossless, so the pixels stay the GeoTIFF's.
    return files.run("gdal_translate -q -of JP2OpenJPEG -co GMLJP2=NO -co REVERSIBLE=YES "
                     "-co QUALITY=100 " +
                         geoTiff + " " + name,
                     name);
}

// The images of every test in one folder, each made once: a name always names the same image.
std::string makeGeoTiff(const std::string& name, const GeoImage& image) {
    static GdalFiles files;
    static std::map<std::string, std::string> made;
    const auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string path = makeGeoTiffIn(files, name, image);
    if (!path.empty())
        made.emplace(name, path);
    return path;
}

// A GeoTIFF whose pixel (0, 0) has its centre at (x, y).
GeoImage centredAt(const char* srs, double x, double y, double resolution) {
    return {srs, x - resolution / 2, y + resolution / 2, resolution, 8};
}

// UTM 33N, 2 m pixels: every pixel centre is a whole number of metres.
constexpr GeoImage kUtm{"EPSG:32633", 500000, 5600000, 2};
// Either side of 6°E at 50°N, 0.001° pixels.
constexpr GeoImage kAcross6East{"EPSG:4326", 5.968, 50.032, 0.001};
// Long Island in US survey feet, 2 ft pixels.
constexpr GeoImage kFeet{"EPSG:2263", 1000000, 200000, 2};

// A plug-in instance showing a GeoTIFF at magnification 1, read-out recorded.
class OverlayScene {
public:
    explicit OverlayScene(const std::string& path,
                          std::optional<MeasureSettings> settings = kAllShown) {
        recorder = &instance.makeController<ReadoutRecorder>();
        recorder->measure = settings;
        EXPECT_EQ(recorder->createWindows(*instance.frame), Status::Ok);
        image = openJp2File(path);
        EXPECT_TRUE(image.stage) << path;
        if (image.stage)
            showStatus = recorder->showStage(*image.stage);
        recorder->navigateTo(0.5, 0.5, 1.0);
        instance.settle();
    }
    ~OverlayScene() { instance.controller.reset(); }

    MouseOverlay& overlay() { return *recorder->mouseOverlay(); }
    PXISingleImageStageViewer& viewer() { return *recorder->viewer(); }
    ui::WindowId controlWindow() { return recorder->windowControl()->window()->id(); }

    // The window point over the centre of image pixel (x, y).
    PXPoint windowOf(int x, int y) {
        const PXPoint origin = viewer().viewOrigin();
        return {x - origin.x, y - origin.y};
    }
    const ReadoutValues& hover(PXPoint point) {
        (void)viewer().mouseHover(point, 0);
        return recorder->last;
    }
    // A press and release of `button` with the modifier flags `modifiers`, as the window has it.
    void click(PXPoint point, std::uint32_t modifiers, std::uint32_t button = PXMouseLeftButton) {
        const ui::Point at{point.x, point.y};
        instance.ui.injectMouse(controlWindow(),
                                {ui::MouseAction::Down, button, modifiers | button, at});
        instance.ui.injectMouse(controlWindow(), {ui::MouseAction::Up, button, modifiers, at});
        instance.ui.pumpUntilIdle();
    }
    void measure(std::initializer_list<PXPoint> imagePixels) {
        for (const PXPoint& p : imagePixels)
            click(windowOf(p.x, p.y), PXMouseControl);
    }
    std::vector<std::uint32_t> picture() {
        instance.ui.pumpUntilIdle();
        return pictureOf(instance.ui, *recorder->windowControl());
    }

    Jp2File image;
    PluginInstance instance;
    ReadoutRecorder* recorder = nullptr;
    int showStatus = Status::Failure;
};

class GeoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL's data or PROJ's library is missing";
        for (const char* tool : {"gdal_translate", "cs2cs", "GeoConvert", "GeodSolve"})
            if (!fixtures::haveCommand(tool))
                GTEST_SKIP() << tool << " is missing";
    }
    static std::string make(const std::string& name, const GeoImage& image) {
        return makeGeoTiff(name, image);
    }
};

// "Lat/Long 47°37'13.44\"N 122°20'57.60\"W" as signed decimal degrees (latitude, longitude).
std::optional<std::pair<double, double>> parsedLatLong(const std::string& text) {
    int latDegrees = 0, latMinutes = 0, lonDegrees = 0, lonMinutes = 0;
    double latSeconds = 0, lonSeconds = 0;
    char north = 0, east = 0;
    if (std::sscanf(text.c_str(), "Lat/Long %d\u00B0%d'%lf\"%c %d\u00B0%d'%lf\"%c", &latDegrees,
                    &latMinutes, &latSeconds, &north, &lonDegrees, &lonMinutes, &lonSeconds,
                    &east) != 8)
        return std::nullopt;
    const double lat = latDegrees + latMinutes / 60.0 + latSeconds / 3600.0;
    const double lon = lonDegrees + lonMinutes / 60.0 + lonSeconds / 3600.0;
    return std::pair{north == 'N' ? lat : -lat, east == 'E' ? lon : -lon};
}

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayScene scene(make(std::string(c.name) + ".jp2", c.image));
        ASSERT_EQ(scene.showStatus, Status::Ok);
        ASSERT_NE(scene.recorder->mouseOverlay(), nullptr);
        EXPECT_EQ(scene.overlay().eventMask(), 0x13Bu);
        const auto overlays = scene.viewer().overlays();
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
const LatLongText kLatLongTexts[] = {
    {"47.6204 splits into 37 minutes and 13.44 seconds", 10.9999999, 47.6204,
     "Lat/Long 47\u00B037'13.44\"N 11\u00B00'0.00\"E"},
    {"seconds carry into minutes", 10.5166664, 1.0, "Lat/Long 1\u00B00'0.00\"N 10\u00B031'0.00\"E"},
    {"minutes carry into degrees", 20.5, -59.99999999,
     "Lat/Long 60\u00B00'0.00\"S 20\u00B030'0.00\"E"},
    {"zero is south and west", 0.0, 0.0, "Lat/Long 0\u00B00'0.00\"S 0\u00B00'0.00\"W"},
    {"south west", -122.5, -33.25, "Lat/Long 33\u00B015'0.00\"S 122\u00B030'0.00\"W"},
};
constexpr double kTinyPixel = 1.0 / 1048576.0;

// The read-out over the centre of pixel (0, 0) of each case's image, handed to `check`.
void hoverLatLongCases(const std::function<void(const LatLongText&, const ReadoutValues&)>& check) {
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
        EXPECT_EQ(values.mgrs.rfind("MGRS ", 0), 0u) << values.mgrs;
    });
}

TEST(MouseOverlaySplit, DegreesSplitIntoTruncatedParts) {
    int degrees = 0;
    int minutes = 0;
    double seconds = 0;
    MouseOverlay::splitDegrees(-47.6204, degrees, minutes, seconds);
    EXPECT_EQ(degrees, 47);
    EXPECT_EQ(minutes, 37);
    EXPECT_NEAR(seconds, 13.44, 1e-6);
    // Just under a minute stays under it here; the text rounds it.
    MouseOverlay::splitDegrees(10.9999999, degrees, minutes, seconds);
    EXPECT_EQ(degrees, 10);
    EXPECT_EQ(minutes, 59);
    EXPECT_GT(seconds, 59.99);
    MouseOverlay::splitDegrees(NAN, degrees, minutes, seconds);
    EXPECT_EQ(degrees, 0);
    EXPECT_EQ(minutes, 0);
    EXPECT_EQ(seconds, 0);
}

using GeoFilesUnderDecimalComma = fixtures::DecimalCommaLocaleTest;

TEST_F(GeoFilesUnderDecimalComma, TextsAreTheSameAndTheLocaleIsLeftAlone) {
    if (!fixtures::configureGeoLibraries() || !fixtures::haveCommand("gdal_translate"))
        GTEST_SKIP() << "GDAL's tools or data are missing";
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
        scene.recorder->measure = MeasureSettings{UnitCode::Meters, UnitCode::Native, c.latLong,
                                                  c.mgrs,           c.native,         c.pixel};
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
            EXPECT_EQ(*values.native, (PXPointD{500021, 5599959}));
        }
        ASSERT_EQ(values.pixel.has_value(), c.pixel);
        if (c.pixel) {
            EXPECT_EQ(*values.pixel, (PXPoint{10, 20}));
        }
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
        EXPECT_EQ(values.mgrs, "MGRS ");
        EXPECT_EQ(values.latLong, "");
    }
}

TEST_F(GeoFiles, LeavingAndNoPointsShowNoLength) {
    OverlayScene scene(make("utm.jp2", kUtm),
                       MeasureSettings{UnitCode::Native, UnitCode::Native, true, true, true, true});
    const ReadoutValues& hovered = scene.hover(scene.windowOf(5, 5));
    EXPECT_EQ(hovered.length, -1.0);
    EXPECT_EQ(hovered.unit, UnitCode::Native);
    (void)scene.viewer().mouseLeave(scene.windowOf(5, 5), 0);
    const ReadoutValues& left = scene.recorder->last;
    EXPECT_FALSE(left.pixel.has_value());
    EXPECT_FALSE(left.native.has_value());
    EXPECT_EQ(left.latLong, "");
    EXPECT_EQ(left.mgrs, "");
    EXPECT_EQ(left.length, -1.0);
    EXPECT_EQ(left.unit, UnitCode::Meters);
}

// The pointer's first move over the image (which enters it) already shows where it is, and
// leaving keeps the length of the segments still drawn.
TEST_F(GeoFiles, TheFirstMoveShowsThePositionAndLeavingKeepsTheLength) {
    OverlayScene scene(make("utm.jp2", kUtm),
                       MeasureSettings{UnitCode::Native, UnitCode::Native, true, true, true, true});
    const PXPoint at = scene.windowOf(5, 5);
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
    EXPECT_TRUE(scene.recorder->statusBar()->text(4).starts_with("Measured Length: 40.000 "));
}

// GeodSolve's length of the polyline through the points (longitude x, latitude y), in metres.
double geodSolveLength(const std::vector<PXPointD>& points) {
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const std::vector<double> out =
            toolNumbers(number(points[i - 1].y) + " " + number(points[i - 1].x) + " " +
                            number(points[i].y) + " " + number(points[i].x),
                        "GeodSolve -i -p 9");
        EXPECT_EQ(out.size(), 3u);
        if (out.size() == 3)
            total += out[2];
    }
    return total;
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

struct UnitCase {
    std::uint32_t image;
    std::uint32_t display;
    double length;
    int unit;
};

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

TEST_F(GeoFiles, LengthsConvertByTheUnitsDefinitions) {
    using namespace UnitCode;
    // 3 and 4 pixels of 2 m: 14 m, 7 pixels.
    OverlayScene metres(make("utm.jp2", kUtm));
    metres.measure({{0, 0}, {3, 0}, {3, 4}});
    expectLengths(metres, {
                              {Native, Native, 14, Native},
                              {Native, Meters, 14, Meters},
                              {Native, Feet, 14 / 0.3048, Feet},
                              {Native, Kilometers, 0.014, Kilometers},
                              {Native, Miles, 14 / 1609.344, Miles},
                              {Native, ImagePixels, 7, ImagePixels},
                              {Meters, Native, 14, Meters},
                              {Kilometers, Miles, 14 * 1000 / 1609.344, Miles},
                              {Meters, Miles, 14 / 1609.344, Miles},
                              {Feet, Meters, 14 * 0.3048, Meters},
                              {Miles, Feet, 14 * 5280.0, Feet},
                              {ImagePixels, Meters, 14, Meters},
                              {Meters, ImagePixels, 7, ImagePixels},
                              // Codes past the known units count as image pixels.
                              {17, Meters, 14, Meters},
                              {Meters, 9, 7, ImagePixels},
                          });

    // 14 US survey feet.
    OverlayScene feet(make("feet.jp2", kFeet));
    feet.measure({{0, 0}, {3, 0}, {3, 4}});
    constexpr double kSurveyFoot = 1200.0 / 3937.0;
    expectLengths(feet, {
                            {Native, Native, 14, Native},
                            {Native, Meters, 14 * kSurveyFoot, Meters},
                            {Native, Feet, 14 * kSurveyFoot / 0.3048, Feet},
                            {Native, Miles, 14 * kSurveyFoot / 1609.344, Miles},
                        });

    // Without a spatial reference native lengths become lengths in pixels.
    OverlayScene plain(make("plain.jp2", {nullptr, 100, 100, 2}));
    plain.measure({{0, 0}, {3, 0}, {3, 4}});
    expectLengths(plain, {
                             {Native, Meters, 7, ImagePixels},
                             {Native, Native, 7, ImagePixels},
                             {Meters, Feet, 14 / 0.3048, Feet},
                         });
}

// The picture with the segments through the window points and the crosses on them, as the
// measurement draws them over `base`: horizontal, vertical and diagonal segments only.
std::vector<std::uint32_t> withSegments(std::vector<std::uint32_t> picture, int width,
                                        const std::vector<PXPoint>& points) {
    const auto set = [&](int x, int y, std::uint32_t rgb) {
        if (x >= 0 && y >= 0 && x < width && std::size_t(y * width + x) < picture.size())
            picture[std::size_t(y * width + x)] = rgb;
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        const PXPoint a = points[i - 1];
        const PXPoint b = points[i];
        const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        // The last point of each segment is left to the next one.
        for (int k = 0; k < steps; ++k)
            set(a.x + k * (b.x > a.x) - k * (b.x < a.x), a.y + k * (b.y > a.y) - k * (b.y < a.y),
                0xFF0000);
    }
    for (const PXPoint& p : points)
        for (const PXPoint d :
             {PXPoint{0, 0}, PXPoint{-1, 0}, PXPoint{1, 0}, PXPoint{0, -1}, PXPoint{0, 1}})
            set(p.x + d.x, p.y + d.y, 0x0000FF);
    return picture;
}

TEST_F(GeoFiles, SegmentsAndCrossesArePaintedExactly) {
    OverlayScene scene(make("utm.jp2", kUtm));
    scene.recorder->setMode(PluginCommand::Measure);
    const int width = scene.recorder->windowControl()->size().width;
    const std::vector<std::uint32_t> base = scene.picture();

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
    expectSamePicture(scene.picture(), base, width);

    // A single point: one cross, no line, a length of 0.
    scene.click(window[2], 0);
    expectSamePicture(scene.picture(), withSegments(base, width, {window[2]}), width);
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
        scene.recorder->clearSegments();
        scene.recorder->setMode(c.command);
        scene.recorder->navigateTo(0.5, 0.5, 1.0);
        scene.click(scene.windowOf(7, 9), c.modifiers, c.button);
        ASSERT_EQ(scene.overlay().points().size(), c.adds ? 1u : 0u);
        if (c.adds) {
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
    EXPECT_EQ(overlay->settings().displayUnit, UnitCode::ImagePixels);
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
    recorder->measureStatus = Status::PluginRegistry;
    ASSERT_EQ(recorder->createWindows(*instance.frame), Status::Ok);
    EXPECT_EQ(recorder->showStage(*image.stage), Status::PluginRegistry);
    EXPECT_EQ(recorder->lastStatus(), Status::PluginRegistry);
    instance.controller.reset();
}

} // namespace
} // namespace Parvix::test
