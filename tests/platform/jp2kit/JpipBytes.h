#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Parvix::jp2kit_test {

// Appends a variable-length number: 7 bits a byte, most significant first.
inline void putVbas(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::vector<std::uint8_t> groups;
    do {
        groups.push_back(std::uint8_t(value & 0x7F));
        value >>= 7;
    } while (value != 0);
    for (std::size_t i = groups.size(); i-- > 0;)
        out.push_back(std::uint8_t(groups[i] | (i > 0 ? 0x80 : 0)));
}

// One data-bin message of codestream 0 with its class written out. The id's top bits go in the
// first byte, as many 7-bit groups after it as it needs.
inline std::vector<std::uint8_t> binMessage(int klass, std::uint64_t id, std::uint64_t offset,
                                            const std::vector<std::uint8_t>& body, bool last) {
    std::vector<std::uint8_t> groups;
    std::uint64_t rest = id;
    while (rest > 0x0F) {
        groups.push_back(std::uint8_t(rest & 0x7F));
        rest >>= 7;
    }
    std::vector<std::uint8_t> out{
        std::uint8_t(0x60 | (last ? 0x10 : 0) | (groups.empty() ? 0 : 0x80) | rest)};
    for (std::size_t i = groups.size(); i-- > 0;)
        out.push_back(std::uint8_t(groups[i] | (i > 0 ? 0x80 : 0)));
    putVbas(out, std::uint64_t(klass));
    out.push_back(0);
    putVbas(out, offset);
    putVbas(out, body.size());
    if ((klass & 1) != 0)
        out.push_back(0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// End of response: window done.
inline const std::vector<std::uint8_t> kWindowDone{0x00, 0x02, 0x00};

} // namespace Parvix::jp2kit_test
