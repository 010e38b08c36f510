#include "image/georef/PXCoordinateSystemScreen_internal.h"

#include "platform/locale/AsciiCase.h"

#include <algorithm>
#include <array>
#include <optional>

namespace Parvix::georef {

namespace {

// The endings of the PROJ parameters whose values are files: "nadgrids", "geoidgrids", "grids",
// "xy_grids", "z_grids", "init", tinshift's "file", defmodel's "model". An ending, not the whole
// key: a key may be any run of characters before '=', and whatever stands before the ending, PROJ
// reads nothing else as one of these.
constexpr std::array<std::string_view, 4> kFileKeyEndings{"grids", "init", "file", "model"};

// PROJ takes these as a token's end or a parameter's separator: it drops a '+' that follows a
// space, reads ';' as a space, and lets '=' swallow the spaces around it. Quotes are counted too,
// so that a key that a WKT or JSON string closes around is still seen.
bool isSeparator(char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\v':
    case '\f':
    case ';':
    case '+':
    case '"':
    case '\'':
        return true;
    default:
        return false;
    }
}

// PROJ parts a string's parameters at blanks and at ';'.
bool isParameterSeparator(char c) {
    return isAsciiSpace(c) || c == ';';
}

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool endsWithAsciiCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           platform::equalsAsciiCase(text.substr(text.size() - ending.size()), ending);
}

// The value after '=' as PROJ reads it: past the spaces '=' swallows, up to the next space.
std::string_view valueAfter(std::string_view rest) {
    while (!rest.empty() && isParameterSeparator(rest.front()))
        rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !isParameterSeparator(rest[end]))
        ++end;
    return rest.substr(0, end);
}

// The value after '=' as PROJ reads it; in raw WKT or JSON text (`quotesClose`), up to a quote
// that closes the string around it (a bracket, a comma or a brace follows). None for a value with
// any other quote in it: PROJ's reading of a PROJ string keeps a quote within a value.
std::optional<std::string_view> fileValueAfter(std::string_view rest, bool quotesClose) {
    const std::string_view value = valueAfter(rest);
    const std::size_t quote = value.find_first_of("\"'");
    if (quote == std::string_view::npos)
        return value;
    const std::string_view after = value.substr(quote);
    if (quotesClose && after.size() > 1 && after[0] == '"' &&
        (after[1] == ']' || after[1] == ')' || after[1] == ',' || after[1] == '}'))
        return value.substr(0, quote);
    return std::nullopt;
}

// A file parameter whose value names its files bare, which PROJ looks for in its search paths
// alone: "grids=a,@b" and the like, and an init file ("init=epsg:4326"), which PROJ parts from its
// section at the last ':'. A path (absolute, "./", "~/" or with a folder), a quoted name or an
// empty one PROJ opens as it stands.
bool namesFilesBare(std::string_view key, std::string_view rest, bool quotesClose) {
    const std::optional<std::string_view> value = fileValueAfter(rest, quotesClose);
    if (!value)
        return false;
    if (endsWithAsciiCase(key, "grids"))
        return isBareGridList(*value);
    if (platform::equalsAsciiCase(key, "init"))
        return value->find_first_of("/\\") == std::string_view::npos &&
               isBareFileName(value->substr(0, value->rfind(':')));
    return false;
}

bool textNamesFile(std::string_view text, bool quotesClose) {
    for (std::size_t equals = text.find('='); equals != std::string_view::npos;
         equals = text.find('=', equals + 1)) {
        std::size_t end = equals;
        while (end > 0 && isSeparator(text[end - 1]))
            --end;
        std::size_t start = end;
        while (start > 0 && isKeyCharacter(text[start - 1]))
            --start;
        const std::string_view key = text.substr(start, end - start);
        const std::string_view rest = text.substr(equals + 1);
        for (const std::string_view ending : kFileKeyEndings) {
            if (endsWithAsciiCase(key, ending) && !namesFilesBare(key, rest, quotesClose))
                return true;
        }
    }
    return false;
}

} // namespace

bool isBareFileName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.front() == '~')
        return false;
    if (name.size() > 1 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == '=' || c == ',' || isSeparator(c))
            return false;
    return true;
}

bool isBareGridList(std::string_view list) {
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        std::string_view name = list.substr(start, end - start);
        if (name.starts_with('@'))
            name.remove_prefix(1);
        if (!isBareFileName(name))
            return false;
        start = end + 1;
    }
    return true;
}

bool projStringNamesFile(std::string_view text) {
    return textNamesFile(text, false);
}

bool rawTextNamesFile(std::string_view text) {
    return textNamesFile(text, true);
}

} // namespace Parvix::georef
