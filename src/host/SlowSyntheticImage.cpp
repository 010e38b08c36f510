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

// The share of the full-resolution columns first .. first + count - 1 that lie on a line drawn
// every `period` columns.
double shareOnLines(std::int64_t first, std::int64_t count, std::int64_t period) {
    const auto below = [period](std::int64_t x) {
        return x >= 0 ? x / period : -((-x - 1) / period) - 1;
    };
    return double(below(first + count - 1) - below(first - 1)) / double(count);
}

// Rings around the middle over a grid of the full-resolution pixels; the grid's fine lines
// are what sharpens as the tiles of closer levels arrive. A pixel of a coarser level stands for
// a square of `scale` x `scale` full-resolution pixels (column and row given at full resolution):
// the lines weigh in by the share of the square they cover, so that every level shows the same
// brightness, not a level whose pixel centres all happen to fall on a line.
std::uint8_t sampleAt(std::int64_t column, std::int64_t row, std::int64_t scale, int band,
                      double fullWidth, double fullHeight) {
    const double x = double(column) + 0.5 * double(scale);
    const double y = double(row) + 0.5 * double(scale);
    const double dx = x / fullWidth - 0.5;
    const double dy = y / fullHeight - 0.5;
    const double ring = 0.5 + 0.5 * std::cos(std::sqrt(dx * dx + dy * dy) * 80.0 + band * 2.1);
    const double value = 40 + 180 * ring * (0.6 + 0.4 * dx + 0.2 * band * dy);
    const auto covered = [&](std::int64_t period) {
        const double across = shareOnLines(column, scale, period);
        const double down = shareOnLines(row, scale, period);
        return across + down - across * down;
    };
    // Every line of the coarse grid is also one of the fine grid.
    const double onLine = covered(256);
    const double onFineOnly = covered(16) - onLine;
    const double lineValue = band == 0 ? 255 : 30;
    const double mixed =
        value * (1 - onLine - onFineOnly) + lineValue * onLine + 0.7 * value * onFineOnly;
    return std::uint8_t(std::clamp(mixed, 0.0, 255.0));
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
    // Each level's pixel stands for a square of full-resolution pixels; magnifications are
    // powers of two no greater than 1, so the square's side is a whole number.
    const auto scale = std::max<std::int64_t>(1, std::llround(1.0 / stripScene.magnification()));
    const double fullWidth = width();
    const double fullHeight = height();
    for (std::uint16_t b = 0; b < strip.bandCount(); ++b) {
        const int band = strip.sourceBandIndex(b);
        for (std::uint32_t r = 0; r < strip.height(); ++r) {
            std::uint8_t* out = strip.rowData(b, r);
            const std::int64_t row = (std::int64_t(stripScene.topRow()) + r) * scale;
            for (std::uint32_t c = 0; c < strip.width(); ++c)
                out[c] = sampleAt((std::int64_t(stripScene.leftColumn()) + c) * scale, row, scale,
                                  band, fullWidth, fullHeight);
        }
    }
    return Status::Ok;
}

} // namespace Parvix::host
