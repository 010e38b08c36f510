/*
 * Names sample types in words and, for integer samples of fewer significant bits than their type,
 * puts the bit count in place of the type's width.
 */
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

std::string sampleWords(PXSampleType type, std::uint32_t bits) {
    const std::string_view words = sampleTypeWords(type);
    // The text before the first hyphen, "32" for a 32-bit type; with no hyphen, as for the empty
    // string, it is the whole string and the type's words are returned.
    const std::string_view width = words.substr(0, words.find('-'));
    if (type == PXSampleTypeFloat32 || type == PXSampleTypeFloat64 || bits == 0 ||
        bits >= 8u * sampleTypeBytes(type) || width.size() == words.size())
        return std::string(words);
    // 17 bits of UInt32 give "17" plus "-bit unsigned integer".
    return std::to_string(bits) + std::string(words.substr(width.size()));
}

} // namespace Parvix
