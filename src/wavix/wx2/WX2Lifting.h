#pragma once

#include <cstddef>
#include <cstdint>

namespace Parvix {

// Halving that rounds towards minus and plus infinity, for the negative positions of the
// extension.
constexpr std::int64_t wx2FloorHalf(std::int64_t v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}
constexpr std::int64_t wx2CeilHalf(std::int64_t v) {
    return -wx2FloorHalf(-v);
}

// One row or column of the inverse CDF 9/7 transform in lifting form, without the final scaling
// (the subband scale factors carry it). The signal has lowCount + highCount samples, x[2n] from
// the low band and x[2n+1] from the high band, extended symmetrically about both end samples.
// `low` points at L[max(0, ceil((first - 3) / 2))], `high` at H[max(0, ceil((first - 5) / 2))],
// samples `stride` apart, and they hold every band sample x[first..last] needs (what
// wx2ChildRange gives). Writes x[first..last] to out[0..last - first].
void liftCdf97(float* out, std::int64_t first, std::int64_t last, const float* low,
               const float* high, std::ptrdiff_t stride, std::int64_t lowCount,
               std::int64_t highCount);

} // namespace Parvix
