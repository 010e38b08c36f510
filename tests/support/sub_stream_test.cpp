/*
 * Checks that a sub-stream shows only the bytes [start, end) of its parent, at window positions
 * counted from 0, and how it treats the parent's life. A TrackedParent is a 1000-byte memory
 * stream that logs its closes and its destruction, so tests can see whether the window closed or
 * deleted it. A parent passed by reference is borrowed and never closed; one passed as a
 * unique_ptr is owned, closed with the window, and deleted when replaced or when its last holder,
 * window or clone, goes. ThrottledStream wraps a parent or destination to force partial transfers
 * with a chosen error.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/ThrottledStream.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXIOSubStream.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::readBytes;

// Kept outside the parent so tests can still read it after the parent is deleted.
struct ParentLog {
    int closes = 0;
    bool destroyed = false;
};

// A 1000-byte memory parent (byte i holds i mod 256) that logs its closes and its end.
class TrackedParent : public PXIODynamicMemStream {
public:
    // Opens and writes 1000 bytes, leaving its own position at 1000; windows seek it to where they
    // read.
    explicit TrackedParent(ParentLog& log) : m_log(log) {
        EXPECT_EQ(setUp(1024, 2.0f), 0);
        EXPECT_EQ(PXIODynamicMemStream::open(), 0);
        Bytes bytes(1000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i);
        EXPECT_EQ(write(bytes.data(), 1000), 1000u);
    }
    ~TrackedParent() override { m_log.destroyed = true; }
    // Counts every close, including those a sub-stream makes on it.
    int close() override {
        ++m_log.closes;
        return PXIODynamicMemStream::close();
    }

private:
    ParentLog& m_log;
};

// first is a byte, so callers pass offsets mod 256, as in 500 % 256 for offset 500.
Bytes parentRange(std::uint8_t first, std::size_t count) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::uint8_t(first + i);
    return out;
}

// log comes before parent because parent's constructor binds to it, and members are built in
// declaration order.
class SubStream : public ::testing::Test {
protected:
    ParentLog log;
    TrackedParent parent{log};
    PXIOSubStream sub;
};

// Window [100, 110): reading all 10 bytes does not set atEnd; from 5, asking 20 gives the last 5
// and does.
TEST_F(SubStream, WindowOfAThousandByteParent) {
    ASSERT_EQ(sub.setUp(parent, 100, 110), 0);
    ASSERT_EQ(sub.open(), 0);
    EXPECT_EQ(sub.tell(), 0);
    EXPECT_EQ(readBytes(sub, 10), parentRange(100, 10));
    EXPECT_FALSE(sub.atEnd()); // the whole window, but nothing asked beyond it

    ASSERT_EQ(sub.seek(5, PXSeekBegin), 0);
    EXPECT_EQ(readBytes(sub, 20), parentRange(105, 5));
    EXPECT_TRUE(sub.atEnd());

    // Seeking to the window end, 10, is allowed; 11 and -1 are refused and the position stays.
    EXPECT_EQ(sub.seek(10, PXSeekBegin), 0);
    EXPECT_EQ(sub.tell(), 10);
    EXPECT_EQ(sub.seek(11, PXSeekBegin), Status::StreamArgument);
    EXPECT_EQ(sub.seek(-1, PXSeekBegin), Status::StreamArgument);
    EXPECT_EQ(sub.tell(), 10);

    // One back from the end is window byte 9, and the seek moves the parent to 109 at once.
    ASSERT_EQ(sub.seek(-1, PXSeekEnd), 0);
    EXPECT_EQ(parent.tell(), 109);
    EXPECT_EQ(readBytes(sub, 1), parentRange(109, 1));
    EXPECT_EQ(sub.lastError(), 1);
    EXPECT_STREQ(sub.uri(), "px_substream:");
}

TEST_F(SubStream, WritesStopAtTheWindowEnd) {
    ASSERT_EQ(sub.setUp(parent, 100, 110), 0);
    ASSERT_EQ(sub.open(), 0);
    ASSERT_EQ(sub.seek(8, PXSeekBegin), 0);
    const Bytes x(5, 'X');
    // From 8 only window bytes 8 and 9 remain, so 2 of 5 are written; parent bytes 110 and 111
    // stay as they were.
    EXPECT_EQ(sub.write(x.data(), 5), 2u);
    EXPECT_FALSE(sub.atEnd());
    EXPECT_EQ(sub.write(x.data(), 5), 0u);
    ASSERT_EQ(parent.seek(106, PXSeekBegin), 0);
    EXPECT_EQ(readBytes(parent, 6), (Bytes{106, 107, 'X', 'X', 110, 111}));
}

// A parent that does less than asked without reaching its end has failed (or asks to be tried
// again): the sub-stream must say so through atEnd and lastError, as the parent would itself.
TEST_F(SubStream, APartialParentTransferIsNotTheEnd) {
    // Parent reads capped at 3 with EIO reported.
    fixtures::ThrottledStream throttled(parent, 3, 3, EIO);
    ASSERT_EQ(sub.setUp(throttled, 100, 200), 0);
    ASSERT_EQ(sub.open(), 0);
    std::uint8_t buffer[10] = {};
    EXPECT_EQ(sub.read(buffer, 10), 3u);
    EXPECT_FALSE(sub.atEnd());
    EXPECT_EQ(sub.lastError(), EIO);

    auto destination = newMemoryStream();
    ASSERT_NE(destination, nullptr);
    // Writes capped at 3 with EAGAIN; the copy retries through the window until all 10 bytes land
    // at the start of the destination, which holds nothing more.
    fixtures::ThrottledStream busy(*destination, 1000, 3, EAGAIN);
    PXIOSubStream window;
    ASSERT_EQ(window.setUp(busy, 0, 100), 0);
    ASSERT_EQ(window.open(), 0);
    ASSERT_EQ(parent.seek(500, PXSeekBegin), 0);
    EXPECT_EQ(copyStreamBytes(window, parent, 10), Status::Ok) << "EAGAIN is retried";
    ASSERT_EQ(destination->seek(0, PXSeekBegin), 0);
    EXPECT_EQ(readBytes(*destination, 20), parentRange(500 % 256, 10));
}

// A window that claims more than its parent holds ends where the parent does.
TEST_F(SubStream, AWindowPastTheParentsEndIsClipped) {
    // [990, 5000) over 1000 bytes gives 10; -2 from the end is parent 998.
    ASSERT_EQ(sub.setUp(parent, 990, 5000), 0);
    ASSERT_EQ(sub.open(), 0);
    EXPECT_EQ(streamSize(sub), 10);
    EXPECT_EQ(sub.seek(11, PXSeekBegin), Status::StreamArgument);
    ASSERT_EQ(sub.seek(-2, PXSeekEnd), 0);
    EXPECT_EQ(parent.tell(), 998);
    EXPECT_EQ(readBytes(sub, 20), parentRange(998 % 256, 2));
    EXPECT_TRUE(sub.atEnd());
    // Writing may still grow the parent up to the claimed end, and the window follows it.
    const Bytes x(4, 'X');
    EXPECT_EQ(sub.write(x.data(), 4), 4u);
    EXPECT_EQ(streamSize(sub), 14);
    EXPECT_EQ(streamSize(parent), 1004);
}

TEST_F(SubStream, OffsetsNearThe64BitLimitsAreRefused) {
    ASSERT_EQ(sub.setUp(parent, 100, 110), 0);
    ASSERT_EQ(sub.open(), 0);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Each target would overflow or fall before 0; all are refused and the position stays at 0.
    EXPECT_EQ(sub.seek(kMax, PXSeekBegin), Status::StreamArgument);
    EXPECT_EQ(sub.seek(kMax, PXSeekCurrent), Status::StreamArgument);
    EXPECT_EQ(sub.seek(kMax, PXSeekEnd), Status::StreamArgument);
    EXPECT_EQ(sub.seek(kMin, PXSeekEnd), Status::StreamArgument);
    EXPECT_EQ(sub.tell(), 0);
}

TEST_F(SubStream, BadWindowsAreStoredButGiveNothing) {
    struct Case {
        std::int64_t start;
        std::int64_t end;
    };
    // An inverted window and a negative start are refused yet stored: the stream can't be cloned,
    // reads nothing, and seek answers by whether open took.
    for (const Case c : {Case{110, 100}, Case{-5, 10}}) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << ")");
        PXIOSubStream bad;
        EXPECT_EQ(bad.setUp(parent, c.start, c.end), Status::Failure);
        EXPECT_EQ(bad.clone(), nullptr);
        (void)bad.open();
        EXPECT_EQ(readBytes(bad, 4).size(), 0u);
        EXPECT_EQ(bad.seek(0, PXSeekCurrent),
                  bad.isOpened() ? Status::StreamArgument : Status::StreamState);
    }
}

TEST_F(SubStream, ABorrowedParentIsNeverClosed) {
    ASSERT_EQ(sub.setUp(parent, 100, 110), 0);
    ASSERT_EQ(sub.open(), 0);
    {
        // The copy is destroyed at the end of this block; with a borrowed parent that must not
        // close it.
        auto copy = cloneAtPosition(sub);
        ASSERT_NE(copy, nullptr);
    }
    EXPECT_EQ(sub.close(), 0);
    EXPECT_FALSE(sub.isOpened());
    // Replacing a borrowed parent, and destroying another window over it, also leave it open.
    ASSERT_EQ(sub.setUp(parent, 200, 300), 0);
    {
        PXIOSubStream other;
        ASSERT_EQ(other.setUp(parent, 0, 10), 0);
        ASSERT_EQ(other.open(), 0);
    }
    EXPECT_EQ(log.closes, 0);
    EXPECT_TRUE(parent.isOpened());
}

TEST_F(SubStream, AClosedSubStreamLeavesTheParentAlone) {
    ASSERT_EQ(sub.setUp(parent, 100, 110), 0);
    ASSERT_EQ(sub.open(), 0);
    ASSERT_EQ(sub.close(), 0);
    ASSERT_EQ(parent.seek(500, PXSeekBegin), 0);
    // The parent was moved to 500 behind the closed window; nothing the window does may touch it.
    EXPECT_EQ(sub.seek(0, PXSeekBegin), Status::StreamState);
    std::uint8_t byte = 0;
    EXPECT_EQ(sub.read(&byte, 1), 0u);
    EXPECT_EQ(sub.write(&byte, 1), 0u);
    EXPECT_EQ(sub.tell(), -1);
    EXPECT_EQ(parent.tell(), 500);
}

TEST(SubStreamOwnership, AnOwnedParentIsClosedAndDeleted) {
    ParentLog first;
    ParentLog second;
    {
        PXIOSubStream sub;
        ASSERT_EQ(sub.setUp(std::make_unique<TrackedParent>(first), 0, 10), 0);
        ASSERT_EQ(sub.open(), 0);
        // Closing the window closes an owned parent once; replacing it closes it again and deletes
        // it.
        EXPECT_EQ(sub.close(), 0);
        EXPECT_EQ(first.closes, 1);
        ASSERT_EQ(sub.setUp(std::make_unique<TrackedParent>(second), 0, 10), 0);
        EXPECT_EQ(first.closes, 2);
        EXPECT_TRUE(first.destroyed);
        EXPECT_FALSE(second.destroyed);
        // An empty pointer is refused, but the previously owned parent is still released.
        EXPECT_EQ(sub.setUp(std::unique_ptr<PXIOStreamInf>(), 0, 10), Status::StreamArgument);
        EXPECT_TRUE(second.destroyed);
    }
}

TEST(SubStreamOwnership, ACloneOutlivesTheOwnerSafely) {
    ParentLog log;
    std::unique_ptr<PXIOStreamInf> copy;
    {
        PXIOSubStream owner;
        ASSERT_EQ(owner.setUp(std::make_unique<TrackedParent>(log), 100, 110), 0);
        ASSERT_EQ(owner.open(), 0);
        // The clone shares the owned parent: destroying the owner closes but does not delete it,
        // the clone's close is not counted, and the parent goes with the clone.
        copy = owner.clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->isOpened());
    }
    EXPECT_EQ(log.closes, 1);
    EXPECT_FALSE(log.destroyed);
    ASSERT_EQ(copy->open(), 0); // reopens the parent it still holds
    EXPECT_EQ(readBytes(*copy, 3), parentRange(100, 3));
    EXPECT_EQ(copy->close(), 0);
    EXPECT_EQ(log.closes, 1); // the clone does not own it
    copy.reset();
    EXPECT_TRUE(log.destroyed);
}

TEST(SubStreamOverAFile, OpensAClosedParentAndPassesItsFailureOn) {
    fixtures::TempDir dir;
    Bytes bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i);
    const std::string path = dir.writeFile("container.bin", bytes);

    auto file = std::make_unique<PXIOFileStream>();
    ASSERT_EQ(file->setUp(PXFilePath(path.c_str(), PXPathUtf8), "rb"), 0);
    PXIOSubStream sub;
    // The file stream is set up but not opened; opening the window opens it.
    ASSERT_EQ(sub.setUp(std::move(file), 250, 260), 0);
    ASSERT_EQ(sub.open(), 0);
    EXPECT_EQ(readBytes(sub, 100), parentRange(250, 10));
    EXPECT_TRUE(sub.atEnd());
    EXPECT_EQ(streamSize(sub), 10);

    auto missing = std::make_unique<PXIOFileStream>();
    ASSERT_EQ(missing->setUp(PXFilePath(dir.file("missing.bin").c_str(), PXPathUtf8), "rb"), 0);
    // setUp succeeds for a missing file; the failure shows only when open opens the parent.
    ASSERT_EQ(sub.setUp(std::move(missing), 0, 10), 0);
    EXPECT_EQ(sub.open(), Status::Failure);
    EXPECT_FALSE(sub.isOpened());
}

} // namespace
} // namespace Parvix
