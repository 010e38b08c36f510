/*
 * Helpers for power-of-two magnification levels: base-2 logs and powers, snapping a magnification
 * to a level, image sizes at a magnification, and integer scaling by powers of two that either
 * rounds away from zero or floors. Shift counts are capped at 31.
 */
#include "image/scene/PXLevels.h"

#include "core/PXSaturate.h"
#include "core/PXStatus.h"
#include "image/stage/PXIImage.h"

#include <cmath>
#include <cstdlib>

namespace Parvix {

namespace {

double log2Literal(double x) {
    return std::log(x) / std::log(2.0);
}

// Shift counts of 32 or more are undefined in C++; callers keep them small, but a hostile level
// count from a file must not reach undefined behaviour.
int clampShift(int b) {
    return b > 31 ? 31 : b;
}

} // namespace

double negativeLog2(double x) {
    return -log2Literal(x);
}

int roundedNegativeLog2(double x) {
    // x = 0.25 gives floor(0.5 + 2) = 2; x = 0.3 gives floor(0.5 + 1.737) = 2.
    return saturatingCast<int>(std::floor(0.5 - log2Literal(x)));
}

double twoToMinus(double x) {
    return std::pow(2.0, -x);
}

double twoToMinusInt(int n) {
    return std::ldexp(1.0, -n);
}

double snapMagnification(double m, double levelBias) {
    // m = 0.3 with bias 0 gives floor(1.737) = 1, so 0.5, the level at or above m; with bias 0.5
    // it gives floor(2.237) = 2, so 0.25.
    return std::pow(2.0, -std::floor(negativeLog2(m) + levelBias));
}

double snapMagnificationInRange(double m, const PXIImage& image, double levelBias) {
    const double snapped = snapMagnification(m, levelBias);
    if (snapped < image.minMagnification())
        return image.minMagnification();
    if (snapped < image.maxMagnification())
        return snapped;
    return image.maxMagnification();
}

int dimensionsAtMagnification(std::uint32_t width, std::uint32_t height, double m,
                              std::uint32_t& widthOut, std::uint32_t& heightOut) {
    // Partial pixels count as whole ones: width 101 at 0.5 gives ceil(50.5) = 51.
    widthOut = saturatingCast<std::uint32_t>(std::ceil(static_cast<double>(width) * m));
    heightOut = saturatingCast<std::uint32_t>(std::ceil(static_cast<double>(height) * m));
    return Status::Ok;
}

bool isPowerOfTwo(double x) {
    if (!(x > 0) || std::isinf(x))
        return false;
    int exponent = 0;
    // frexp returns a mantissa in [0.5, 1), and it is exactly 0.5 only for powers of two.
    return std::frexp(x, &exponent) == 0.5;
}

std::int32_t scaleByPow2RoundAway(std::int32_t a, int b) {
    if (b <= 0)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << clampShift(-b));
    const int s = clampShift(b);
    const std::int64_t magnitude = std::llabs(std::int64_t(a));
    // a = -5, b = 1: ((5 - 1) >> 1) + 1 = 3, so the result is -3, which is -2.5 rounded away from
    // zero.
    const std::int64_t scaled = magnitude == 0 ? 0 : ((magnitude - 1) >> s) + 1;
    return static_cast<std::int32_t>(a < 0 ? -scaled : scaled);
}

std::int32_t scaleByPow2Floor(std::int32_t a, int b) {
    if (b <= 0)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << clampShift(-b));
    // Arithmetic right shift of a signed value is floor division (defined since C++20).
    return a >> clampShift(b);
}

bool wouldOverflowShift(std::int32_t a, int b) {
    if (b >= 0)
        return false;
    if (-b >= 31)
        return a != 0;
    // For b = -4, any magnitude of at least 2^27 is flagged.
    return std::llabs(std::int64_t(a)) >= (std::int64_t(1) << (31 + b));
}

} // namespace Parvix
