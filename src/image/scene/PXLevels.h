#pragma once

#include <cstdint>

namespace Parvix {

class PXIImage;

// Multi-resolution sources hold power-of-two magnifications only: level n is magnification
// 2^-n. These helpers snap requested magnifications to levels. log2 is computed as
// log(x) / log(2) in double precision: the boundary cases (0.75, 0.7, 2/3) depend on it.

// The bias that keeps a finer level until the view shrinks below two thirds of it: log2(4/3).
inline constexpr double kViewLevelBias = 0.4150374992788438;

double negativeLog2(double x);
// floor(0.5 - log2 x): the nearest level; an exact half goes to the coarser level.
int roundedNegativeLog2(double x);
inline int levelOfMagnification(double m) {
    return roundedNegativeLog2(m);
}
double twoToMinus(double x);
double twoToMinusInt(int n);
inline double magnificationOfLevel(int n) {
    return twoToMinusInt(n);
}
// 2^-floor(-log2 m + bias): the power-of-two magnification of the level that serves m.
double snapMagnification(double m, double levelBias);
// snapMagnification kept within the image's minMagnification and maxMagnification.
double snapMagnificationInRange(double m, const PXIImage& image, double levelBias);

// ceil(width x m), ceil(height x m). Always 0; results beyond 32 bits saturate.
[[nodiscard]] int dimensionsAtMagnification(std::uint32_t width, std::uint32_t height, double m,
                                            std::uint32_t& widthOut, std::uint32_t& heightOut);

// True for every positive power of two, fractional ones included.
bool isPowerOfTwo(double x);

// For b > 0: |a| / 2^b rounded up, with a's sign; for b <= 0: a x 2^-b.
std::int32_t scaleByPow2RoundAway(std::int32_t a, int b);
// For b > 0: floor(a / 2^b), also for negative a; for b <= 0: a x 2^-b.
std::int32_t scaleByPow2Floor(std::int32_t a, int b);
// For b < 0: whether a x 2^-b no longer fits a signed 32-bit integer.
bool wouldOverflowShift(std::int32_t a, int b);

} // namespace Parvix
