#pragma once

#include "core/IntRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Parvix {

// One entry of the subband table: extents and the subblock grid over them.
struct WX3Subband {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    friend bool operator==(const WX3Subband&, const WX3Subband&) = default;
};

// The span of a float image's stored integers that its scale and offset are checked against.
struct WX3IntegerSpan {
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// What a header packet says of one image, and the geometry derived from it.
class WX3ImageInfo {
public:
    // The most levels a record holds: the subband count 4 x levels + 1 is a byte.
    static constexpr std::uint8_t kMaxLevels = 63;

    std::uint32_t imageId = 0;
    std::uint8_t levelCount = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t subblockSize = 0;
    std::uint16_t bandCount = 0;
    std::uint8_t planeCount = 0;
    std::uint8_t sampleCode = 0;
    std::int32_t dynamicRangeMin = 0;
    std::int32_t dynamicRangeMax = 0;
    std::uint8_t colorCode = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 254;
    std::uint8_t p3 = 5;
    std::uint8_t p4 = 0;
    std::uint32_t p5 = 254;
    std::uint32_t wordW = 3;
    std::uint32_t furtherWord = 0;
    std::uint8_t locked = 0;
    std::uint8_t keyIndexWidth = 0;
    std::uint8_t distortion = 0;
    std::uint8_t orderingKind = 0;
    std::uint8_t planesetLayout = 5;

    // Validates the record (2006 for a size, subblock size, band or level count the geometry
    // cannot hold), fills the crop of a new record and derives the subband table.
    [[nodiscard]] int computeGeometry();
    // 2006 for a crop reversed or outside the stored image, or a level shift above the levels.
    [[nodiscard]] int checkCrop() const;
    // Both or neither, each of bandCount values.
    void setPerBandRanges(std::vector<float> scales, std::vector<float> offsets);
    bool hasPerBandRanges() const { return !m_scales.empty(); }
    const std::vector<float>& scales() const { return m_scales; }
    const std::vector<float>& offsets() const { return m_offsets; }
    // The header's range of the stored integers, when it holds two of them or more: one inverted
    // or of a single value tells nothing of where the samples lie.
    std::optional<WX3IntegerSpan> headerIntegers() const;
    // Whether the header's range could hold none of the image's samples, so that the samples
    // must be looked at: a float image's always (no float fills it); an integer image's when it
    // is a range of its type (one that is not gives way to the type's) narrower than the type.
    bool rangeNeedsSamples() const;
    // The scale and offset that turn band `band`'s stored integers, those of `integers`, into a
    // float image's samples: 1 and 0 without a pair or a span to check it against, and for a
    // pair under which, in the float arithmetic the decoder maps them with, an end of the span
    // is not finite, the two integers next to an end become one value (a scale of 0, an offset
    // that swallows the span), or the span becomes no range the display can spread (a tiny
    // scale). Such a pair would show every sample as one value: the band shows its integers.
    void floatMapping(std::uint16_t band, const std::optional<WX3IntegerSpan>& integers,
                      float& scale, float& offset) const;
    // The values of the image's samples: for a float image, band 0's mapping of `integers` (of
    // the header's range without them), the lower end first; else the header's range.
    void sampleRange(const std::optional<WX3IntegerSpan>& integers, double& minimum,
                     double& maximum) const;
    void setCropRect(const IntRect& rect);
    void setLevelShift(std::uint8_t shift);
    const IntRect& cropRect() const { return m_crop; }
    std::uint8_t levelShift() const { return m_levelShift; }
    bool isCropped() const { return m_cropped != 0; }

    std::uint8_t subbandCount() const { return m_subbandCount; }
    std::uint64_t totalSubblocks() const { return m_totalSubblocks; }
    const std::vector<WX3Subband>& subbands() const { return m_subbands; }

    std::uint32_t subblockIndex(std::uint8_t subband, std::uint32_t row,
                                std::uint32_t column) const;
    void subblockRowColumn(std::uint8_t subband, std::uint32_t index, std::uint32_t& row,
                           std::uint32_t& column) const;
    void subblockSizeOf(std::uint8_t subband, std::uint32_t row, std::uint32_t column,
                        std::uint32_t& w, std::uint32_t& h) const;
    IntRect subblockRect(std::uint8_t subband, std::uint32_t row, std::uint32_t column) const;

    void rectAtLevel(int level, const IntRect& rect, bool cropRelative, IntRect& out) const;
    void imageRectAtLevel(int level, bool shift, bool crop, IntRect& out) const;
    // The bit length of the dynamic range's span.
    std::uint32_t dynamicRangeBits() const;
    std::uint32_t sampleBitsForWrite() const;

    friend bool operator==(const WX3ImageInfo&, const WX3ImageInfo&) = default;

private:
    void updateCropped();

    std::vector<float> m_scales;
    std::vector<float> m_offsets;
    IntRect m_crop{0, 1, -1, 0};
    std::uint8_t m_levelShift = 0;
    std::uint8_t m_cropped = 0;
    std::uint8_t m_subbandCount = 0;
    std::uint64_t m_totalSubblocks = 0;
    std::vector<WX3Subband> m_subbands;
};

} // namespace Parvix
