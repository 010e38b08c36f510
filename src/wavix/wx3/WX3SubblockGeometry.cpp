/*
 * Places one subblock in its subband's grid and finds which of its coefficients the image's crop
 * rectangle needs. init takes the subblock's origin and size from the subband's rows and columns.
 * It then counts the halvings t between the subband and the level-shifted image.
 * projectRangeToSubband maps the crop range for x and then y, and clampToSubblock cuts each mapped
 * range to the subblock. When nothing remains, clampToSubblock writes the empty form 1..0.
 */
#include "wavix/wx3/WX3SubblockGeometry.h"

#include "wavix/wx3/WX3ImageInfo.h"

#include <algorithm>

namespace Parvix {

namespace {

// Level counts reach 63 and a level shift beyond them is only refused later: shifts by 63 or more
// in 64 bits give what an infinitely wide register would, for the non-negative values used here.
std::int64_t shiftRight(std::int64_t value, int count) {
    if (count >= 63)
        return value < 0 ? -1 : 0;
    return value >> count;
}

// value × 2^count for value >= 0, saturating far beyond any subblock coordinate.
std::int64_t scaleUp(std::int64_t value, int count) {
    constexpr std::int64_t kBeyond = std::int64_t{1} << 40;
    if (value <= 0)
        return value;
    if (count >= 32)
        return kBeyond;
    return std::min(value << count, kBeyond);
}

// W / 2^shift rounded up.
std::int64_t scaleSizeDown(std::int64_t size, int shift) {
    // For any positive size below 2^shift, the rounded-up quotient is 1.
    if (shift >= 32)
        return size > 0 ? 1 : 0;
    // A size of 5 shifted by 1 gives (5 + 2 - 1) >> 1 = 3.
    return (size + (std::int64_t{1} << shift) - 1) >> shift;
}

void clampToSubblock(std::int64_t first, std::int64_t last, std::int64_t origin, std::uint32_t size,
                     std::int32_t& outFirst, std::int32_t& outLast) {
    // Moves the range into subblock-relative coordinates and clamps it to 0..size-1.
    first = std::max<std::int64_t>(first - origin, 0);
    last = std::min<std::int64_t>(last - origin, std::int64_t(size) - 1);
    // Writes the empty form 1..0, the same as the struct's defaults, so regionIsEmpty reports it.
    if (last < first) {
        outFirst = 1;
        outLast = 0;
        return;
    }
    outFirst = std::int32_t(first);
    outLast = std::int32_t(last);
}

} // namespace

void projectRangeToSubband(int t, bool highPass, std::int64_t extent, std::int64_t first,
                           std::int64_t last, std::int64_t& outFirst, std::int64_t& outLast) {
    if (t == 0) {
        outFirst = first;
        outLast = last;
        return;
    }
    if (t < 0) {
        // A band finer than the level the image stops at: each pixel covers 2^-t coefficients.
        outFirst = scaleUp(first, -t);
        outLast = scaleUp(last + 1, -t) - 1;
        return;
    }
    // A high-pass band starts one coefficient earlier, clamped at 0. For example, first = 5 and t
    // = 1 give 2 - 1 = 1.
    outFirst = std::max<std::int64_t>(shiftRight(first, t) - (highPass ? 1 : 0), 0);
    // A range that ends at pixel 0 takes only coefficient 0, whatever the extent bound would give.
    if (last == 0) {
        outLast = 0;
        return;
    }
    const std::int64_t half = highPass ? (t - 1 >= 63 ? INT64_MAX : std::int64_t{1} << (t - 1)) : 0;
    // Worked example with t = 1, last = 9 and an extent of 11. The low-pass band gives min(4 + 1,
    // 10 >> 1) = 5. The high-pass band (half = 1) gives min(5, 9 >> 1) = 4. These match the 6 low
    // and 5 high coefficients of 11 samples.
    outLast = std::min(shiftRight(last - 1, t) + 1, shiftRight(extent - half - 1, t));
}

void WX3SubblockGeometry::init(const WX3ImageInfo& info, std::uint8_t s, std::uint32_t b,
                               std::uint16_t n) {
    bandCount = n;
    subband = s;
    subblock = b;
    const WX3Subband& band = info.subbands()[s];
    const std::uint32_t size = info.subblockSize;
    const std::uint32_t row = b / band.columns;
    const std::uint32_t column = b % band.columns;
    const std::int64_t originX = std::int64_t(column) * size;
    const std::int64_t originY = std::int64_t(row) * size;
    // The last column and last row take the remainder of the band, so they may be narrower than
    // subblockSize.
    width = column + 1 == band.columns ? std::uint32_t(band.width - originX) : size;
    height = row + 1 == band.rows ? std::uint32_t(band.height - originY) : size;

    const int shift = info.levelShift();
    const std::int64_t shiftedW = scaleSizeDown(info.width, shift);
    const std::int64_t shiftedH = scaleSizeDown(info.height, shift);
    // Subband 0 counts as subband 1, so it gets level index 0 and low-pass in both directions. For
    // example, 2 is high in x, 3 is high in y, and 4 is high in both.
    const int sPrime = s == 0 ? 1 : s;
    const int levelIndex = (sPrime - 1) / 4;
    // With 3 levels and no shift, subband 2 gives t = 3 and subband 9 gives t = 1.
    const int t = int(info.levelCount) - levelIndex - shift;
    const bool xHigh = sPrime % 2 == 0;
    const bool yHigh = ((sPrime - 1) & 2) != 0;
    const IntRect& crop = info.cropRect();

    std::int64_t first = 0;
    std::int64_t last = 0;
    projectRangeToSubband(t, xHigh, shiftedW, crop.x0, crop.x1, first, last);
    clampToSubblock(first, last, originX, width, x0, x1);
    projectRangeToSubband(t, yHigh, shiftedH, crop.y0, crop.y1, first, last);
    clampToSubblock(first, last, originY, height, y0, y1);
}

} // namespace Parvix
