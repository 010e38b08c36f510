#pragma once

// What the Save As and Print tests share: GDAL-made GeoTIFFs shown in a headless plug-in, and the
// export chain's own reading of the visible scene, which a written file must hold.
#include "PluginFixture.h"
#include "PluginSources.h"

#include "formats/OpenFileReader.h"
#include "formats/tiff/TIFFImageReader.h"
#include "image/scene/PXIBandBuffer.h"
#include "plugin/controller/ExportPipeline.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/SyntheticStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace Parvix::test {

// 2 m pixels with their corner at (500000, 4000000).
inline constexpr std::array<double, 6> kExportTransform{500000.0, 2.0, 0.0, 4000000.0, 0.0, -2.0};

// An RGB diagonal ramp of at most 256 colours (so a GIF keeps them exactly), red and blue
// different everywhere; with `alpha` a fourth band that rises by one per column.
inline fixtures::GdalPicture exportRgbPicture(int width, int height, bool alpha = false) {
    fixtures::GdalPicture picture;
    const int bands = alpha ? 4 : 3;
    picture.image = {width, height, bands, 1, {}};
    picture.image.samples.resize(std::size_t(width) * std::size_t(height) * std::size_t(bands));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int t = std::min((x + y) / 2, 215) + 40;
            picture.image.at(x, y, 0) = t;
            picture.image.at(x, y, 1) = 255 - t;
            picture.image.at(x, y, 2) = t / 4;
            if (alpha)
                picture.image.at(x, y, 3) = x % 256;
        }
    picture.geoTransform = kExportTransform;
    return picture;
}

// A 16-bit grey ramp that uses much of the range.
inline fixtures::GdalPicture exportGrey16Picture(int width, int height) {
    fixtures::GdalPicture picture;
    picture.image = {width, height, 1, 2, {}}; // GDT_UInt16
    picture.image.samples.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.image.at(x, y, 0) = 1000 + x * 100 + y * 50;
    picture.geoTransform = kExportTransform;
    return picture;
}

// A headless plug-in instance showing a file the TIFF reader opens.
struct ShownExportFile {
    explicit ShownExportFile(const std::string& path) {
        EXPECT_EQ(plugin.create(), Status::Ok);
        EXPECT_EQ(openFileReader<TIFFImageReader>(pathOf(path), image), Status::Ok);
        if (image) {
            EXPECT_EQ(plugin.controller->showStage(*image), Status::Ok);
        }
    }
    WinController& controller() { return *plugin.controller; }

    PluginInstance plugin;
    StageRef<PXIImageStage> image;
};

// The scene of a stage as GDAL's reads give it.
inline fixtures::GdalSamples exportSceneSamples(PXIImageStage& stage, const PXISceneRect& scene) {
    const PXIPixel layout = *stage.pixelProps();
    const int width = scene.numColumns();
    const int height = scene.numRows();
    PXIBandBuffer buffer(layout, std::uint32_t(width), std::uint32_t(height));
    EXPECT_EQ(stage.read(scene, buffer), Status::Ok);
    fixtures::GdalSamples out{width, height, int(layout.numBands()), 0, {}};
    out.samples.resize(std::size_t(width) * std::size_t(height) * layout.numBands());
    for (std::uint16_t b = 0; b < layout.numBands(); ++b)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.at(x, y, b) =
                    fixtures::bufferSample(buffer, b, std::uint32_t(x), std::uint32_t(y));
    return out;
}

// What the controller's export chain reads of `scene`.
inline fixtures::GdalSamples exportSamples(const BaseController& controller,
                                           const PXISceneRect& scene) {
    PXIPixel target;
    chooseOutputPixel(*controller.imageStage(), target, controller.colorFlag());
    StageRef<PXIImageStage> stage;
    EXPECT_EQ(controller.buildOutputPipeline(target, stage), Status::Ok);
    if (!stage)
        return {};
    // The viewer's cache reads the same image, and a stage takes one read at a time.
    waitForViewerReads(controller.viewer());
    return exportSceneSamples(*stage, scene);
}

// Peak signal-to-noise ratio of two 8-bit pictures of one size; infinite when they are equal,
// 0 when their sizes differ.
inline double exportPsnr(const fixtures::GdalSamples& a, const fixtures::GdalSamples& b) {
    if (a.width != b.width || a.height != b.height || a.bands != b.bands || a.samples.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        sum += (a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.samples.size())));
}

} // namespace Parvix::test
