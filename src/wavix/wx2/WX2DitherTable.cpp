/*
 * Builds the 128 x 128 dither pattern once, on the first call, and hands out that same table on
 * every later call.
 */
#include "wavix/wx2/WX2DitherTable.h"

#include <cmath>
#include <cstdint>

namespace Parvix {

namespace {

WX2DitherRows buildTable() {
    WX2DitherRows t{};
    std::uint64_t x = 1;
    constexpr std::uint64_t Modulus = 2147483647;
    for (auto& row : t) {
        for (float& v : row) {
            x = x * 48271 % Modulus;
            const double centred = (static_cast<double>(x) / Modulus - 0.5) / 2;
            v = static_cast<float>(std::round(centred * 1e6) / 1e6);
        }
    }
    // The generator keeps running over these twelve entries before they are overwritten, so each
    // later entry is still the output for its own index.
    const float row0[8] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f,
                           0.038652f,  0.1429f,   0.096097f,  -0.065617f};
    const float row1[4] = {0.178876f, 0.144467f, 0.039238f, -0.200255f};
    for (int i = 0; i < 8; ++i) {
        t[0][i] = row0[i];
    }
    for (int i = 0; i < 4; ++i) {
        t[1][i] = row1[i];
    }
    return t;
}

} // namespace

const WX2DitherRows& WX2DitherTable() {
    static const WX2DitherRows table = buildTable();
    return table;
}

} // namespace Parvix
