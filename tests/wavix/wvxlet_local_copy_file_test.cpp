#include "core/PXStatus.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIOFileStream.h"
#include "support/url/PXUrl.h"
#include "wavix/net/WvxletImageReaderInterface.h"
#include "wavix/net/WvxletLocalCopyFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Parvix {
namespace {

using namespace std::string_view_literals;
using fixtures::Bytes;
using fixtures::ScopedEnvironment;

// A reader whose local copy is `copy`. Saving writes it, or with `failAfter` only that many
// bytes and then fails with WX3ShortWrite; loading keeps what the stream holds.
class LocalCopyReader final : public WvxletImageReaderInterface {
public:
    Bytes copy;
    std::optional<std::size_t> failAfter;
    Bytes loaded;

    bool isBestQuality(const PXISceneRect&) override { return false; }
    int dataForScene(const PXISceneRect&, PXIServerConnection&, bool& gotData) override {
        gotData = false;
        return Status::Ok;
    }
    int saveLocalCopy(PXIOStreamInf& stream) override {
        const std::size_t count = std::min(failAfter.value_or(copy.size()), copy.size());
        if (stream.write(copy.data(), std::uint32_t(count)) != count)
            return Status::Failure;
        return failAfter ? Status::WX3ShortWrite : Status::Ok;
    }
    int loadLocalCopy(PXIOStreamInf& stream) override {
        loaded = fixtures::readBytes(stream, 1u << 20);
        return Status::Ok;
    }
    int setMaxRequestSize(std::int32_t) override { return Status::Ok; }
    std::int32_t maxRequestSize() override { return 0; }
};

class WvxletLocalCopyFileTest : public testing::Test {
protected:
    fixtures::TempDir cache;
    ScopedEnvironment xdg{"XDG_CACHE_HOME", cache.path().c_str()};
    std::string root = cache.path() + "/tellura/wvxlets";

