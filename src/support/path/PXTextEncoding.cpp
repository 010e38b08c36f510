#include "support/path/PXTextEncoding.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace Parvix {

namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;

bool isHighSurrogate(char32_t u) {
    return u >= kHighSurrogateFirst && u < kLowSurrogateFirst;
}

bool isLowSurrogate(char32_t u) {
    return u >= kLowSurrogateFirst && u <= kSurrogateLast;
}

// Length of the sequence a lead byte starts, 0 when it cannot start one (continuation bytes,
// C0 and C1 which could only start overlong forms, F5 and above which lie beyond U+10FFFF).
int sequenceLength(std::uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The allowed range of the byte after the lead: narrower for the leads whose full range would
// admit overlong forms (E0, F0), surrogates (ED) or values above U+10FFFF (F4).
bool secondByteAllowed(std::uint8_t lead, std::uint8_t b) {
    switch (lead) {
    case 0xE0:
        return b >= 0xA0 && b <= 0xBF;
    case 0xED:
        return b >= 0x80 && b <= 0x9F;
    case 0xF0:
        return b >= 0x90 && b <= 0xBF;
    case 0xF4:
        return b >= 0x80 && b <= 0x8F;
    default:
        return b >= 0x80 && b <= 0xBF;
    }
}

// Decodes one sequence at `s` with `available` bytes left. Answers Done with the code point and
// its length, or why it cannot.
PXConversionResult decodeUtf8(const std::uint8_t* s, std::size_t available, char32_t& codePoint,
                              int& length) {
    length = sequenceLength(s[0]);
    if (length == 0)
        return PXConversionResult::SourceIllegal;
    if (length == 1) {
        codePoint = s[0];
        return PXConversionResult::Done;
    }
    // Bytes that are there are judged first: a bad byte is illegal even in a cut-off sequence.
    for (int i = 1; i < length && std::size_t(i) < available; ++i) {
        const bool ok = i == 1 ? secondByteAllowed(s[0], s[1]) : (s[i] >= 0x80 && s[i] <= 0xBF);
        if (!ok)
            return PXConversionResult::SourceIllegal;
    }
    if (available < std::size_t(length))
        return PXConversionResult::SourceExhausted;
    static constexpr std::uint8_t leadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t cp = s[0] & leadMask[length];
    for (int i = 1; i < length; ++i)
        cp = (cp << 6) | (s[i] & 0x3F);
    codePoint = cp;
    return PXConversionResult::Done;
}

template <class Char>
std::unique_ptr<Char[]> zeroFilled(std::size_t count) {
    return std::unique_ptr<Char[]>(new (std::nothrow) Char[count]());
}

} // namespace

PXConversionResult convertUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd,
                                      char*& target, char* targetEnd, PXConversionMode mode) {
    const bool lenient = mode == PXConversionMode::Lenient;
    while (source < sourceEnd) {
        char32_t cp = *source;
        int units = 1;
        if (isHighSurrogate(cp)) {
            if (sourceEnd - source >= 2 && isLowSurrogate(source[1])) {
                cp = 0x10000 + ((cp - kHighSurrogateFirst) << 10) +
                     (char32_t(source[1]) - kLowSurrogateFirst);
                units = 2;
            } else if (!lenient) {
                return sourceEnd - source < 2 ? PXConversionResult::SourceExhausted
                                              : PXConversionResult::SourceIllegal;
            }
        } else if (isLowSurrogate(cp) && !lenient) {
            return PXConversionResult::SourceIllegal;
        }
        const int bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (targetEnd - target < bytes)
            return PXConversionResult::TargetFull;
        auto* out = reinterpret_cast<unsigned char*>(target);
        switch (bytes) {
        case 1:
            out[0] = static_cast<unsigned char>(cp);
            break;
        case 2:
            out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        case 3:
            out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        default:
            out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        }
        target += bytes;
        source += units;
    }
    return PXConversionResult::Done;
}

PXConversionResult convertUtf8ToUtf16(const char*& source, const char* sourceEnd, char16_t*& target,
                                      char16_t* targetEnd) {
    while (source < sourceEnd) {
        char32_t cp = 0;
        int length = 0;
        const auto result = decodeUtf8(reinterpret_cast<const std::uint8_t*>(source),
                                       std::size_t(sourceEnd - source), cp, length);
        if (result != PXConversionResult::Done)
            return result;
        const int units = cp < 0x10000 ? 1 : 2;
        if (targetEnd - target < units)
            return PXConversionResult::TargetFull;
        if (units == 1) {
            *target++ = static_cast<char16_t>(cp);
        } else {
            *target++ = static_cast<char16_t>(kHighSurrogateFirst + ((cp - 0x10000) >> 10));
            *target++ = static_cast<char16_t>(kLowSurrogateFirst + ((cp - 0x10000) & 0x3FF));
        }
        source += length;
    }
    return PXConversionResult::Done;
}

bool isWellFormedUtf8(const char* text) {
    if (!text)
        return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text);
    std::size_t left = std::strlen(text);
    while (left > 0) {
        char32_t cp = 0;
        int length = 0;
        if (decodeUtf8(s, left, cp, length) != PXConversionResult::Done)
            return false;
        s += length;
        left -= std::size_t(length);
    }
    return true;
}

int wellFormedUtf8At(std::string_view text, char32_t& codePoint) {
    int length = 0;
    if (text.empty() || decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                   codePoint, length) != PXConversionResult::Done)
        return 0;
    return length;
}

std::unique_ptr<char[]> utf16ToUtf8(const char16_t* text, PXConversionMode mode) {
    if (!text)
        return nullptr;
    const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
    auto out = zeroFilled<char>(3 * units + 1);
    if (!out)
        return nullptr;
    const char16_t* source = text;
    char* target = out.get();
    // The result code is not needed: the zero-filled buffer ends the text where it stopped.
    (void)convertUtf16ToUtf8(source, text + units, target, out.get() + 3 * units + 1, mode);
    return out;
}

std::unique_ptr<char16_t[]> utf8ToUtf16(const char* text) {
    if (!text)
        return nullptr;
    const std::size_t bytes = std::strlen(text) + 1;
    auto out = zeroFilled<char16_t>(bytes + 1);
    if (!out)
        return nullptr;
    const char* source = text;
    char16_t* target = out.get();
    (void)convertUtf8ToUtf16(source, text + bytes, target, out.get() + bytes + 1);
    return out;
}

namespace {

std::unique_ptr<char[]> throughUtf16(const char* text) {
    const auto wide = utf8ToUtf16(text);
    return wide ? utf16ToUtf8(wide.get()) : nullptr;
}

} // namespace

// The ANSI code page is UTF-8: text crosses it through UTF-16 like any platform text, so it
// meets the same strict rules, and a UTF-16 unit may take three ANSI bytes, not two.
std::unique_ptr<char[]> ansiToUtf8(const char* text) {
    return throughUtf16(text);
}

std::unique_ptr<char[]> utf8ToAnsi(const char* text) {
    return throughUtf16(text);
}

} // namespace Parvix
