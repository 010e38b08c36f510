#include "support/url/PXPercentCoding.h"

#include "core/PXNoMemory.h"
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

unsigned digitValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(static_cast<unsigned char>(asciiLower(c))) - 87u;
}

} // namespace

std::string percentEncode(const char* text) {
    return text ? percentEncode(std::string_view(text)) : std::string();
}

std::string percentEncode(std::string_view text) {
    return throwingNoMemory([text] {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (!needsEncoding(byte)) {
                out.push_back(c);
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

} // namespace Parvix
