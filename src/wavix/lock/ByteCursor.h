#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Parvix {

// Reads big-endian fields from bytes already in memory; every read checks what is left.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool u8(std::uint8_t& out);
    bool u16(std::uint16_t& out);
    bool u32(std::uint32_t& out);
    // A view of the next `count` bytes, or false when fewer are left.
    bool take(std::size_t count, std::span<const std::uint8_t>& out);
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

} // namespace Parvix
