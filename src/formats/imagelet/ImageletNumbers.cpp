/*
 * Writes and reads the image server's numbers with to_chars and from_chars, which ignore the
 * locale. numberStart lets the readers accept the leading white space and '+' that atoi and sscanf
 * accept.
 */
#include "formats/imagelet/ImageletNumbers.h"

#include <charconv>
#include <system_error>

namespace Parvix::imagelet {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space and a '+' that from_chars does not take; a '-' stays for from_chars.
const char* numberStart(const char* first, const char* last) {
    while (first != last && isSpace(*first))
        ++first;
    // A '+' is skipped only when something other than '-' follows it, so "+5" reads 5, while "+-5"
    // is left for from_chars, which fails on the '+'.
    if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-')
        ++first;
    return first;
}

} // namespace

std::string fixedFraction(double value) {
    // Wide enough for any double in fixed form with fourteen decimals.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 14);
    std::string text(buffer, result.ptr);
    // Finite values already come out at least 16 characters wide (a digit, the point and fourteen
    // decimals), so only inf and nan get padded.
    if (text.size() < 16)
        text.insert(0, 16 - text.size(), ' ');
    return text;
}

std::optional<std::int64_t> leadingInteger(std::string_view text) {
    const char* last = text.data() + text.size();
    const char* first = numberStart(text.data(), last);
    std::int64_t value = 0;
    const auto result = std::from_chars(first, last, value, 10);
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

std::optional<FourNumbers> fourNumbers(std::string_view text) {
    FourNumbers out;
    const char* cursor = text.data();
    const char* last = cursor + text.size();
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            // The comma must follow the previous number directly: "1, 2,3,4" reads, but "1 ,2,3,4"
            // does not.
            if (cursor == last || *cursor != ',')
                return std::nullopt;
            ++cursor;
        }
        cursor = numberStart(cursor, last);
        // The general format also takes exponents such as "1e3", and the words inf and nan.
        const auto result =
            std::from_chars(cursor, last, out.values[k], std::chars_format::general);
        if (result.ec != std::errc())
            return std::nullopt;
        cursor = result.ptr;
    }
    return out;
}

} // namespace Parvix::imagelet
