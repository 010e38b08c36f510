#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers of the image server's texts. The server's forms are fixed ('.' as the decimal point),
// so they are written and read without the user's locale, which the window toolkit sets.
namespace Parvix::imagelet {

// printf's "%16.14f": fourteen decimals, right-aligned in at least 16 characters.
std::string fixedFraction(double value);

// A decimal integer as atoi reads one: leading white space, an optional sign, digits, anything
// after them ignored. Nothing when no digit follows or the value leaves 64 bits.
std::optional<std::int64_t> leadingInteger(std::string_view text);

// sscanf's "%lf,%lf,%lf,%lf": four numbers, each after optional white space, separated by bare
// commas; what follows the fourth is ignored. Nothing unless all four read.
struct FourNumbers {
    double values[4] = {0, 0, 0, 0};
};
std::optional<FourNumbers> fourNumbers(std::string_view text);

} // namespace Parvix::imagelet
