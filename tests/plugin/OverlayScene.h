#pragma once

// A plug-in instance showing a georeferenced image with its read-out recorded, the GeoTIFFs
// (in JPEG 2000 files) that GDAL makes for it, and the command-line tools of PROJ and
// GeographicLib as references.
#include "PluginFixture.h"
#include "PluginSources.h"

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "formats/tiff/TIFFImageReader.h"
#include "plugin/settings/PluginSettings.h"
#include "plugin/ui/MouseOverlay.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "viewer/view/PXMouseFlags.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Parvix::test {

namespace ui = platform::ui;

// Every read-out shown; lengths in metres of an image measured in its native units.
inline constexpr MeasureSettings kAllShown{
    UnitCode::Meters, UnitCode::Native, true, true, true, true};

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
inline std::string number(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The numbers in a tool's output, in order.
inline std::vector<double> numbersIn(const std::string& text) {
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

inline std::vector<double> toolNumbers(const std::string& input, const std::string& tool) {
    const std::optional<std::string> out =
        fixtures::commandOutput("echo " + fixtures::shellQuoted(input) + " | " + tool);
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

inline std::string makeGeoTiffIn(fixtures::GdalFiles& files, const std::string& name,
                                 const GeoImage& image) {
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
inline std::string makeGeoTiff(const std::string& name, const GeoImage& image) {
    static fixtures::GdalFiles files;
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
inline GeoImage centredAt(const char* srs, double x, double y, double resolution) {
    return {srs, x - resolution / 2, y + resolution / 2, resolution, 8};
}

// A plug-in instance showing a GeoTIFF (a .tif file) or a JPEG 2000 file at magnification 1,
// read-out recorded.
class OverlayScene {
public:
    explicit OverlayScene(const std::string& path,
                          std::optional<MeasureSettings> settings = kAllShown) {
        recorder = &instance.makeController<ReadoutRecorder>();
        recorder->measure = settings;
        EXPECT_EQ(recorder->createWindows(*instance.frame), Status::Ok);
        if (path.ends_with(".tif")) {
            auto reader = TIFFImageReader::create();
            EXPECT_EQ(reader->initialize(pathOf(path), true), Status::Ok) << path;
            image.stage.assign(reader.get());
        } else {
            image = openJp2File(path);
        }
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

// "Lat/Long 47°37'13.44\"N 122°20'57.60\"W" as signed decimal degrees (latitude, longitude).
inline std::optional<std::pair<double, double>> parsedLatLong(const std::string& text) {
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

// GeodSolve's length of the polyline through the points (longitude x, latitude y), in metres.
inline double geodSolveLength(const std::vector<PXPointD>& points) {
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

} // namespace Parvix::test
