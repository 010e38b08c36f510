/*
 * Compares text ignoring ASCII case, turns C strings into std::string with null as empty,
 * lower-cases text and writes bytes as upper-case hexadecimal.
 */
#include "support/util/PXText.h"

#include "core/PXNoMemory.h"

#include <algorithm>

namespace Parvix {

bool equalsIgnoringCase(const char* a, const char* b) {
    // Two nulls are equal; one null never equals any text, not even an empty one.
    if (!a || !b)
        return a == b;
    return equalsIgnoringCase(std::string_view(a), std::string_view(b));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return platform::equalsAsciiCase(a, b);
}

std::string stringFromText(const char* text) {
    return text ? std::string(text) : std::string();
}

std::string intToString(int value) {
    return std::to_string(value);
}

std::string lowerCaseString(const char* text) {
    return throwingNoMemory([text] {
        std::string out = stringFromText(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    });
}

// Writes two characters per byte, high nibble first, with no terminating zero, so out needs room
// for twice the byte count; byte 0x3F gives "3F".
void hexEncodeUpper(const std::uint8_t* first, const std::uint8_t* end, char* out) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (; first != end; ++first) {
        *out++ = digits[*first >> 4];
        *out++ = digits[*first & 0x0F];
    }
}

std::string hexEncodeUpper(const std::uint8_t* data, std::size_t count) {
    std::string out(count * 2, '\0');
    hexEncodeUpper(data, data + count, out.data());
    return out;
}

} // namespace Parvix
