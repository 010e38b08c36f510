#pragma once

#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

// The reading side of one Wvxlet package: its stream, the bytes the package has left in it and
// the image's band count, which the block sections need. Every count and length read from a
// package is checked against the bytes left before anything is sized by it, so a forged length
// fails the read instead of reserving memory.
class WvxletInput {
public:
    WvxletInput(PXIOStreamInf& stream, std::uint64_t bytesLeft, std::uint32_t bandCount)
        : m_stream(stream), m_left(bytesLeft), m_bandCount(bandCount) {}

    std::uint64_t bytesLeft() const { return m_left; }
    // Whether `count` items of `size` bytes each can still follow.
    bool holds(std::uint64_t count, std::uint64_t size) const;

    std::uint32_t bandCount() const { return m_bandCount; }
    void setBandCount(std::uint32_t bandCount) { m_bandCount = bandCount; }

    [[nodiscard]] bool readU8(std::uint8_t& value);
    [[nodiscard]] bool readU16(std::uint16_t& value);
    [[nodiscard]] bool readU32(std::uint32_t& value);
    // `count` 32-bit values.
    [[nodiscard]] bool readU32s(std::vector<std::uint32_t>& values, std::uint32_t count);
    // `count` bytes.
    [[nodiscard]] bool readBytes(std::vector<std::uint8_t>& bytes, std::uint32_t count);
    // A 32-bit length and that many bytes; the text up to the first NUL.
    [[nodiscard]] bool readString(std::string& text);

private:
    bool take(std::uint64_t count);

    PXBigEndianStream m_stream;
    std::uint64_t m_left;
    std::uint32_t m_bandCount;
};

// A string of the packages: 32-bit length n + 1, the n characters and a NUL.
[[nodiscard]] bool writeWvxletString(PXBigEndianStream& out, std::string_view text);

} // namespace Parvix
