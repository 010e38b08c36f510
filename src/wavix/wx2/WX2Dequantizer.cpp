/*
 * Turns quantised integers into wavelet coefficients: init stores the rectangle, its sample count
 * and the optional dither offsets, then dequantize maps each value to a fixed point inside its
 * rounding interval, scaled by the step (as wx2EffectiveStep derives it), and for a dithered band
 * takes off step times the tiled dither entry.
 */
#include "wavix/wx2/WX2Dequantizer.h"

#include "wavix/wx2/WX2DitherTable.h"

#include <array>
#include <cstdlib>

namespace Parvix {

namespace {

// Moves a magnitude n to (n + 0.06) x step: the middle of the encoder's rounding interval.
constexpr float Centre = 0.44f;
// Values in [-45, 45] come from a table built once per dequantize call; larger magnitudes are
// computed with the same formula.
constexpr int TableReach = 45;

// Zero stays exactly zero and the sign is mirrored: with step 1, q = 2 gives 0.5 + 1.56 = 2.06 and
// q = -2 gives -2.06.
float dequantizeOne(std::int32_t q, float t, float h) {
    if (q == 0) {
        return 0.0f;
    }
    const float f = static_cast<float>(q);
    return q > 0 ? h + t * (f - Centre) : t * (f + Centre) - h;
}

} // namespace

// Raises the constant base to |level| by repeated squaring (level 3 multiplies base by base
// squared), inverts it for a negative level, then divides step by that power and by scale; level 0
// gives step / scale.
float wx2EffectiveStep(int level, float scale, float step) {
    double power = 1.0;
    double base = 1.5133281569763917;
    for (unsigned e = static_cast<unsigned>(std::abs(level)); e != 0; e >>= 1) {
        if (e & 1) {
            power *= base;
        }
        base *= base;
    }
    const float p = static_cast<float>(level < 0 ? 1.0 / power : power);
    return static_cast<float>((1.0 / p) / scale * step);
}

void WX2Dequantizer::init(const WX2Rect& rect, std::optional<WX2DitherOffsets> dither) {
    m_rect = rect;
    m_count = static_cast<std::size_t>(rect.width() * rect.height());
    m_dither = dither;
}

void WX2Dequantizer::dequantize(std::span<const std::int32_t> quantised, std::span<float> out,
                                float step) const {
    const std::size_t n = std::min({m_count, quantised.size(), out.size()});
    // A zero step zeroes the n outputs and skips the dither as well.
    if (step == 0.0f) {
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        return;
    }
    const float h = step * 0.5f;
    std::array<float, 2 * TableReach + 1> table{};
    for (int q = -TableReach; q <= TableReach; ++q) {
        table[q + TableReach] = dequantizeOne(q, step, h);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t q = quantised[i];
        out[i] = (q >= -TableReach && q <= TableReach) ? table[q + TableReach]
                                                       : dequantizeOne(q, step, h);
    }
    if (!m_dither) {
        return;
    }
    const WX2DitherRows& dither = WX2DitherTable();
    const std::size_t w = static_cast<std::size_t>(m_rect.width());
    // Rows and columns wrap at 128, so the pattern tiles the subband; its phase comes from the
    // rectangle's origin plus dx and dy, so rectangles of one subband continue a single pattern.
    for (std::size_t i = 0, row = 0; i < n; ++row) {
        const auto& d = dither[(static_cast<std::uint64_t>(m_rect.y0) + row + m_dither->dy) % 128];
        std::size_t col = (static_cast<std::uint64_t>(m_rect.x0) + m_dither->dx) % 128;
        for (std::size_t x = 0; x < w && i < n; ++x, ++i) {
            out[i] -= step * d[col];
            col = (col + 1) & 127;
        }
    }
}

} // namespace Parvix
