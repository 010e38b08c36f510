// Text that does not convert whole must never be cut to the part that does: that part names
// another file. Every case here would, cut short, name the file "victim" beside it.
#include "core/PXStatus.h"
#include "platform/files/FileSystem.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/TestName.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::TempDir;

// Content of the "victim" file, compared after each attempt to show it was neither overwritten nor
// truncated.
const std::vector<std::uint8_t> kVictimBytes = {'k', 'e', 'e', 'p'};

// Widens each byte to one UTF-16 unit, which matches the text only for ASCII input.
std::u16string widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

struct Case {
    const char* name;
    // The path of the ill-formed name `victim<bad>tail` in `folder`.
    PXFilePath (*make)(const std::string& folder, const std::string& tail);
};

// With an empty tail, text cut at the bad part would name exactly folder/victim, for the cases
// that end in the bad part as much as for the others.
const Case kCases[] = {
    {"UTF-8 with 0xFF",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((f + "/victim\xFF" + t).c_str(), PXPathUtf8);
     }},
    {"UTF-8 cut inside a sequence",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((f + "/victim\xE2\x82" + t).c_str(), PXPathUtf8);
     }},
    {"UTF-8 encoded surrogate",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((f + "/victim\xED\xA0\x80" + t).c_str(), PXPathUtf8);
     }},
    {"ANSI with 0xFF",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((f + "/victim\xFF" + t).c_str(), PXPathAnsi);
     }},
    {"ANSI cut inside a sequence at the end",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((f + "/victim" + t + "\xC3").c_str(), PXPathAnsi);
     }},
    {"ANSI joined",
     [](const std::string& f, const std::string& t) {
         // The bad bytes sit in the second part of a join, so the joined path must stay ill-formed
         // as well.
         return PXFilePath(f.c_str(), ("victim\xFF" + t).c_str(), PXPathAnsi);
     }},
    {"UTF-16 lone high surrogate",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((widen(f + "/victim") + u'\xD800' + widen(t)).c_str());
     }},
    {"UTF-16 lone low surrogate",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((widen(f + "/victim") + u'\xDC00' + widen(t)).c_str());
     }},
    {"UTF-16 high surrogate at the end",
     [](const std::string& f, const std::string& t) {
         return PXFilePath((widen(f + "/victim" + t) + u'\xDBFF').c_str());
     }},
};

// Lets gtest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Names of every entry in the folder, used to prove no new entry was made beside "victim".
std::set<std::string> entries(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

class IllFormedPath : public ::testing::TestWithParam<Case> {
protected:
    // Each test starts with "victim" holding kVictimBytes; its path is kept so NoFolderIsMadeForIt
    // can delete it.
    void SetUp() override { victim = dir.writeFile("victim", kVictimBytes); }

    // The victim is there, whole, and nothing was made beside it.
    void expectUntouched() {
        EXPECT_EQ(dir.readFile("victim"), kVictimBytes);
        EXPECT_EQ(entries(dir), std::set<std::string>{"victim"});
    }

    TempDir dir;
    std::string victim;
};

// The UTF-8 text is kept, but there is no platform form, no native path and no valid syntax, and
// joining a well-formed part below it changes none of that.
TEST_P(IllFormedPath, HasNoPlatformForm) {
    const PXFilePath path = GetParam().make(dir.path(), ".tif");
    ASSERT_NE(path.utf8Path(), nullptr);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_EQ(path.utf16Path(), nullptr);
    EXPECT_EQ(path.ansiPath(), nullptr);
    EXPECT_FALSE(nativeFilePath(path).has_value());
    EXPECT_FALSE(isPathSyntaxValid(path));
    // A path joined below it is ill-formed as well.
    EXPECT_FALSE(nativeFilePath(PXFilePath(path, PXFilePath("x", PXPathUtf8))).has_value());
}

// Each operation must fail without touching the disk. The folder is checked again after each mode,
// because "wb" or "ab" given the cut name would create or truncate "victim".
TEST_P(IllFormedPath, EveryFileOperationRefusesIt) {
    const PXFilePath path = GetParam().make(dir.path(), "");
    PXFileInfo info;
    EXPECT_EQ(pathInfo(path, info), platform::win32::InvalidName);
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(pathFileSize(path), -1);
    EXPECT_FALSE(pathIsDirectory(path));
    EXPECT_EQ(removeFile(path), Status::FileRemoveFailed);
    EXPECT_EQ(createDirectoryAtPath(path, true), Status::DirectoryCreateFailed);
    expectUntouched();

    for (const char* mode : {"wb", "rb", "r+b", "ab"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(openFileStream(path, mode), nullptr);
        PXIOFileStream stream;
        // setUp takes the text without judging it; the refusal has to come at open.
        ASSERT_EQ(stream.setUp(path, mode), Status::Ok);
        EXPECT_NE(stream.open(), Status::Ok);
        expectUntouched();
    }
}

// The folder "victim" must not be made when a folder below an ill-formed name is asked for.
TEST_P(IllFormedPath, NoFolderIsMadeForIt) {
    // With the victim removed, a folder wrongly made under that name would be possible and
    // visible, so the folder must end up empty.
    std::filesystem::remove(victim);
    const PXFilePath path(GetParam().make(dir.path(), ""), PXFilePath("sub", PXPathUtf8));
    EXPECT_EQ(createDirectoryAtPath(path, true), Status::DirectoryCreateFailed);
    EXPECT_TRUE(entries(dir).empty());
}

// Each case becomes a test named from its description through fixtures::testNameOf.
INSTANTIATE_TEST_SUITE_P(EachEncoding, IllFormedPath, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return fixtures::testNameOf(info.param.name);
                         });

// The ANSI and exists entry points build their path from narrow text themselves.
TEST(IllFormedAnsiText, NamesNoOtherFile) {
    // Only narrow text goes in here, so the ANSI conversion itself must refuse the bad byte. The
    // write open must fail and leave the victim's bytes as they were.
    TempDir dir;
    dir.writeFile("victim", kVictimBytes);
    const std::string bad = dir.file("victim\xFF");
    EXPECT_FALSE(ansiPathExists(bad.c_str()));
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(bad.c_str(), "wb"), Status::Ok);
    EXPECT_NE(stream.open(), Status::Ok);
    EXPECT_EQ(dir.readFile("victim"), kVictimBytes);
}

} // namespace
} // namespace Parvix
