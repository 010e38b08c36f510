// The contract every stream kind keeps, run over all four kinds; where the kinds differ by
// design, the difference is a property of the kind.
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXIONullStream.h"
#include "support/stream/PXIOSubStream.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;

// Ten distinct bytes, so position p holds 10 + p; the untouched byte at position 5 is 15, which
// WriteInsideThenReadBack expects after its three letters.
const Bytes kContent = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// One row per kind: the flags and expected statuses let each test branch where kinds differ by
// design instead of holding every kind to one answer.
struct StreamKind {
    std::string name;
    // An open stream at position 0 over kContent (the null stream only counts).
    std::function<std::unique_ptr<PXIOStreamInf>(fixtures::TempDir&)> make;
    bool keepsBytes;          // reads give back what is there
    bool hasEnd;              // reads stop at the end of the content
    bool growsAtEnd;          // a write at the end extends the stream
    bool seeksFromEnd;        // the origin "end" is supported
    int badOriginStatus;      // origins other than 2, 3, 4
    int beforeStartStatus;    // a target before position 0
    int pastEndStatus;        // a target beyond the end
    // Compared only where hasEnd is true, so the Null row's value is never checked.
    int shortReadError;       // lastError right after a read cut short by the end
    bool reopensAtStart;      // open after close starts at 0
    bool cloneSharesPosition; // a clone moves the same underlying position
};

// A fresh file in the per-test directory keeps one test's writes from reaching another; "r+b"
// opens the existing bytes for reading and writing without truncating them.
std::unique_ptr<PXIOStreamInf> makeFile(fixtures::TempDir& dir) {
    const std::string path = dir.writeFile("contract.bin", kContent);
    return openFileStream(PXFilePath(path.c_str(), PXPathUtf8), "r+b");
}

// EXPECT rather than ASSERT because a fatal gtest assertion cannot return from a function that
// returns a value; SetUp then rejects a stream that did not open.
std::unique_ptr<PXIOStreamInf> makeNull(fixtures::TempDir&) {
    auto stream = std::make_unique<PXIONullStream>();
    EXPECT_EQ(stream->open(), 0);
    return stream;
}

std::unique_ptr<PXIOStreamInf> makeMemory(fixtures::TempDir&) {
    return fixtures::memoryStreamWith(kContent);
}

// The window sits between bytes that belong to nobody, to show that it never leaks past them.
std::unique_ptr<PXIOStreamInf> makeSub(fixtures::TempDir&) {
    // Layout: 0xEE at 0..6, kContent at 7..16, 0xFF at 17..21; the window [7, 17) covers exactly
    // kContent, so window position p is parent byte 7 + p.
    Bytes bytes(7 + kContent.size() + 5, 0xEE);
    std::copy(kContent.begin(), kContent.end(), bytes.begin() + 7);
    std::fill(bytes.end() - 5, bytes.end(), 0xFF);
    auto parent = fixtures::memoryStreamWith(bytes);
    auto sub = std::make_unique<PXIOSubStream>();
    // The parent is moved in, so the window owns it and the test reaches it only through the
    // window.
    EXPECT_EQ(sub->setUp(std::move(parent), 7, 17), 0);
    EXPECT_EQ(sub->open(), 0);
    return sub;
}

// Only Sub refuses writes at the end and seeks past it, and only its clone shares a position; only
// Null lacks an end to read or seek to and keeps its position over close and open.
const StreamKind kKinds[] = {
    {"File", makeFile, true, true, true, true, Status::StreamArgument, Status::Failure, 0, 0, true,
     false},
    {"Null", makeNull, false, false, true, false, Status::Failure, Status::Failure, 0, 0, false,
     false},
    {"Memory", makeMemory, true, true, true, true, Status::Failure, Status::Failure, 0, 1, true,
     false},
    {"Sub", makeSub, true, true, false, true, Status::Failure, Status::StreamArgument,
     Status::StreamArgument, 1, true, true},
};

// Each test gets a fresh directory and stream from its kind; the fatal checks in SetUp guarantee
// every test starts open at position 0.
class StreamContract : public ::testing::TestWithParam<StreamKind> {
protected:
    void SetUp() override {
        stream = kind().make(dir);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(stream->isOpened());
        ASSERT_EQ(stream->tell(), 0);
    }
    const StreamKind& kind() const { return GetParam(); }

    Bytes readBytes(std::uint32_t count) { return fixtures::readBytes(*stream, count); }
    Bytes contentAt(std::size_t from, std::size_t count) const {
        return Bytes(kContent.begin() + std::ptrdiff_t(from),
                     kContent.begin() + std::ptrdiff_t(from + count));
    }

    // Declared before stream, so the stream is destroyed first and any file it holds is closed
    // before the directory object goes.
    fixtures::TempDir dir;
    std::unique_ptr<PXIOStreamInf> stream;
};

