/*
 * Checks the file-system helpers that take a PXFilePath: pathInfo and its size, existence and
 * folder shortcuts, removeFile, createDirectoryAtPath, isPathSyntaxValid and the
 * backslash-to-slash converters. Each test works inside a fresh TempDir from the FileSystem
 * fixture, makes the entries it needs, and reads the results back through the same helpers or
 * through POSIX calls. Paths joined with '\\' must name the same entries as '/' paths. Permission
 * failures are tested by WithoutPermission, which runs each body in a child process as an ordinary
 * user and skips the test when that child cannot be started.
 */
#include "core/PXStatus.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/Unprivileged.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Parvix {
namespace {

// Error numbers pathInfo is expected to return for a missing file, for a missing or non-folder
// parent, and for a refused access.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;

PXFilePath utf8(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

// Sets both the access time (times[0]) and the write time (times[1]) to whole seconds, so
// pathInfo's times compare exactly; flag 0 follows a symbolic link.
void setWriteTime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class FileSystem : public ::testing::Test {
protected:
    fixtures::TempDir dir;
};

// pathInfo tells a missing file, a missing parent and a parent that is a regular file apart by its
// error. pathFileSize answers -1 and pathExists false for each of them, and pathExists is also
// false for the null path.
TEST_F(FileSystem, InfoOfFilesFoldersAndMissingEntries) {
    const std::string file = dir.writeFile("seven.bin", {1, 2, 3, 4, 5, 6, 7});
    setWriteTime(file, 1000000000);
    PXFileInfo info;
    ASSERT_EQ(pathInfo(utf8(file), info), 0);
    EXPECT_EQ(info.size, 7);
    EXPECT_EQ(info.lastWriteTime, 1000000000);
    EXPECT_EQ(info.lastAccessTime, 1000000000);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_EQ(pathFileSize(utf8(file)), 7);
    EXPECT_TRUE(pathExists(utf8(file)));
    EXPECT_FALSE(pathIsDirectory(utf8(file)));
    EXPECT_TRUE(pathIsDirectory(utf8(dir.path())));

    struct Case {
        const char* name;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"missing file", dir.file("missing.bin"), kFileNotFound},
        {"missing parent", dir.file("missing/x.bin"), kPathNotFound},
        {"parent is a file", file + "/x.bin", kPathNotFound},
        {"ill-formed name", dir.file("bad\xC0\xAF.bin"), 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathInfo(utf8(c.path), info), c.error);
        EXPECT_EQ(pathFileSize(utf8(c.path)), -1);
        EXPECT_FALSE(pathExists(utf8(c.path)));
    }
    EXPECT_FALSE(pathExists(PXFilePath()));
}

// Joining the fixture folder with "a.bin" puts a backslash in the text, and ansiPathExists is
// given a backslash path too; both must find the file written through '/'. A null text is simply
// not there.
TEST_F(FileSystem, BackslashesNameTheSameEntries) {
    dir.writeFile("a.bin", {1});
    EXPECT_TRUE(pathExists(PXFilePath(dir.path().c_str(), "a.bin", PXPathUtf8)));
    EXPECT_TRUE(ansiPathExists((dir.path() + "\\a.bin").c_str()));
    EXPECT_FALSE(ansiPathExists(nullptr));
    EXPECT_FALSE(ansiPathExists((dir.path() + "\\b.bin").c_str()));
}

// Removing a file that is already gone, or a folder, fails with FileRemoveFailed instead of
// passing quietly.
TEST_F(FileSystem, RemoveFile) {
    dir.writeFile("gone.bin", {1});
    EXPECT_EQ(removeFile(utf8(dir.file("gone.bin"))), 0);
    EXPECT_FALSE(pathExists(utf8(dir.file("gone.bin"))));
    EXPECT_EQ(removeFile(utf8(dir.file("gone.bin"))), Status::FileRemoveFailed);
    EXPECT_EQ(removeFile(utf8(dir.path())), Status::FileRemoveFailed);
    // Cut at the bad byte the name would be "keep"; the real "keep" must survive.
    dir.writeFile("keep", {1});
    EXPECT_EQ(removeFile(utf8(dir.file("keep\xFF"))), Status::FileRemoveFailed);
    EXPECT_TRUE(pathExists(utf8(dir.file("keep"))));
}

// A non-recursive create needs the parent to exist, while a recursive one makes every missing
// level. A path naming a file, running through a file, holding '|', or empty fails with
// DirectoryCreateFailed.
TEST_F(FileSystem, CreateDirectory) {
    const std::string file = dir.writeFile("file", {1});
    struct Case {
        const char* name;
        std::string path;
        bool recursive;
        int status;
    };
    const Case cases[] = {
        {"one level", dir.file("one"), false, 0},
        {"missing parent", dir.file("no/child"), false, Status::DirectoryCreateFailed},
        {"missing parents made", dir.file("deep/er/est"), true, 0},
        {"backslashes", dir.path() + "\\win\\style", true, 0},
        {"names a file", file, true, Status::DirectoryCreateFailed},
        {"parent is a file", file + "/sub", true, Status::DirectoryCreateFailed},
        {"bad syntax", dir.file("a|b"), true, Status::DirectoryCreateFailed},
        {"empty", "", true, Status::DirectoryCreateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(createDirectoryAtPath(utf8(c.path), c.recursive), c.status);
        if (c.status == 0) {
            EXPECT_TRUE(pathIsDirectory(utf8(c.path)));
        }
    }
    // The backslash row made "win" and then "style" inside it, which the '/' path must find.
    EXPECT_TRUE(pathIsDirectory(utf8(dir.file("win/style"))));
}

// Creating a folder that already exists succeeds, with or without a trailing slash, and must keep
// its write time and mode bits. The chmod to 0700 makes any reset of the mode visible.
TEST_F(FileSystem, AnExistingDirectoryIsLeftUntouched) {
    const std::string existing = dir.file("old");
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    setWriteTime(existing, 1234567890);
    ASSERT_EQ(::chmod(existing.c_str(), 0700), 0);
    EXPECT_EQ(createDirectoryAtPath(utf8(existing), false), 0);
    EXPECT_EQ(createDirectoryAtPath(utf8(existing + "/"), true), 0);
    struct stat st;
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Rows fix each rule. The first ':' must be the second character, and '|', '*', '?', '"', '<' and
// '>' are refused. Characters below 31 are refused while 31 passes, and the text must be
// well-formed UTF-8. The length in UTF-16 units must stay under 520: 519 ASCII characters pass,
// but '/' plus 517 letters plus a character taking two units reaches 520 and fails.
TEST(PathSyntax, Rules) {
    struct Case {
        std::string path;
        bool valid;
    };
    const Case cases[] = {
        {"C:\\data\\a.wx3", true},
        {"C:\\a:b", true}, // only the first ':' is looked at
        {"ab:c", false},
        {":abc", false},
        {"a|b", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"", false},
        {std::string("a") + char(30) + "b", false},
        {std::string("a") + char(31) + "b", true}, // the bound is 31, not 32
        {"a\tb", false},
        {"/tmp/\xE4\xB8\xAD", true},
        {"/tmp/bad\xFF", false},
        {std::string(519, 'a'), true},
        {std::string(520, 'a'), false},
        {"/" + std::string(517, 'a') + "\xF0\x9F\x8C\x8D", false}, // 520 UTF-16 units
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPathSyntaxValid(utf8(c.path)), c.valid) << testing::PrintToString(c.path);
    EXPECT_FALSE(isPathSyntaxValid(PXFilePath()));
}

// Both converters change each '\\' to '/' in place, leave existing '/' alone, and accept a null
// pointer or an empty string without effect.
TEST(Backslashes, BecomeSlashes) {
    char text[] = "C:\\a\\b/c";
    backslashesToSlashes(text);
    EXPECT_STREQ(text, "C:/a/b/c");
    backslashesToSlashes(nullptr);
    std::string s = "\\\\srv\\x";
    backslashesToSlashesInString(s);
    EXPECT_EQ(s, "//srv/x");
    std::string empty;
    backslashesToSlashesInString(empty);
    EXPECT_EQ(empty, "");
}

// Root is not stopped by permission bits; these run in a child that has dropped to an ordinary
// user. Each child answers 0, or the number of the first check that failed.
class WithoutPermission : public FileSystem {
protected:
    // runUnprivileged gives no value when the child cannot be made, and the test is then skipped;
    // otherwise the child's answer must be 0.
    void run(const std::function<int()>& body) {
        const auto result = fixtures::runUnprivileged(body);
        if (!result)
            GTEST_SKIP() << "cannot run as an ordinary user here (fork or setresuid to 65534 "
                            "refused), so permission bits cannot be made to fail";
        EXPECT_EQ(*result, 0) << "the child answered " << *result
                              << " (the failed check, or 128 + the signal that ended it)";
    }
};

// With the folder at 0555 the ordinary user can still find its file, but can neither remove it nor
// create anything inside, directly, recursively, or by opening a new file for writing. Check 5
// confirms the file survived and no "sub" appeared.
TEST_F(WithoutPermission, ReadOnlyFolder) {
    const std::string locked = dir.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    dir.writeFile("locked/f.bin", {1, 2, 3});
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    run([&] {
        if (!pathExists(utf8(locked + "/f.bin")))
            return fixtures::kChildCannotRun; // the child cannot even reach the folder
        if (createDirectoryAtPath(utf8(locked + "/sub"), false) != Status::DirectoryCreateFailed)
            return 1;
        if (createDirectoryAtPath(utf8(locked + "/a/b"), true) != Status::DirectoryCreateFailed)
            return 2;
        if (removeFile(utf8(locked + "/f.bin")) != Status::FileRemoveFailed)
            return 3;
        if (openFileStream(utf8(locked + "/new.bin"), "wb") != nullptr)
            return 4;
        if (!pathExists(utf8(locked + "/f.bin")) || pathExists(utf8(locked + "/sub")))
            return 5;
        return 0;
    });
}

// The folder is 0700 and made by the parent process, so the ordinary user in the child cannot
// enter it. pathInfo must answer kAccessDenied, not a not-found error, and a read open must fail.
TEST_F(WithoutPermission, UnreadableFolder) {
    const std::string closed = dir.file("closed");
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    dir.writeFile("closed/f.bin", {1});
    run([&] {
        // Checking the fixture's own folder first tells "the child cannot reach the temp folder at
        // all" apart from the denial expected below it.
        if (!pathExists(utf8(dir.path())))
            return fixtures::kChildCannotRun;
        PXFileInfo info;
        if (pathInfo(utf8(closed + "/f.bin"), info) != kAccessDenied)
            return 1;
        if (openFileStream(utf8(closed + "/f.bin"), "rb") != nullptr)
            return 2;
        return 0;
    });
}

TEST_F(WithoutPermission, AMissingRootThatCannotBeMadeEndsTheClimb) {
    // A drive root is its own parent; on this system "Q:\" names a folder "Q:" in the working
    // folder. When it cannot be made, the recursive climb must stop there.
    const std::string locked = dir.file("cwd");
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    run([&] {
        // The read-only folder becomes the working folder, so the relative "Q:" would have to be
        // made inside it.
        if (::chdir(locked.c_str()) != 0)
            return fixtures::kChildCannotRun;
        // The recursive create must end with DirectoryCreateFailed instead of climbing forever
        // once making "Q:" fails.
        if (createDirectoryAtPath(utf8("Q:\\deep\\er"), true) != Status::DirectoryCreateFailed)
            return 1;
        return 0;
    });
}

} // namespace
} // namespace Parvix