    // The path below the root, after checking that it stays there one component at a time and
    // that every folder on the way is the user's alone.
    std::string relativePath(std::string_view url) {
        const std::optional<std::string> path = wvxletLocalCopyPath(PXUrl(url));
        if (!path)
            return "(none)";
        EXPECT_EQ(path->rfind(root + '/', 0), 0u) << *path;
        const std::string relative = path->substr(std::min(path->size(), root.size() + 1));
        std::string folder = root;
        for (const auto& part : std::filesystem::path(relative)) {
            EXPECT_NE(part, ".");
            EXPECT_NE(part, "..");
            EXPECT_LE(part.string().size(), 255u);
            struct stat info {};
            EXPECT_EQ(::stat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
            folder += '/' + part.string();
        }
        return relative;
    }
};

TEST_F(WvxletLocalCopyFileTest, EveryPartOfTheUrlStaysOneComponentUnderTheRoot) {
    struct Case {
        std::string_view url;
        std::string_view relative;
    };
    const Case cases[] = {
        {"http://tiles.example/wvx?cat=maps&img=a/b\\c"sv,
         "http%3Atiles.example%3A80/maps/a-b-c.wvl"},
        {"http://h/wvx?cat=../..&img=x"sv, "http%3Ah%3A80/..%2F../x.wvl"},
        {"http://../wvx?cat=..&img=.."sv, "http%3A..%3A80/%2E%2E/%2E%2E.wvl"},
        {"http://h/wvx?cat=.&img=."sv, "http%3Ah%3A80/%2E/%2E.wvl"},
        {"http://h/wvx?cat=a b&img=%2E%2E"sv, "http%3Ah%3A80/a%20b/%252E%252E.wvl"},
        {"http://h/wvx?cat=c&img=a\0b"sv, "http%3Ah%3A80/c/a%00b.wvl"},
        {"http://h/wvx?img=&item=z/y"sv, "http%3Ah%3A80/z-y.wvl"},
        {"http://h/../wvx?img=i"sv, "http%3Ah%3A80/i.wvl"},
        {"http:///wvx?img=i"sv, "http%3A%3A80/i.wvl"},
        {"http://h/wvx?cat=c"sv, "(none)"},
        {"http://h/wvx?img=&item="sv, "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativePath(c.url), c.relative) << c.url;
}

// A copy belongs to the server it came from: scheme, host and port, however they are spelt. One
// folder per host alone let a second server on the host, or the same port under another scheme,
// be shown the first one's image.
TEST_F(WvxletLocalCopyFileTest, EachServerKeepsItsOwnCopies) {
    const std::vector<std::vector<std::string_view>> servers{
        {"http://h/wvx?cat=c&img=i", "http://h:80/wvx?cat=c&img=i", "HTTP://H/wvx?cat=c&img=i",
         "http://h:0080/other?cat=c&img=i"},
        {"http://h:8080/wvx?cat=c&img=i", "http://H:8080/wvx?cat=c&img=i"},
        {"http://h:8081/wvx?cat=c&img=i"},
        {"https://h/wvx?cat=c&img=i", "https://h:443/wvx?cat=c&img=i"},
        {"https://h:80/wvx?cat=c&img=i"},
        {"http://h:443/wvx?cat=c&img=i"},
        {"http://g/wvx?cat=c&img=i"},
    };
    std::vector<std::string> paths;
    for (const auto& spellings : servers) {
        const std::string first = relativePath(spellings.front());
        for (const std::string_view spelling : spellings)
            EXPECT_EQ(relativePath(spelling), first) << spelling;
        paths.push_back(first);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
}

// Names that fit the longest file name with the temporary name of a replacement are kept; longer
// ones become their digest, distinct for names that differ only at the end.
TEST_F(WvxletLocalCopyFileTest, LongNamesAreHashedToOneShortComponent) {
    const std::string kept(216, 'n');
    EXPECT_EQ(relativePath("http://h/wvx?img=" + kept), "http%3Ah%3A80/" + kept + ".wvl");

    std::vector<std::string> hashed;
    for (const std::string& name : {std::string(217, 'n'), std::string(300, 'n'),
                                    std::string(299, 'n') + 'm', std::string(100, '%')}) {
        const std::string relative = relativePath("http://h/wvx?img=" + name);
        SCOPED_TRACE(relative);
        EXPECT_EQ(relative.size(), 59u);
        EXPECT_EQ(relative.substr(0, 15), "http%3Ah%3A80/=");
        hashed.push_back(relative);
    }
    const std::string cat = relativePath("http://h/wvx?img=i&cat=" + std::string(256, 'c'));
    EXPECT_EQ(cat.size(), 61u) << cat;
    EXPECT_EQ(cat.substr(0, 15), "http%3Ah%3A80/=");
    std::sort(hashed.begin(), hashed.end());
    EXPECT_EQ(std::unique(hashed.begin(), hashed.end()), hashed.end());
}

// A folder on the way that another user owns or may write, or a link, is no place for a copy: one
// planted there would be shown as the server's image.
TEST_F(WvxletLocalCopyFileTest, NoCopyBelowAFolderThatIsNotTheUsersAlone) {
    const std::string url = "http://h/wvx?cat=c&img=i";
    ASSERT_NE(relativePath(url), "(none)");
    const std::string elsewhere = cache.path() + "/elsewhere";
    struct Case {
        const char* what;
        std::string folder;
        std::function<bool(const std::string&)> spoil;
    };
    const Case cases[] = {
        {"the copies' folder writable by others", root,
         [](const std::string& f) { return ::chmod(f.c_str(), 0777) == 0; }},
        {"a server's folder writable by the group", root + "/http%3Ah%3A80",
         [](const std::string& f) { return ::chmod(f.c_str(), 0770) == 0; }},
        {"a catalogue's folder a link", root + "/http%3Ah%3A80/c",
         [&](const std::string& f) {
             return ::rename(f.c_str(), elsewhere.c_str()) == 0 &&
                    ::symlink(elsewhere.c_str(), f.c_str()) == 0;
         }},
        {"the copies' folder another user's", root,
         [](const std::string& f) {
             return ::geteuid() == 0 && ::chown(f.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(elsewhere);
        ASSERT_NE(relativePath(url), "(none)");
        if (!c.spoil(c.folder))
            continue;
        EXPECT_FALSE(wvxletLocalCopyPath(PXUrl(url)));
    }
}

TEST_F(WvxletLocalCopyFileTest, WithoutCacheVariableTheRootIsInTheHomeFolder) {
    fixtures::TempDir home;
    ScopedEnvironment homeVariable("HOME", home.path().c_str());
    ScopedEnvironment noXdg("XDG_CACHE_HOME", nullptr);
    const std::optional<std::string> path = wvxletLocalCopyPath(PXUrl("http://h/w?cat=c&img=i"));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home.path() + "/.cache/tellura/wvxlets/http%3Ah%3A80/c/i.wvl");
}

class WvxletLocalCopySaveTest : public WvxletLocalCopyFileTest {
protected:
    std::string path = *wvxletLocalCopyPath(PXUrl("http://h/wvx?cat=c&img=i"));

    Bytes fileBytes() const {
        PXIOFileStream stream;
        EXPECT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
        EXPECT_EQ(stream.open(), Status::Ok);
        return fixtures::contentOf(stream);
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(WvxletLocalCopySaveTest, SavedCopyReplacesTheOldOneAndLoadsBack) {
    LocalCopyReader reader;
    for (const Bytes& copy : {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, Bytes{9, 8, 7}}) {
        reader.copy = copy;
        ASSERT_EQ(saveWvxletLocalCopy(reader, path), Status::Ok);
        EXPECT_EQ(fileBytes(), copy);
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"i.wvl"});

    LocalCopyReader fresh;
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
    ASSERT_EQ(stream.open(), Status::Ok);
    ASSERT_EQ(fresh.loadLocalCopy(stream), Status::Ok);
    EXPECT_EQ(fresh.loaded, (Bytes{9, 8, 7}));
}

// Every name a server can give leads to a copy that is kept, under the same path each time.
TEST_F(WvxletLocalCopyFileTest, ACopyOfAnyNameIsSavedUnderOneStablePath) {
    LocalCopyReader reader;
    reader.copy = {4, 5, 6};
    for (const std::size_t length : {std::size_t(216), std::size_t(240), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string url = "http://h/wvx?cat=c&img=" + std::string(length, 'n');
        const std::optional<std::string> path = wvxletLocalCopyPath(PXUrl(url));
        ASSERT_TRUE(path);
        EXPECT_EQ(wvxletLocalCopyPath(PXUrl(url)), path);
        ASSERT_EQ(saveWvxletLocalCopy(reader, *path), Status::Ok);
        EXPECT_TRUE(std::filesystem::is_regular_file(*path));
    }
}

TEST_F(WvxletLocalCopySaveTest, FailedSaveLeavesTheOldCopyAndNoTemporary) {
    LocalCopyReader reader;
    const Bytes old{1, 2, 3, 4, 5};
    reader.copy = old;
    ASSERT_EQ(saveWvxletLocalCopy(reader, path), Status::Ok);
    reader.copy = Bytes(64, 0xEE);
    for (const std::size_t k : {std::size_t(0), std::size_t(3), std::size_t(64)}) {
        SCOPED_TRACE(k);
        reader.failAfter = k;
        EXPECT_EQ(saveWvxletLocalCopy(reader, path), Status::WX3ShortWrite);
        EXPECT_EQ(fileBytes(), old);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"i.wvl"});
    }
}

} // namespace
} // namespace Parvix
