#pragma once

#include "core/PXSaturate.h"

#include <limits>
#include <type_traits>

namespace Parvix {

// The nominal range of a sample type as compositing and merging see it: the integer types their
// whole range, the floating-point types 0.0 to 1.0.
template <class T>
struct PXSampleLimits {
    static constexpr bool isFloat = std::is_floating_point_v<T>;
    static constexpr double minimum = isFloat ? 0.0 : double(std::numeric_limits<T>::lowest());
    static constexpr double maximum = isFloat ? 1.0 : double(std::numeric_limits<T>::max());

    // Integers truncated toward zero and kept within the type; floats stored as computed.
    static T store(double v) {
        if constexpr (isFloat)
            return static_cast<T>(v);
        else
            return saturatingCast<T>(v);
    }
};

} // namespace Parvix
