#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Parvix {

class PXIOStreamInf;
class WX3ReadChannel;

// Reads of a plane record or reply record, held to the bytes left in its packet or reply, so
// that a length field is checked before anything is allocated for it.
class WX3RecordInput {
public:
    WX3RecordInput(PXIOStreamInf& stream, std::uint64_t limit) : m_stream(&stream), m_left(limit) {}
    // Reads through a read-ahead channel, which stands at the first byte to read.
    WX3RecordInput(WX3ReadChannel& channel, std::uint64_t limit)
        : m_channel(&channel), m_left(limit) {}
    // False on a short read or a read beyond the limit; failure() then tells which.
    [[nodiscard]] bool read(std::uint8_t* buffer, std::uint64_t count);
    [[nodiscard]] bool readByte(std::uint8_t& value) { return read(&value, 1); }
    // Big-endian, width 0 to 8 bytes.
    [[nodiscard]] bool readNumber(std::uint32_t width, std::uint64_t& value);
    // Passes over count bytes without reading them: Status::WX3ShortRead beyond the limit.
    [[nodiscard]] int skip(std::uint64_t count);
    std::uint64_t left() const { return m_left; }
    // The status of the last failed read: Status::WX3ShortRead, or the channel's own status when
    // it could not be refilled.
    int failure() const { return m_failure; }
    WX3ReadChannel* channel() const { return m_channel; }
    // Takes count bytes the caller has parsed out of the channel's buffer.
    void consumeBuffered(std::uint32_t count);

private:
    PXIOStreamInf* m_stream = nullptr;
    WX3ReadChannel* m_channel = nullptr;
    std::uint64_t m_left;
    int m_failure = 0;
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
// The same two forms parsed out of a read-ahead buffer, which is not consumed:
// Status::WX3ChannelExhausted when the buffer ends inside the varint.
[[nodiscard]] int readVarintFromBuffer(std::span<const std::uint8_t> buffer, int c,
                                       WX3VarintRead& out);
[[nodiscard]] int readVarint32FromBuffer(std::span<const std::uint8_t> buffer, int c,
                                         WX3VarintRead& out);

} // namespace Parvix
