#pragma once

#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <cstdint>
#include <optional>
#include <span>

namespace Parvix {

struct WX2DitherOffsets {
    std::uint8_t dx = 0;
    std::uint8_t dy = 0;
};

// The step that dequantises a band of a subband node with normalisation `scale` when the strip
// tree's root is at resolution level `level` (negative when magnifying).
[[nodiscard]] float wx2EffectiveStep(int level, float scale, float step);

// Turns quantised coefficients of one rectangle into wavelet coefficients at the middle of
// their quantisation interval, less the dither pattern for a dithered band.
class WX2Dequantizer {
public:
    // `rect` in subband coordinates; no offsets means no dither.
    void init(const WX2Rect& rect, std::optional<WX2DitherOffsets> dither);

    // `quantised` and `out` hold the rectangle row-major; they may not overlap.
    void dequantize(std::span<const std::int32_t> quantised, std::span<float> out,
                    float step) const;

private:
    WX2Rect m_rect;
    std::size_t m_count = 0;
    std::optional<WX2DitherOffsets> m_dither;
};

} // namespace Parvix
