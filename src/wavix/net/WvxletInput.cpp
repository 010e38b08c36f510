/*
 * Reads the fields of one package through a byte budget. Every read first takes its size from the
 * bytes left, and fails without reading once the budget runs out. The writer of package strings is
 * the inverse of readString.
 */
#include "wavix/net/WvxletInput.h"

#include <algorithm>
#include <limits>

namespace Parvix {

bool WvxletInput::holds(std::uint64_t count, std::uint64_t size) const {
    // Dividing avoids overflow in count times size. Example: 10 bytes left hold at most 2 items of
    // 4 bytes.
    return size == 0 || count <= m_left / size;
}

bool WvxletInput::take(std::uint64_t count) {
    if (count > m_left)
        return false;
    m_left -= count;
    return true;
}

bool WvxletInput::readU8(std::uint8_t& value) {
    // The byte is taken from the budget before the stream read, so a failed read still uses it up.
    return take(1) && m_stream.readU8(value);
}

bool WvxletInput::readU16(std::uint16_t& value) {
    return take(2) && m_stream.readU16(value);
}

bool WvxletInput::readU32(std::uint32_t& value) {
    return take(4) && m_stream.readU32(value);
}

bool WvxletInput::readU32s(std::vector<std::uint32_t>& values, std::uint32_t count) {
    if (!holds(count, 4))
        return false;
    // The vector is sized only after the budget has proved the count can follow.
    values.resize(count);
    return count == 0 ||
           (take(std::uint64_t(count) * 4) && m_stream.readU32Array(values.data(), count));
}

bool WvxletInput::readBytes(std::vector<std::uint8_t>& bytes, std::uint32_t count) {
    if (!take(count))
        return false;
    bytes.resize(count);
    return count == 0 || m_stream.stream().read(bytes.data(), count) == count;
}

bool WvxletInput::readString(std::string& text) {
    std::uint32_t length = 0;
    std::vector<std::uint8_t> bytes;
    if (!readU32(length) || !readBytes(bytes, length))
        return false;
    // Bytes after the first NUL are dropped but still counted as read.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    text.assign(bytes.begin(), end);
    return true;
}

bool writeWvxletString(PXBigEndianStream& out, std::string_view text) {
    // The written length is the size plus one, so the size must stay below the 32-bit maximum.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return false;
    const auto length = std::uint32_t(text.size());
    const std::uint8_t nul = 0;
    return out.writeU32(length + 1) &&
           (length == 0 || out.stream().write(text.data(), length) == length) &&
           out.stream().write(&nul, 1) == 1;
}

} // namespace Parvix
