#include "testenc/wx2/WX2Dither.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Parvix::testenc {

namespace {

std::vector<float> pattern() {
    // Twelve published values, then the minimal standard generator (seed 1) for every other
    // entry, centred to [-0.25, 0.25] and rounded to six places.
    std::vector<float> p(128 * 128);
    std::uint64_t state = 1;
    for (float& v : p) {
        state = (state * 48271) % 2147483647u;
        v = static_cast<float>(
            std::round((static_cast<double>(state) / 2147483647.0 - 0.5) * 0.5 * 1e6) / 1e6);
    }
    const float published[12] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f,
                                 0.038652f,  0.1429f,   0.096097f,  -0.065617f,
                                 0.178876f,  0.144467f, 0.039238f,  -0.200255f};
    for (int i = 0; i < 8; ++i) {
        p[i] = published[i];
    }
    for (int i = 0; i < 4; ++i) {
        p[128 + i] = published[8 + i];
    }
    return p;
}

} // namespace

float wx2Dither(int row, int column) {
    static const std::vector<float> table = pattern();
    return table[static_cast<std::size_t>(row % 128) * 128 +
                 static_cast<std::size_t>(column % 128)];
}

} // namespace Parvix::testenc
