#include "support/util/PXShownText.h"

#include "core/PXNoMemory.h"
#include "support/path/PXTextEncoding.h"
#include "support/util/PXText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace Parvix {
namespace {

// The characters that show nothing of their own, so that shown raw they make one name or URL look
// like another: the format characters (the zero width space and joiners, the word joiner and
// invisible operators, the soft hyphen, the byte order mark, the tags, the prepended marks) and
// the other characters that a text shows as nothing (the combining grapheme joiner, the Hangul
// fillers, Khmer's inherent vowels, the unassigned places kept for more of them). Variation
// selectors stay: each only picks a glyph of the character before it, which shows, and emoji
// depend on them. Sorted ranges, from the Unicode Character Database (general category Cf, and
// Default_Ignorable_Code_Point less White_Space and Variation_Selector), as of Unicode 15.
struct CodePointRange {
    char32_t first;
    char32_t last;
};
constexpr CodePointRange kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE00FF},
    {0xE01F0, 0xE0FFF},
};

bool invisible(char32_t c) {
    const auto* after = std::upper_bound(
        std::begin(kInvisible), std::end(kInvisible), c,
        [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != std::begin(kInvisible) && c <= std::prev(after)->last;
}

// Besides the invisible characters, the controls and what reorders text or breaks a line.
bool actsRatherThanShows(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || invisible(c);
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
