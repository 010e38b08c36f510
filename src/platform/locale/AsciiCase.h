#pragma once

#include <algorithm>
#include <string_view>

namespace Parvix::platform {

namespace detail {

// Only 'A'-'Z' move, whatever the width of the code unit: a byte of a UTF-8 sequence or a UTF-16
// unit outside ASCII never folds onto an ASCII letter.
template <class Char>
constexpr Char asciiLowerUnit(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <class Char>
constexpr bool equalsAsciiCaseUnits(std::basic_string_view<Char> a,
                                    std::basic_string_view<Char> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](Char x, Char y) { return asciiLowerUnit(x) == asciiLowerUnit(y); });
}

} // namespace detail

// ASCII 'A'-'Z' to 'a'-'z', every other byte unchanged. Case folding of names, extensions and
// keys is ASCII only: the runtime library's folding follows the user's locale, which GTK sets at
// start-up, and a Turkish locale folds 'I' to no 'i' at all.
constexpr char asciiLower(char c) {
    return detail::asciiLowerUnit(c);
}

// True when the two texts are equal unit for unit after ASCII case folding.
constexpr bool equalsAsciiCase(std::string_view a, std::string_view b) {
    return detail::equalsAsciiCaseUnits(a, b);
}
constexpr bool equalsAsciiCase(std::u16string_view a, std::u16string_view b) {
    return detail::equalsAsciiCaseUnits(a, b);
}

constexpr bool startsWithAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace Parvix::platform
