/*
 * Counts bytes instead of storing them: read and write advance a 64-bit position through count,
 * and seek moves it only from the start or from the current place. Nothing is ever copied into or
 * out of the caller's buffer.
 */
#include "support/stream/PXIONullStream.h"

#include "core/PXStatus.h"

#include <limits>
#include <new>

namespace Parvix {

int PXIONullStream::open() {
    m_open = true;
    return Status::Ok;
}

int PXIONullStream::close() {
    m_open = false;
    return Status::Ok;
}

std::uint32_t PXIONullStream::count(std::uint32_t bytes) {
    // A closed stream moves nothing. The position is never negative, so the subtraction cannot
    // overflow, and a count that would carry the position past the int64 maximum answers 0 instead
    // of wrapping.
    if (!m_open || bytes > std::numeric_limits<std::int64_t>::max() - m_position)
        return 0;
    m_position += bytes;
    return bytes;
}

std::uint32_t PXIONullStream::read(void*, std::uint32_t count) {
    return this->count(count);
}

std::uint32_t PXIONullStream::write(const void*, std::uint32_t count) {
    return this->count(count);
}

int PXIONullStream::seek(std::int64_t offset, int origin) {
    if (!m_open)
        return Status::Failure;
    std::int64_t target = 0;
    // PXSeekEnd has no end to measure from and fails. The current origin adds the offset with an
    // overflow check.
    if (origin == PXSeekBegin)
        target = offset;
    else if (origin != PXSeekCurrent || __builtin_add_overflow(m_position, offset, &target))
        return Status::Failure;
    // A negative position would read as "no position" to every caller of tell.
    if (target < 0)
        return Status::Failure;
    m_position = target;
    return Status::Ok;
}

std::unique_ptr<PXIOStreamInf> PXIONullStream::clone() {
    return std::unique_ptr<PXIOStreamInf>(new (std::nothrow) PXIONullStream());
}

PXIONullStream& sharedNullStream() {
    thread_local PXIONullStream stream;
    return stream;
}

} // namespace Parvix
