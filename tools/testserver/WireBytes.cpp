/*
 * Writes big-endian integers into byte vectors and reads them back, with flag-bit varints and raw
 * byte runs, through ByteReader's moving position. Reads check left() before each byte, so a short
 * range answers none. A varint that fails may already have moved the position.
 */
#include "testserver/WireBytes.h"

namespace Parvix::testserver {

void putBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

std::optional<std::uint64_t> ByteReader::bigEndian(int bytes) {
    if (left() < std::size_t(bytes))
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | m_data[m_pos++];
    return value;
}

// The first byte holds 7 - c value bits below its continuation bit, and later bytes 7 each, low
// groups first. For c = 2 and bytes 25 03: continuation 0x20 is set and gives 5, then 03 adds 3 <<
// 5, so the value is 101.
std::optional<std::uint64_t> ByteReader::varint(int c, std::uint8_t* first) {
    std::uint64_t value = 0;
    int shift = 0;
    int valueBits = 7 - c;
    for (int i = 0; i < 8; ++i) {
        if (left() == 0)
            return std::nullopt;
        const std::uint8_t byte = m_data[m_pos++];
        if (i == 0 && first)
            *first = byte;
        const std::uint8_t continuation = std::uint8_t(1u << valueBits);
        value |= std::uint64_t(byte & (continuation - 1)) << shift;
        if ((byte & continuation) == 0)
            return value;
        shift += valueBits;
        valueBits = 7;
    }
    return std::nullopt;
}

std::optional<Bytes> ByteReader::take(std::uint64_t count) {
    if (left() < count)
        return std::nullopt;
    Bytes out(m_data + m_pos, m_data + m_pos + count);
    m_pos += std::size_t(count);
    return out;
}

} // namespace Parvix::testserver
