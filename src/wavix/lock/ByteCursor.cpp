/*
 * Reads from a span of bytes in memory. Every fixed-size read goes through take, which fails
 * without moving the cursor when too few bytes are left.
 */
#include "wavix/lock/ByteCursor.h"

namespace Parvix {

bool ByteCursor::take(std::size_t count, std::span<const std::uint8_t>& out) {
    // Comparing with left() rather than adding to m_at cannot overflow. On failure, both the
    // cursor and out are left unchanged.
    if (count > left())
        return false;
    out = m_bytes.subspan(m_at, count);
    m_at += count;
    return true;
}

bool ByteCursor::u8(std::uint8_t& out) {
    std::span<const std::uint8_t> b;
    if (!take(1, b))
        return false;
    out = b[0];
    return true;
}

bool ByteCursor::u16(std::uint16_t& out) {
    std::span<const std::uint8_t> b;
    if (!take(2, b))
        return false;
    // Big-endian: the bytes 0x12, 0x34 give 0x1234.
    out = std::uint16_t(b[0] << 8 | b[1]);
    return true;
}

bool ByteCursor::u32(std::uint32_t& out) {
    std::span<const std::uint8_t> b;
    if (!take(4, b))
        return false;
    out = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return true;
}

} // namespace Parvix
