#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace Parvix {

// A double from a file, a server or arithmetic on them, as an integer type: truncated toward
// zero, clamped to the type's range, NaN as 0. Converting an out-of-range double directly is
// undefined behaviour. Every limit of a type up to 32 bits is exact in a double, so the
// comparisons are exact and the final cast is always in range.
template <class T>
T saturatingCast(double value) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (truncated >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(truncated);
}

} // namespace Parvix
