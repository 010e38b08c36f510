#pragma once

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Parvix {

// A stream over a growable memory block, for messages and packets built in memory. Its memory
// comes through three replaceable callbacks so that a caller can take the finished block over
// (releaseBuffer) and free it with its own allocator. Positions, sizes and capacities stay below
// 2^31 bytes. lastError is Status::Failure after every successful transfer or tell, not 0.
class PXIODynamicMemStream : public PXIOStreamInf {
public:
    using AllocFunction = void* (*)(std::size_t);
    using FreeFunction = void (*)(void*);
    using ReallocFunction = void* (*)(void*, std::size_t);

    // A block handed over by releaseBuffer, freed through the stream's free callback.
    struct ReleasedBuffer {
        std::unique_ptr<std::uint8_t, FreeFunction> block;
        std::uint32_t size;
    };

    PXIODynamicMemStream();
    ~PXIODynamicMemStream() override;

    // Allocates the first block of `initialSize` bytes; the stream is not opened.
    // Status::StreamState while open, Status::StreamArgument unless 1 < growthFactor <= 2 (or for
    // 2^31 bytes or more), Status::StreamNoMemory when the block cannot be allocated.
    [[nodiscard]] int setUp(std::uint32_t initialSize, float growthFactor);
    // setUp with the given callbacks; a null realloc makes growth allocate, copy and free.
    // Status::StreamState while open, Status::StreamArgument for a null alloc or free callback or
    // a bad factor; the stream is unchanged then.
    [[nodiscard]] int setUpWithAllocator(std::uint32_t initialSize, AllocFunction alloc,
                                         FreeFunction free, ReallocFunction realloc,
                                         float growthFactor);

    bool atEnd() override { return m_atEnd; }
    bool isOpened() override { return m_open; }
    // Positions at 0 when closed; always 0.
    [[nodiscard]] int open() override;
    // The content stays for a later open. Always 0.
    int close() override;
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    // Grows the block as needed and fills a gap before the position with zero bytes. 0 with
    // lastError Status::StreamNoMemory when the block cannot grow or the end would reach 2^31;
    // the content is then unchanged.
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    // Status::StreamArgument for an offset outside the signed 32-bit range or a target at 2^31
    // or beyond, Status::Failure for a bad origin or a negative target. Also works while closed.
    [[nodiscard]] int seek(std::int64_t offset, int origin) override;
    std::int64_t tell() override;
    // A closed copy of the content with the same callbacks and growth factor.
    std::unique_ptr<PXIOStreamInf> clone() override;
    int lastError() override { return m_lastStatus; }
    const char* uri() override { return "px_dynamicmemstream:"; }

    // Hands the block and the size of its content to the caller; the stream is left without a
    // block, empty and closed.
    ReleasedBuffer releaseBuffer();

private:
    bool ensureCapacity(std::uint64_t needed);
    void freeBlock();

    std::uint8_t* m_buffer = nullptr;
    std::uint32_t m_initialSize = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_size = 0;
    std::int32_t m_position = -1;
    bool m_open = false;
    AllocFunction m_alloc;
    FreeFunction m_free;
    ReallocFunction m_realloc;
    int m_lastStatus = Status::Failure;
    bool m_atEnd = false;
    float m_growthFactor = 0.0f;
};

// A new stream with the default callbacks, 4096 bytes and the growth factor 1.6, opened; null
// when it cannot be set up.
std::unique_ptr<PXIODynamicMemStream> newMemoryStream();

} // namespace Parvix
