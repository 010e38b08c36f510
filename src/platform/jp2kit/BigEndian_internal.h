/*
 * Reads and appends the big-endian 16- and 32-bit words that JPEG 2000 boxes and codestream marker
 * segments use.
 */
#pragma once

// Big-endian words as JPEG 2000 boxes and codestream segments store them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Parvix::jp2kit {

// The caller keeps at + 3 inside b, since std::span's operator[] checks no bounds.
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Only the low 16 bits of v are written, which lets put32 pass each half as it is.
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

} // namespace Parvix::jp2kit
