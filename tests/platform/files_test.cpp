#include "platform/files/FileSystem.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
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

} // namespace
} // namespace Parvix::platform
