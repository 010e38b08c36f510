/*
 * Finds the coefficient rectangle each subband needs to rebuild a rectangle of the image, and
 * tests each subblock against it. deriveRanges splits a range level by level with splitRange,
 * starting from the full image. It stores each level's four children at indices 4n-3..4n, and
 * index 0 takes the final low-pass range. setRect checks a rectangle and level pair, moves the
 * rectangle into stored-image coordinates and runs deriveRanges again. overlap is the shared test
 * behind isNeeded, isPartlyCovered, coveredFraction and copyRegion. It checks selection, the
 * subblock grid and the intersection in that order.
 */
#include "wavix/wx3/WX3SubblockLocator.h"

#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"

#include <algorithm>

namespace Parvix {

namespace {

// The low- and high-pass coefficients a range of n samples needs after one split.
void splitRange(std::int64_t first, std::int64_t last, std::int64_t n, std::int64_t& lowFirst,
                std::int64_t& lowLast, std::int64_t& highFirst, std::int64_t& highLast) {
    // Example: samples 5..9 of 20 give low-pass 2..5 and high-pass 1..5. That is (5-1)/2 = 2,
    // min(11, 19)/2 = 5, max(3, 0)/2 = 1 and min(11, 18)/2 = 5.
    lowFirst = (first - first % 2) / 2;
    // The clamps to n-1 and n-2 keep the last indices inside the ceil(n/2) low and floor(n/2) high
    // coefficients of n samples.
    lowLast = std::min(last + last % 2 + 1, n - 1) / 2;
    highFirst = std::max<std::int64_t>(first - first % 2 - 1, 0) / 2;
    highLast = std::min(last + last % 2 + 1, n - 2) / 2;
}

IntRect rectOf(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return IntRect{std::int32_t(x0), std::int32_t(y0), std::int32_t(x1), std::int32_t(y1)};
}

} // namespace

WX3SubblockLocator::WX3SubblockLocator(const WX3ImageInfo& info)
    : m_info(info), m_rect{0, 0, std::int32_t(info.width) - 1, std::int32_t(info.height) - 1},
      m_first(0), m_limit(info.levelCount) {}

bool WX3SubblockLocator::isSelected(std::uint8_t subband) const {
    const int levels = m_info.levelCount;
    // Subbands 1 to 4 are level 1, 5 to 8 are level 2, and so on.
    const int level = subband == 0 ? 0 : (subband + 3) / 4;
    // A level's correction band serves the synthesis that stops one level above it; the finest
    // one (level 1) is no exception, or a scene at level 1 would lack it.
    const int e = levels - level + (subband % 4 == 1 ? 1 : 0);
    // When m_limit equals the level count, every e from m_first up is selected, including e ==
    // levels.
    return m_first <= e && (e < m_limit || m_limit == levels);
}

WX3SubblockRectLocator::WX3SubblockRectLocator(const WX3ImageInfo& info)
    : WX3SubblockLocator(info) {
    deriveRanges(m_rect);
}

int WX3SubblockRectLocator::setRect(const IntRect& rect, int b, int c) {
    if (rect.x0 < 0 || rect.y0 < 0 || b < 0 || c < 0)
        return Status::WX3NotFound;
    IntRect image;
    m_info.imageRectAtLevel(b, true, true, image);
    const IntRect moved{rect.x0 + image.x0, rect.y0 + image.y0, rect.x1 + image.x0,
                        rect.y1 + image.y0};
    // Done in 64 bits, so a corner near the int32 limit cannot wrap in the comparison.
    if (std::int64_t(rect.x1) + image.x0 > image.x1 || std::int64_t(rect.y1) + image.y0 > image.y1)
        return Status::WX3NotFound;
    // Levels of the shifted image become stored-image levels by adding the shift.
    const int first = m_info.levelShift() + b;
    const int limit = m_info.levelShift() + c;
    if (first > m_info.levelCount || limit > m_info.levelCount)
        return Status::WX3NotFound;
    m_rect = moved;
    m_first = first;
    m_limit = limit;
    deriveRanges(moved);
    return Status::Ok;
}

void WX3SubblockRectLocator::deriveRanges(const IntRect& moved) {
    const int levels = m_info.levelCount;
    // Holds one entry for the final low-pass band plus four per level.
    m_ranges.assign(std::size_t(4 * levels + 1), IntRect{});
    std::int64_t w = m_info.width;
    std::int64_t h = m_info.height;
    std::int64_t x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
    // Before split j the range is at the extent of level j: the whole image above `first`, the
    // rectangle from `first` on, the whole extent again from `limit` on.
    const auto switchAt = [&](int j) {
        // When first and limit are equal, the rectangle branch wins, so a range of one level still
        // uses the rectangle.
        if (j == m_limit && m_limit != m_first) {
            x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
        } else if (j == m_first) {
            x0 = moved.x0, y0 = moved.y0, x1 = moved.x1, y1 = moved.y1;
        }
    };
    for (int j = 0; j < levels; ++j) {
        switchAt(j);
        // Split j = 0 is the finest split and fills the top indices, 4·levels down. n counts down
        // from there.
        const std::size_t n = std::size_t(levels - j);
        std::int64_t lx0, lx1, hx0, hx1, ly0, ly1, hy0, hy1;
        splitRange(x0, x1, w, lx0, lx1, hx0, hx1);
        splitRange(y0, y1, h, ly0, ly1, hy0, hy1);
        m_ranges[4 * n] = rectOf(hx0, hy0, hx1, hy1);
        m_ranges[4 * n - 1] = rectOf(lx0, hy0, lx1, hy1);
        m_ranges[4 * n - 2] = rectOf(hx0, ly0, hx1, ly1);
        m_ranges[4 * n - 3] = rectOf(lx0, ly0, lx1, ly1);
        x0 = lx0, y0 = ly0, x1 = lx1, y1 = ly1;
        // Rounds up to match the number of low-pass coefficients that the next split works on.
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // Applies a first or limit equal to the level count before index 0 takes the remaining range.
    switchAt(levels);
    m_ranges[0] = rectOf(x0, y0, x1, y1);
}

bool WX3SubblockRectLocator::overlap(std::uint8_t subband, std::uint32_t subblock, IntRect& block,
                                     IntRect& common) const {
    if (subband >= m_ranges.size() || !isSelected(subband))
        return false;
    const WX3Subband& band = m_info.subbands()[subband];
    // Rejects a subblock outside the grid before asking for its row and column.
    if (std::uint64_t(subblock) >= std::uint64_t(band.rows) * band.columns)
        return false;
    std::uint32_t row = 0, column = 0;
    m_info.subblockRowColumn(subband, subblock, row, column);
    block = m_info.subblockRect(subband, row, column);
    common = block;
    return common.intersectWith(m_ranges[subband]);
}

bool WX3SubblockRectLocator::isNeeded(std::uint8_t subband, std::uint32_t subblock) const {
    IntRect block, common;
    return overlap(subband, subblock, block, common);
}

bool WX3SubblockRectLocator::isPartlyCovered(std::uint8_t subband, std::uint32_t subblock) const {
    IntRect block, common;
    return overlap(subband, subblock, block, common) && !(common == block);
}

float WX3SubblockRectLocator::coveredFraction(std::uint8_t subband, std::uint32_t subblock) const {
    IntRect block, common;
    if (!overlap(subband, subblock, block, common))
        return 0.0f;
    if (common == block)
        return 1.0f;
    // The ratio of areas. For example, a 4×8 common part of an 8×8 block gives 0.5.
    return float(double(common.width() * common.height()) / double(block.width() * block.height()));
}

void WX3SubblockRectLocator::copyRegion(std::uint8_t subband, std::uint32_t subblock,
                                        std::span<const std::int32_t* const> from,
                                        std::span<std::int32_t* const> to) const {
    IntRect block, common;
    if (!overlap(subband, subblock, block, common))
        return;
    // Each buffer is laid out at the subblock's width, so a row step is block.width() values.
    const std::size_t stride = std::size_t(block.width());
    const std::size_t columns = std::size_t(common.width());
    // common is in subband coordinates; subtracting the block's origin turns it into an offset
    // within the buffer.
    const std::size_t first = std::size_t(common.x0 - block.x0);
    const std::size_t bands = std::min(from.size(), to.size());
    for (std::size_t band = 0; band < bands; ++band) {
        for (std::int64_t y = common.y0; y <= common.y1; ++y) {
            const std::size_t at = std::size_t(y - block.y0) * stride + first;
            std::copy_n(from[band] + at, columns, to[band] + at);
        }
    }
}

} // namespace Parvix
