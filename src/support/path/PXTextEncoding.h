#pragma once

#include <memory>
#include <string_view>

namespace Parvix {

// How far a strict conversion got.
enum class PXConversionResult : int {
    Done = 0,
    SourceExhausted = 1, // the source ends inside a sequence or a surrogate pair
    TargetFull = 2,
    SourceIllegal = 3, // an unpaired surrogate, an ill-formed UTF-8 sequence, above U+10FFFF
};

// How a conversion from UTF-16 treats an unpaired surrogate: Strict stops before it; Lenient
// writes it as the 3-byte sequence of its value, which is not well-formed UTF-8, so the text
// keeps its length and every later strict step still finds the fault.
enum class PXConversionMode : int { Strict, Lenient };

// Strict converters after the Unicode well-formedness rules (UTF-8 as in RFC 3629: no overlong
// forms, no encoded surrogates, nothing above U+10FFFF). Both advance `source` and `target` over
// what they converted and stop before the first unit they cannot convert, so the strict output is
// always a well-formed prefix of the input.
PXConversionResult convertUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd,
                                      char*& target, char* targetEnd,
                                      PXConversionMode mode = PXConversionMode::Strict);
PXConversionResult convertUtf8ToUtf16(const char*& source, const char* sourceEnd, char16_t*& target,
                                      char16_t* targetEnd);

// True when the whole text is well-formed UTF-8; false for null.
bool isWellFormedUtf8(const char* text);

// The length in bytes of the well-formed UTF-8 sequence that begins `text`, its code point in
// `codePoint`; 0 when the text is empty or begins with no whole well-formed sequence.
int wellFormedUtf8At(std::string_view text, char32_t& codePoint);

// New NUL-terminated texts, null for a null input or when memory runs out. Ill-formed input is
// not reported: a strict result ends before the first unit that could not be converted. The ANSI
// code page of this system is UTF-8, held to the same strict rules.
std::unique_ptr<char[]> utf16ToUtf8(const char16_t* text,
                                    PXConversionMode mode = PXConversionMode::Strict);
std::unique_ptr<char16_t[]> utf8ToUtf16(const char* text);
std::unique_ptr<char[]> ansiToUtf8(const char* text);
std::unique_ptr<char[]> utf8ToAnsi(const char* text);

} // namespace Parvix
