#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Parvix::jp2kit_test {

// Box bytes written by hand, independently of the kit's own box writer.
using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& out, std::uint64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

inline void put16(Bytes& out, unsigned v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A box with the length its contents give, or with `length` written as is.
inline Bytes box(const std::string& type, const Bytes& contents, std::int64_t length = -1) {
    Bytes out;
    put32(out, length >= 0 ? std::uint64_t(length) : contents.size() + 8);
    out.insert(out.end(), type.begin(), type.begin() + 4);
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A box with an extended length field holding `length`.
inline Bytes extendedBox(const std::string& type, const Bytes& contents, std::uint64_t length) {
    Bytes out;
    put32(out, 1);
    out.insert(out.end(), type.begin(), type.begin() + 4);
    put32(out, length >> 32);
    put32(out, length & 0xFFFFFFFFu);
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

inline Bytes signatureBox() {
    return box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
}

inline Bytes enumeratedColour(unsigned space) {
    Bytes c = {1, 0, 0};
    put32(c, space);
    return box("colr", c);
}

// A channel definition: (channel, type, association) triples.
inline Bytes channelDefinition(const std::vector<std::array<unsigned, 3>>& entries) {
    Bytes c;
    put16(c, unsigned(entries.size()));
    for (const auto& e : entries) {
        put16(c, e[0]);
        put16(c, e[1]);
        put16(c, e[2]);
    }
    return box("cdef", c);
}

} // namespace Parvix::jp2kit_test
