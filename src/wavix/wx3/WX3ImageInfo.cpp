/*
 * Computes the subband layout of an image record: levelCount levels of four subbands each plus one
 * base subband, each cut into square subblocks of subblockSize. The record also holds a crop
 * rectangle and a level shift that select part of the image. computeGeometry must run once width,
 * height, levelCount, subblockSize and bandCount are set, since the subblock helpers index the
 * table it builds. Other members map rectangles between levels and the crop, and turn the header's
 * dynamic range and per-band float scale and offset into sample ranges.
 */
#include "wavix/wx3/WX3ImageInfo.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXSampleTypeDispatch.h"
#include "image/scene/PXLevels.h"
#include "wavix/wx3/WX3Codes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace Parvix {

namespace {

// A crop equal to this, with x1 below x0 and y1 below y0, is replaced by the whole image in
// computeGeometry.
constexpr IntRect kUnsetCrop{0, 1, -1, 0};

// Rounds up: ceilDiv(10, 4) is 3.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

} // namespace

int WX3ImageInfo::computeGeometry() {
    // The subband count is a byte, the grid extents are u16, and S and the band count divide.
    if (levelCount > kMaxLevels || width == 0 || height == 0 || subblockSize == 0 || bandCount == 0)
        return Status::WX3Unsupported;
    // 3 levels give 13 subbands.
    m_subbandCount = static_cast<std::uint8_t>(4 * levelCount + 1);
    if (m_crop == kUnsetCrop)
        m_crop = IntRect{0, 0, std::int32_t(width - 1), std::int32_t(height - 1)};
    return statusOfVoid(
        [&] {
            // Built in a local table and moved in at the end, so a throw leaves m_subbands and
            // m_totalSubblocks unchanged.
            std::vector<WX3Subband> table(m_subbandCount);
            std::uint64_t w = width;
            std::uint64_t h = height;
            // From the finest level down, level k's four subbands take floor or ceiling halves of
            // the current size, then the size becomes the ceiling half. Width 5, height 3, one
            // level: subband 4 is 2x1, 3 is 3x1, 2 is 2x2, 1 is 3x2, and subband 0 is 3x2.
            for (int k = levelCount; k >= 1; --k) {
                table[4 * k] = {std::uint32_t(w >> 1), std::uint32_t(h >> 1), 0, 0};
                table[4 * k - 1] = {std::uint32_t((w + 1) >> 1), std::uint32_t(h >> 1), 0, 0};
                table[4 * k - 2] = {std::uint32_t(w >> 1), std::uint32_t((h + 1) >> 1), 0, 0};
                table[4 * k - 3] = {std::uint32_t((w + 1) >> 1), std::uint32_t((h + 1) >> 1), 0, 0};
                w = (w + 1) >> 1;
                h = (h + 1) >> 1;
            }
            table[0] = {std::uint32_t(w), std::uint32_t(h), 0, 0};
            std::uint64_t total = 0;
            for (WX3Subband& band : table) {
                // A 100x70 subband with subblockSize 64 has 2 rows and 2 columns, adding 4 to the
                // total.
                const std::uint64_t rows = ceilDiv(band.height, subblockSize);
                const std::uint64_t columns = ceilDiv(band.width, subblockSize);
                // A grid extent beyond u16 aborts the whole computation with WX3Unsupported
                // thrown.
                if (rows > 0xFFFF || columns > 0xFFFF)
                    throw PXUtilException(Status::WX3Unsupported);
                band.rows = std::uint16_t(rows);
                band.columns = std::uint16_t(columns);
                total += rows * columns;
            }
            m_subbands = std::move(table);
            m_totalSubblocks = total;
        },
        Status::WX3NoMemory);
}

int WX3ImageInfo::checkCrop() const {
    const IntRect& c = m_crop;
    if (c.x0 < 0 || c.y0 < 0 || c.x1 < c.x0 || c.y1 < c.y0 || m_levelShift > levelCount)
        return Status::WX3Unsupported;
    // The crop lies at the stored level the shift names: the cropped image's level 0.
    const std::uint64_t shiftedWidth =
        (std::uint64_t(width) + (std::uint64_t(1) << m_levelShift) - 1) >> m_levelShift;
    const std::uint64_t shiftedHeight =
        (std::uint64_t(height) + (std::uint64_t(1) << m_levelShift) - 1) >> m_levelShift;
    if (std::uint64_t(c.x1) >= shiftedWidth || std::uint64_t(c.y1) >= shiftedHeight)
        return Status::WX3Unsupported;
    return Status::Ok;
}

