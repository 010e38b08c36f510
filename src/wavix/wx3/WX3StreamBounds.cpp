/*
 * Keeps payload reads and writes within what a stream can carry. A length is checked against the
 * bytes left after the current position, and a write is split into chunks no larger than 2^30
 * bytes.
 */
#include "wavix/wx3/WX3StreamBounds.h"

#include "core/PXStatus.h"
#include "support/stream/PXStreamOperations.h"

#include <algorithm>

namespace Parvix {

int boundedPayloadLength(PXIOStreamInf& stream, std::uint64_t length, std::uint64_t& out) {
    const std::int64_t position = stream.tell();
    const std::int64_t size = position < 0 ? -1 : streamSize(stream);
    if (position < 0 || size < 0)
        return Status::WX3ShortRead;
    // A position past the end leaves 0 bytes here, rather than a wrapped unsigned difference.
    const std::uint64_t left = size > position ? std::uint64_t(size - position) : 0;
    if (runsToEnd(length)) {
        out = left;
        return Status::Ok;
    }
    if (length > left)
        return Status::WX3ShortRead;
    out = length;
    return Status::Ok;
}

int writeAllBytes(PXIOStreamInf& stream, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A vector of 3·2^30 bytes goes out in three writes of 2^30 bytes each.
        const auto chunk = std::uint32_t(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (stream.write(bytes.data() + done, chunk) != chunk)
            return Status::WX3ShortWrite;
        done += chunk;
    }
    return Status::Ok;
}

} // namespace Parvix
