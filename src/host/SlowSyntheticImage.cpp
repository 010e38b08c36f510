#include "host/SlowSyntheticImage.h"

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace Parvix::host {

namespace {

// Levels down to where the whole image is a few hundred pixels across.
int levelsFor(std::uint32_t width, std::uint32_t height) {
    int levels = 0;
    for (std::uint32_t side = std::max(width, height); side > 512; side /= 2)
        ++levels;
    return levels;
}

// Rings around the middle over a grid of the full-resolution pixels; the grid's fine lines
// are what sharpens as the tiles of closer levels arrive.
std::uint8_t sampleAt(double x, double y, int band, double fullWidth, double fullHeight) {
    const double dx = x / fullWidth - 0.5;
    const double dy = y / fullHeight - 0.5;
    const double ring = 0.5 + 0.5 * std::cos(std::sqrt(dx * dx + dy * dy) * 80.0 + band * 2.1);
    const bool line = (std::int64_t(x) % 256 == 0) || (std::int64_t(y) % 256 == 0);
    const bool fine = (std::int64_t(x) % 16 == 0) || (std::int64_t(y) % 16 == 0);
    double value = 40 + 180 * ring * (0.6 + 0.4 * dx + 0.2 * band * dy);
    if (line)
        value = band == 0 ? 255 : 30;
    else if (fine)
        value *= 0.7;
    return std::uint8_t(std::clamp(value, 0.0, 255.0));
}

} // namespace

StageRef<SlowSyntheticImage> SlowSyntheticImage::create(std::uint32_t width, std::uint32_t height,
                                                        std::chrono::microseconds stripDelay) {
    return StageRef<SlowSyntheticImage>::adopt(new SlowSyntheticImage(width, height, stripDelay));
}

SlowSyntheticImage::SlowSyntheticImage(std::uint32_t width, std::uint32_t height,
                                       std::chrono::microseconds stripDelay)
    : PXIImageReader(false), m_stripDelay(stripDelay) {
    setDimensions(width, height);
    (void)setPixelProps(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8));
    setMagnificationRange(magnificationOfLevel(levelsFor(width, height)), 1.0);
    m_stripHeight = 64;
    (void)setMetadata(nullptr);
}

int SlowSyntheticImage::decodeBegin(const PXIPixel&, const PXISceneRect&) {
    return Status::Ok;
}

int SlowSyntheticImage::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (m_stripDelay.count() > 0)
        std::this_thread::sleep_for(m_stripDelay);
    // Each level's pixel stands for a square of full-resolution pixels: sampled at its middle, so
    // the fine lines show only at the levels close enough to resolve them.
    const double scale = 1.0 / stripScene.magnification();
    const double fullWidth = width();
    const double fullHeight = height();
    for (std::uint16_t b = 0; b < strip.bandCount(); ++b) {
        const int band = strip.sourceBandIndex(b);
        for (std::uint32_t r = 0; r < strip.height(); ++r) {
            std::uint8_t* row = strip.rowData(b, r);
            const double y = (double(stripScene.topRow() + r) + 0.5) * scale;
            for (std::uint32_t c = 0; c < strip.width(); ++c)
                row[c] = sampleAt((double(stripScene.leftColumn() + c) + 0.5) * scale, y, band,
                                  fullWidth, fullHeight);
        }
    }
    return Status::Ok;
}

} // namespace Parvix::host