void WX3ImageInfo::setPerBandRanges(std::vector<float> scales, std::vector<float> offsets) {
    m_scales = std::move(scales);
    m_offsets = std::move(offsets);
}

std::optional<WX3IntegerSpan> WX3ImageInfo::headerIntegers() const {
    // An empty or inverted range, such as 0 to 0, gives no span.
    if (dynamicRangeMin >= dynamicRangeMax)
        return std::nullopt;
    return WX3IntegerSpan{dynamicRangeMin, dynamicRangeMax};
}

// True for float samples, and for integer types whose claimed range, as narrowClaimedRange leaves
// it, lies strictly inside the type's limits.
bool WX3ImageInfo::rangeNeedsSamples() const {
    const PXSampleType type = sampleTypeFromWxCode(sampleCode);
    if (type == PXSampleTypeFloat32)
        return true;
    double low = dynamicRangeMin;
    double high = dynamicRangeMax;
    // When narrowClaimedRange rejects the range, samples are not needed.
    if (!narrowClaimedRange(type, low, high))
        return false;
    bool narrower = false;
    withSampleType(type, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        narrower = low > double(std::numeric_limits<T>::lowest()) ||
                   high < double(std::numeric_limits<T>::max());
    });
    return narrower;
}

void WX3ImageInfo::floatMapping(std::uint16_t band, const std::optional<WX3IntegerSpan>& integers,
                                float& scale, float& offset) const {
    // The identity mapping stays unless every check below passes; a band without per-band ranges,
    // or no integer span, gets 1 and 0.
    scale = 1.0f;
    offset = 0.0f;
    if (band >= m_scales.size() || band >= m_offsets.size() || !integers)
        return;
    const float s = m_scales[band];
    const float o = m_offsets[band];
    // As the decoder maps each sample, in float.
    const auto mapped = [&](std::int32_t n) { return static_cast<float>(n) * s + o; };
    // Integers that float itself keeps apart must stay apart.
    const auto apart = [&](std::int32_t a, std::int32_t b) {
        // Integers distinct as floats must map to distinct floats: a scale that maps lo and lo + 1
        // to the same float makes the mapping fall back to identity.
        return float(a) == float(b) || mapped(a) != mapped(b);
    };
    const std::int32_t lo = integers->low;
    const std::int32_t hi = integers->high;
    const float first = mapped(lo);
    const float last = mapped(hi);
    // Only the neighbours at each end are tested, and both mapped ends must be finite.
    if (!std::isfinite(first) || !std::isfinite(last) || !apart(lo, lo + 1) || !apart(hi - 1, hi))
        return;
    // Ordering the ends handles a negative scale.
    double low = std::min(first, last);
    double high = std::max(first, last);
    if (!narrowClaimedRange(PXSampleTypeFloat32, low, high))
        return;
    scale = s;
    offset = o;
}

void WX3ImageInfo::sampleRange(const std::optional<WX3IntegerSpan>& integers, double& minimum,
                               double& maximum) const {
    // Integer sample types keep the header range unmapped.
    minimum = dynamicRangeMin;
    maximum = dynamicRangeMax;
    if (sampleTypeFromWxCode(sampleCode) != PXSampleTypeFloat32)
        return;
    if (integers) {
        minimum = integers->low;
        maximum = integers->high;
    }
    float scale = 1.0f;
    float offset = 0.0f;
    floatMapping(0, integers, scale, offset);
    // A span of 0 to 255 with scale 0.5 and offset 10 gives 10 to 137.5.
    minimum = static_cast<float>(minimum) * scale + offset;
    maximum = static_cast<float>(maximum) * scale + offset;
    // A negative scale turns the range over; a range the header gives inverted stays so.
    if (scale < 0)
        std::swap(minimum, maximum);
}

void WX3ImageInfo::setCropRect(const IntRect& rect) {
    m_crop = rect;
    updateCropped();
}

void WX3ImageInfo::setLevelShift(std::uint8_t shift) {
    m_levelShift = shift;
    updateCropped();
}

void WX3ImageInfo::updateCropped() {
    const IntRect whole{0, 0, std::int32_t(width - 1), std::int32_t(height - 1)};
    // Cropped when shifted at all or when the rectangle differs from the whole image: a 100x50
    // image with crop 0, 0, 99, 49 and shift 0 is not cropped. The whole image is taken from width
    // and height at the time of the call.
    m_cropped = (m_levelShift != 0 || !(m_crop == whole)) ? 1 : 0;
}

std::uint32_t WX3ImageInfo::subblockIndex(std::uint8_t subband, std::uint32_t row,
                                          std::uint32_t column) const {
    // Row-major within the subband: row 2, column 3 with 5 columns gives 13.
    return column + row * m_subbands[subband].columns;
}

