#include "support/util/PXMinStdRandom.h"

#include "platform/threads/Clock.h"

#include <vector>

namespace Parvix {

namespace {
constexpr std::int32_t kModulus = 2147483647; // 2^31 - 1
constexpr std::int32_t kMultiplier = 16807;
constexpr std::int32_t kQuotient = 127773; // kModulus / kMultiplier
constexpr std::int32_t kRemainder = 2836;  // kModulus % kMultiplier
} // namespace

PXMinStdRandom::PXMinStdRandom(std::int32_t range) {
    setRange(range);
    seed(static_cast<std::int32_t>(platform::tickCountMs() & 0x7FFFFFFF));
}

void PXMinStdRandom::setRange(std::int32_t range) {
    m_range = range > 0 ? range : kModulus;
}

void PXMinStdRandom::seed(std::int32_t s) {
    m_state = s % kModulus;
    if (m_state <= 0)
        m_state = 1;
    step();
    step();
}

void PXMinStdRandom::step() {
    // Schrage's method keeps every product inside 32 bits.
    m_state = kMultiplier * (m_state % kQuotient) - kRemainder * (m_state / kQuotient);
    if (m_state <= 0)
        m_state += kModulus;
}

std::int32_t PXMinStdRandom::next() {
    step();
    return m_state % m_range;
}

unsigned smallestPrimeAbove(unsigned n) {
    std::vector<unsigned> primes;
    for (unsigned i = 2; i < 100000; ++i) {
        bool prime = true;
        for (unsigned p : primes) {
            // A composite has a prime factor no larger than its square root; stopping there
            // answers the same prime as dividing by every prime found so far.
            if (p * p > i)
                break;
            if (i % p == 0) {
                prime = false;
                break;
            }
        }
        if (!prime)
            continue;
        if (i > n)
            return i;
        primes.push_back(i);
    }
    return 0;
}

} // namespace Parvix
