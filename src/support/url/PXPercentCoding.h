#pragma once

#include <string>
#include <string_view>

namespace Parvix {

// Every byte at or above 0x80 and each of  space " # % + < > [ \ ] ^ ` { | } ~  as '%' and two
// upper-case hexadecimal digits; every other byte (controls, '/', '?', '&', '=', ':', '@'
// included) as it is. Null gives an empty text.
std::string percentEncode(const char* text);
std::string percentEncode(std::string_view text);

// '%' and the two bytes after it become one byte, '+' a space, every other byte stays. The two
// digits are not checked: a decimal digit counts as its value, anything else as its ASCII lower
// case minus 87 ('a'-'f' give 10-15), and the byte is 16 x first + second modulo 256. A '%'
// with fewer than two bytes after it is kept as it is, with those bytes. Null gives an empty
// text.
std::string percentDecode(const char* text);
std::string percentDecode(std::string_view text);

} // namespace Parvix
