/*
 * Moves sizes and rectangles between resolution levels. `scaleSizeToLevel` is the base: the other
 * functions scale the image's size with it to check or clip a rectangle. `rectToLevel` moves a
 * rectangle by `delta` levels. When it magnifies, it multiplies the corners by a power of two and
 * snaps an edge on the image's far side to the target's far side. When it reduces, it shifts the
 * corners, rounding the far corner up, and clips to the target.
 */
#include "wavix/wx3/WX3LevelRects.h"

#include "core/PXStatus.h"
#include "image/scene/PXLevels.h"

namespace Parvix {

namespace {

// Only magnifying levels can overflow: halving never grows an extent.
bool overflows(std::int32_t extent, int level) {
    return level < 0 && wouldOverflowShift(extent, level);
}

} // namespace

int scaleSizeToLevel(const std::int32_t size[2], int level, std::int32_t out[2]) {
    if (overflows(size[0], level) || overflows(size[1], level))
        return Status::WX3LevelOverflow;
    out[0] = scaleByPow2RoundAway(size[0], level);
    out[1] = scaleByPow2RoundAway(size[1], level);
    return Status::Ok;
}

bool isRectInsideLevel(std::int32_t width, std::int32_t height, const IntRect& rect, int level) {
    if (rect.x0 < 0 || rect.y0 < 0)
        return false;
    const std::int32_t size[2] = {width, height};
    std::int32_t scaled[2];
    if (scaleSizeToLevel(size, level, scaled) != Status::Ok)
        return false;
    // The far corner must lie below the scaled extent: a width of 100 at level 2 is 25, so x1 may
    // be at most 24.
    return rect.x1 < scaled[0] && rect.y1 < scaled[1];
}

int rectToLevel(const IntRect& rect, int delta, const std::int32_t size[2], int level,
                IntRect& out) {
    // The level the rectangle lies at now; it must fit inside the image there before it moves.
    const int ownLevel = level - delta;
    if (!isRectInsideLevel(size[0], size[1], rect, ownLevel))
        return Status::WX3NotFound;
    std::int32_t own[2];
    std::int32_t target[2];
    if (scaleSizeToLevel(size, ownLevel, own) != Status::Ok ||
        scaleSizeToLevel(size, level, target) != Status::Ok)
        return Status::WX3LevelOverflow;
    if (delta == 0) {
        out = rect;
        return Status::Ok;
    }
    if (delta < 0) {
        const int s = -delta;
        // A shift of 31 or more cannot fit a nonzero coordinate in 32 bits.
        if (s >= 31)
            return Status::WX3LevelOverflow;
        const auto up = [s](std::int32_t v) {
            return static_cast<std::int32_t>(static_cast<std::int64_t>(v) * (std::int64_t(1) << s));
        };
        out.x0 = up(rect.x0);
        out.y0 = up(rect.y0);
        // A rectangle on the far edge stays on the far edge: with an own width of 25 and a target
        // of 100 (delta -2), x1 24 becomes 99 rather than 96.
        out.x1 = rect.x1 == own[0] - 1 ? target[0] - 1 : up(rect.x1);
        out.y1 = rect.y1 == own[1] - 1 ? target[1] - 1 : up(rect.y1);
        return Status::Ok;
    }
    // The shift is capped at 31 so that it stays defined; the far corner rounds up, so with d 1 an
    // x1 of 5 becomes 3.
    const int d = delta > 31 ? 31 : delta;
    const std::int64_t round = (std::int64_t(1) << d) - 1;
    out.x0 = rect.x0 >> d;
    out.y0 = rect.y0 >> d;
    out.x1 = static_cast<std::int32_t>((std::int64_t(rect.x1) + round) >> d);
    out.y1 = static_cast<std::int32_t>((std::int64_t(rect.y1) + round) >> d);
    out.intersect(IntRect{0, 0, target[0] - 1, target[1] - 1});
    return Status::Ok;
}

void scaleRectByLevels(const IntRect& rect, std::int8_t levels, IntRect& out) {
    if (levels == 0) {
        out = rect;
        return;
    }
    const auto extent = [levels](std::int64_t e) {
        return scaleByPow2RoundAway(static_cast<std::int32_t>(e), levels);
    };
    // The origin rounds down and the extent is scaled on its own, so the far corner follows from
    // the origin plus the scaled extent.
    out.x0 = scaleByPow2Floor(rect.x0, levels);
    out.y0 = scaleByPow2Floor(rect.y0, levels);
    out.x1 = out.x0 + extent(rect.width()) - 1;
    out.y1 = out.y0 + extent(rect.height()) - 1;
}

int clipRectToLevel(std::int32_t width, std::int32_t height, IntRect& rect, int level) {
    const std::int32_t size[2] = {width, height};
    std::int32_t scaled[2];
    if (scaleSizeToLevel(size, level, scaled) != Status::Ok)
        return Status::WX3LevelOverflow;
    rect.intersect(IntRect{0, 0, scaled[0] - 1, scaled[1] - 1});
    return Status::Ok;
}

int scaleRectIfInside(const IntRect& rect, std::int8_t levels, const IntRect& bounds,
                      IntRect& out) {
    // The bounds are inclusive: a rectangle equal to them passes.
    if (rect.x0 < bounds.x0 || rect.y0 < bounds.y0 || bounds.x1 < rect.x1 || bounds.y1 < rect.y1)
        return Status::Failure;
    scaleRectByLevels(rect, levels, out);
    return Status::Ok;
}

} // namespace Parvix
