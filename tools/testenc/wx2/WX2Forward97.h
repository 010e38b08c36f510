#pragma once

#include <cstdint>
#include <vector>

namespace Parvix::testenc {

// The forward CDF 9/7 lifting that the WX2 decoder's inverse undoes, without a final scaling, on
// a signal extended symmetrically about its end samples: even samples become the low band, odd
// ones the high band.
struct WX2Bands {
    std::vector<double> low;
    std::vector<double> high;
};
WX2Bands wx2Forward97(const std::vector<double>& signal);

// The quantiser whose interval middle is the decoder's (n + 0.06) x step.
std::int32_t wx2Quantize(double coefficient, double step);

} // namespace Parvix::testenc
