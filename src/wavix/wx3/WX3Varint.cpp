/*
 * Reads bounded records and encodes and decodes variable-length integers. WX3RecordInput reads
 * either from a read channel or directly from a stream. It lowers m_left with each read so nothing
 * passes the record's end, and keeps the latest failure status. A varint puts 7-c value bits in
 * its first byte under c flag bits, then 7 value bits per later byte, low group first. The bit
 * just above each group's value bits marks that another byte follows. readGroups decodes that form
 * from any byte source, either as up to 8 bytes or as 4 bytes whose last byte is all value.
 */
#include "wavix/wx3/WX3Varint.h"

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/wx3/WX3ReadChannel.h"

#include <limits>

namespace Parvix {

bool WX3RecordInput::read(std::uint8_t* buffer, std::uint64_t count) {
    // Checked before reading, so an overlong request fails without consuming any byte.
    if (count > m_left) {
        m_failure = Status::WX3ShortRead;
        return false;
    }
    if (m_channel != nullptr) {
        m_failure = m_channel->read(buffer, count);
        if (m_failure != Status::Ok)
            return false;
        m_left -= count;
        return true;
    }
    while (count > 0) {
        // Each stream read is capped at INT32_MAX bytes.
        const std::uint32_t step =
            std::uint32_t(std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
        if (m_stream->read(buffer, step) != step) {
            m_failure = Status::WX3ShortRead;
            return false;
        }
        buffer += step;
        count -= step;
        m_left -= step;
    }
    return true;
}

int WX3RecordInput::skip(std::uint64_t count) {
    if (count > m_left)
        return Status::WX3ShortRead;
    if (m_channel != nullptr)
        m_channel->seek(m_channel->position() + count);
    else if (m_stream->seek(std::int64_t(count), PXSeekCurrent) != Status::Ok)
        return Status::WX3ShortRead;
    m_left -= count;
    return Status::Ok;
}

void WX3RecordInput::consumeBuffered(std::uint32_t count) {
    m_channel->consume(count);
    m_left -= count;
}

bool WX3RecordInput::readNumber(std::uint32_t width, std::uint64_t& value) {
    std::uint8_t bytes[8];
    if (width > 8 || !read(bytes, width))
        return false;
    value = 0;
    // Big-endian: the bytes 0x01 then 0x02 give 0x0102.
    for (std::uint32_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return true;
}

WX3VarintBytes encodeVarint(std::uint64_t value, std::uint8_t flags, int c) {
    WX3VarintBytes out;
    int d = 7 - c;
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Example with c = 2 and value 100. The first group holds 100 & 31 = 4, and the
        // continuation bit makes it 36. The second byte holds 3. Flags then fill the top 2 bits of
        // byte 0, and count is 2.
        const std::uint64_t mask = (std::uint64_t(1) << d) - 1;
        out.bytes[i] = std::uint8_t(value & mask);
        value >>= d;
        // A value of 0 still takes one byte, with its flags.
        if (value == 0) {
            const std::uint8_t flagMask = std::uint8_t(0xFF << (8 - c));
            out.bytes[0] = std::uint8_t((out.bytes[0] & ~flagMask) | (flags & flagMask));
            out.count = i + 1;
            return out;
        }
        out.bytes[i] = std::uint8_t(out.bytes[i] | (1u << d));
        d = 7;
    }
    // A value beyond 56-c bits does not fit in 8 groups and yields count 0, which writeVarint
    // reports as WX3ShortWrite.
    return WX3VarintBytes{};
}

int writeVarint(PXIOStreamInf& stream, std::uint64_t value, std::uint8_t flags, int c) {
    const WX3VarintBytes encoded = encodeVarint(value, flags, c);
    if (encoded.count == 0 || stream.write(encoded.bytes.data(), encoded.count) != encoded.count)
        return Status::WX3ShortWrite;
    return Status::Ok;
}

namespace {

// Both forms over any byte source; nextByte answers false when the source has no more bytes.
template <class NextByte>
int readGroups(NextByte&& nextByte, int shortStatus, int c, std::uint32_t maxBytes,
               bool lastAllValue, WX3VarintRead& out) {
    out = WX3VarintRead{};
    int d = 7 - c;
    int shift = 0;
    for (std::uint32_t i = 0; i < maxBytes; ++i) {
        std::uint8_t byte = 0;
        if (!nextByte(byte))
            return shortStatus;
        if (i == 0)
            out.first = byte;
        out.count = i + 1;
        // In the 4-byte form the last byte adds all 8 bits, so the form holds 29-c bits in total.
        if (lastAllValue && i + 1 == maxBytes) {
            out.value |= std::uint64_t(byte) << shift;
            return Status::Ok;
        }
        out.value |= std::uint64_t(byte & ((1u << d) - 1)) << shift;
        if ((byte & (1u << d)) == 0)
            return Status::Ok;
        shift += d;
        d = 7;
    }
    // Reached only when every one of maxBytes bytes had its continuation bit set.
    return Status::WX3VarintTooLong;
}

int readInputGroups(WX3RecordInput& input, int c, std::uint32_t maxBytes, bool lastAllValue,
                    WX3VarintRead& out) {
    bool failed = false;
    const int status = readGroups(
        [&](std::uint8_t& byte) {
            failed = !input.readByte(byte);
            return !failed;
        },
        Status::WX3ShortRead, c, maxBytes, lastAllValue, out);
    // When the byte source failed, the status the input recorded is returned instead of the
    // short-read status.
    return failed ? input.failure() : status;
}

int readBufferGroups(std::span<const std::uint8_t> buffer, int c, std::uint32_t maxBytes,
                     bool lastAllValue, WX3VarintRead& out) {
    std::size_t next = 0;
    return readGroups(
        [&](std::uint8_t& byte) {
            // The end of the buffer gives WX3ChannelExhausted rather than a read failure.
            if (next == buffer.size())
                return false;
            byte = buffer[next++];
            return true;
        },
        Status::WX3ChannelExhausted, c, maxBytes, lastAllValue, out);
}

} // namespace

int readVarint(WX3RecordInput& input, int c, WX3VarintRead& out) {
    return readInputGroups(input, c, 8, false, out);
}

int readVarint32(WX3RecordInput& input, int c, WX3VarintRead& out) {
    return readInputGroups(input, c, 4, true, out);
}

int readVarintFromBuffer(std::span<const std::uint8_t> buffer, int c, WX3VarintRead& out) {
    return readBufferGroups(buffer, c, 8, false, out);
}

int readVarint32FromBuffer(std::span<const std::uint8_t> buffer, int c, WX3VarintRead& out) {
    return readBufferGroups(buffer, c, 4, true, out);
}

} // namespace Parvix
