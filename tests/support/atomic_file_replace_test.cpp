#include "core/PXStatus.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/fixtures/FileSizeLimit.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/Unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::TempDir;

PXFilePath pathOf(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::set<std::string> entries(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

[[nodiscard]] bool put(PXAtomicFileReplace& replacement, std::string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    return replacement.stream() && replacement.stream()->write(text.data(), size) == size;
}

TEST(AtomicFileReplace, CommitPutsTheWholeFileInPlace) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over a file" : "a new file");
        TempDir dir;
        const std::string target = dir.file("a.bin");
        if (earlier)
            dir.writeFile("a.bin", bytesOf("old"));
        PXAtomicFileReplace replacement;
        ASSERT_EQ(replacement.begin(pathOf(target)), Status::Ok);
        EXPECT_TRUE(replacement.isActive());
        ASSERT_TRUE(put(replacement, "new content"));
        ASSERT_EQ(replacement.finish(), Status::Ok);
        EXPECT_EQ(replacement.stream(), nullptr);
        // Complete on disk, yet the target is still what it was.
        EXPECT_EQ(entries(dir).size(), earlier ? 2u : 1u);
        EXPECT_EQ(std::filesystem::exists(target), earlier);
        ASSERT_EQ(replacement.commit(), Status::Ok);
        EXPECT_FALSE(replacement.isActive());
        EXPECT_EQ(dir.readFile("a.bin"), bytesOf("new content"));
        EXPECT_EQ(entries(dir), std::set<std::string>{"a.bin"});
    }
}