// Reading 4 of 10 bytes moves to 4 and must not set atEnd; Null's bytes are not compared, only its
// counts.
TEST_P(StreamContract, ReadMovesBytesAndPosition) {
    const Bytes got = readBytes(4);
    ASSERT_EQ(got.size(), 4u);
    if (kind().keepsBytes) {
        EXPECT_EQ(got, contentAt(0, 4));
    }
    EXPECT_EQ(stream->tell(), 4);
    EXPECT_FALSE(stream->atEnd());
}

// Whatever the kind does with its position, a positional read answers the bytes at the place
// asked, and fewer at the end.
TEST_P(StreamContract, ReadAtTakesThePlaceAsked) {
    Bytes got(4);
    ASSERT_EQ(stream->readAt(3, got.data(), 4), 4u);
    if (kind().keepsBytes) {
        EXPECT_EQ(got, contentAt(3, 4));
    }
    if (!kind().hasEnd)
        return;
    // From 8 only bytes 8 and 9 remain, so 4 asked gives 2; from 12, past the end, nothing.
    ASSERT_EQ(stream->readAt(8, got.data(), 4), 2u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 2), contentAt(8, 2));
    EXPECT_EQ(stream->readAt(12, got.data(), 4), 0u);
}

TEST_P(StreamContract, ShortReadAtTheEnd) {
    // From 8, asking 5 gives bytes 8 and 9 and leaves the position at 10; a second read gives
    // nothing and atEnd stays set. Null has no end and gives all 5.
    ASSERT_EQ(stream->seek(8, PXSeekBegin), 0);
    const Bytes got = readBytes(5);
    if (!kind().hasEnd) {
        EXPECT_EQ(got.size(), 5u);
        EXPECT_FALSE(stream->atEnd());
        return;
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got, contentAt(8, 2));
    EXPECT_TRUE(stream->atEnd());
    EXPECT_EQ(stream->lastError(), kind().shortReadError);
    EXPECT_EQ(readBytes(5).size(), 0u);
    EXPECT_TRUE(stream->atEnd());
    EXPECT_EQ(stream->tell(), 10);
}

TEST_P(StreamContract, WriteInsideThenReadBack) {
    const Bytes abc = {'a', 'b', 'c'};
    // The letters overwrite bytes 2..4 and leave the position at 5, so reading 4 from 2 shows them
    // followed by the untouched 15.
    ASSERT_EQ(stream->seek(2, PXSeekBegin), 0);
    EXPECT_EQ(stream->write(abc.data(), 3), 3u);
    EXPECT_EQ(stream->tell(), 5);
    ASSERT_EQ(stream->seek(2, PXSeekBegin), 0);
    const Bytes got = readBytes(4);
    ASSERT_EQ(got.size(), 4u);
    if (kind().keepsBytes) {
        EXPECT_EQ(got, (Bytes{'a', 'b', 'c', 15}));
    }
}

TEST_P(StreamContract, WriteAtTheEnd) {
    ASSERT_EQ(stream->seek(10, PXSeekBegin), 0);
    const Bytes abc = {'a', 'b', 'c'};
    const std::uint32_t put = stream->write(abc.data(), 3);
    // A Sub window ends at 10 and takes nothing; the others take all three, Null by counting.
    EXPECT_EQ(put, kind().growsAtEnd ? 3u : 0u);
    EXPECT_FALSE(stream->atEnd()); // a write, clipped or not, is not an end of reading
    if (kind().seeksFromEnd) {
        EXPECT_EQ(streamSize(*stream), kind().growsAtEnd ? 13 : 10);
    }
}

