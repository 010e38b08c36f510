/*
 * Reads and writes big-endian integers on a wrapped stream. Two templates serve every fixed width:
 * reading takes sizeof(T) bytes in one read and folds them most significant first, and writing
 * splits the value the same way and sends it in one write. readU32Array reads the whole array into
 * the caller's storage, then converts each element in place.
 */
#include "support/stream/PXBigEndianStream.h"

#include <cstddef>
#include <limits>

namespace Parvix {

namespace {

template <class T>
bool readBigEndian(PXIOStreamInf& stream, T& value) {
    // Zeroed, so a short read still folds defined bytes; the value is built either way, and the
    // result tells whether it is whole.
    std::uint8_t bytes[sizeof(T)] = {};
    const bool complete = stream.read(bytes, sizeof(T)) == sizeof(T);
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>((v << 8) | bytes[i]);
    value = v;
    return complete;
}

template <class T>
bool writeBigEndian(PXIOStreamInf& stream, T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
    return stream.write(bytes, sizeof(T)) == sizeof(T);
}

} // namespace

bool PXBigEndianStream::readU8(std::uint8_t& value) {
    return readBigEndian(*m_stream, value);
}
bool PXBigEndianStream::readU16(std::uint16_t& value) {
    return readBigEndian(*m_stream, value);
}
bool PXBigEndianStream::readU32(std::uint32_t& value) {
    return readBigEndian(*m_stream, value);
}
bool PXBigEndianStream::readU64(std::uint64_t& value) {
    return readBigEndian(*m_stream, value);
}

bool PXBigEndianStream::readU32Array(std::uint32_t* values, std::uint32_t count) {
    const std::uint64_t bytes = std::uint64_t(count) * 4;
    // A count of 0x40000000 needs 0x100000000 bytes, one past the largest 32-bit read size, so it
    // fails.
    if (bytes > std::numeric_limits<std::uint32_t>::max())
        return false;
    auto* raw = reinterpret_cast<std::uint8_t*>(values);
    const bool complete = m_stream->read(raw, static_cast<std::uint32_t>(bytes)) == bytes;
    // Converting in place works because element i is built from the four bytes at offset 4*i, all
    // read before that element is overwritten.
    for (std::uint32_t i = 0; i < count; ++i)
        values[i] = bigEndianU32(raw + 4 * std::size_t(i));
    return complete;
}

bool PXBigEndianStream::writeU8(std::uint8_t value) {
    return writeBigEndian(*m_stream, value);
}
bool PXBigEndianStream::writeU16(std::uint16_t value) {
    return writeBigEndian(*m_stream, value);
}
bool PXBigEndianStream::writeU32(std::uint32_t value) {
    return writeBigEndian(*m_stream, value);
}
bool PXBigEndianStream::writeU64(std::uint64_t value) {
    return writeBigEndian(*m_stream, value);
}

} // namespace Parvix