// Whatever ends a replacement before its commit takes its temporary away and leaves the target.
TEST(AtomicFileReplace, UncommittedReplacementsLeaveTheTarget) {
    struct Case {
        const char* name;
        void (*end)(PXAtomicFileReplace&);
    };
    const Case cases[] = {
        {"discarded", [](PXAtomicFileReplace& r) { r.discard(); }},
        {"begun again elsewhere",
         [](PXAtomicFileReplace& r) {
             EXPECT_EQ(r.begin(PXFilePath()), Status::FileReplaceFailed);
         }},
        {"cannot be closed",
         [](PXAtomicFileReplace& r) {
             fixtures::FileSizeLimit limit(2);
             ASSERT_TRUE(limit.active());
             // stdio keeps the bytes until the close, which must then fail.
             EXPECT_NE(r.finish(), Status::Ok);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.writeFile("a.bin", bytesOf("old"));
        {
            PXAtomicFileReplace replacement;
            ASSERT_EQ(replacement.begin(pathOf(target)), Status::Ok);
            ASSERT_TRUE(put(replacement, "new content"));
            c.end(replacement);
            EXPECT_FALSE(replacement.isActive());
            EXPECT_EQ(replacement.stream(), nullptr);
            EXPECT_EQ(replacement.commit(), Status::FileReplaceFailed);
        }
        EXPECT_EQ(dir.readFile("a.bin"), bytesOf("old"));
        EXPECT_EQ(entries(dir), std::set<std::string>{"a.bin"});
    }
    // Destroyed while still open.
    TempDir dir;
    const std::string target = dir.writeFile("a.bin", bytesOf("old"));
    {
        PXAtomicFileReplace replacement;
        ASSERT_EQ(replacement.begin(pathOf(target)), Status::Ok);
        ASSERT_TRUE(put(replacement, "new content"));
    }
    EXPECT_EQ(dir.readFile("a.bin"), bytesOf("old"));
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.bin"});
}

TEST(AtomicFileReplace, TargetsThatCannotBeReplaced) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    PXAtomicFileReplace replacement;
    EXPECT_EQ(replacement.begin(pathOf(dir.file("missing/a.bin"))), Status::FileReplaceFailed);
    EXPECT_EQ(replacement.begin(pathOf(dir.file("folder"))), Status::FileReplaceFailed);
    EXPECT_EQ(replacement.begin(PXFilePath()), Status::FileReplaceFailed);
    EXPECT_FALSE(replacement.isActive());
    EXPECT_EQ(entries(dir), std::set<std::string>{"folder"});

    // A folder that takes the target's place meanwhile stops the rename.
    ASSERT_EQ(replacement.begin(pathOf(dir.file("late"))), Status::Ok);
    ASSERT_TRUE(put(replacement, "x"));
    std::filesystem::create_directory(dir.file("late"));
    dir.writeFile("late/inside", bytesOf("kept"));
    EXPECT_EQ(replacement.commit(), Status::FileReplaceFailed);
    EXPECT_FALSE(replacement.isActive());
    EXPECT_EQ(dir.readFile("late/inside"), bytesOf("kept"));
    EXPECT_EQ(entries(dir), (std::set<std::string>{"folder", "late"}));
}

// Two writers of one file each get a temporary of their own; the last commit wins.
TEST(AtomicFileReplace, ReplacementsOfOneTargetDoNotMeet) {
    TempDir dir;
    const std::string target = dir.file("a.bin");
    PXAtomicFileReplace first;
    PXAtomicFileReplace second;
    ASSERT_EQ(first.begin(pathOf(target)), Status::Ok);
    ASSERT_EQ(second.begin(pathOf(target)), Status::Ok);
    ASSERT_TRUE(put(first, "first"));
    ASSERT_TRUE(put(second, "second"));
    EXPECT_EQ(entries(dir).size(), 2u);
    ASSERT_EQ(second.commit(), Status::Ok);
    ASSERT_EQ(first.commit(), Status::Ok);
    EXPECT_EQ(dir.readFile("a.bin"), bytesOf("first"));
    EXPECT_EQ(entries(dir), std::set<std::string>{"a.bin"});
}

// A replaced file keeps who may read and write it: its mode, and its group where the user may
// give it that group; in a group of its own it gives that group no more than everyone else. A
// file read-only to its user is not replaced, and a new one gets 0666 less the umask. Each row
// runs as an ordinary user on a file of their own, since root ignores the permission bits; root
// gives files a group the user is no member of, and replaces one of its own.
TEST(AtomicFileReplace, AReplacedFileKeepsWhoMayReadAndWriteIt) {
    const bool root = ::geteuid() == 0;
    const mode_t umask = ::umask(0);
    ::umask(umask);
    // A group the ordinary user (fixtures::runUnprivileged) is no member of.
    constexpr gid_t kOtherGroup = 100;
    enum class Who { User, UserInAnotherGroup, Root };
    struct Row {
        const char* name;
        // The target's mode before, or none for a new file.
        std::optional<mode_t> before;
        Who who;
        bool replaced;
        mode_t after;
    };
    std::vector<Row> rows{
        {"a new file", std::nullopt, Who::User, true, mode_t(0666 & ~umask)},
        {"0600", 0600, Who::User, true, 0600},
        {"0640", 0640, Who::User, true, 0640},
        {"0644", 0644, Who::User, true, 0644},
        {"0664", 0664, Who::User, true, 0664},
        {"0444, read-only to its owner", 0444, Who::User, false, 0444},
        {"0400, read-only to its owner", 0400, Who::User, false, 0400},
    };
    if (root) {
        rows.push_back({"0640 in a group the user is no member of", 0640, Who::UserInAnotherGroup,
                        true, 0600});
        rows.push_back({"0664 in a group the user is no member of", 0664, Who::UserInAnotherGroup,
                        true, 0644});
        rows.push_back({"0640 of root's, in another group", 0640, Who::Root, true, 0640});
    }
    const std::string old = "old";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string target = dir.file("view.png");
        // The user's own file in the user's own folder.
        const auto makeTarget = [&] {
            if (!row.before)
                return true;
            (void)dir.writeFile("view.png", {old.begin(), old.end()});
            return ::chmod(target.c_str(), *row.before) == 0;
        };
        if (row.who != Who::Root) {
            ASSERT_TRUE(fixtures::giveToOrdinaryUser(dir.path()));
        }
        if (row.who != Who::User) {
            ASSERT_TRUE(makeTarget());
            ASSERT_EQ(::chown(target.c_str(), row.who == Who::Root ? 0 : fixtures::kOrdinaryUser,
                              kOtherGroup),
                      0);
            ASSERT_EQ(::chmod(target.c_str(), *row.before), 0);
        }
        const auto replace = [&] {
            if (row.who == Who::User && !makeTarget())
                return 3;
            PXAtomicFileReplace replacement;
            if (replacement.begin(pathOf(target)) != Status::Ok)
                return 1;
            return put(replacement, "new") && replacement.commit() == Status::Ok ? 0 : 2;
        };
        const std::optional<int> result = row.who == Who::Root ? std::optional<int>(replace())
                                                               : fixtures::runUnprivileged(replace);
        ASSERT_TRUE(result.has_value()) << "cannot run as an ordinary user here";
        EXPECT_EQ(*result, row.replaced ? 0 : 1);
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, row.after) << std::oct << (after.st_mode & 07777);
        if (row.who == Who::Root) {
            EXPECT_EQ(after.st_gid, kOtherGroup);
        }
        EXPECT_EQ(dir.readFile("view.png"), bytesOf(row.replaced ? "new" : "old"));
        EXPECT_EQ(entries(dir), std::set<std::string>{"view.png"});
    }
}

} // namespace
} // namespace Parvix
