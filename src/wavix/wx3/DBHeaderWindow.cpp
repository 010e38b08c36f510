/*
 * Implements a read-only stream that serves reads from a buffer of bytes copied from the stream
 * below, refilled with readAt at the window's own position. A seek from the beginning or the
 * current position only moves that position. Only a seek from the end reaches the stream below.
 * handPosition() passes the window's position down when the caller needs the stream below to agree
 * with it.
 */
#include "wavix/wx3/DBHeaderWindow.h"

#include "core/PXStatus.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Parvix {

namespace {

// A page: the headers of some hundreds of small packets.
constexpr std::uint32_t kWindowBytes = 4096;

} // namespace

DBHeaderWindow::DBHeaderWindow(PXIOStreamInf& below) : m_below(below), m_position(below.tell()) {}

int DBHeaderWindow::handPosition() {
    if (m_position < 0)
        return Status::Failure;
    return m_below.seek(m_position, PXSeekBegin);
}

void DBHeaderWindow::setReadAhead(bool ahead, std::uint64_t limit) {
    m_ahead = ahead;
    m_limit = limit;
}

bool DBHeaderWindow::refill(std::uint32_t count) {
    std::uint32_t size = count;
    // With read-ahead, a refill reads up to a page but stops at the limit. For example, position
    // 4000, limit 6000 and count 10 read max(10, min(4096, 2000)) = 2000 bytes. A larger count is
    // still read in full, past the limit.
    if (m_ahead && std::uint64_t(m_position) < m_limit)
        size = std::max<std::uint32_t>(
            size, std::uint32_t(std::min<std::uint64_t>(kWindowBytes, m_limit - m_position)));
    m_bytes.resize(size);
    const std::uint32_t got = m_below.readAt(std::uint64_t(m_position), m_bytes.data(), size);
    // Shrinks to what was read, so a short read at the end leaves no stale bytes in the window.
    m_bytes.resize(got);
    m_start = m_position;
    // Only an empty read records end and error. A partial read leaves them for the next refill.
    if (got == 0) {
        m_atEnd = m_below.atEnd();
        m_lastError = m_below.lastError();
    }
    return got > 0;
}

std::uint32_t DBHeaderWindow::read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    if (m_position < 0)
        return 0;
    while (done < count) {
        const std::int64_t offset = m_position - m_start;
        // A position outside the buffered bytes, as after a seek, forces a refill at that
        // position.
        if (offset < 0 || offset >= std::int64_t(m_bytes.size())) {
            // Ends with a short count when the stream below has nothing more.
            if (!refill(count - done))
                break;
            continue;
        }
        const std::uint32_t n = std::min<std::uint32_t>(
            count - done, std::uint32_t(std::int64_t(m_bytes.size()) - offset));
        std::memcpy(out + done, m_bytes.data() + offset, n);
        done += n;
        m_position += n;
    }
    return done;
}

int DBHeaderWindow::seek(std::int64_t offset, int origin) {
    std::int64_t base = 0;
    if (origin == PXSeekCurrent) {
        base = m_position;
    } else if (origin == PXSeekEnd) {
        if (const int status = m_below.seek(0, PXSeekEnd))
            return status;
        base = m_below.tell();
    } else if (origin != PXSeekBegin) {
        return Status::Failure;
    }
    // Rejects a negative base, a sum that would overflow int64 and a negative result.
    if (base < 0 || (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) ||
        base + offset < 0)
        return Status::Failure;
    m_position = base + offset;
    // Clears the end flag, and the next empty refill sets it again.
    m_atEnd = false;
    return Status::Ok;
}

} // namespace Parvix
