/*
 * Holds and derives the geometry of one WX2 image. setGeometry resets everything, setValidRegion
 * then places the valid region and level shift, and setSubband fills the 3L + 1 subband slots.
 * regionAtLevel scales the valid region to a presented level and clamps it to the image at the
 * decode level a + level shift; regionSizeAtLevel and sceneToDatabase build on it. wx2SubbandSize
 * gives subband dimensions by repeated halving.
 */
#include "wavix/wx2/WX2DBInfo.h"

#include "core/PXStatus.h"
#include "wavix/wx2/WX2Limits_internal.h"

#include <algorithm>

namespace Parvix {

namespace {

using wx2::DeepestMagnification;
using wx2::MaxExtent;
// Shifting a 31-bit value right by this much or more leaves 0.
constexpr int NoBitsLeft = 32;

// A shift of 32 or more gives 0, as a 31-bit value shifted that far would. This also keeps shifts
// of 64 or more, which the language leaves undefined, from being performed.
std::int64_t shiftDown(std::int64_t v, int s) {
    return s >= NoBitsLeft ? 0 : v >> s;
}

} // namespace

void WX2DBInfo::setGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t bands, std::array<std::uint8_t, 3> version) {
    m_width = width;
    m_height = height;
    m_levels = static_cast<int>(levels);
    m_bands = static_cast<int>(bands);
    m_version = version;
    // Until a valid region is set, it covers the whole image: a 100 x 50 image gives 0,0 to 99,49.
    m_validRegion = {0, 0, m_width - 1, m_height - 1};
    m_levelShift = 0;
    m_hasValidRegion = false;
    m_subbands.clear();
    // Subband 0 is the lowest band and each level adds three, so 2 levels give 7 slots.
    m_subbands.resize(3 * std::size_t{levels} + 1);
}

void WX2DBInfo::setValidRegion(const WX2Rect& region, int levelShift) {
    m_validRegion = region;
    m_levelShift = levelShift;
    m_hasValidRegion = true;
}

void WX2DBInfo::setSubband(std::size_t number, std::unique_ptr<WX2SubbandInfo> info) {
    if (number < m_subbands.size()) {
        m_subbands[number] = std::move(info);
    }
}

int WX2DBInfo::regionAtLevel(int a, WX2Rect& region) const {
    const int b = a + m_levelShift;
    if (a < DeepestMagnification || b < DeepestMagnification) {
        return Status::WX2ExtentOverflow;
    }
    const WX2Rect& v = m_validRegion;
    WX2Rect r;
    if (a >= 0) {
        // The corner and the extent are shifted separately and then added: x0 = 5, x1 = 20 at a =
        // 1 gives 2 to 2 + 7 = 9, not 10.
        r.x0 = shiftDown(v.x0, a);
        r.y0 = shiftDown(v.y0, a);
        r.x1 = shiftDown(v.x1 - v.x0, a) + r.x0;
        r.y1 = shiftDown(v.y1 - v.y0, a) + r.y0;
    } else {
        // Magnification scales from the far edge of the last pixel: x0 = 2, x1 = 3 at a = -1 gives
        // 4 to 7.
        const int s = -a;
        r.x0 = v.x0 << s;
        r.y0 = v.y0 << s;
        r.x1 = ((v.x1 - v.x0 + 1) << s) + r.x0 - 1;
        r.y1 = ((v.y1 - v.y0 + 1) << s) + r.y0 - 1;
    }
    // The image's last pixel at decode level b, which includes the level shift, bounds the result.
    const std::int64_t maxX = b >= 0 ? shiftDown(m_width - 1, b) : (m_width << -b) - 1;
    const std::int64_t maxY = b >= 0 ? shiftDown(m_height - 1, b) : (m_height << -b) - 1;
    r.x1 = std::min(r.x1, maxX);
    r.y1 = std::min(r.y1, maxY);
    if (r.x1 >= MaxExtent || r.y1 >= MaxExtent) {
        return Status::WX2ExtentOverflow;
    }
    region = r;
    return Status::Ok;
}

int WX2DBInfo::regionSizeAtLevel(int a, std::int64_t& width, std::int64_t& height) const {
    WX2Rect r;
    if (int s = regionAtLevel(a, r); s != Status::Ok) {
        return s;
    }
    width = r.width();
    height = r.height();
    return Status::Ok;
}

int WX2DBInfo::sceneToDatabase(const WX2Rect& scene, int a, WX2Rect& rect, int& decodeLevel) const {
    WX2Rect region;
    if (int s = regionAtLevel(a, region); s != Status::Ok) {
        return s;
    }
    const WX2Rect moved{scene.x0 + region.x0, scene.y0 + region.y0, scene.x1 + region.x0,
                        scene.y1 + region.y0};
    // The scene's corners must be non-negative and ordered, and the moved rectangle must end
    // inside the region.
    if (scene.x0 < 0 || scene.y0 < 0 || moved.x1 < moved.x0 || moved.y1 < moved.y0 ||
        moved.x1 > region.x1 || moved.y1 > region.y1) {
        return Status::WX2ExtentOverflow;
    }
    rect = moved;
    decodeLevel = a + m_levelShift;
    return Status::Ok;
}

std::array<std::uint64_t, 2> wx2SubbandSize(std::uint64_t width, std::uint64_t height, int levels,
                                            int number) {
    // Subband 0 is halved once per level, rounding up: a 5 x 3 image with 2 levels gives 3 x 2,
    // then 2 x 1.
    if (number == 0) {
        for (int i = 0; i < levels; ++i) {
            width = (width + 1) / 2;
            height = (height + 1) / 2;
        }
        return {width, height};
    }
    // Detail subbands come three per level: numbers 1 to 3 have k = 1 and 4 to 6 have k = 2. The
    // size is halved levels − k times and then split, with the low half rounding up and the high
    // half down; for example, number 1 of a 5 x 3 image with 1 level gives 2 x 2.
    const int k = (number + 2) / 3;
    const int kind = (number + 2) % 3; // 0: high across, 1: high down, 2: both
    for (int j = 1; j < levels - k + 1; ++j) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    const std::uint64_t w = kind == 1 ? (width + 1) / 2 : width / 2;
    const std::uint64_t h = kind == 0 ? (height + 1) / 2 : height / 2;
    return {w, h};
}

} // namespace Parvix
