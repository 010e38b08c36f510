#pragma once

#include "image/pixel/PXSampleType.h"

#include <cstdint>
#include <utility>

namespace Parvix {

// Calls f with a null pointer of the C++ type of `type`, so that one template serves every
// sample type; false for a type outside 1 to 8.
template <class F>
bool withSampleType(PXSampleType type, F&& f) {
    switch (type) {
    case PXSampleTypeUInt8:
        f(static_cast<std::uint8_t*>(nullptr));
        return true;
    case PXSampleTypeSInt8:
        f(static_cast<std::int8_t*>(nullptr));
        return true;
    case PXSampleTypeUInt16:
        f(static_cast<std::uint16_t*>(nullptr));
        return true;
    case PXSampleTypeSInt16:
        f(static_cast<std::int16_t*>(nullptr));
        return true;
    case PXSampleTypeUInt32:
        f(static_cast<std::uint32_t*>(nullptr));
        return true;
    case PXSampleTypeSInt32:
        f(static_cast<std::int32_t*>(nullptr));
        return true;
    case PXSampleTypeFloat32:
        f(static_cast<float*>(nullptr));
        return true;
    case PXSampleTypeFloat64:
        f(static_cast<double*>(nullptr));
        return true;
    default:
        return false;
    }
}

} // namespace Parvix
