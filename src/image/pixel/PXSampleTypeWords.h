#pragma once

#include "image/pixel/PXSampleType.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Parvix {

// A sample type as a person names it, "32-bit unsigned integer"; empty for none (also bands of
// mixed types) and for numbers that name no type.
std::string_view sampleTypeWords(PXSampleType type);

// An integer type's samples of fewer significant bits than the type ("17-bit unsigned integer"
// for 17 bits in 32), else sampleTypeWords.
std::string sampleWords(PXSampleType type, std::uint32_t bits);

} // namespace Parvix