TEST_P(StreamContract, SeekFromEachOrigin) {
    struct Step {
        std::int64_t offset;
        int origin;
        std::int64_t position; // -1: the kind refuses the origin
    };
    // Traced on 10 bytes: 3, then +2 to 5, -1 to 4, 2 back from the end to 8, the end itself at
    // 10, then 0; -1 marks the steps Null must refuse.
    const Step steps[] = {
        {3, PXSeekBegin, 3},
        {2, PXSeekCurrent, 5},
        {-1, PXSeekCurrent, 4},
        {-2, PXSeekEnd, kind().seeksFromEnd ? 8 : -1},
        {0, PXSeekEnd, kind().seeksFromEnd ? 10 : -1},
        {0, PXSeekBegin, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.offset << " from " << step.origin);
        const std::int64_t before = stream->tell();
        const int status = stream->seek(step.offset, step.origin);
        if (step.position < 0) {
            EXPECT_NE(status, 0);
            EXPECT_EQ(stream->tell(), before);
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(stream->tell(), step.position);
        // Reading one byte proves the position maps to the right content; seeking back makes the
        // next relative step start where the table expects. Position 10 has nothing to read.
        if (kind().keepsBytes && step.position < 10) {
            EXPECT_EQ(readBytes(1), contentAt(std::size_t(step.position), 1));
            ASSERT_EQ(stream->seek(step.position, PXSeekBegin), 0);
        }
    }
}

TEST_P(StreamContract, BadOriginsFailWithoutMoving) {
    ASSERT_EQ(stream->seek(3, PXSeekBegin), 0);
    for (int origin : {0, 1, 5, -2}) {
        EXPECT_EQ(stream->seek(1, origin), kind().badOriginStatus) << "origin " << origin;
        EXPECT_EQ(stream->tell(), 3);
    }
}

TEST_P(StreamContract, TargetsBeforeTheStartFailWithoutMoving) {
    ASSERT_EQ(stream->seek(3, PXSeekBegin), 0);
    // -1 from the start and -4 from position 3 both aim at -1.
    EXPECT_EQ(stream->seek(-1, PXSeekBegin), kind().beforeStartStatus);
    EXPECT_EQ(stream->tell(), 3);
    EXPECT_EQ(stream->seek(-4, PXSeekCurrent), kind().beforeStartStatus);
    EXPECT_EQ(stream->tell(), 3);
}

TEST_P(StreamContract, SeekPastTheEnd) {
    // 15 is five past the end: only Sub refuses, staying at 0 from SetUp; the others move there
    // and, if they have an end, read nothing from it.
    EXPECT_EQ(stream->seek(15, PXSeekBegin), kind().pastEndStatus);
    if (kind().pastEndStatus != 0) {
        EXPECT_EQ(stream->tell(), 0);
        return;
    }
    EXPECT_EQ(stream->tell(), 15);
    if (kind().hasEnd) {
        EXPECT_EQ(readBytes(1).size(), 0u);
        EXPECT_TRUE(stream->atEnd());
    }
}

// A zero-byte write at 4 must neither truncate nor grow, so the size stays 10.
TEST_P(StreamContract, ZeroByteTransfersMoveNothing) {
    ASSERT_EQ(stream->seek(4, PXSeekBegin), 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream->read(&byte, 0), 0u);
    EXPECT_EQ(stream->write(&byte, 0), 0u);
    EXPECT_EQ(stream->tell(), 4);
    if (kind().seeksFromEnd) {
        EXPECT_EQ(streamSize(*stream), 10);
    }
}

// clone copies the source, not the position: the copy starts closed and, once opened, reads from
// 0, while the original stays at 6 unless the kind shares its position.
TEST_P(StreamContract, CloneIsAnUnopenedStreamOverTheSameSource) {
    ASSERT_EQ(stream->seek(6, PXSeekBegin), 0);
    auto copy = stream->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isOpened());
    ASSERT_EQ(copy->open(), 0);
    EXPECT_EQ(copy->tell(), 0);
    Bytes got(4);
    ASSERT_EQ(copy->read(got.data(), 4), 4u);
    if (kind().keepsBytes) {
        EXPECT_EQ(got, contentAt(0, 4));
    }
    if (!kind().cloneSharesPosition) {
        EXPECT_EQ(stream->tell(), 6);
    }
}

TEST_P(StreamContract, CloneAtPositionOpensAtTheSamePlace) {
    ASSERT_EQ(stream->seek(3, PXSeekBegin), 0);
    auto copy = cloneAtPosition(*stream);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isOpened());
    EXPECT_EQ(copy->tell(), 3);
    Bytes got(2);
    ASSERT_EQ(copy->read(got.data(), 2), 2u);
    if (kind().keepsBytes) {
        EXPECT_EQ(got, contentAt(3, 2));
    }
}

// Closing twice is accepted, and the closed read and write change nothing, so reading 10 after
// reopening still gives kContent; only Null resumes at 4.
TEST_P(StreamContract, ClosedStreamMovesNothingAndOpensAgain) {
    ASSERT_EQ(stream->seek(4, PXSeekBegin), 0);
    EXPECT_EQ(stream->close(), 0);
    EXPECT_FALSE(stream->isOpened());
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(stream->read(bytes, 4), 0u);
    EXPECT_EQ(stream->write(bytes, 4), 0u);
    EXPECT_EQ(stream->close(), 0);
    ASSERT_EQ(stream->open(), 0);
    EXPECT_EQ(stream->tell(), kind().reopensAtStart ? 0 : 4);
    if (kind().keepsBytes) {
        EXPECT_EQ(readBytes(10), kContent);
    }
}

TEST_P(StreamContract, StreamSizeLeavesThePosition) {
    ASSERT_EQ(stream->seek(3, PXSeekBegin), 0);
    EXPECT_EQ(streamSize(*stream), kind().seeksFromEnd ? 10 : -1);
    EXPECT_EQ(stream->tell(), 3);
}

// 64 bytes asked: kinds with an end stop after their 10, while Null gives all 64.
TEST_P(StreamContract, CopiesIntoAMemoryStream) {
    auto target = newMemoryStream();
    ASSERT_EQ(copyStreamBytes(*target, *stream, 64), 0);
    EXPECT_EQ(streamSize(*target), kind().hasEnd ? 10 : 64);
    if (kind().keepsBytes) {
        auto whole = newMemoryStream();
        ASSERT_EQ(stream->seek(0, PXSeekBegin), 0);
        ASSERT_EQ(copyWholeStream(*whole, *stream), 0);
        EXPECT_EQ(fixtures::contentOf(*whole), kContent);
    }
}

// Each kind's name becomes the test-name suffix, so names must stay unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(AllKinds, StreamContract, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace Parvix
