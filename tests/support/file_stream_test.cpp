#include "core/PXStatus.h"
#include "support/fixtures/ForkedChild.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;

PXFilePath utf8(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

class FileStream : public ::testing::Test {
protected:
    fixtures::TempDir dir;
};

TEST_F(FileStream, StateErrorsBeforeAndAfterOpen) {
    PXIOFileStream stream;
    EXPECT_EQ(stream.open(), Status::StreamNotSetUp);
    EXPECT_EQ(stream.seek(0, PXSeekBegin), Status::StreamState);
    EXPECT_EQ(stream.tell(), -1);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(stream.lastError(), Status::StreamState);
    EXPECT_EQ(stream.uri(), nullptr);
    EXPECT_EQ(stream.clone(), nullptr); // nothing to set a clone up with
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(stream.write(&byte, 1), 0u);
    EXPECT_EQ(stream.close(), 0);

    ASSERT_EQ(stream.setUp(utf8(dir.file("a.bin")), "wb"), 0);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.open(), Status::StreamState);
    EXPECT_EQ(stream.seek(0, 1), Status::StreamArgument);
    EXPECT_EQ(stream.seek(0, 0), Status::StreamArgument);
    EXPECT_EQ(stream.lastError(), 0);
    EXPECT_EQ(stream.close(), 0);
    EXPECT_EQ(stream.close(), 0);
}

// A synced file holds what was written while the stream is still open (a file replaced on disk
// relies on it before its rename).
TEST_F(FileStream, SyncHandsWrittenBytesToTheFile) {
    PXIOFileStream stream;
    EXPECT_EQ(stream.sync(), Status::StreamState);
    const std::string path = dir.file("a.bin");
    ASSERT_EQ(stream.setUp(utf8(path), "wb"), 0);
    ASSERT_EQ(stream.open(), 0);
    const Bytes bytes{1, 2, 3, 4};
    ASSERT_EQ(stream.write(bytes.data(), 4), 4u);
    EXPECT_EQ(pathFileSize(utf8(path)), 0);
    ASSERT_EQ(stream.sync(), 0);
    EXPECT_EQ(pathFileSize(utf8(path)), 4);
}

TEST_F(FileStream, SetUpNeedsAPathAndAMode) {
    PXIOFileStream stream;
    EXPECT_EQ(stream.setUp(PXFilePath(), "rb"), Status::StreamArgument);
    EXPECT_EQ(stream.setUp(utf8(dir.file("a.bin")), nullptr), Status::StreamArgument);
    EXPECT_EQ(stream.setUpFromAnsiPath(nullptr, "rb"), Status::StreamArgument);
    EXPECT_EQ(stream.setUpFromAnsiPath("a.bin", nullptr), Status::StreamArgument);
    // An empty text is taken; only the open fails.
    ASSERT_EQ(stream.setUp(utf8(""), "rb"), 0);
    EXPECT_EQ(stream.open(), Status::Failure);
    // So does a mode too long for the runtime's mode field.
    ASSERT_EQ(stream.setUp(utf8(dir.file("a.bin")), "wbbbbbbbbb"), 0);
    EXPECT_EQ(stream.open(), Status::Failure);
}

TEST_F(FileStream, UriNamesTheFileWithSlashes) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"C:\\data\\a.wx3", "file://C:/data/a.wx3"},
        {"\\\\srv\\share\\a.wx3", "file:////srv/share/a.wx3"},
        {"data\\a.wx3", "data/a.wx3"},
        {"/tmp/a.wx3", "/tmp/a.wx3"},
    };
    for (const Case& c : cases) {
        PXIOFileStream stream;
        ASSERT_EQ(stream.setUp(utf8(c.path), "rb"), 0);
        EXPECT_STREQ(stream.uri(), c.uri) << c.path;
    }
}

TEST_F(FileStream, AReadAfterAWriteContinuesAfterTheWrittenBytes) {
    dir.writeFile("rw.bin", {1, 2, 3, 4, 5, 6, 7, 8});
    auto stream = openFileStream(utf8(dir.file("rw.bin")), "r+b");
    ASSERT_NE(stream, nullptr);
    const Bytes ab = {0xA, 0xB};
    ASSERT_EQ(stream->write(ab.data(), 2), 2u);
    Bytes got(3);
    ASSERT_EQ(stream->read(got.data(), 3), 3u);
    EXPECT_EQ(got, (Bytes{3, 4, 5}));
    // and a write after a read goes where the read stopped
    ASSERT_EQ(stream->write(ab.data(), 2), 2u);
    EXPECT_EQ(stream->tell(), 7);
    ASSERT_EQ(stream->close(), 0);
    EXPECT_EQ(dir.readFile("rw.bin"), (Bytes{0xA, 0xB, 3, 4, 5, 0xA, 0xB, 8}));
}

