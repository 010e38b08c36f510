#include "wavix/wx2/WX2Lifting.h"

#include <algorithm>
#include <vector>

namespace Parvix {

namespace {

constexpr long double Delta = 0.4435068368911743;
constexpr long double Gamma = 0.8829110860824585;
constexpr long double Beta = 0.05298011749982834;
constexpr long double Alpha = 1.586134433746338;

// Samples of one band over an index range, read through the whole-sample symmetric extension of
// the interleaved signal of length n.
class Band {
public:
    Band(std::int64_t lo, std::int64_t hi, bool odd, std::int64_t n)
        : m_lo(lo), m_hi(hi), m_odd(odd), m_n(n),
          m_values(static_cast<std::size_t>(std::max<std::int64_t>(0, hi - lo + 1))) {}

    // The stored index that band index k stands for.
    std::int64_t mirror(std::int64_t k) const {
        std::int64_t x = 2 * k + (m_odd ? 1 : 0);
        if (m_n > 1) {
            const std::int64_t period = 2 * (m_n - 1);
            x %= period;
            if (x < 0) {
                x += period;
            }
            if (x > m_n - 1) {
                x = period - x;
            }
        } else {
            x = 0;
        }
        const std::int64_t idx = m_odd ? (x - 1) / 2 : x / 2;
        // The caller's regions hold the samples needed; a clamp keeps any other request inside.
        return std::clamp(idx, m_lo, m_hi);
    }
    // Inside the range a stored index stands for itself (2k + odd lies within the signal), so
    // only the samples beyond either end go through the mirror's division.
    float get(std::int64_t k) const {
        if (k >= m_lo && k <= m_hi) {
            return m_values[static_cast<std::size_t>(k - m_lo)];
        }
        return m_values[static_cast<std::size_t>(mirror(k) - m_lo)];
    }
    float& at(std::int64_t k) { return m_values[static_cast<std::size_t>(k - m_lo)]; }
    std::int64_t lo() const { return m_lo; }
    std::int64_t hi() const { return m_hi; }

private:
    std::int64_t m_lo;
    std::int64_t m_hi;
    bool m_odd;
    std::int64_t m_n;
    std::vector<float> m_values;
};

} // namespace

void liftCdf97(float* out, std::int64_t first, std::int64_t last, const float* low,
               const float* high, std::ptrdiff_t stride, std::int64_t lowCount,
               std::int64_t highCount) {
    const std::int64_t n = lowCount + highCount;
    if (highCount == 0) {
        // A single sample: nothing to lift.
        for (std::int64_t x = first; x <= last; ++x) {
            out[x - first] = low[0];
        }
        return;
    }
    const std::int64_t lowFirst = std::max<std::int64_t>(0, wx2CeilHalf(first - 3));
    const std::int64_t highFirst = std::max<std::int64_t>(0, wx2CeilHalf(first - 5));
    const std::int64_t lowLast = std::min(lowCount - 1, wx2FloorHalf(last + 3));
    const std::int64_t highLast = std::min(highCount - 1, wx2FloorHalf(last + 3));

    Band L(lowFirst, lowLast, false, n);
    Band H(highFirst, highLast, true, n);
    for (std::int64_t k = lowFirst; k <= lowLast; ++k) {
        L.at(k) = low[(k - lowFirst) * stride];
    }
    for (std::int64_t k = highFirst; k <= highLast; ++k) {
        H.at(k) = high[(k - highFirst) * stride];
    }
    // Each step reads the previous step's values of the other band; extension commutes with
    // the symmetric lifting steps, so mirrored neighbours are read through the same mirror.
    // A step writes in place: it reads its own band only at the index it writes.
    auto liftLow = [&](long double c) {
        for (std::int64_t k = L.lo(); k <= L.hi(); ++k) {
            const long double sum = static_cast<long double>(H.get(k - 1)) + H.get(k);
            L.at(k) = static_cast<float>(L.at(k) + c * sum);
        }
    };
    auto liftHigh = [&](long double c) {
        for (std::int64_t k = H.lo(); k <= H.hi(); ++k) {
            const long double sum = static_cast<long double>(L.get(k)) + L.get(k + 1);
            H.at(k) = static_cast<float>(H.at(k) + c * sum);
        }
    };
    liftLow(-Delta);
    liftHigh(-Gamma);
    liftLow(Beta);
    liftHigh(Alpha);
    for (std::int64_t x = first; x <= last; ++x) {
        out[x - first] = (x & 1) ? H.get((x - 1) / 2) : L.get(x / 2);
    }
}

} // namespace Parvix
