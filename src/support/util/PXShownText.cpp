#include "support/util/PXShownText.h"

#include "core/PXNoMemory.h"
#include "support/path/PXTextEncoding.h"
#include "support/util/PXText.h"

#include <charconv>
#include <cstdint>
#include <iterator>

namespace Parvix {
namespace {

// Besides the controls and what reorders or breaks a line, the invisible format characters (zero
// width space and joiners, word joiner, byte order mark): shown raw, they make one name or URL
// look like another.
bool actsRatherThanShows(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

void appendByteEscapes(std::string& out, std::string_view bytes, PXShownEscape form) {
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        char hex[2];
        hexEncodeUpper(&byte, &byte + 1, hex);
        out.append(form == PXShownEscape::Percent ? "%" : "\\x").append(hex, 2);
    }
}

void appendCodePointEscape(std::string& out, char32_t c) {
    char digits[8];
    const char* end = std::to_chars(std::begin(digits), std::end(digits), std::uint32_t(c), 16).ptr;
    out.append("\\u{");
    for (const char* digit = digits; digit != end; ++digit)
        out.push_back(*digit >= 'a' ? char(*digit - 'a' + 'A') : *digit);
    out.push_back('}');
}

} // namespace

std::string shownText(std::string_view text, PXShownEscape form) {
    return throwingNoMemory([&] {
        std::string out;
        out.reserve(text.size());
        for (std::size_t at = 0; at < text.size();) {
            char32_t c = 0;
            const int length = wellFormedUtf8At(text.substr(at), c);
            if (length == 0) {
                appendByteEscapes(out, text.substr(at, 1), form);
                ++at;
                continue;
            }
            const std::string_view character = text.substr(at, std::size_t(length));
            at += std::size_t(length);
            if (!actsRatherThanShows(c))
                out.append(character);
            else if (form == PXShownEscape::Percent || c < 0x80)
                appendByteEscapes(out, character, form);
            else
                appendCodePointEscape(out, c);
        }
        return out;
    });
}

} // namespace Parvix
