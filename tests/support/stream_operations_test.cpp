/*
 * Exercises the stream helpers for bounded and whole copies, size, close-and-delete and clone at
 * position, plus the null stream's counting. Sources are memory or file streams filled with a
 * position-dependent pattern, so a misplaced block shows up in a byte comparison. ThrottledStream
 * wraps a stream to cap each read or write and report a chosen error, which drives the retry and
 * failure paths of the copies. The shared null stream is one object whose position carries over
 * between users, so its test closes it again before finishing.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/ThrottledStream.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXIONullStream.h"
#include "support/stream/PXIOSubStream.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;

// Bytes that differ across block boundaries, so a block copied twice or skipped shows.
Bytes pattern(std::size_t count) {
    // i * 7 repeats every 256 bytes; adding i / 65536 shifts each 65536-byte block, so byte 0 is 0
    // but byte 65536 is 1.
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::uint8_t((i * 7 + i / 65536) & 0xFF);
    return out;
}

TEST(CopyStreamBytes, CopiesUpToTheCountOrTheSourceEnd) {
    const Bytes source = pattern(200000);
    struct Case {
        std::int64_t count;
        std::size_t copied;
    };
    // Cases cover an exact count, mid-block, exactly one block, one byte, more than the source and
    // the largest count (both clipped to 200000), and zero and negative (nothing copied, yet
    // status 0).
    for (const Case c :
         {Case{200000, 200000}, Case{70000, 70000}, Case{65536, 65536}, Case{1, 1},
          Case{300000, 200000}, Case{std::numeric_limits<std::int64_t>::max(), 200000}, Case{0, 0},
          Case{-5, 0}}) {
        SCOPED_TRACE(c.count);
        auto from = memoryStreamWith(source);
        auto to = newMemoryStream();
        EXPECT_EQ(copyStreamBytes(*to, *from, c.count), 0);
        EXPECT_EQ(contentOf(*to), Bytes(source.begin(), source.begin() + std::ptrdiff_t(c.copied)));
        EXPECT_EQ(from->tell(), std::int64_t(c.copied));
    }
}

TEST(CopyStreamBytes, RetriesInterruptedWritesAndGivesUpOnOthers) {
    const Bytes source = pattern(5000);
    struct Case {
        const char* name;
        std::uint32_t maxWrite;
        int error;
        int status;
        std::size_t copied;
    };
    // The destination takes at most maxWrite bytes per call and reports error: EINTR and EAGAIN
    // are retried to the full 5000 (999 leaves an uneven last chunk), ENOSPC stops after 1000 and
    // is returned, a short write with no error gives Failure, and a destination that never takes a
    // byte ends with EAGAIN.
    const Case cases[] = {
        {"interrupted", 1000, EINTR, 0, 5000},
        {"try again", 999, EAGAIN, 0, 5000},
        {"disk full", 1000, ENOSPC, ENOSPC, 1000},
        {"short without an error", 1000, 0, Status::Failure, 1000},
        {"never takes a byte", 0, EAGAIN, EAGAIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto from = memoryStreamWith(source);
        auto sink = newMemoryStream();
        fixtures::ThrottledStream to(*sink, 1u << 20, c.maxWrite, c.error);
        EXPECT_EQ(copyStreamBytes(to, *from, 5000), c.status);
        EXPECT_EQ(contentOf(*sink),
                  Bytes(source.begin(), source.begin() + std::ptrdiff_t(c.copied)));
        EXPECT_LT(to.writeCalls(), 200); // a stalled destination is not retried forever
    }
}

TEST(CopyStreams, ASourceThatFailsBeforeItsEndGivesItsError) {
    fixtures::TempDir dir;
    auto writeOnly = openFileStream(PXFilePath(dir.file("w.bin").c_str(), PXPathUtf8), "wb");
    ASSERT_NE(writeOnly, nullptr);
    auto to = newMemoryStream();
    // A stream opened "wb" cannot be read, and both copies return the read's EBADF.
    EXPECT_EQ(copyStreamBytes(*to, *writeOnly, 10), EBADF);
    EXPECT_EQ(copyWholeStream(*to, *writeOnly), EBADF);
    // A source that stops short but reports no error must not pass for a finished copy.
    PXIONullStream closed;
    EXPECT_EQ(copyStreamBytes(*to, closed, 10), Status::Failure);
    EXPECT_EQ(copyWholeStream(*to, closed), Status::Failure);
    auto from = memoryStreamWith(pattern(100));
    // Reads capped at 10 bytes with no error reported: a short read alone fails the copy.
    fixtures::ThrottledStream trickle(*from, 10, 1u << 20, 0);
    EXPECT_EQ(copyStreamBytes(*to, trickle, 100), Status::Failure);
}

TEST(CopyWholeStream, CopiesManyBlocksAndReportsAShortDestination) {
    // Several blocks plus a partial one, checked byte for byte through the pattern.
    const Bytes source = pattern(150001);
    auto from = memoryStreamWith(source);
    auto to = newMemoryStream();
    EXPECT_EQ(copyWholeStream(*to, *from), 0);
    EXPECT_EQ(contentOf(*to), source);

    // A destination window smaller than the source takes fewer bytes than offered.
    ASSERT_EQ(from->seek(0, PXSeekBegin), 0);
    auto backing = newMemoryStream();
    PXIOSubStream window;
    ASSERT_EQ(window.setUp(*backing, 0, 100), 0);
    ASSERT_EQ(window.open(), 0);
    // The window takes 100 bytes and then none, so the copy ends with Failure.
    EXPECT_EQ(copyWholeStream(window, *from), Status::Failure);
}

TEST(StreamSize, FailsWithoutAPositionAndLeavesThePosition) {
    auto stream = memoryStreamWith(pattern(300));
    ASSERT_EQ(stream->seek(120, PXSeekBegin), 0);
    EXPECT_EQ(streamSize(*stream), 300);
    EXPECT_EQ(stream->tell(), 120);
    ASSERT_EQ(stream->close(), 0);
    // Closed, there is no position to seek from, so the answer is -1.
    EXPECT_EQ(streamSize(*stream), -1);
    PXIONullStream null;
    ASSERT_EQ(null.open(), 0);
    EXPECT_EQ(streamSize(null), -1); // it has no end to seek to
}

TEST(CloseAndDeleteStream, EmptiesTheHolderAndGivesTheCloseStatus) {
    std::unique_ptr<PXIOStreamInf> holder;
    // An empty holder is accepted with status 0.
    EXPECT_EQ(closeAndDeleteStream(holder), 0);
    holder = newMemoryStream();
    EXPECT_EQ(closeAndDeleteStream(holder), 0);
    EXPECT_EQ(holder, nullptr);
}

TEST(CloneAtPosition, OfAFileStreamAtOneHundred) {
    fixtures::TempDir dir;
    const Bytes bytes = pattern(400);
    const std::string path = dir.writeFile("a.bin", bytes);
    auto stream = openFileStream(PXFilePath(path.c_str(), PXPathUtf8), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->seek(100, PXSeekBegin), 0);
    auto copy = cloneAtPosition(*stream);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isOpened());
    EXPECT_EQ(copy->tell(), 100);
    std::uint8_t byte = 0;
    ASSERT_EQ(copy->read(&byte, 1), 1u);
    EXPECT_EQ(byte, bytes[100]);
    // The copy has its own position: reading through it leaves the source at 100.
    EXPECT_EQ(stream->tell(), 100);

    ASSERT_EQ(stream->close(), 0);
    auto closedCopy = cloneAtPosition(*stream);
    ASSERT_NE(closedCopy, nullptr);
    // A closed source still gives a copy, unopened.
    EXPECT_FALSE(closedCopy->isOpened());
}

TEST(NullStream, CountsWhileOpenAndMovesNothingWhileClosed) {
    PXIONullStream stream;
    std::uint8_t buffer[1000] = {};
    // Before open, transfers move nothing and seeks fail.
    EXPECT_EQ(stream.write(buffer, 1000), 0u);
    EXPECT_EQ(stream.read(buffer, 1000), 0u);
    EXPECT_EQ(stream.seek(5, PXSeekBegin), Status::Failure);
    EXPECT_EQ(stream.tell(), 0);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.write(buffer, 1000), 1000u);
    EXPECT_EQ(stream.tell(), 1000);
    EXPECT_EQ(stream.seek(0, PXSeekEnd), Status::Failure);
    EXPECT_EQ(stream.lastError(), 0);
    EXPECT_FALSE(stream.atEnd());
    EXPECT_STREQ(stream.uri(), "null://null");
    ASSERT_EQ(stream.close(), 0);
    EXPECT_EQ(stream.tell(), 1000); // the position survives close and open
    // A clone does not inherit the count: it starts at 0, unopened.
    auto fresh = stream.clone();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isOpened());
    EXPECT_EQ(fresh->tell(), 0);
}

TEST(NullStream, NeverTakesANegativeOrOverflowingPosition) {
    PXIONullStream stream;
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.seek(-5, PXSeekBegin), Status::Failure);
    EXPECT_EQ(stream.seek(-1, PXSeekCurrent), Status::Failure);
    EXPECT_EQ(stream.tell(), 0);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // From max - 10, a 20-byte write would overflow, so it takes nothing and the position stays;
    // 10 bytes then land exactly on the maximum.
    ASSERT_EQ(stream.seek(kMax - 10, PXSeekBegin), 0);
    std::uint8_t buffer[20] = {};
    EXPECT_EQ(stream.write(buffer, 20), 0u);
    EXPECT_EQ(stream.seek(20, PXSeekCurrent), Status::Failure);
    EXPECT_EQ(stream.write(buffer, 10), 10u);
    EXPECT_EQ(stream.tell(), kMax);
}

TEST(NullStream, TheSharedOneIsOneObjectWithOnePosition) {
    PXIONullStream& shared = sharedNullStream();
    EXPECT_EQ(&shared, &sharedNullStream());
    // Expected closed, as both this test and the threads test leave it.
    EXPECT_FALSE(shared.isOpened());
    ASSERT_EQ(shared.open(), 0);
    const std::int64_t before = shared.tell();
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(sharedNullStream().write(buffer, 16), 16u);
    EXPECT_EQ(shared.tell(), before + 16);
    // Left as found: later users (and this test run again) meet it closed.
    EXPECT_EQ(shared.close(), 0);
    EXPECT_EQ(shared.tell(), before + 16) << "the position is never reset";
}

} // namespace
} // namespace Parvix
