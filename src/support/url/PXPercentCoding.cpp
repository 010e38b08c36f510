#include "support/url/PXPercentCoding.h"

#include "core/PXNoMemory.h"
#include "support/path/PXTextEncoding.h"
#include "support/util/PXShownText.h"
#include "support/util/PXText.h"

#include <cstdint>

namespace Parvix {
namespace {

bool needsEncoding(unsigned char c) {
    if (c >= 0x80)
        return true;
    constexpr std::string_view escaped = " \"#%+<>[\\]^`{|}~";
    return escaped.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isEscapeDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool beginsEscape(std::string_view text, std::size_t at) {
    return text[at] == '%' && text.size() - at > 2 && isEscapeDigit(text[at + 1]) &&
           isEscapeDigit(text[at + 2]);
}

bool isReservedOrPercent(char c) {
    constexpr std::string_view reserved = ":/?#[]@!$&'()*+,;=%";
    return reserved.find(c) != std::string_view::npos;
}

unsigned digitValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(static_cast<unsigned char>(asciiLower(c))) - 87u;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
    constexpr std::string_view subDelimiters = "!$&'()*+,;=";
    return subDelimiters.find(c) != std::string_view::npos;
}

// Each byte for which `escape` (text, index) is true as '%' and two upper-case hexadecimal
// digits; every other byte as it is.
template <class Escape>
std::string encodeWhere(std::string_view text, Escape escape) {
    return throwingNoMemory([&] {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (!escape(text, i)) {
                out.push_back(text[i]);
                continue;
            }
            char hex[2];
            hexEncodeUpper(&byte, &byte + 1, hex);
            out.push_back('%');
            out.append(hex, 2);
        }
        return out;
    });
}

// Every byte but those `keep` takes and the '%' of an escape as an escape.
template <class Keep>
std::string encodeKeepingEscapes(std::string_view text, Keep keep) {
    return encodeWhere(text, [keep](std::string_view all, std::size_t at) {
        return !keep(static_cast<unsigned char>(all[at])) && !beginsEscape(all, at);
    });
}

// Every escape for which `decode` (the byte it stands for) is true becomes its byte; none for a
// '%' without two hexadecimal digits after it.
template <class Decode>
std::optional<std::string> decodeWhere(std::string_view text, Decode decode) {
    return throwingNoMemory([&]() -> std::optional<std::string> {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                out.push_back(text[i]);
                continue;
            }
            if (!beginsEscape(text, i))
                return std::nullopt;
            const char byte =
                static_cast<char>(16u * digitValue(text[i + 1]) + digitValue(text[i + 2]));
            if (decode(byte))
                out.push_back(byte);
            else
                out.append(text.substr(i, 3));
            i += 2;
        }
        return out;
    });
}

} // namespace

std::string percentEncode(const char* text) {
    return text ? percentEncode(std::string_view(text)) : std::string();
}

std::string percentEncode(std::string_view text) {
    return encodeWhere(text, [](std::string_view all, std::size_t at) {
        return needsEncoding(static_cast<unsigned char>(all[at]));
    });
}

std::string percentEncodeKeepingEscapes(std::string_view text) {
    return encodeKeepingEscapes(text, [](unsigned char c) {
        return isUnreserved(c) || isSubDelimiter(char(c)) || c == ':' || c == '@' || c == '/' ||
               c == '?';
    });
}

std::string percentEncodeUserInfoKeepingEscapes(std::string_view text) {
    return encodeKeepingEscapes(
        text, [](unsigned char c) { return isUnreserved(c) || isSubDelimiter(char(c)); });
}

std::string percentDecode(const char* text) {
    return text ? percentDecode(std::string_view(text)) : std::string();
}

std::string percentDecode(std::string_view text) {
    return throwingNoMemory([text] {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '+') {
                out.push_back(' ');
            } else if (c == '%' && text.size() - i > 2) {
                const unsigned byte = 16u * digitValue(text[i + 1]) + digitValue(text[i + 2]);
                out.push_back(static_cast<char>(static_cast<std::uint8_t>(byte)));
                i += 2;
            } else {
                out.push_back(c);
            }
        }
        return out;
    });
}

std::optional<std::string> decodeUnreservedEscapes(std::string_view text) {
    return decodeWhere(text, [](char c) { return !isReservedOrPercent(c); });
}

std::optional<std::string> percentDecodeName(std::string_view text) {
    return decodeWhere(text, [](char) { return true; });
}

std::string decodeForDisplay(std::string_view text) {
    // A control character decoded would break the line it is shown on, and a byte that is no part
    // of well-formed UTF-8 would show as nothing a person can read: both stay escapes.
    const auto shown = [](char c) {
        return !isReservedOrPercent(c) && c != 0x7f && static_cast<unsigned char>(c) >= 0x20;
    };
    std::optional<std::string> decoded = decodeWhere(text, shown);
    if (decoded && !isWellFormedUtf8(decoded->c_str()))
        decoded = decodeWhere(
            text, [&shown](char c) { return static_cast<unsigned char>(c) < 0x80 && shown(c); });
    // What would still act on the screen or a terminal, decoded or written so (a C1 control, a
    // bidirectional override, a raw ESC), is written as an escape of its bytes.
    return shownText(decoded ? std::string_view(*decoded) : text, PXShownEscape::Percent);
}

std::optional<std::string> readWrittenUrl(std::string_view text) {
    text = text.substr(0, text.find('#'));
    if (!percentDecodeName(text))
        return std::nullopt;
    return throwingNoMemory([text]() -> std::optional<std::string> {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos ||
            text.substr(0, colon).find_first_of("/?") != std::string_view::npos)
            return std::string(text);
        // The escapes of reserved characters stay, so the decoded scheme ends where it did.
        std::string url = decodeUnreservedEscapes(text.substr(0, colon)).value_or(std::string());
        for (char& c : url)
            c = asciiLower(c);
        url.append(text.substr(colon));
        return url;
    });
}

} // namespace Parvix
