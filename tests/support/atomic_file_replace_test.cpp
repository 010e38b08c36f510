#include "core/PXStatus.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/fixtures/FileSizeLimit.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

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

} // namespace
} // namespace Parvix