void WX3ImageInfo::subblockRowColumn(std::uint8_t subband, std::uint32_t index, std::uint32_t& row,
                                     std::uint32_t& column) const {
    const std::uint32_t columns = m_subbands[subband].columns;
    // Inverse of subblockIndex: 13 with 5 columns gives row 2, column 3.
    row = index / columns;
    column = index % columns;
}

void WX3ImageInfo::subblockSizeOf(std::uint8_t subband, std::uint32_t row, std::uint32_t column,
                                  std::uint32_t& w, std::uint32_t& h) const {
    const WX3Subband& band = m_subbands[subband];
    // The last column and row hold the remainder: a band width of 100 with size 64 gives 64, then
    // 36.
    w = column + 1 == band.columns ? band.width - column * subblockSize : subblockSize;
    h = row + 1 == band.rows ? band.height - row * subblockSize : subblockSize;
}

IntRect WX3ImageInfo::subblockRect(std::uint8_t subband, std::uint32_t row,
                                   std::uint32_t column) const {
    const WX3Subband& band = m_subbands[subband];
    // 64-bit so that column or row times size cannot wrap before clamping; x1 and y1 are clamped
    // to the subband's last pixel.
    const std::uint64_t x0 = std::uint64_t(column) * subblockSize;
    const std::uint64_t y0 = std::uint64_t(row) * subblockSize;
    return IntRect{std::int32_t(x0), std::int32_t(y0),
                   std::int32_t(std::min<std::uint64_t>(x0 + subblockSize, band.width) - 1),
                   std::int32_t(std::min<std::uint64_t>(y0 + subblockSize, band.height) - 1)};
}

void WX3ImageInfo::rectAtLevel(int level, const IntRect& rect, bool cropRelative,
                               IntRect& out) const {
    IntRect r = rect;
    int clipLevel = level;
    // A crop-relative rectangle is moved to image coordinates, and any clip then uses the level
    // plus the level shift.
    if (cropRelative) {
        r.x0 += m_crop.x0;
        r.x1 += m_crop.x0;
        r.y0 += m_crop.y0;
        r.y1 += m_crop.y0;
        clipLevel = m_levelShift + level;
    }
    if (level == 0) {
        out = r;
    } else {
        out.x0 = scaleByPow2Floor(r.x0, level);
        out.y0 = scaleByPow2Floor(r.y0, level);
        out.x1 = out.x0 + scaleByPow2RoundAway(std::int32_t(r.width()), level) - 1;
        out.y1 = out.y0 + scaleByPow2RoundAway(std::int32_t(r.height()), level) - 1;
    }
    // Only negative levels are clipped, against the image size scaled to clipLevel.
    if (level < 0) {
        out.x1 = std::min(out.x1, scaleByPow2RoundAway(std::int32_t(width), clipLevel) - 1);
        out.y1 = std::min(out.y1, scaleByPow2RoundAway(std::int32_t(height), clipLevel) - 1);
    }
}

void WX3ImageInfo::imageRectAtLevel(int level, bool shift, bool crop, IntRect& out) const {
    // The start is the crop moved to the origin; with shift set, level counts from the cropped
    // image's level 0, else from the stored image's, hence level minus m_levelShift.
    if (crop) {
        const IntRect start{0, 0, m_crop.x1 - m_crop.x0, m_crop.y1 - m_crop.y0};
        rectAtLevel(shift ? level : level - m_levelShift, start, true, out);
        return;
    }
    const IntRect whole{0, 0, std::int32_t(width - 1), std::int32_t(height - 1)};
    // With shift set, level counts from the cropped image's level 0, so the stored level is level
    // plus m_levelShift.
    rectAtLevel(shift ? level + m_levelShift : level, whole, false, out);
}

std::uint32_t WX3ImageInfo::dynamicRangeBits() const {
    // Span of the range stretched to include zero, in 64-bit: min -100 and max 100 give 200, and
    // min 0 and max 255 give 255, both of which the loop turns into 8; a span of 256 gives 9.
    std::uint64_t r = std::uint64_t(std::int64_t(std::max(dynamicRangeMax, 0)) -
                                    std::int64_t(std::min(dynamicRangeMin, 0)));
    if (r == 0)
        return 0;
    std::uint32_t bits = 1;
    while (r > 1) {
        r >>= 1;
        ++bits;
    }
    return bits;
}

std::uint32_t WX3ImageInfo::sampleBitsForWrite() const {
    return wxSampleCodeBits(sampleCode);
}

} // namespace Parvix
