/*
 * Finds a parameter in a request target's query, and converts bytes to and from hexadecimal text.
 */
#include "testserver/QueryText.h"

namespace Parvix::testserver {

std::optional<std::string> queryValue(const std::string& target, const std::string& key) {
    const std::size_t query = target.find('?');
    if (query == std::string::npos)
        return std::nullopt;
    std::size_t pos = query + 1;
    while (pos <= target.size()) {
        std::size_t end = target.find('&', pos);
        if (end == std::string::npos)
            end = target.size();
        // The match needs the "=", so key "a" skips "ab=1", and the first match wins; in
        // "/x?a=1&txn=AB" the key txn gives "AB".
        if (target.compare(pos, key.size() + 1, key + "=") == 0)
            return target.substr(pos + key.size() + 1, end - pos - key.size() - 1);
        // After the last pair, pos passes the size and the loop ends.
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<Bytes> fromHex(const std::string& text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            // The first digit of each pair is the high nibble: "0aF3" gives 0x0A and then 0xF3,
            // with either case accepted.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else
                return std::nullopt;
        }
        out.push_back(std::uint8_t(value));
    }
    return out;
}

std::string toHex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

} // namespace Parvix::testserver
