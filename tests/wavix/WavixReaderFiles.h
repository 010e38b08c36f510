#pragma once

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageStage.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/SourceImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Parvix::test {

// The samples of one read, band after band, each band's rows packed.
struct ScenePixels {
    int status = Status::Ok;
    std::vector<std::vector<std::uint8_t>> bands;
    friend bool operator==(const ScenePixels&, const ScenePixels&) = default;
};

// Reads the scene from `stage` with the requested pixel (the stage's own without one).
inline ScenePixels readScene(PXIImageStage& stage, const PXISceneRect& scene,
                             const PXIPixel* requested = nullptr, int stripHeight = 7) {
    ScenePixels out;
    const PXIPixel& pixel = requested ? *requested : *stage.pixelProps();
    const auto width = std::uint32_t(scene.numColumns());
    const auto height = std::uint32_t(scene.numRows());
    PXIBandBuffer buffer(pixel, width, height);
    (void)stage.setStripHeight(stripHeight);
    out.status = stage.read(scene, buffer);
    for (std::uint16_t b = 0; b < pixel.numBands(); ++b) {
        std::vector<std::uint8_t>& band = out.bands.emplace_back();
        const std::size_t rowBytes = std::size_t(width) * buffer.sampleBytes(b);
        for (std::uint32_t y = 0; y < height; ++y)
            band.insert(band.end(), buffer.rowData(b, y), buffer.rowData(b, y) + rowBytes);
    }
    return out;
}

// The whole stage at magnification m.
inline ScenePixels readWhole(PXIImageStage& stage, double m = 1.0) {
    std::uint32_t width = 0, height = 0;
    EXPECT_EQ(stage.dimensionsAtMagnification(m, width, height), Status::Ok);
    return readScene(stage, PXISceneRect(0, 0, width, height, m));
}

// An 8-bit source's bands as read back at full resolution.
inline ScenePixels sourcePixels(const testenc::SourceImage& source) {
    ScenePixels out;
    for (const testenc::Plane& plane : source.bands)
        out.bands.emplace_back(plane.samples.begin(), plane.samples.end());
    return out;
}

// A container of one image of `source`, coded with `options`.
inline std::vector<std::uint8_t>
oneImageContainer(std::array<std::uint8_t, 4> version, const testenc::SourceImage& source,
                  const testenc::EncodeOptions& options,
                  const std::optional<testenc::InfoHeader>& info = {},
                  const std::optional<testenc::Bytes>& metadata = {}) {
    return testenc::writeContainer(
        version, {{testenc::encodeImage(source, options), info, metadata}}, false);
}

} // namespace Parvix::test
