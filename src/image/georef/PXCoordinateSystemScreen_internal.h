#pragma once

#include "platform/locale/AsciiCase.h"

#include <string_view>

namespace Parvix::georef {

// The three readings of coordinate-system text, each looking only where PROJ reads a file's name:
// true when the text names a file for PROJ to open.

// A PROJ string: its parameters whose values are files, save "nadgrids=@null" and an init file
// named bare (PROJ looks for it only in its search paths, which ProjFileGuard keeps to its data
// folders). Any text read so finds such a parameter wherever it stands.
[[nodiscard]] bool projStringNamesFile(std::string_view text);

// WKT: its PROJ4 and PROJ4_GRIDS extensions, PARAMETERFILE values and method names; names,
// remarks, citations and identifiers are data. WKT this reading cannot follow to the end of its
// root names a file when a file parameter or a file's keyword stands anywhere in it.
[[nodiscard]] bool wktNamesFile(std::string_view text);

// PROJJSON: a parameter's string value and a method's name; an unreadable text names one.
[[nodiscard]] bool projJsonNamesFile(std::string_view text);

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

// "@null", alone: the grid PROJ makes without a file, in every form GDAL writes it.
[[nodiscard]] bool isNullGrid(std::string_view value);

} // namespace Parvix::georef
