#pragma once

#include "platform/locale/AsciiCase.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Parvix {

using platform::asciiLower;

// True when the two texts are equal byte for byte after ASCII case folding; a null text equals
// only another null text. The views are compared over their whole length, embedded NULs
// included.
bool equalsIgnoringCase(const char* a, const char* b);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The text as a string; null gives an empty string.
std::string stringFromText(const char* text);
std::string intToString(int value);
// Each byte through asciiLower; null gives an empty string. Throws
// PXUtilException(Status::NoMemory) when memory runs out.
std::string lowerCaseString(const char* text);

// Two upper-case hexadecimal digits per byte of [first, end) written to `out`, without a
// terminator; `out` must hold 2 * (end - first) characters.
void hexEncodeUpper(const std::uint8_t* first, const std::uint8_t* end, char* out);
std::string hexEncodeUpper(const std::uint8_t* data, std::size_t count);

} // namespace Parvix
