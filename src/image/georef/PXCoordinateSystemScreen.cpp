#include "image/georef/PXCoordinateSystemScreen.h"

#include "core/PXStatus.h"
#include "platform/locale/AsciiCase.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Parvix {

namespace {

// The endings of the PROJ parameters whose values are files: "nadgrids", "geoidgrids", "grids",
// "xy_grids", "z_grids", "init", tinshift's "file", defmodel's "model". An ending, not the whole
// key: a key may be any run of characters before '=', and whatever stands before the ending, PROJ
// reads nothing else as one of these.
constexpr std::array<std::string_view, 4> kFileKeyEndings{"grids", "init", "file", "model"};

// Keywords and extension names that carry a file name themselves.
constexpr std::array<std::string_view, 2> kFileKeywords{"parameterfile", "proj4_grids"};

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

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool endsWithAsciiCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           platform::equalsAsciiCase(text.substr(text.size() - ending.size()), ending);
}

bool containsAsciiCase(std::string_view text, std::string_view word) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
        if (platform::equalsAsciiCase(text.substr(at, word.size()), word))
            return true;
    return false;
}

// "nadgrids=@null" alone: the grid PROJ makes without a file. The value must end where PROJ
// ends it, so "@null+x", "@null,x" or a WKT string's doubled quote after it are other files.
bool isNullGrid(std::string_view key, std::string_view value) {
    if (!platform::equalsAsciiCase(key, "nadgrids"))
        return false;
    while (!value.empty() &&
           (value.front() == ' ' || value.front() == '\t' || value.front() == ';' ||
            value.front() == '\n' || value.front() == '\r'))
        value.remove_prefix(1);
    constexpr std::string_view kNull = "@null";
    if (!value.starts_with(kNull))
        return false;
    const std::string_view rest = value.substr(kNull.size());
    if (rest.empty())
        return true;
    const char next = rest.front();
    if (next == '"')
        return rest.size() == 1 || rest[1] != '"';
    return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == ';';
}

// A parameter assignment whose key names a file, anywhere in the text.
bool assignsFileParameter(std::string_view text) {
    for (std::size_t equals = text.find('='); equals != std::string_view::npos;
         equals = text.find('=', equals + 1)) {
        std::size_t end = equals;
        while (end > 0 && isSeparator(text[end - 1]))
            --end;
        std::size_t start = end;
        while (start > 0 && isKeyCharacter(text[start - 1]))
            --start;
        const std::string_view key = text.substr(start, end - start);
        for (const std::string_view ending : kFileKeyEndings) {
            if (endsWithAsciiCase(key, ending) && !isNullGrid(key, text.substr(equals + 1)))
                return true;
        }
    }
    return false;
}

bool namesFile(std::string_view text) {
    for (const std::string_view keyword : kFileKeywords)
        if (containsAsciiCase(text, keyword))
            return true;
    return assignsFileParameter(text);
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

std::optional<std::uint32_t> hexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    std::uint32_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        unit = unit * 16 + std::uint32_t(digit);
    }
    return unit;
}

// The JSON string that starts after the quote at `at`, decoded; `at` ends past its closing quote.
// None for a string that does not end or holds an escape JSON does not have.
std::optional<std::string> jsonString(std::string_view text, std::size_t& at) {
    std::string out;
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= text.size())
            return std::nullopt;
        const char escape = text[at++];
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            out += escape;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::optional<std::uint32_t> unit = hexUnit(text, at);
            if (!unit)
                return std::nullopt;
            at += 4;
            if (*unit >= 0xD800 && *unit < 0xDC00 && at + 1 < text.size() && text[at] == '\\' &&
                text[at + 1] == 'u') {
                const std::optional<std::uint32_t> low = hexUnit(text, at + 2);
                if (low && *low >= 0xDC00 && *low < 0xE000) {
                    at += 6;
                    unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                }
            }
            appendUtf8(out, *unit);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// PROJJSON, read as PROJ reads it: its strings with their escapes decoded. A parameter's string
// value is a file's name; PROJ-based method names are PROJ strings.
bool jsonNamesFile(std::string_view text) {
    bool valueKey = false;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at++];
        if (c != '"') {
            if (c == ',' || c == '{' || c == '}' || c == '[' || c == ']')
                valueKey = false;
            continue;
        }
        const std::optional<std::string> decoded = jsonString(text, at);
        if (!decoded || namesFile(*decoded))
            return true;
        std::size_t next = at;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' ||
                                      text[next] == '\n' || text[next] == '\r'))
            ++next;
        if (next < text.size() && text[next] == ':') {
            valueKey = *decoded == "value";
            continue;
        }
        if (valueKey)
            return true;
    }
    return false;
}

} // namespace

int screenCoordinateSystem(std::string_view text) {
    if (namesFile(text))
        return Status::GeoSystemNamesFile;
    // PROJ reads text that starts with '{' as PROJJSON; any that holds one is read so here, so
    // that JSON behind a prefix (a GeoTIFF citation's) is seen too.
    if (const std::size_t brace = text.find('{');
        brace != std::string_view::npos && jsonNamesFile(text.substr(brace)))
        return Status::GeoSystemNamesFile;
    return Status::Ok;
}

} // namespace Parvix
