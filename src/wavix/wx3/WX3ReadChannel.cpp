/*
 * Holds a window of the stream in m_buffer, where m_start is the stream position of its first byte
 * and m_cursor and m_end index the unread bytes; seek moves only the cursor inside the window and
 * otherwise empties it at the new position. fill and read top the window up with positional reads
 * after sliding the unread bytes to the front, while load replaces it with exactly the asked span.
 * The buffer is empty until resize or load sizes it, and with an empty buffer read returns
 * WX3ChannelExhausted.
 */
#include "wavix/wx3/WX3ReadChannel.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Parvix {

int WX3ReadChannel::resize(std::size_t capacity) {
    const std::uint64_t at = position();
    const int status = statusOfVoid(
        [&] {
            std::vector<std::uint8_t> buffer(capacity);
            m_buffer.swap(buffer);
        },
        Status::WX3NoMemory);
    if (status != Status::Ok)
        return status;
    m_start = at;
    m_cursor = m_end = 0;
    m_firstRead = m_lastRead = 0;
    m_carriesOn = false;
    return Status::Ok;
}

void WX3ReadChannel::seek(std::uint64_t position) {
    // The end itself counts as inside: with m_start 1000 and 500 bytes buffered, a seek to 1500
    // keeps the window with the cursor at 500, while one to 1501 empties it.
    if (position >= m_start && position - m_start <= m_end) {
        m_cursor = std::size_t(position - m_start);
        return;
    }
    const std::uint64_t end = m_start + m_end;
    // With a last read of 8192 and the window ending at 2000, a seek to 9000 carries on (7000 <
    // 8192), while one to 11000 does not.
    m_carriesOn = m_firstRead != 0 && m_end != 0 && position > end && position - end < m_lastRead;
    m_start = position;
    m_cursor = m_end = 0;
}

int WX3ReadChannel::fill(std::size_t need) {
    need = std::min(need, m_buffer.size());
    if (m_end - m_cursor >= need)
        return Status::Ok;
    std::size_t room = m_buffer.size() - (m_end - m_cursor);
    if (m_firstRead != 0) {
        // Bytes still buffered, or a position at their end or a little past it: the refill
        // carries on a run.
        m_lastRead =
            m_end != 0 || m_carriesOn ? std::min(m_lastRead * 2, m_buffer.size()) : m_firstRead;
        m_carriesOn = false;
        room = std::min(room, std::max(m_lastRead, need));
    }
    if (m_cursor != 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_cursor, m_end - m_cursor);
        m_start += m_cursor;
        m_end -= m_cursor;
        m_cursor = 0;
    }
    const std::uint64_t from = m_start + m_end;
    // A start beyond the signed 64-bit range is refused as a short read.
    if (from > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return Status::WX3ShortRead;
    m_end += m_stream.readAt(from, m_buffer.data() + m_end,
                             std::uint32_t(std::min(room, m_buffer.size() - m_end)));
    return Status::Ok;
}

int WX3ReadChannel::load(std::uint64_t position, std::uint64_t count) {
    seek(position);
    const std::size_t span = std::size_t(std::min<std::uint64_t>(count, kLoadLimit));
    if (m_end - m_cursor >= span)
        return Status::Ok;
    if (span > m_buffer.size())
        if (const int status = statusOfVoid([&] { m_buffer.resize(span); }, Status::WX3NoMemory))
            return status;
    if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return Status::WX3ShortRead;
    // Exactly the span: the bytes around it belong to records nobody asked for.
    m_start = position;
    m_cursor = 0;
    m_end = m_stream.readAt(position, m_buffer.data(), std::uint32_t(span));
    return Status::Ok;
}

int WX3ReadChannel::read(std::uint8_t* out, std::uint64_t count) {
    while (count > 0) {
        if (const int status = fill(std::size_t(std::min<std::uint64_t>(count, m_buffer.size()))))
            return status;
        const std::size_t step = std::size_t(std::min<std::uint64_t>(count, m_end - m_cursor));
        // A zero step means the refill found no more bytes at this position.
        if (step == 0)
            return Status::WX3ChannelExhausted;
        std::memcpy(out, m_buffer.data() + m_cursor, step);
        m_cursor += step;
        out += step;
        count -= step;
    }
    return Status::Ok;
}

int WX3ReadChannel::release() {
    const std::uint64_t at = position();
    m_start = at;
    m_cursor = m_end = 0;
    if (at > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
        m_stream.seek(std::int64_t(at), PXSeekBegin) != Status::Ok)
        return Status::WX3ShortRead;
    return Status::Ok;
}

} // namespace Parvix
