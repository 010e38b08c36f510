#include "support/util/PXCNumberScan.h"

#include "platform/locale/AsciiCase.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace Parvix {

namespace {

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigitOf(char c, bool hex) {
    return hex ? isHexDigit(c) : isDigit(c);
}

// How many leading characters of [p, last) spell the start of `word`, letter case ignored.
std::size_t wordPrefix(const char* p, const char* last, std::string_view word) {
    std::size_t n = 0;
    while (n < word.size() && p + n != last && platform::asciiLower(p[n]) == word[n])
        ++n;
    return n;
}

// The end of "inf", "infinity", "nan" or "nan(...)" at p, or null when the text there only
// begins one of them.
const char* scanWord(const char* p, const char* last, double& parsed) {
    if (platform::asciiLower(*p) == 'i') {
        const std::size_t n = wordPrefix(p, last, "infinity");
        if (n != 3 && n != 8)
            return nullptr;
        parsed = std::numeric_limits<double>::infinity();
        return p + n;
    }
    if (wordPrefix(p, last, "nan") != 3)
        return nullptr;
    parsed = std::numeric_limits<double>::quiet_NaN();
    const char* end = p + 3;
    if (end == last || *end != '(')
        return end;
    const char* q = end + 1;
    while (q != last &&
           (isDigit(*q) || (platform::asciiLower(*q) >= 'a' && platform::asciiLower(*q) <= 'z') ||
            *q == '_'))
        ++q;
    // "nan(" without its ')' could still become a number: it is none.
    return q != last && *q == ')' ? q + 1 : nullptr;
}

// The end of the digits of a mantissa and its exponent at p ("0x" already passed for hex), or
// null when they are incomplete: no digit at all, or an exponent mark without digits.
const char* scanNotation(const char* p, const char* last, bool hex) {
    bool digits = false;
    for (; p != last && isDigitOf(*p, hex); ++p)
        digits = true;
    if (p != last && *p == '.') {
        for (++p; p != last && isDigitOf(*p, hex); ++p)
            digits = true;
    }
    if (!digits)
        return nullptr;
    const char mark = hex ? 'p' : 'e';
    if (p == last || platform::asciiLower(*p) != mark)
        return p;
    ++p;
    if (p != last && (*p == '+' || *p == '-'))
        ++p;
    if (p == last || !isDigit(*p))
        return nullptr;
    while (p != last && isDigit(*p))
        ++p;
    return p;
}

// Whether a number that from_chars found beyond the range of double is too large (else too
// small): where its first significant digit stands, plus its exponent. Such numbers lie
// hundreds of decimal places away from 1, so this estimate cannot mistake the side.
bool isTooLarge(const char* p, const char* last, bool hex) {
    // Digits up to the first significant one: positive in the integer part, negative in the
    // fraction.
    std::int64_t magnitude = 0;
    bool significant = false;
    bool fraction = false;
    for (; p != last; ++p) {
        if (*p == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!isDigitOf(*p, hex))
            break;
        if (!fraction && (significant || *p != '0')) {
            significant = true;
            ++magnitude;
        } else if (fraction && !significant) {
            significant = *p != '0';
            magnitude -= significant ? 0 : 1;
        }
    }
    // The exponent saturates far beyond any digit count the text could hold.
    constexpr std::int64_t kExponentLimit = std::int64_t(1) << 40;
    std::int64_t exponent = 0;
    if (p != last) {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        for (; p != last && isDigit(*p) && exponent < kExponentLimit; ++p)
            exponent = exponent * 10 + (*p - '0');
        exponent = negative ? -exponent : exponent;
    }
    return (hex ? magnitude * 4 : magnitude) + exponent > 0;
}

} // namespace

const char* scanCDouble(const char* first, const char* last, double& value) {
    const char* p = first;
    while (p != last && isCSpace(*p))
        ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == last)
        return nullptr;
    double parsed = 0;
    const char* end = nullptr;
    if (platform::asciiLower(*p) == 'i' || platform::asciiLower(*p) == 'n') {
        end = scanWord(p, last, parsed);
    } else {
        // "0x" always starts a hexadecimal number, complete or not.
        const bool hex = last - p >= 2 && p[0] == '0' && platform::asciiLower(p[1]) == 'x';
        const char* digits = hex ? p + 2 : p;
        end = scanNotation(digits, last, hex);
        if (!end)
            return nullptr;
        const auto [stop, error] = std::from_chars(
            digits, end, parsed, hex ? std::chars_format::hex : std::chars_format::general);
        if (error == std::errc::result_out_of_range)
            parsed = isTooLarge(digits, end, hex) ? HUGE_VAL : 0.0;
        else if (error != std::errc() || stop != end)
            return nullptr;
    }
    if (!end)
        return nullptr;
    value = negative ? -parsed : parsed;
    return end;
}

} // namespace Parvix
