#pragma once

#include <cstdint>

namespace Parvix {

// The minimal-standard generator of Park and Miller (16807 x state mod 2^31 - 1). The image
// locks depend on its exact sequence.
class PXMinStdRandom {
public:
    // A range of 0 or less means 2^31 - 1. Seeded from the millisecond tick count.
    explicit PXMinStdRandom(std::int32_t range = 0);

    void setRange(std::int32_t range);
    // state = s mod (2^31 - 1) (sign of s kept), 0 or less becomes 1, then two steps.
    void seed(std::int32_t s);
    // Advances the state and answers state mod range.
    std::int32_t next();

    std::int32_t state() const { return m_state; }
    std::int32_t range() const { return m_range; }

private:
    void step();

    std::int32_t m_state = 1;
    std::int32_t m_range = 2147483647;
};

// The smallest prime p with n < p < 100000, or 0 when there is none.
unsigned smallestPrimeAbove(unsigned n);

} // namespace Parvix
