#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Parvix {

// True when the two texts are equal byte for byte after case folding (strcasecmp); a null text
// equals only another null text.
bool equalsIgnoringCase(const char* a, const char* b);
bool equalsIgnoringCase(const std::string& a, const std::string& b);

// The text as a string; null gives an empty string.
std::string stringFromText(const char* text);
std::string intToString(int value);
// Each byte through tolower; null gives an empty string. Throws PXUtilException(8) without
// memory.
std::string lowerCaseString(const char* text);

// Two upper-case hexadecimal digits per byte of [first, end) written to `out`, without a
// terminator; `out` must hold 2 * (end - first) characters.
void hexEncodeUpper(const std::uint8_t* first, const std::uint8_t* end, char* out);
std::string hexEncodeUpper(const std::uint8_t* data, std::size_t count);

} // namespace Parvix
