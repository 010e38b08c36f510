#pragma once

#include <array>
#include <cstdint>

namespace Parvix {

class PXIOStreamInf;

// Reads of a plane record or reply record, held to the bytes left in its packet or reply, so
// that a length field is checked before anything is allocated for it.
class WX3RecordInput {
public:
    WX3RecordInput(PXIOStreamInf& stream, std::uint64_t limit) : m_stream(stream), m_left(limit) {}
    // False on a short read or a read beyond the limit.
    [[nodiscard]] bool read(std::uint8_t* buffer, std::uint64_t count);
    [[nodiscard]] bool readByte(std::uint8_t& value) { return read(&value, 1); }
    // Big-endian, width 0 to 8 bytes.
    [[nodiscard]] bool readNumber(std::uint32_t width, std::uint64_t& value);
    std::uint64_t left() const { return m_left; }

private:
    PXIOStreamInf& m_stream;
    std::uint64_t m_left;
};

// A varint with c flag bits (0, 1 or 2) at the top of its first byte, taken from `flags`.
struct WX3VarintBytes {
    std::array<std::uint8_t, 8> bytes{};
    std::uint32_t count = 0; // 0: the value does not fit 8 bytes
};
WX3VarintBytes encodeVarint(std::uint64_t value, std::uint8_t flags, int c);
// 0, or Status::WX3ShortWrite on a short write or a value beyond 56 - c bits.
[[nodiscard]] int writeVarint(PXIOStreamInf& stream, std::uint64_t value, std::uint8_t flags,
                              int c);

struct WX3VarintRead {
    std::uint64_t value = 0;
    std::uint8_t first = 0; // its top c bits are the writer's flags
    std::uint32_t count = 0;
};
// Up to 8 bytes: Status::WX3ShortRead, Status::WX3VarintTooLong.
[[nodiscard]] int readVarint(WX3RecordInput& input, int c, WX3VarintRead& out);
// The form of older planesets: up to 4 bytes, the fourth all value bits.
[[nodiscard]] int readVarint32(WX3RecordInput& input, int c, WX3VarintRead& out);

} // namespace Parvix
