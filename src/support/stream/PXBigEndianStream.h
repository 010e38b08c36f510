#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>

namespace Parvix {

// The most-significant-byte-first 32-bit integer at `bytes`, for records read whole.
inline std::uint32_t bigEndianU32(const std::uint8_t* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

// Most-significant-byte-first integers on any stream: every fixed-width integer of the Wavix
// formats, their packets and messages and the classical metadata record stream. Each operation
// moves its bytes with one read or write and answers true only when all of them moved; after a
// false read the value is undefined. Never opens, closes or deletes the stream.
class PXBigEndianStream {
public:
    explicit PXBigEndianStream(PXIOStreamInf& stream) : m_stream(&stream) {}

    [[nodiscard]] bool readU8(std::uint8_t& value);
    [[nodiscard]] bool readU16(std::uint16_t& value);
    [[nodiscard]] bool readU32(std::uint32_t& value);
    [[nodiscard]] bool readU64(std::uint64_t& value);
    // Reads 4 x count bytes with one read. A count whose byte size does not fit one read fails
    // without reading.
    [[nodiscard]] bool readU32Array(std::uint32_t* values, std::uint32_t count);

    [[nodiscard]] bool writeU8(std::uint8_t value);
    [[nodiscard]] bool writeU16(std::uint16_t value);
    [[nodiscard]] bool writeU32(std::uint32_t value);
    [[nodiscard]] bool writeU64(std::uint64_t value);

    PXIOStreamInf& stream() const { return *m_stream; }

private:
    PXIOStreamInf* m_stream;
};

} // namespace Parvix
