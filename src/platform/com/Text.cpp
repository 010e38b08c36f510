/*
 * Converts between UTF-16 and UTF-8 one code point at a time: toUtf8 joins surrogate pairs before
 * encoding, and toUtf16 decodes each UTF-8 sequence and splits values past U+FFFF into surrogates.
 * A malformed unit or sequence becomes U+FFFD rather than an error.
 */
#include "platform/com/Text.h"

#include <cstddef>
#include <cstdint>

namespace Parvix::platform::com {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks one to four bytes by the code point's range; U+00E9 gives 0xC0|0x03 and 0x80|0x29, that is
// C3 A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // The 20 bits left after subtracting 0x10000 split ten and ten; U+1F600 leaves 0xF600 and
        // gives D83D DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | c >> 10));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// One well-formed sequence (RFC 3629) from `text` at `i`, advancing `i`; a maximal ill-formed
// prefix is consumed and answered with U+FFFD.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<std::uint8_t>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    char32_t low = 0x80;
    char32_t high = 0xBF;
    // Each lead fixes how many continuation bytes follow and the bits it brings; E0, ED, F0 and F4
    // narrow the second byte's range to shut out overlong forms, surrogates and values above
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // C0, C1, F5 to FF and stray continuation bytes are one-byte errors.
        return kReplacement;
    }
    for (int k = 0; k < length; ++k) {
        if (i >= text.size()) {
            return kReplacement;
        }
        const auto next = static_cast<std::uint8_t>(text[i]);
        // Only the second byte has a narrowed range.
        if (next < (k == 0 ? low : 0x80) || next > (k == 0 ? high : 0xBF)) {
            // The offending byte is not consumed, so it starts the next decode: E0 80 gives two
            // U+FFFD.
            return kReplacement;
        }
        c = c << 6 | (next & 0x3F);
        ++i;
    }
    return c;
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and ++i steps past
            // the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        appendUtf16(out, decodeUtf8(text, i));
    }
    return out;
}

} // namespace Parvix::platform::com
