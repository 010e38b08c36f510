#include "platform/files/FileSystem.h"
#include "platform/files/ReadableFile.h"
#include "platform/files/ReplacementFile.h"
#include "support/fixtures/ForkedChild.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/Unprivileged.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace Parvix::platform {
namespace {

TEST(NativePath, TurnsBackslashesIntoSlashesOnly) {
    EXPECT_EQ(nativePath("C:\\data\\a.wx3"), "C:/data/a.wx3");
    EXPECT_EQ(nativePath("\\\\srv\\share"), "//srv/share");
    EXPECT_EQ(nativePath("/tmp/a b/c"), "/tmp/a b/c");
    EXPECT_EQ(nativePath(""), "");
}

TEST(Win32Errors, FromErrno) {
    fixtures::TempDir dir;
    const std::string file = dir.writeFile("f", {1});
    struct Case {
        int error;
        std::string path;
        int win32;
    };
    const Case cases[] = {
        {ENOENT, dir.file("missing"), win32::FileNotFound},
        {ENOENT, dir.file("missing/x"), win32::PathNotFound},
        {ENOENT, file + "/x", win32::PathNotFound}, // the "folder" is a file
        {ENOENT, dir.file("trailing/"), win32::FileNotFound},
        {ENOENT, "relative-missing", win32::FileNotFound},
        {ENOTDIR, file + "/x", win32::PathNotFound},
        {EACCES, file, win32::AccessDenied},
        {EISDIR, dir.path(), win32::AccessDenied},
        {EEXIST, file, win32::AlreadyExists},
        {ENAMETOOLONG, file, win32::FilenameTooLong},
        {ENOSPC, file, win32::DiskFull},
        {EIO, file, win32::GenFailure},
        {0, file, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32ErrorFromErrno(c.error, c.path.c_str()), c.win32)
            << c.error << " " << c.path;
}

TEST(FileCalls, AttributesDeleteAndCreate) {
    fixtures::TempDir dir;
    const std::string file = dir.writeFile("f.bin", {1, 2, 3, 4, 5});
    const timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    FileAttributes attributes;
    ASSERT_EQ(readFileAttributes(file.c_str(), attributes), 0);
    EXPECT_EQ(attributes.size, 5);
    EXPECT_EQ(attributes.lastAccessTime, 1500000000);
    EXPECT_EQ(attributes.lastWriteTime, 1600000000);
    EXPECT_GE(attributes.creationTime, 0);
    EXPECT_FALSE(attributes.isDirectory);
    ASSERT_EQ(readFileAttributes(dir.path().c_str(), attributes), 0);
    EXPECT_TRUE(attributes.isDirectory);
    EXPECT_EQ(readFileAttributes(dir.file("nope").c_str(), attributes), win32::FileNotFound);

    EXPECT_EQ(createDirectory(dir.file("d").c_str()), 0);
    EXPECT_EQ(createDirectory(dir.file("d").c_str()), win32::AlreadyExists);
    EXPECT_EQ(createDirectory(dir.file("x/y").c_str()), win32::PathNotFound);
    EXPECT_EQ(deleteFile(dir.file("d").c_str()), win32::AccessDenied);
    EXPECT_EQ(deleteFile(file.c_str()), 0);
    EXPECT_EQ(deleteFile(file.c_str()), win32::FileNotFound);
}

TEST(FileCalls, OpenFileRefusesFoldersAndClosesOnExec) {
    fixtures::TempDir dir;
    errno = 0;
    EXPECT_EQ(openFile(dir.path().c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    std::FILE* file = openFile(dir.file("f.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC, 0);
    std::fclose(file);
}

// A socket bound at `path`, left there when the descriptor closes.
int bindSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return bound;
}

// Every kind of thing that may stand where a file is to be read, with the harmless look-alikes
// beside them: only a regular file opens (through a link too), for plain blocking reads, and
// whatever else is there is told by its type, at once: an open that waited on the FIFO would be
// ended by the alarm, and one that read the device would find no end.
TEST(ReadableFile, OnlyARegularFileOpensAndNothingElseIsWaitedOnOrRead) {
    fixtures::TempDir dir;
    const std::string text = "0.5\r\n0\r\n";
    const std::string regular = dir.writeFile("a.pgw", {text.begin(), text.end()});
    struct Row {
        const char* name;
        std::function<int(const std::string&)> make;
        // What the open answers: the bytes read, or the type refused, or the errno.
        std::string bytes;
        unsigned type;
        int error;
        const char* words;
    };
    const Row rows[] = {
        {"a regular file", [&](const std::string& p) { return ::link(regular.c_str(), p.c_str()); },
         text, 0, 0, nullptr},
        {"a link to a regular file",
         [&](const std::string& p) { return ::symlink(regular.c_str(), p.c_str()); }, text, 0, 0,
         nullptr},
        {"an empty file", [](const std::string& p) { return ::close(::creat(p.c_str(), 0600)); },
         "", 0, 0, nullptr},
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }, "", S_IFIFO, 0,
         "it is a FIFO, not a regular file"},
        {"a link to a FIFO",
         [&](const std::string& p) {
             return ::mkfifo(dir.file("fifo").c_str(), 0600) == 0
                        ? ::symlink(dir.file("fifo").c_str(), p.c_str())
                        : -1;
         },
         "", S_IFIFO, 0, "it is a FIFO, not a regular file"},
        {"a link to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()); }, "", S_IFCHR, 0,
         "it is a character device, not a regular file"},
        {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }, "", S_IFDIR, 0,
         "it is a folder, not a regular file"},
        {"a socket", bindSocket, "", S_IFSOCK, ENXIO, "it is a socket, not a regular file"},
        {"nothing", [](const std::string&) { return 0; }, "", 0, ENOENT,
         "No such file or directory"},
        {"a link to nothing",
         [&](const std::string& p) { return ::symlink(dir.file("none").c_str(), p.c_str()); }, "",
         0, ENOENT, "No such file or directory"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file("at" + std::to_string(index++));
        ASSERT_EQ(row.make(path), 0);
        // The child reports by its exit status: 0 when the open came out as the row says.
        const std::optional<int> result = fixtures::runForkedWithin(10, [&] {
            ReadRefusal why;
            const FileDescriptor fd = openForReading(path.c_str(), why);
            if (!fd)
                return why.type == row.type && why.error == row.error && row.words != nullptr &&
                               refusalWords(why) == row.words
                           ? 0
                           : 1;
            if (row.words != nullptr || (::fcntl(fd.get(), F_GETFL) & O_NONBLOCK) != 0 ||
                (::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC) == 0)
                return 2;
            std::string bytes(64, '\0');
            const ssize_t got = ::read(fd.get(), bytes.data(), bytes.size());
            return got >= 0 && bytes.substr(0, std::size_t(got)) == row.bytes ? 0 : 3;
        });
        ASSERT_TRUE(result.has_value());
        // 142: the alarm ended an open that waited.
        EXPECT_EQ(*result, 0) << "1: refused otherwise, 2: opened what it should refuse or not "
                                 "for blocking reads, 3: read other bytes, 142: waited";
    }
}

// A temporary that is to be renamed over what stands at its target is made only where the rename
// may replace it: nothing there or a regular file this user may write (through a link too). A
// FIFO or a device would be taken away, a folder cannot be replaced, and a file read-only to
// this user would be replaced all the same: each is refused with EACCES before anything is made.
// Runs as an ordinary user, since root writes over any file.
TEST(ReplacementFile, IsMadeOnlyWhereTheRenameMayReplaceWhatStandsThere) {
    fixtures::TempDir dir;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    }
    const auto regular = [](const std::string& p, mode_t mode) {
        return ::close(::creat(p.c_str(), mode));
    };
    struct Row {
        const char* name;
        std::function<int(const std::string&)> make;
        bool made;
    };
    const Row rows[] = {
        {"nothing", [](const std::string&) { return 0; }, true},
        {"a regular file", [&](const std::string& p) { return regular(p, 0644); }, true},
        {"a link to a regular file",
         [&](const std::string& p) {
             return regular(dir.file("file"), 0644) == 0
                        ? ::symlink(dir.file("file").c_str(), p.c_str())
                        : -1;
         },
         true},
        {"a file read-only to this user", [&](const std::string& p) { return regular(p, 0444); },
         false},
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }, false},
        {"a link to /dev/null",
         [](const std::string& p) { return ::symlink("/dev/null", p.c_str()); }, false},
        {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = dir.file("at" + std::to_string(index++));
        // The child reports by its exit status: 0 when the replacement came out as the row says.
        const std::optional<int> result = fixtures::runUnprivileged([&] {
            if (row.make(target) != 0)
                return 3;
            std::string temporary;
            errno = 0;
            const FileDescriptor fd = createReplacement(target, temporary);
            if (fd)
                return ::unlink(temporary.c_str()) == 0 && row.made ? 0 : 1;
            return errno == EACCES && !row.made ? 0 : 2;
        });
        ASSERT_TRUE(result.has_value()) << "cannot run as an ordinary user here";
        EXPECT_EQ(*result, 0) << "1: made where it should refuse, 2: refused otherwise, 3: no "
                                 "fixture";
    }
    // Nothing but what the rows made (each but the first, and the file linked to) is left: no
    // temporary beside a refused target.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, std::size(rows));
}

} // namespace
} // namespace Parvix::platform
