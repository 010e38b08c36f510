#pragma once

#include "image/pixel/PXSampleType.h"

#include <string_view>

namespace Parvix {

// A sample type as a person names it, "32-bit unsigned integer"; empty for none (also bands of
// mixed types) and for numbers that name no type.
std::string_view sampleTypeWords(PXSampleType type);

} // namespace Parvix