// A positional read takes the file's bytes where asked, written ones included, and leaves the
// stream's own reading where it was, buffered bytes and all.
TEST_F(FileStream, ReadAtLeavesTheStreamWhereItWas) {
    dir.writeFile("at.bin", {1, 2, 3, 4, 5, 6, 7, 8});
    auto stream = openFileStream(utf8(dir.file("at.bin")), "r+b");
    ASSERT_NE(stream, nullptr);
    const Bytes ab = {0xA, 0xB};
    ASSERT_EQ(stream->write(ab.data(), 2), 2u);
    Bytes got(4);
    ASSERT_EQ(stream->readAt(0, got.data(), 4), 4u);
    EXPECT_EQ(got, (Bytes{0xA, 0xB, 3, 4}));
    EXPECT_EQ(stream->tell(), 2);
    ASSERT_EQ(stream->read(got.data(), 2), 2u);
    EXPECT_EQ(got, (Bytes{3, 4, 3, 4}));
    ASSERT_EQ(stream->readAt(6, got.data(), 4), 2u);
    EXPECT_EQ(got, (Bytes{7, 8, 3, 4}));
    ASSERT_EQ(stream->read(got.data(), 4), 4u);
    EXPECT_EQ(got, (Bytes{5, 6, 7, 8}));
}

TEST_F(FileStream, WrittenFileReadsBackThroughABackslashPath) {
    // The path's text rules stay the system's: a join puts '\', which names the same file.
    const PXFilePath path(dir.path().c_str(), "out.bin", PXPathUtf8);
    ASSERT_NE(std::string(path.utf8Path()).find('\\'), std::string::npos);
    {
        auto writer = openFileStream(path, "wb");
        ASSERT_NE(writer, nullptr);
        const Bytes bytes = {9, 8, 7};
        ASSERT_EQ(writer->write(bytes.data(), 3), 3u);
    }
    EXPECT_EQ(dir.readFile("out.bin"), (Bytes{9, 8, 7}));
    auto reader = openFileStream(path, "rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(streamSize(*reader), 3);
}

TEST_F(FileStream, OpenRefusesMissingFilesFoldersAndIllFormedNames) {
    EXPECT_EQ(openFileStream(utf8(dir.file("missing.bin")), "rb"), nullptr);
    EXPECT_EQ(openFileStream(utf8(dir.path()), "rb"), nullptr);
    // The name would be cut at the bad byte and reach the file "abc"; it is refused instead.
    EXPECT_EQ(openFileStream(utf8(dir.file("abc\xFF.bin")), "wb"), nullptr);
    EXPECT_FALSE(pathExists(utf8(dir.file("abc"))));
}

// Every reader that reads a file through a stream (the image files, a Wvxlet local copy, a
// downloaded file in the cache) opens only a regular file, through a link too, and tells what
// else stands there by its status, at once: an open that waited on the FIFO would be ended by the
// alarm.
TEST_F(FileStream, AReadOpensOnlyARegularFileAndTellsWhatElseStandsThere) {
    const std::string regular = dir.writeFile("copy.wvl", {'w', 'v', 'l'});
    struct Row {
        const char* name;
        std::function<int(const std::string&)> make;
        int status;
    };
    const Row rows[] = {
        {"a regular file", [&](const std::string& p) { return ::link(regular.c_str(), p.c_str()); },
         Status::Ok},
        {"a link to a regular file",
         [&](const std::string& p) { return ::symlink(regular.c_str(), p.c_str()); }, Status::Ok},
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); },
         Status::FileIsFifo},
        {"a link to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()); },
         Status::FileIsDevice},
        {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); },
         Status::FileIsFolder},
        {"nothing", [](const std::string&) { return 0; }, Status::Failure},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file("at" + std::to_string(index++));
        ASSERT_EQ(row.make(path), 0);
        const std::optional<int> result = fixtures::runForkedWithin(10, [&] {
            PXIOFileStream stream;
            if (stream.setUp(utf8(path), "rb") != Status::Ok)
                return 1;
            const int status = stream.open();
            if (status != row.status)
                return 2;
            std::uint8_t bytes[3] = {};
            return status != Status::Ok || stream.read(bytes, 3) == 3 ? 0 : 3;
        });
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, 0) << "2: another status, 3: the file did not read, 142: the open "
                                 "waited";
    }
}

TEST_F(FileStream, AFailedTransferReportsTheRuntimeError) {
    auto stream = openFileStream(utf8(dir.file("w.bin")), "wb");
    ASSERT_NE(stream, nullptr);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream->read(&byte, 1), 0u); // the file is open for writing only
    EXPECT_FALSE(stream->atEnd());
    EXPECT_EQ(stream->lastError(), EBADF);
}

TEST_F(FileStream, CloneAndReSetUp) {
    dir.writeFile("a.bin", {1, 2, 3});
    dir.writeFile("b.bin", {4, 5});
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUp(utf8(dir.file("a.bin")), "rb"), 0);
    ASSERT_EQ(stream.open(), 0);
    auto copy = stream.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isOpened());
    EXPECT_STREQ(copy->uri(), stream.uri());
    // Setting up again closes the open file first.
    ASSERT_EQ(stream.setUp(utf8(dir.file("b.bin")), "rb"), 0);
    EXPECT_FALSE(stream.isOpened());
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(streamSize(stream), 2);
}

TEST_F(FileStream, AnsiPathIsTheUtf8Path) {
    const std::string path = dir.writeFile("caf\xC3\xA9.bin", {1, 2, 3, 4});
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), 0);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(streamSize(stream), 4);
}

} // namespace
} // namespace Parvix
