#pragma once

#include <algorithm>
#include <string_view>

namespace Parvix::platform {

// ASCII 'A'-'Z' to 'a'-'z', every other byte unchanged. Case folding of names, extensions and
// keys is ASCII only: the runtime library's folding follows the user's locale, which GTK sets at
// start-up, and a Turkish locale folds 'I' to no 'i' at all.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the two texts are equal byte for byte after ASCII case folding.
constexpr bool equalsAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

constexpr bool startsWithAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace Parvix::platform
