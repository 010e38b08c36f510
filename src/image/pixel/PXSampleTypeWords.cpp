#include "image/pixel/PXSampleTypeWords.h"

namespace Parvix {

std::string_view sampleTypeWords(PXSampleType type) {
    switch (type) {
    case PXSampleTypeUInt8:
        return "8-bit unsigned integer";
    case PXSampleTypeSInt8:
        return "8-bit signed integer";
    case PXSampleTypeUInt16:
        return "16-bit unsigned integer";
    case PXSampleTypeSInt16:
        return "16-bit signed integer";
    case PXSampleTypeUInt32:
        return "32-bit unsigned integer";
    case PXSampleTypeSInt32:
        return "32-bit signed integer";
    case PXSampleTypeFloat32:
        return "32-bit floating-point";
    case PXSampleTypeFloat64:
        return "64-bit floating-point";
    default:
        return {};
    }
}

} // namespace Parvix
