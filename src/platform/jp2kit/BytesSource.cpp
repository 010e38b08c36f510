/*
 * Serves a shared, read-only byte vector through the CompressedSource interface, keeping a read
 * position of its own.
 */
#include "platform/jp2kit/BytesSource.h"

#include <algorithm>
#include <cstring>

namespace Parvix::jp2kit {

BytesSource::BytesSource(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : m_bytes(std::move(bytes)) {}

BytesSource::BytesSource(std::vector<std::uint8_t> bytes)
    : m_bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

int BytesSource::read(std::uint8_t* buffer, int count) {
    const std::int64_t left = std::int64_t(m_bytes->size()) - m_position;
    // A position past the end, or a negative count, reads 0 bytes.
    const int n = int(std::clamp<std::int64_t>(left, 0, std::max(count, 0)));
    if (n > 0)
        std::memcpy(buffer, m_bytes->data() + m_position, std::size_t(n));
    m_position += n;
    return n;
}

bool BytesSource::seek(std::int64_t offset) {
    if (offset < 0)
        return false;
    // Seeking past the end is allowed; reads there return 0.
    m_position = offset;
    return true;
}

} // namespace Parvix::jp2kit
