#include "image/georef/PXCoordinateSystemScreen_internal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::georef {

namespace {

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

// An object or array being read: the key it is the value of (an array's elements share its key),
// and, in an object, the key whose value comes next.
struct Container {
    bool object = false;
    std::string key;
    std::string nextKey;
    bool expectingKey = false;
};

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where PROJ reads a string as a file or a PROJ string: a parameter's value (a file's name, unless
// grids named bare), a method's name (read as a PROJ string when it says so).
bool stringNamesFile(const Container& in, std::string_view value) {
    if (!in.object)
        return false;
    if (in.nextKey == "value")
        return !isBareGridList(value);
    return in.nextKey == "name" && in.key == "method" && projStringNamesFile(value);
}

} // namespace

bool projJsonNamesFile(std::string_view text) {
    std::vector<Container> open;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (isJsonSpace(c) || c == ':') {
            ++at;
            continue;
        }
        if (c == '{' || c == '[') {
            std::string key;
            if (!open.empty())
                key = open.back().object ? open.back().nextKey : open.back().key;
            open.push_back(Container{c == '{', std::move(key), {}, c == '{'});
            ++at;
            continue;
        }
        if (open.empty())
            return projStringNamesFile(text.substr(at));
        Container& in = open.back();
        if (c == '}' || c == ']') {
            if (in.object != (c == '}'))
                return true;
            open.pop_back();
            ++at;
            if (open.empty())
                return projStringNamesFile(text.substr(at));
            continue;
        }
        if (c == ',') {
            in.expectingKey = in.object;
            ++at;
            continue;
        }
        if (c == '"') {
            ++at;
            const std::optional<std::string> decoded = jsonString(text, at);
            // JSON that PROJ's reader might take and this one cannot.
            if (!decoded)
                return true;
            if (in.object && in.expectingKey) {
                in.nextKey = *decoded;
                in.expectingKey = false;
            } else if (stringNamesFile(in, *decoded)) {
                return true;
            }
            continue;
        }
        // A number, true, false or null.
        ++at;
    }
    // Unfinished.
    return !open.empty();
}

} // namespace Parvix::georef
