/*
 * Holds a stream's bytes in one block obtained through alloc, free and realloc callbacks, with a
 * size for the content and a capacity for the block. setUp or setUpWithAllocator makes the first
 * block. open and close only switch the position between 0 and -1, so the content outlives a
 * close. write grows the block through ensureCapacity, which scales the capacity by the growth
 * factor through scaledCapacity, and it zero-fills any gap left by a seek past the end; read never
 * goes past the size. releaseBuffer hands the block out with the free callback as its deleter.
 */
#include "support/stream/PXIODynamicMemStream.h"

#include "core/PXStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Parvix {

namespace {

// Every position, size and capacity stays at or below this value, so each one fits the signed
// 32-bit m_position.
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();

// The last status after every transfer and tell, successful or not: callers look at it only
// after a transfer that moved less than asked.
constexpr int kAfterTransfer = Status::Failure;

void* defaultAlloc(std::size_t size) {
    return std::malloc(size);
}

void defaultFree(void* block) {
    std::free(block);
}

void* defaultRealloc(void* block, std::size_t size) {
    return std::realloc(block, size);
}

bool isGrowthFactor(float factor) {
    return factor > 1.0f && factor <= 2.0f;
}

// floor(capacity x factor) with the single-precision factor, exactly: the factor is a 24-bit
// integer times a power of two, and the integer product fits 64 bits for any capacity below
// 2^31.
std::uint64_t scaledCapacity(std::uint32_t capacity, float factor) {
    // Catches zero, negative and NaN factors; setUp admits only factors in (1, 2].
    if (!(factor > 0.0f))
        return 0;
    int exponent = 0;
    const float fraction = std::frexp(factor, &exponent);
    // frexp splits the factor into a fraction in [0.5, 1) and a power of two, and the fraction
    // times 2^24 is the 24-bit significand as an integer. For 1.6f the fraction is about 0.8, the
    // exponent 1, the mantissa 13421773 and the shift 23, so capacity 4096 gives 4096 x 13421773
    // >> 23 = 6553, the floor of 6553.6.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    const int shift = 24 - exponent;
    const std::uint64_t product = std::uint64_t(capacity) * mantissa;
    // Within (1, 2] the shift is 23, or 22 for the factor 2 itself, so only the right shift is
    // taken.
    return shift >= 0 ? product >> shift : product << -shift;
}

} // namespace

PXIODynamicMemStream::PXIODynamicMemStream()
    : m_alloc(defaultAlloc), m_free(defaultFree), m_realloc(defaultRealloc) {}

PXIODynamicMemStream::~PXIODynamicMemStream() {
    (void)close();
    // close only marks the stream closed; here the block goes back through m_free.
    freeBlock();
}

void PXIODynamicMemStream::freeBlock() {
    if (m_buffer)
        m_free(m_buffer);
    // The pointer and sizes are cleared even when there was no block, so later calls see an empty
    // stream and never free the block twice.
    m_buffer = nullptr;
    m_capacity = 0;
    m_size = 0;
}

int PXIODynamicMemStream::setUp(std::uint32_t initialSize, float growthFactor) {
    if (m_open)
        return Status::StreamState;
    if (!isGrowthFactor(growthFactor) || initialSize > kMaxBytes)
        return Status::StreamArgument;
    // The new block is allocated before the old one is freed, so a failed allocation leaves the
    // stream as it was. A null result is accepted for size 0, where malloc may answer either null
    // or a pointer.
    auto* block = static_cast<std::uint8_t*>(m_alloc(initialSize));
    if (!block && initialSize > 0)
        return Status::StreamNoMemory;
    freeBlock();
    m_buffer = block;
    m_initialSize = initialSize;
    m_capacity = initialSize;
    m_size = 0;
    m_position = 0;
    m_atEnd = false;
    m_growthFactor = growthFactor;
    return Status::Ok;
}

int PXIODynamicMemStream::setUpWithAllocator(std::uint32_t initialSize, AllocFunction alloc,
                                             FreeFunction free, ReallocFunction realloc,
                                             float growthFactor) {
    if (m_open)
        return Status::StreamState;
    if (!alloc || !free || !isGrowthFactor(growthFactor) || initialSize > kMaxBytes)
        return Status::StreamArgument;
    // The old block goes back through the callback that made it.
    freeBlock();
    m_alloc = alloc;
    m_free = free;
    m_realloc = realloc;
    return setUp(initialSize, growthFactor);
}

int PXIODynamicMemStream::open() {
    if (!m_open) {
        // A second open on an open stream does nothing and keeps its position.
        m_position = 0;
        m_atEnd = false;
        m_open = true;
    }
    return Status::Ok;
}

int PXIODynamicMemStream::close() {
    if (m_open) {
        // tell reports -1 while the stream is closed. read and write check m_open before they use
        // the position.
        m_position = -1;
        m_open = false;
    }
    return Status::Ok;
}

std::uint32_t PXIODynamicMemStream::read(void* buffer, std::uint32_t count) {
    m_lastStatus = kAfterTransfer;
    if (!m_open)
        return 0;
    // open and seek never leave a negative position, so the cast is exact.
    const auto position = static_cast<std::uint32_t>(m_position);
    if (position >= m_size) {
        // A position past the content is pulled back to the size, so after such a read tell
        // reports the end of the content, not the place seek chose.
        m_position = static_cast<std::int32_t>(m_size);
        m_atEnd = true;
        return 0;
    }
    // Example: size 100, position 90, count 32 moves 10 bytes and sets atEnd, since 10 < 32.
    const std::uint32_t moved = std::min(count, m_size - position);
    if (moved > 0)
        std::memcpy(buffer, m_buffer + position, moved);
    m_position = static_cast<std::int32_t>(position + moved);
    m_atEnd = moved < count;
    return moved;
}

