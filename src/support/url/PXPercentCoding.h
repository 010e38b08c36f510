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

// What a server is sent of a URL's path or query: each escape ('%' and two hexadecimal digits)
// stays as written, and so does each byte a request's path or query may hold as it is (letters,
// digits, - . _ ~ ! $ & ' ( ) * + , ; = : @ / ?); every other byte, a '%' that begins no escape
// among them, becomes an escape with upper-case digits. Encoding the result again changes nothing.
std::string percentEncodeKeepingEscapes(std::string_view text);
// As percentEncodeKeepingEscapes, for a URL's user name or password: ':', '@', '/' and '?' are
// escaped too, since there they would split the URL's parts anew.
std::string percentEncodeUserInfoKeepingEscapes(std::string_view text);

// A URL's text as a person reads it: the escapes of characters that give a URL its form (and of
// control characters and bytes that are not well-formed UTF-8) stay, every other escape is
// decoded, so "a%20b.wx4" shows as "a b.wx4"; a text with a malformed escape is not decoded.
// What would act on a screen or a terminal rather than show (shownText), decoded or written as
// it is, shows as the escapes of its bytes.
std::string decodeForDisplay(std::string_view text);

// A URL as a page or a person wrote it, read as the plug-in reads its sources: the fragment (from
// the first '#') is left out, since it is never sent; the scheme (what comes before the first ':',
// when no '/' or '?' does) is read with its escapes decoded as decodeUnreservedEscapes decodes
// them and in ASCII lower case, so that "FILE:" and "fil%65:" are "file:"; everything else stays
// as written, escapes included, so that a server is sent what the page wrote and a file is named
// by decoding its path once. None when a '%' is not followed by two hexadecimal digits.
std::optional<std::string> readWrittenUrl(std::string_view text);

} // namespace Parvix
