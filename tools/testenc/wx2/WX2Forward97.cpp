#include "testenc/wx2/WX2Forward97.h"

#include <cmath>

namespace Parvix::testenc {

namespace {

constexpr double Alpha = 1.586134433746338;
constexpr double Beta = 0.05298011749982834;
constexpr double Gamma = 0.8829110860824585;
constexpr double Delta = 0.4435068368911743;

std::size_t reflect(long i, long n) {
    if (n == 1) {
        return 0;
    }
    const long period = 2 * (n - 1);
    i %= period;
    if (i < 0) {
        i += period;
    }
    return static_cast<std::size_t>(i > n - 1 ? period - i : i);
}

// Adds c x (the two odd neighbours) to every even sample, or the even neighbours to every odd one.
void lift(std::vector<double>& x, bool odd, double c) {
    const long n = static_cast<long>(x.size());
    std::vector<double> before = x;
    for (long i = odd ? 1 : 0; i < n; i += 2) {
        x[static_cast<std::size_t>(i)] +=
            c * (before[reflect(i - 1, n)] + before[reflect(i + 1, n)]);
    }
}

} // namespace

WX2Bands wx2Forward97(const std::vector<double>& signal) {
    std::vector<double> x = signal;
    // The decoder's four steps undone in reverse order.
    lift(x, true, -Alpha);
    lift(x, false, -Beta);
    lift(x, true, Gamma);
    lift(x, false, Delta);
    WX2Bands bands;
    for (std::size_t i = 0; i < x.size(); ++i) {
        (i % 2 == 0 ? bands.low : bands.high).push_back(x[i]);
    }
    return bands;
}

std::int32_t wx2Quantize(double coefficient, double step) {
    const double magnitude = std::floor(std::fabs(coefficient) / step + 0.44);
    return static_cast<std::int32_t>(coefficient < 0 ? -magnitude : magnitude);
}

} // namespace Parvix::testenc
