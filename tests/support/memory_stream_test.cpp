/*
 * Tests PXIODynamicMemStream, an in-memory stream whose block grows as writes pass its capacity.
 * Allocation callbacks log every size asked for and can refuse sizes above a limit. This exposes
 * the growth sizes and the handling of failed growth. The log lives in static members that the
 * fixture resets before and after each test, so a test sees only its own allocations. Other tests
 * cover 32-bit bounds on ends and seeks, reads and writes past the size, lastError, closing,
 * set-up checks, releasing the block, and newMemoryStream.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;

// Allocation callbacks that log every size asked for and refuse sizes above a limit.
struct AllocationLog {
    // Static members, so the plain function pointers handed to the stream can reach them; each
    // call appends its size in call order.
    static inline std::vector<std::size_t> allocs;
    static inline std::vector<std::size_t> reallocs;
    // A size above this limit is still logged but answered with nullptr; the maximum means nothing
    // is refused.
    static inline std::size_t refuseAbove = std::numeric_limits<std::size_t>::max();

    static void reset() {
        allocs.clear();
        reallocs.clear();
        refuseAbove = std::numeric_limits<std::size_t>::max();
    }
    static void* alloc(std::size_t size) {
        allocs.push_back(size);
        return size > refuseAbove ? nullptr : std::malloc(size);
    }
    static void* realloc(void* block, std::size_t size) {
        reallocs.push_back(size);
        return size > refuseAbove ? nullptr : std::realloc(block, size);
    }
    static void free(void* block) { std::free(block); }
};

class MemoryStream : public ::testing::Test {
protected:
    void SetUp() override { AllocationLog::reset(); }
    void TearDown() override { AllocationLog::reset(); }

    // A logged stream, opened.
    static std::unique_ptr<PXIODynamicMemStream> logged(std::uint32_t initial, float factor,
                                                        bool withRealloc = true) {
        // With withRealloc false the stream gets a null realloc, and the capacity test then reads
        // the growth sizes from allocs instead of reallocs.
        auto stream = std::make_unique<PXIODynamicMemStream>();
        EXPECT_EQ(stream->setUpWithAllocator(initial, AllocationLog::alloc, AllocationLog::free,
                                             withRealloc ? AllocationLog::realloc : nullptr,
                                             factor),
                  0);
        EXPECT_EQ(stream->open(), 0);
        return stream;
    }
};

TEST_F(MemoryStream, CapacityGrowsByTheSinglePrecisionFactor) {
    struct Case {
        const char* name;
        float factor;
        bool withRealloc;
        std::uint32_t bytes;
        std::vector<std::size_t> growth;
    };
    // From 4096 with 1.6f each step truncates the product: 4096×1.6 = 6553.6 gives 6553, 6553×1.6
    // = 10484.8 gives 10484, and on to 42940×1.6 = 68704. Writing 68704 bytes therefore ends
    // exactly on the last capacity. With the smallest float above 1 the product adds no whole
    // byte, so the one byte each write needs decides: 4097, 4098, 4099.
    const Case cases[] = {
        {"1.6 by realloc", 1.6f, true, 68704, {6553, 10484, 16774, 26838, 42940, 68704}},
        {"1.6 by alloc-copy-free", 1.6f, false, 68704, {6553, 10484, 16774, 26838, 42940, 68704}},
        {"2.0", 2.0f, true, 16384, {8192, 16384}},
        {"1.0000001", std::nextafter(1.0f, 2.0f), true, 4099, {4097, 4098, 4099}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocationLog::reset();
        auto stream = logged(4096, c.factor, c.withRealloc);
        const std::uint8_t byte = 0x5A;
        for (std::uint32_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(stream->write(&byte, 1), 1u);
        const auto& growth = c.withRealloc ? AllocationLog::reallocs : AllocationLog::allocs;
        std::vector<std::size_t> grown = growth;
        // Without realloc the first logged alloc is the initial 4096-byte block from set-up, not
        // growth.
        if (!c.withRealloc)
            grown.erase(grown.begin()); // the first block of setUp
        EXPECT_EQ(grown, c.growth);
        // Growth keeps every byte, whichever way the block moves.
        ASSERT_EQ(stream->seek(0, PXSeekBegin), 0);
        Bytes back(c.bytes);
        EXPECT_EQ(stream->read(back.data(), c.bytes), c.bytes);
        EXPECT_EQ(back, Bytes(c.bytes, 0x5A));
    }
}

TEST_F(MemoryStream, AWriteBeyondTheFactorGrowsToWhatItNeeds) {
    auto stream = logged(4096, 1.6f);
    const Bytes big(10000, 1);
    EXPECT_EQ(stream->write(big.data(), 10000), 10000u);
    // 4096×1.6 gives 6553, short of the 10000 bytes needed, so the single realloc asks for exactly
    // 10000.
    EXPECT_EQ(AllocationLog::reallocs, (std::vector<std::size_t>{10000}));
}

TEST_F(MemoryStream, CloneCopiesContentAndGrowsByTheSameFactor) {
    auto stream = logged(4096, 1.6f);
    const Bytes content(4096, 7);
    ASSERT_EQ(stream->write(content.data(), 4096), 4096u);
    auto copy = stream->clone();
    ASSERT_NE(copy, nullptr);
    // The clone's block is sized to the source's 4096 bytes of content, and its first growth below
    // follows the same 4096×1.6 = 6553 step.
    EXPECT_EQ(AllocationLog::allocs.back(), 4096u);
    EXPECT_FALSE(copy->isOpened());
    ASSERT_EQ(copy->open(), 0);
    ASSERT_EQ(copy->seek(0, PXSeekEnd), 0);
    const std::uint8_t byte = 9;
    ASSERT_EQ(copy->write(&byte, 1), 1u);
    EXPECT_EQ(AllocationLog::reallocs, (std::vector<std::size_t>{6553}));
    EXPECT_EQ(streamSize(*stream), 4096); // the source is untouched
    EXPECT_EQ(streamSize(*copy), 4097);
}

TEST_F(MemoryStream, FailedGrowthKeepsContentAndReports145013) {
    // The 16-byte block is full, so writing 8 more needs growth. Every size that could hold 24
    // bytes is above the limit of 15, so the write returns 0 and the 16 bytes stay as they were. A
    // clone, needing a 16-byte block, is refused too.
    auto stream = logged(16, 2.0f);
    const Bytes first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(stream->write(first.data(), 16), 16u);
    AllocationLog::refuseAbove = 15;
    const Bytes more(8, 0xAA);
    EXPECT_EQ(stream->write(more.data(), 8), 0u);
    EXPECT_EQ(stream->lastError(), Status::StreamNoMemory);
    EXPECT_EQ(contentOf(*stream), first);
    // A clone that cannot get its block is not made.
    EXPECT_EQ(stream->clone(), nullptr);
    AllocationLog::refuseAbove = std::numeric_limits<std::size_t>::max();
    ASSERT_EQ(stream->seek(0, PXSeekEnd), 0);
    EXPECT_EQ(stream->write(more.data(), 8), 8u);
}

TEST_F(MemoryStream, AnEndPast2To31FailsWithoutTouchingTheBlock) {
    auto stream = logged(64, 2.0f);
    const Bytes small(16, 3);
    ASSERT_EQ(stream->write(small.data(), 16), 16u);
    // Clears the log so the two checks below see only what these refused writes ask for.
    AllocationLog::reset();
    // position + count wraps a 32-bit sum to 8: a wrapping check would copy 4 GiB into the block.
    EXPECT_EQ(stream->write(small.data(), 0xFFFFFFF8u), 0u);
    EXPECT_EQ(stream->lastError(), Status::StreamNoMemory);
    // Here the end 0x7FFFFFFE + 4 passes 2^31 − 1 without wrapping, and it is refused the same
    // way, again before any allocation.
    ASSERT_EQ(stream->seek(0x7FFFFFFE, PXSeekBegin), 0);
    EXPECT_EQ(stream->write(small.data(), 4), 0u);
    EXPECT_EQ(stream->lastError(), Status::StreamNoMemory);
    EXPECT_TRUE(AllocationLog::allocs.empty());
    EXPECT_TRUE(AllocationLog::reallocs.empty());
    EXPECT_EQ(contentOf(*stream), small);
}

TEST_F(MemoryStream, SeekTargetsStayWithinTheSigned32BitRange) {
    auto stream = newMemoryStream();
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    // From every origin tried, a target one past either end of the signed 32-bit range is
    // StreamArgument.
    for (int origin : {PXSeekBegin, PXSeekCurrent, PXSeekEnd, 1}) {
        EXPECT_EQ(stream->seek(limit + 1, origin), Status::StreamArgument) << origin;
        EXPECT_EQ(stream->seek(-limit - 2, origin), Status::StreamArgument) << origin;
    }
    ASSERT_EQ(stream->seek(limit, PXSeekBegin), 0);
    // From the position at the limit, any forward move passes 2^31 − 1. A negative absolute target
    // gives Failure instead, and neither refusal moves the position.
    EXPECT_EQ(stream->seek(1, PXSeekCurrent), Status::StreamArgument);
    EXPECT_EQ(stream->seek(limit, PXSeekCurrent), Status::StreamArgument);
    EXPECT_EQ(stream->tell(), limit);
    EXPECT_EQ(stream->seek(-1, PXSeekBegin), Status::Failure);
    EXPECT_EQ(stream->tell(), limit);
}

TEST_F(MemoryStream, ReadsAtAndPastTheEnd) {
    auto stream = newMemoryStream();
    const Bytes four = {1, 2, 3, 4};
    ASSERT_EQ(stream->write(four.data(), 4), 4u);
    std::uint8_t buffer[8];
    // After writing four bytes the position already sits at the size, so nothing is read and the
    // end flag is set.
    EXPECT_EQ(stream->read(buffer, 8), 0u); // at the end
    EXPECT_TRUE(stream->atEnd());
    ASSERT_EQ(stream->seek(10, PXSeekBegin), 0);
    EXPECT_FALSE(stream->atEnd()); // a seek clears the end flag
    EXPECT_EQ(stream->read(buffer, 1), 0u);
    EXPECT_TRUE(stream->atEnd());
    EXPECT_EQ(stream->tell(), 4); // moved back to the size
}

TEST_F(MemoryStream, WritesBeyondTheSizeFillTheGapWithZeros) {
    struct Case {
        const char* name;
        std::uint32_t count;
        Bytes expected;
    };
    // With a size of 4 and the position at 10, offsets 4 to 9 become zeros. Even a count of 0
    // extends the content to 10 bytes.
    const Case cases[] = {
        {"two bytes at 10", 2, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0xAB, 0xAB}},
        {"nothing at 10", 0, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = newMemoryStream();
        const Bytes four = {1, 2, 3, 4};
        ASSERT_EQ(stream->write(four.data(), 4), 4u);
        ASSERT_EQ(stream->seek(10, PXSeekBegin), 0);
        const Bytes ab(2, 0xAB);
        EXPECT_EQ(stream->write(ab.data(), c.count), c.count);
        EXPECT_EQ(contentOf(*stream), c.expected);
    }
}

TEST_F(MemoryStream, LastErrorIsOneAfterEverySuccessfulTransfer) {
    auto stream = newMemoryStream();
    const Bytes four = {1, 2, 3, 4};
    std::uint8_t buffer[4];
    EXPECT_EQ(stream->lastError(), 1); // also after construction
    ASSERT_EQ(stream->write(four.data(), 4), 4u);
    EXPECT_EQ(stream->lastError(), 1);
    ASSERT_EQ(stream->seek(0, PXSeekBegin), 0);
    ASSERT_EQ(stream->read(buffer, 4), 4u);
    EXPECT_EQ(stream->lastError(), 1);
    // A count of 0xFFFFFFFF sets an end far past 2^31 − 1, so the write fails with StreamNoMemory.
    ASSERT_EQ(stream->write(four.data(), 0xFFFFFFFFu), 0u);
    ASSERT_EQ(stream->lastError(), Status::StreamNoMemory);
    // The result is ignored; the call is there to show that a successful tell sets lastError back
    // to 1.
    stream->tell();
    EXPECT_EQ(stream->lastError(), 1);
}

TEST_F(MemoryStream, ClosedStreamHasNoPositionButKeepsItsContent) {
    auto stream = newMemoryStream();
    const Bytes four = {1, 2, 3, 4};
    ASSERT_EQ(stream->write(four.data(), 4), 4u);
    EXPECT_EQ(stream->close(), 0);
    // A closed stream reports -1 for both position and size, yet reopening brings back the four
    // bytes.
    EXPECT_EQ(stream->tell(), -1);
    EXPECT_EQ(streamSize(*stream), -1);
    ASSERT_EQ(stream->open(), 0);
    EXPECT_EQ(stream->open(), 0); // opening again changes nothing
    EXPECT_EQ(contentOf(*stream), four);
}

TEST_F(MemoryStream, SetUpChecksStateAndFactor) {
    PXIODynamicMemStream stream;
    // Factors of 1.0, 2.5 and NaN are refused, as is an initial size of 2^31, while 2.0 is
    // accepted. None of these opens the stream.
    EXPECT_EQ(stream.setUp(4096, 1.0f), Status::StreamArgument);
    EXPECT_EQ(stream.setUp(4096, 2.5f), Status::StreamArgument);
    EXPECT_EQ(stream.setUp(4096, std::nanf("")), Status::StreamArgument);
    EXPECT_EQ(stream.setUp(0x80000000u, 1.5f), Status::StreamArgument);
    EXPECT_EQ(stream.setUp(4096, 2.0f), 0);
    EXPECT_FALSE(stream.isOpened());
    ASSERT_EQ(stream.open(), 0);
    const Bytes four = {1, 2, 3, 4};
    ASSERT_EQ(stream.write(four.data(), 4), 4u);
    // Set-up is refused with StreamState while the stream is open with content, and the content
    // survives the refusal.
    EXPECT_EQ(stream.setUp(4096, 2.0f), Status::StreamState);
    EXPECT_EQ(
        stream.setUpWithAllocator(16, AllocationLog::alloc, AllocationLog::free, nullptr, 2.0f),
        Status::StreamState);
    EXPECT_EQ(contentOf(stream), four); // unchanged by the refused set-ups
    ASSERT_EQ(stream.close(), 0);
    // A null alloc callback is an argument error. After close, a set-up with callbacks succeeds,
    // and its single logged allocation is the 16-byte initial block.
    EXPECT_EQ(stream.setUpWithAllocator(16, nullptr, AllocationLog::free, nullptr, 2.0f),
              Status::StreamArgument);
    EXPECT_EQ(
        stream.setUpWithAllocator(16, AllocationLog::alloc, AllocationLog::free, nullptr, 2.0f), 0);
    EXPECT_EQ(AllocationLog::allocs, (std::vector<std::size_t>{16}));
}

TEST_F(MemoryStream, ReleaseBufferHandsOverTheContent) {
    auto stream = logged(4096, 2.0f, false);
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(stream->write(ten.data(), 10), 10u);
    // The released block carries the content's size and the stream's free callback as its deleter,
    // so it is freed the same way it was allocated. The stream is left closed and, once reopened,
    // empty.
    auto released = stream->releaseBuffer();
    ASSERT_NE(released.block, nullptr);
    EXPECT_EQ(released.size, 10u);
    EXPECT_EQ(Bytes(released.block.get(), released.block.get() + 10), ten);
    EXPECT_EQ(released.block.get_deleter(), &AllocationLog::free);
    EXPECT_FALSE(stream->isOpened());
    // The emptied stream can be used again.
    ASSERT_EQ(stream->open(), 0);
    EXPECT_EQ(streamSize(*stream), 0);
    ASSERT_EQ(stream->write(ten.data(), 3), 3u);
    EXPECT_EQ(contentOf(*stream), Bytes(ten.begin(), ten.begin() + 3));
}

TEST_F(MemoryStream, NewMemoryStreamIsOpenAndEmpty) {
    auto stream = newMemoryStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isOpened());
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_EQ(streamSize(*stream), 0);
    EXPECT_STREQ(stream->uri(), "px_dynamicmemstream:");
}

} // namespace
} // namespace Parvix
