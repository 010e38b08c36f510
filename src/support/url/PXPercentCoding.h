#pragma once

#include <optional>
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

// A URL as it was written, with the escapes of every character but the reserved ones decoded:
// an escape of '%' or of a character that splits a URL into its parts (the general and
// sub-delimiters of RFC 3986: : / ? # [ ] @ ! $ & ' ( ) * + , ; =) stays as written, so that
// decoding changes neither where the parts of the URL begin and end nor what a server is sent.
// '+' stays a plus. None when a '%' is not followed by two hexadecimal digits.
std::optional<std::string> decodeUnreservedEscapes(std::string_view text);

// Every escape decoded, and '+' kept: the name of a file as a URL writes it. None when a '%' is
// not followed by two hexadecimal digits.
std::optional<std::string> percentDecodeName(std::string_view text);

// As percentEncode, but a '%' that begins an escape (two hexadecimal digits follow it) and '+'
// stay as written: a text that keeps a URL's escapes goes to a server as it was written.
std::string percentEncodeKeepingEscapes(std::string_view text);

} // namespace Parvix
