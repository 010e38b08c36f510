/*
 * Integer lifting form of the forward colour transform: each Q14 product is rounded by roundQ14
 * before it is added.
 */
#include "testenc/ColorTransform.h"

namespace Parvix::testenc {

std::int64_t roundQ14(std::int64_t x) {
    const std::int64_t n = x + 8192;
    const std::int64_t q = n / 16384;
    // C++ division truncates toward zero, so an inexact negative quotient steps down one: −8193
    // gives n = −1 and the floor −1.
    return (n % 16384 != 0 && n < 0) ? q - 1 : q;
}

Triple forwardColor(const Triple& rgb) {
    const std::int64_t u = rgb[0] - rgb[1];
    const std::int64_t v = rgb[2] - rgb[1];
    const std::int64_t x = rgb[1] + roundQ14(24279 * v - 11469 * u);
    const std::int64_t t = u + roundQ14(-22640 * v);
    const std::int64_t c1 = v + roundQ14(19309 * t);
    return {x + t, c1, roundQ14(19637 * c1) - t};
}

} // namespace Parvix::testenc
