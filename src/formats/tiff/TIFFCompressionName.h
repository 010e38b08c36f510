#pragma once

#include <cstdint>

namespace Parvix {

// The name the metadata gives a TIFF compression code; "Unknown" for a code without one.
const char* tiffCompressionName(std::uint16_t compression);

} // namespace Parvix
