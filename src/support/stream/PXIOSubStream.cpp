/*
 * Shows the window from m_start to m_end of a parent stream as a stream of its own. Positions seen
 * through it are relative to m_start, while the parent is moved to absolute positions. The parent
 * is either borrowed by reference or, when handed over, held in a shared_ptr that clones share;
 * only an owned parent is closed by close and dropParent. open opens the parent if needed, clips
 * the readable end m_held to the parent's real size and seeks to m_start. Reads stop at m_held,
 * writes stop at m_end, and writes push m_held outward.
 */
#include "support/stream/PXIOSubStream.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXStreamOperations.h"

#include <algorithm>
#include <new>

namespace Parvix {

PXIOSubStream::~PXIOSubStream() {
    dropParent();
}

void PXIOSubStream::dropParent() {
    // A borrowed parent is left open; whoever owns it closes it.
    if (m_parent && m_ownsParent)
        (void)m_parent->close();
    m_parent = nullptr;
    m_sharedParent.reset();
    m_ownsParent = false;
    m_open = false;
    m_start = 0;
    m_end = 0;
    m_held = 0;
}

int PXIOSubStream::setWindow(std::int64_t start, std::int64_t end) {
    m_start = start;
    m_end = end;
    m_held = end;
    m_atEnd = false;
    // The window values are stored even when the answer is Failure.
    return start < 0 || end < start ? Status::Failure : Status::Ok;
}

int PXIOSubStream::setUp(PXIOStreamInf& parent, std::int64_t start, std::int64_t end) {
    dropParent();
    m_parent = &parent;
    return setWindow(start, end);
}

int PXIOSubStream::setUp(std::unique_ptr<PXIOStreamInf> parent, std::int64_t start,
                         std::int64_t end) {
    dropParent();
    if (!parent)
        return Status::StreamArgument;
    // The shared_ptr lets clones keep the parent alive. The conversion runs inside statusOfVoid,
    // and its status is returned when it is not 0.
    if (const int status = statusOfVoid(
            [&] { m_sharedParent = std::shared_ptr<PXIOStreamInf>(std::move(parent)); }))
        return status;
    m_parent = m_sharedParent.get();
    m_ownsParent = true;
    return setWindow(start, end);
}

bool PXIOSubStream::isOpened() {
    return m_open && m_parent && m_parent->isOpened();
}

int PXIOSubStream::open() {
    if (!m_parent)
        return Status::StreamState;
    m_atEnd = false;
    // A parent that is already open is used as it is; only a closed one is opened here.
    if (!m_parent->isOpened()) {
        if (const int status = m_parent->open())
            return status;
    }
    // Clipping comes before the seek, so the parent stands at m_start when open returns.
    clipToParent();
    const int status = m_parent->seek(m_start, PXSeekBegin);
    // Only a successful seek opens the window; otherwise reads, writes and seeks answer as for a
    // closed stream.
    m_open = status == Status::Ok;
    return status;
}

int PXIOSubStream::close() {
    m_open = false;
    if (m_parent && m_ownsParent)
        return m_parent->close();
    return Status::Ok;
}

std::int64_t PXIOSubStream::parentPosition() {
    if (!isOpened())
        return -1;
    const std::int64_t p = m_parent->tell();
    return p < 0 ? -1 : p;
}

void PXIOSubStream::clipToParent() {
    m_held = m_end;
    // An empty or inverted window has nothing to clip.
    if (m_end <= m_start)
        return;
    // Sizes taken from a file are hostile: a reader that trusts the window's length sizes its
    // memory by bytes that are not there.
    const std::int64_t size = streamSize(*m_parent);
    // A negative size means the parent cannot tell, and the window is kept whole. Example: a
    // window from 100 to 1000 over a 600-byte parent holds 100 to 600; over a 50-byte parent it
    // holds nothing, with m_held = 100.
    if (size >= 0)
        m_held = std::clamp(size, m_start, m_end);
}

std::uint32_t PXIOSubStream::fitting(std::int64_t p, std::int64_t end, std::uint32_t count) const {
    if (p >= end)
        return 0;
    // p >= 0 here, so end - p cannot overflow.
    const std::uint64_t room = std::uint64_t(end - p);
    // Example: p 900, end 1000 and count 4096 give 100.
    return room < count ? static_cast<std::uint32_t>(room) : count;
}

std::uint32_t PXIOSubStream::read(void* buffer, std::uint32_t count) {
    m_lastError = Status::Failure;
    const std::int64_t p = parentPosition();
    if (p < 0) {
        m_atEnd = false;
        return 0;
    }
    // Reads are bounded by m_held, the bytes that exist, not by m_end.
    const std::uint32_t wanted = fitting(p, m_held, count);
    const std::uint32_t got = wanted > 0 ? m_parent->read(buffer, wanted) : 0;
    // A parent that stops short without reaching its end has failed; callers must see a
    // failure, not the end of the data.
    const bool parentFailed = got < wanted && !m_parent->atEnd();
    if (parentFailed) {
        const int error = m_parent->lastError();
        m_lastError = error != Status::Ok ? error : Status::Failure;
    }
    // The end is reported when the window cut the request short or the parent reached its own end,
    // never for a failure. Example: m_held 1000, p 990 and count 20 ask the parent for 10 bytes
    // and set atEnd even when all 10 arrive.
    m_atEnd = !parentFailed && (wanted < count || got < wanted);
    return got;
}

std::uint32_t PXIOSubStream::write(const void* buffer, std::uint32_t count) {
    m_atEnd = false;
    m_lastError = Status::Failure;
    const std::int64_t p = parentPosition();
    if (p < 0)
        return 0;
    // Writes may go up to m_end, past m_held, since they create the bytes they write.
    const std::uint32_t fits = fitting(p, m_end, count);
    const std::uint32_t written = fits > 0 ? m_parent->write(buffer, fits) : 0;
    if (written < fits) {
        // Passed on so that a caller can retry a parent that asks to be tried again.
        const int error = m_parent->lastError();
        m_lastError = error != Status::Ok ? error : Status::Failure;
    }
    // Bytes written past m_held become readable: with p and m_held both at 600, writing 50 bytes
    // makes m_held 650.
    m_held = std::max(m_held, p + std::int64_t(written));
    return written;
}

int PXIOSubStream::seek(std::int64_t offset, int origin) {
    if (!isOpened())
        return Status::StreamState;
    std::int64_t base = 0;
    switch (origin) {
    case PXSeekBegin:
        base = m_start;
        break;
    case PXSeekCurrent:
        // The current origin takes the parent's absolute position, so the target is absolute and
        // is checked against the window's absolute bounds.
        base = m_parent->tell();
        if (base < 0) {
            const int error = m_parent->lastError();
            return error != Status::Ok ? error : Status::Failure;
        }
        break;
    case PXSeekEnd:
        base = m_held;
        break;
    default:
        return Status::Failure;
    }
    m_atEnd = false;
    std::int64_t target = 0;
    // The target must stay between m_start and m_held: a seek past the bytes that exist is refused
    // even inside the window, and so is an overflowing sum.
    if (__builtin_add_overflow(base, offset, &target) || target < m_start || target > m_held)
        return Status::StreamArgument;
    return m_parent->seek(target, PXSeekBegin);
}

std::int64_t PXIOSubStream::tell() {
    const std::int64_t p = parentPosition();
    std::int64_t position = -1;
    // The answer is relative to m_start: a parent at 150 in a window from 100 gives 50.
    if (p < 0 || __builtin_sub_overflow(p, m_start, &position))
        return -1;
    return position;
}

std::unique_ptr<PXIOStreamInf> PXIOSubStream::clone() {
    if (!m_parent)
        return nullptr;
    std::unique_ptr<PXIOSubStream> copy(new (std::nothrow) PXIOSubStream());
    if (!copy || copy->setUp(*m_parent, m_start, m_end) != Status::Ok)
        return nullptr;
    // The copy borrows the parent, so it never closes it, but it shares ownership, so an owned
    // parent stays alive as long as the copy does.
    copy->m_sharedParent = m_sharedParent;
    return copy;
}

} // namespace Parvix