bool PXIODynamicMemStream::ensureCapacity(std::uint64_t needed) {
    if (needed > kMaxBytes)
        return false;
    if (needed <= m_capacity)
        return true;
    // The new capacity is the larger of the scaled capacity (capped at kMaxBytes) and what is
    // needed. From 4096 with factor 1.6 it becomes 6553 when 5000 bytes are needed, and 10000 when
    // 10000 are. A zero capacity scales to 0, so it grows to exactly what is needed.
    const std::uint64_t grown = std::min(scaledCapacity(m_capacity, m_growthFactor), kMaxBytes);
    const auto capacity = static_cast<std::uint32_t>(std::max(needed, grown));
    std::uint8_t* block = nullptr;
    // On either path a failed allocation leaves m_buffer and its content untouched: realloc keeps
    // the original when it fails, and the copy path frees the old block only after the new one
    // exists.
    if (m_realloc) {
        block = static_cast<std::uint8_t*>(m_realloc(m_buffer, capacity));
    } else {
        block = static_cast<std::uint8_t*>(m_alloc(capacity));
        if (block && m_buffer) {
            // Only the content, m_size bytes, is copied; the rest of the old capacity holds
            // nothing in use.
            std::memcpy(block, m_buffer, m_size);
            m_free(m_buffer);
        }
    }
    if (!block)
        return false;
    m_buffer = block;
    m_capacity = capacity;
    return true;
}

std::uint32_t PXIODynamicMemStream::write(const void* buffer, std::uint32_t count) {
    m_lastStatus = kAfterTransfer;
    if (!m_open)
        return 0;
    m_atEnd = false;
    const auto position = static_cast<std::uint32_t>(m_position);
    // In 64 bits: a count that would carry the end past 2^31 must fail, not wrap into the block.
    if (!ensureCapacity(std::uint64_t(position) + count)) {
        m_lastStatus = Status::StreamNoMemory;
        return 0;
    }
    // A seek past the content leaves a gap between the old size and the position, which is filled
    // with zero bytes. Example: size 10, position 16, count 4 writes 6 zeros at 10 to 15, then the
    // 4 bytes, and the size becomes 20.
    if (position > m_size)
        std::memset(m_buffer + m_size, 0, position - m_size);
    if (count > 0)
        std::memcpy(m_buffer + position, buffer, count);
    m_position = static_cast<std::int32_t>(position + count);
    // Writing inside the content overwrites it and keeps the larger size; only writing past the
    // end extends it.
    m_size = std::max(m_size, position + count);
    return count;
}

int PXIODynamicMemStream::seek(std::int64_t offset, int origin) {
    // Checking the offset first keeps base + offset within 64 bits, since the base lies between -1
    // and 2^31 - 1.
    if (offset < std::numeric_limits<std::int32_t>::min() ||
        offset > std::numeric_limits<std::int32_t>::max())
        return Status::StreamArgument;
    std::int64_t base = 0;
    switch (origin) {
    case PXSeekBegin:
        break;
    case PXSeekCurrent:
        base = m_position;
        break;
    case PXSeekEnd:
        base = m_size;
        break;
    default:
        return Status::Failure;
    }
    m_atEnd = false;
    const std::int64_t target = base + offset;
    if (target < 0)
        return Status::Failure;
    if (target > std::int64_t(kMaxBytes))
        return Status::StreamArgument;
    // The target may lie past the content: a later write zero-fills the gap and a later read pulls
    // the position back to the size.
    m_position = static_cast<std::int32_t>(target);
    return Status::Ok;
}

std::int64_t PXIODynamicMemStream::tell() {
    m_lastStatus = kAfterTransfer;
    return m_position;
}

std::unique_ptr<PXIOStreamInf> PXIODynamicMemStream::clone() {
    // The copy starts closed at position -1 and keeps the callbacks, so its block is later freed
    // by the free function that matches m_alloc.
    std::unique_ptr<PXIODynamicMemStream> copy(new (std::nothrow) PXIODynamicMemStream());
    if (!copy) {
        m_lastStatus = Status::StreamNoMemory;
        return nullptr;
    }
    copy->m_alloc = m_alloc;
    copy->m_free = m_free;
    copy->m_realloc = m_realloc;
    copy->m_growthFactor = m_growthFactor;
    copy->m_initialSize = m_initialSize;
    // A block of the full capacity is allocated, but only the m_size bytes of content are copied
    // into it.
    auto* block = static_cast<std::uint8_t*>(m_alloc(m_capacity));
    if (!block && m_capacity > 0)
        return nullptr;
    if (m_size > 0)
        std::memcpy(block, m_buffer, m_size);
    copy->m_buffer = block;
    copy->m_capacity = m_capacity;
    copy->m_size = m_size;
    return copy;
}

PXIODynamicMemStream::ReleasedBuffer PXIODynamicMemStream::releaseBuffer() {
    // The deleter is m_free, so the caller frees the block with the allocator that made it. A
    // stream without a block hands out a null pointer with size 0.
    ReleasedBuffer released{std::unique_ptr<std::uint8_t, FreeFunction>(m_buffer, m_free), m_size};
    m_buffer = nullptr;
    m_capacity = 0;
    m_size = 0;
    (void)close();
    return released;
}

std::unique_ptr<PXIODynamicMemStream> newMemoryStream() {
    std::unique_ptr<PXIODynamicMemStream> stream(new (std::nothrow) PXIODynamicMemStream());
    // 1.6 passes isGrowthFactor. A failed 4096-byte allocation yields null rather than an unopened
    // stream.
    if (!stream || stream->setUp(4096, 1.6f) != Status::Ok)
        return nullptr;
    (void)stream->open();
    return stream;
}

} // namespace Parvix
