#include "image/georef/PXCoordinateSystemScreen_internal.h"

#include "platform/locale/AsciiCase.h"

#include <array>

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

// "nadgrids=@null" alone. The value must end where PROJ ends it, so "@null+x", "@null,x" or a
// quote inside the value are other files; a quote that closes a WKT or JSON string around it (read
// as raw text) is no part of it.
bool isNullNadgrids(std::string_view key, std::string_view rest) {
    if (!platform::equalsAsciiCase(key, "nadgrids"))
        return false;
    while (!rest.empty() && isParameterSeparator(rest.front()))
        rest.remove_prefix(1);
    constexpr std::string_view kNull = "@null";
    if (!rest.starts_with(kNull))
        return false;
    rest.remove_prefix(kNull.size());
    if (rest.empty() || isParameterSeparator(rest.front()))
        return true;
    return rest.size() > 1 && rest[0] == '"' &&
           (rest[1] == ']' || rest[1] == ')' || rest[1] == ',' || rest[1] == '}');
}

// "init=epsg:4326": an init file named bare, which PROJ looks for in its search paths alone. A
// path (absolute, "./", "~/" or with a folder), a quoted name or an empty one PROJ opens as it
// stands.
bool isBareInitFile(std::string_view key, std::string_view rest) {
    if (!platform::equalsAsciiCase(key, "init"))
        return false;
    const std::string_view value = valueAfter(rest);
    const std::string_view file = value.substr(0, value.find(':'));
    if (file.empty() || file.front() == '.' || file.front() == '~')
        return false;
    return value.find_first_of("/\\\"'") == std::string_view::npos;
}

} // namespace

bool isNullGrid(std::string_view value) {
    return value == "@null";
}

bool projStringNamesFile(std::string_view text) {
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
            if (endsWithAsciiCase(key, ending) && !isNullNadgrids(key, rest) &&
                !isBareInitFile(key, rest))
                return true;
        }
    }
    return false;
}

} // namespace Parvix::georef
