/*
 * Converts between a GUID and its 36-character text, with or without braces. Each field is read
 * and written as a most-significant-first run of hex digits.
 */
#include "platform/com/Guid.h"

#include <cstddef>

namespace Parvix::platform::com {
namespace {

constexpr std::size_t kBareLength = 36;
// Where the hyphens of the bare form stand.
constexpr std::size_t kHyphens[] = {8, 13, 18, 23};

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<GUID> parseGuid(std::string_view text) {
    // Only a 38-character text is taken as braced. Once the braces are stripped, both forms go
    // through the same bare check.
    if (text.size() == kBareLength + 2) {
        if (text.front() != '{' || text.back() != '}') {
            return std::nullopt;
        }
        text = text.substr(1, kBareLength);
    }
    if (text.size() != kBareLength) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphenHere =
            i == kHyphens[0] || i == kHyphens[1] || i == kHyphens[2] || i == kHyphens[3];
        if (hyphenHere) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Two digits make one byte, first digit high: for "4F", the 4 is shifted in and then F is
        // ORed, giving 0x4F. The 32 digits fill all 16 bytes.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    // The text reads every field most significant digit first, whatever the memory layout.
    GUID guid;
    // Example: "01234567-..." gives bytes 01 23 45 67, so Data1 is 0x01234567 on any host.
    guid.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
                 static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < guid.Data4.size(); ++i) {
        guid.Data4[i] = bytes[8 + i];
    }
    return guid;
}

std::string formatGuid(const GUID& guid, GuidForm form) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kBareLength + 2);
    // put writes the given number of digits from the most significant nibble down and keeps
    // leading zeros: a Data2 of 0x00AB becomes "00AB".
    const auto put = [&text](std::uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            text.push_back(kDigits[(value >> shift) & 0xF]);
        }
    };
    if (form == GuidForm::Braced) {
        text.push_back('{');
    }
    put(guid.Data1, 8);
    text.push_back('-');
    put(guid.Data2, 4);
    text.push_back('-');
    put(guid.Data3, 4);
    text.push_back('-');
    // The first two Data4 bytes form the fourth group and the last six form the fifth, matching
    // the hyphen positions that parseGuid checks.
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    text.push_back('-');
    for (std::size_t i = 2; i < guid.Data4.size(); ++i) {
        put(guid.Data4[i], 2);
    }
    if (form == GuidForm::Braced) {
        text.push_back('}');
    }
    return text;
}

} // namespace Parvix::platform::com
