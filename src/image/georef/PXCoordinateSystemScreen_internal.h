#pragma once

#include "platform/locale/AsciiCase.h"

#include <string_view>

namespace Parvix::georef {

// The three readings of coordinate-system text, each looking only where PROJ reads a file's name:
// true when the text names a file for PROJ to open.

// A PROJ string: its parameters whose values are files, save grids and init files named bare
// (PROJ looks for those only in its search paths, which guardProjFiles keeps to its data
// folders). Any text read so finds such a parameter wherever it stands.
[[nodiscard]] bool projStringNamesFile(std::string_view text);
// The same reading of WKT or JSON text taken raw, where a quote may close the string a value
// stands in.
[[nodiscard]] bool rawTextNamesFile(std::string_view text);

// WKT: its PROJ4 and PROJ4_GRIDS extensions, PARAMETERFILE values and method names; names,
// remarks, citations and identifiers are data. WKT this reading cannot follow to the end of its
// root names a file when a file parameter or a file's keyword stands anywhere in it.
[[nodiscard]] bool wktNamesFile(std::string_view text);

// PROJJSON: a parameter's string value and a method's name; an unreadable text names one.
[[nodiscard]] bool projJsonNamesFile(std::string_view text);

// A keyword (a WKT one, or GDAL's "ESRI::" before one), then its bracket, after any blanks.
[[nodiscard]] bool looksLikeWkt(std::string_view text);

// The blanks C's isspace knows in the "C" locale: whatever locale GTK sets, the screens split text
// where GDAL and PROJ do.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Where `word` stands in `text` at or after `from`, ASCII letters' case ignored; npos where it
// does not.
constexpr std::size_t findAsciiCase(std::string_view text, std::string_view word,
                                    std::size_t from = 0) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at)
        if (platform::equalsAsciiCase(text.substr(at, word.size()), word))
            return at;
    return std::string_view::npos;
}

// A file's name with no folder in it, in any spelling PROJ or a system reads as one: no '/', no
// backslash, no drive letter, no "." or "~" at its start. Nor a blank, quote, '+', ';', '=' or ',',
// which would end or split it where PROJ passes it on in a PROJ string.
[[nodiscard]] bool isBareFileName(std::string_view name);

// A grid list as PROJ reads it: names parted by ',', each marked optional by one '@' or not, and
// each named bare. "@null", the grid PROJ makes without a file, is one of them.
[[nodiscard]] bool isBareGridList(std::string_view list);

} // namespace Parvix::georef
