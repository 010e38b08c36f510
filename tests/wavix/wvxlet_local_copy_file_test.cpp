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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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
    // that every folder on the way is the user's alone, with the digest that ends the copy's name
    // (after its readable start and '=') written "#".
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
            // Room for the temporary name of a replacement beside it.
            EXPECT_LE(part.string().size(), 220u);
            struct stat info {};
            EXPECT_EQ(::stat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
            folder += '/' + part.string();
        }
        const std::size_t digest = relative.rfind('=');
        if (digest == std::string::npos || relative.size() != digest + 1 + 64 + 4 ||
            !relative.ends_with(".wvl") ||
            relative.find_first_not_of("0123456789abcdef", digest + 1) != relative.size() - 4) {
            ADD_FAILURE() << "no digest ends " << relative;
            return relative;
        }
        return relative.substr(0, digest + 1) + "#";
    }
};

TEST_F(WvxletLocalCopyFileTest, EveryPartOfTheUrlStaysOneComponentUnderTheRoot) {
    struct Case {
        std::string_view url;
        std::string_view relative;
    };
    const Case cases[] = {
        {"http://tiles.example/wvx?cat=maps&img=a/b\\c"sv, "http%3Atiles.example%3A80/a%2Fb%5Cc=#"},
        {"http://h/wvx?cat=../..&img=x"sv, "http%3Ah%3A80/x=#"},
        {"http://../wvx?cat=..&img=.."sv, "http%3A..%3A80/..=#"},
        {"http://h/wvx?cat=.&img=."sv, "http%3Ah%3A80/.=#"},
        {"http://h/wvx?cat=a b&img=%2E%2E%2f%zz"sv, "http%3Ah%3A80/%252E%252E%252f%25zz=#"},
        {"http://h/wvx?cat=c&img=%2E%2E%2f"sv, "http%3Ah%3A80/..%2F=#"},
        {"http://h/wvx?cat=c&img=a\0b"sv, "http%3Ah%3A80/a%00b=#"},
        {"http://h/wvx?img=&item=z/y"sv, "http%3Ah%3A80/z%2Fy=#"},
        {"http://h/../wvx?img=i"sv, "http%3Ah%3A80/i=#"},
        {"http:///wvx?img=i"sv, "http%3A%3A80/i=#"},
        {"http://user:pw-7781@h/wvx?img=i"sv, "http%3Ah%3A80/i=#"},
        {"http://h/wvx?cat=c"sv, "(none)"},
        {"http://h/wvx?img=&item="sv, "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativePath(c.url), c.relative) << c.url;
}

// A copy belongs to the image it came from: the server (scheme, host and port, however they are
// spelt), the server's path, the catalogue and the image's name as they are sent, and the user
// the server was told, whose picture under that name may be another's. A name turned into another
// ('/' into '-'), a path or a user left out, or parts run together (a catalogue's end taken for
// the start of the name that follows, when both names read alike in their first 64 bytes) let one
// image be shown for another.
TEST_F(WvxletLocalCopyFileTest, TwoSourcesShareACopyOnlyWhenTheyNameOneImage) {
    // Three sources whose parts, run together, are one text: "c", 65 'a's and no user.
    const std::string a64(64, 'a');
    const std::string longName = "http://h/wvx?cat=c&img=a" + a64;
    const std::string longCatalogue = "http://h/wvx?cat=ca&img=" + a64;
    const std::string longUser = "http://a@h/wvx?cat=c&img=" + a64;
    const std::vector<std::vector<std::string_view>> images{
        {"http://h/wvx?cat=c&img=i", "http://h:80/wvx?cat=c&img=i", "HTTP://H/wvx?cat=c&img=i",
         "http://h:0080/wvx?cat=c&img=i", "http://h/wvx?cat=c&item=i",
         "http://h/wvx?img=i&cat=c&txn=schema"},
        {"http://alice:pw@h/wvx?cat=c&img=i", "http://alice:other@h/wvx?cat=c&img=i",
         "http://alice@h/wvx?cat=c&img=i", "http://ali%63e:pw@h/wvx?cat=c&img=i",
         "http://alice:pw@H:80/wvx?img=i&cat=c"},
        {"http://bob:pw@h/wvx?cat=c&img=i"},
        {"http://Alice:pw@h/wvx?cat=c&img=i"},
        {"http://alice%3Apw@h/wvx?cat=c&img=i"},
        {longName},
        {longCatalogue},
        {longUser},
        {"http://h/other?cat=c&img=i"},
        {"http://h/a/wvx?cat=c&img=i"},
        {"http://h/a%2Fwvx?cat=c&img=i"},
        {"http://h:8080/wvx?cat=c&img=i", "http://H:8080/wvx?cat=c&img=i"},
        {"http://h:8081/wvx?cat=c&img=i"},
        {"https://h/wvx?cat=c&img=i", "https://h:443/wvx?cat=c&img=i"},
        {"https://h:80/wvx?cat=c&img=i"},
        {"http://h:443/wvx?cat=c&img=i"},
        {"http://g/wvx?cat=c&img=i"},
        {"http://h/wvx?img=i"},
        {"http://h/wvx?cat=C&img=i"},
        {"http://h/wvx?cat=c&img=I"},
        {"http://h/wvx?cat=c&img=a%2Fb"},
        {"http://h/wvx?cat=c&img=a%2fb"},
        {"http://h/wvx?cat=c&img=a-b"},
        {"http://h/wvx?cat=c&img=a/b"},
        {"http://h/wvx?cat=c&img=a%5Cb"},
        {"http://h/wvx?cat=c&img=a\\b"},
        {"http://h/wvx?cat=c&img=a b"},
        {"http://h/wvx?cat=c&img=a+b"},
        {"http://h/wvx?cat=c&img=ix"},
        {"http://h/wvx?cat=ci&img=x"},
        {"http://h/wvx?cat=c/i&img=x"},
        {"http://h/wvx?cat=c&img=i/x"},
    };
    std::vector<std::string> paths;
    for (const auto& spellings : images) {
        const std::optional<std::string> first = wvxletLocalCopyPath(PXUrl(spellings.front()));
        ASSERT_TRUE(first) << spellings.front();
        for (const std::string_view spelling : spellings)
            EXPECT_EQ(wvxletLocalCopyPath(PXUrl(spelling)), first) << spelling;
        paths.push_back(*first);
    }
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    const auto shared = std::adjacent_find(sorted.begin(), sorted.end());
    EXPECT_TRUE(shared == sorted.end()) << "one copy for two images: " << *shared;
    // Only what the copy's name adds: the temporary folder's own random name may hold "pw".
    for (const std::string& path : paths) {
        ASSERT_EQ(path.compare(0, root.size() + 1, root + "/"), 0) << path;
        const std::string named = path.substr(root.size());
        EXPECT_EQ(named.find("pw"), std::string::npos) << path;
        EXPECT_EQ(named.find("alice"), std::string::npos) << path;
    }
}

// However long a name, the copy's name keeps its readable start within a file name's room; names
// alike in their first bytes keep their own copies. An origin longer than a file name is its
// digest.
TEST_F(WvxletLocalCopyFileTest, LongNamesKeepTheirStartAndTheirOwnCopy) {
    std::string escapedPercents;
    for (int i = 0; i < 21; ++i)
        escapedPercents += "%25";
    struct Case {
        std::string name;
        std::string start;
    };
    const Case cases[] = {
        {std::string(64, 'n'), std::string(64, 'n')},
        {std::string(216, 'n'), std::string(64, 'n')},
        {std::string(300, 'n'), std::string(64, 'n')},
        {std::string(299, 'n') + 'm', std::string(64, 'n')},
        // An escape that would not fit whole is left out.
        {std::string(63, 'n') + "%2F", std::string(63, 'n')},
        {std::string(100, '%'), escapedPercents},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        const std::string url = "http://h/wvx?img=" + c.name;
        EXPECT_EQ(relativePath(url), "http%3Ah%3A80/" + c.start + "=#") << c.name;
        paths.push_back(wvxletLocalCopyPath(PXUrl(url)).value_or(""));
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());

    EXPECT_EQ(relativePath("http://h/wvx?img=i&cat=" + std::string(256, 'c')), "http%3Ah%3A80/i=#");
    const std::string host = relativePath("http://" + std::string(250, 'h') + "/wvx?img=i");
    EXPECT_EQ(host.substr(0, 1), "=") << host;
    EXPECT_EQ(host.find('/'), 41u) << host;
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
        {"a server's folder a link", root + "/http%3Ah%3A80",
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
    EXPECT_EQ(path->rfind(home.path() + "/.cache/tellura/wvxlets/http%3Ah%3A80/i=", 0), 0u)
        << *path;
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
    std::string fileName() const { return std::filesystem::path(path).filename().string(); }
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
        const Bytes file = fileBytes();
        ASSERT_EQ(file.size(), copy.size() + 20);
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), file.begin()));
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{fileName()});

    std::unique_ptr<PXIOStreamInf> package;
    ASSERT_EQ(readWvxletLocalCopy(path, package), Status::Ok);
    LocalCopyReader fresh;
    ASSERT_EQ(fresh.loadLocalCopy(*package), Status::Ok);
    EXPECT_EQ(fresh.loaded, (Bytes{9, 8, 7}));
}

// A copy reads only as it was written: any byte changed, the digest's own included, one cut off
// or added, no digest (a copy of a build before it), or an empty file, and it is not read.
TEST_F(WvxletLocalCopySaveTest, ACopyChangedSinceItWasWrittenIsNotRead) {
    LocalCopyReader reader;
    reader.copy = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x10, 0x33, 0x44, 0xFF, 0x02};
    ASSERT_EQ(saveWvxletLocalCopy(reader, path), Status::Ok);
    const Bytes written = fileBytes();
    const auto rewrite = [&](const Bytes& bytes) {
        std::filesystem::remove(path);
        PXIOFileStream out;
        ASSERT_EQ(out.setUpFromAnsiPath(path.c_str(), "wb"), Status::Ok);
        ASSERT_EQ(out.open(), Status::Ok);
        ASSERT_EQ(out.write(bytes.data(), std::uint32_t(bytes.size())), bytes.size());
    };
    std::vector<std::pair<std::string, Bytes>> changed;
    for (std::size_t at = 0; at < written.size(); ++at) {
        Bytes flipped = written;
        flipped[at] ^= 0x01;
        changed.emplace_back("bit 0 of byte " + std::to_string(at) + " flipped", flipped);
    }
    changed.emplace_back("its last byte cut off", Bytes(written.begin(), written.end() - 1));
    Bytes longer = written;
    longer.push_back(0);
    changed.emplace_back("a byte added", longer);
    changed.emplace_back("without its digest", reader.copy);
    changed.emplace_back("empty", Bytes{});
    for (const auto& [name, bytes] : changed) {
        SCOPED_TRACE(name);
        rewrite(bytes);
        std::unique_ptr<PXIOStreamInf> package;
        EXPECT_EQ(readWvxletLocalCopy(path, package), Status::WvxletPackageUnreadable);
        EXPECT_FALSE(package);
    }
    rewrite(written);
    std::unique_ptr<PXIOStreamInf> package;
    EXPECT_EQ(readWvxletLocalCopy(path, package), Status::Ok);
    std::filesystem::remove(path);
    EXPECT_EQ(readWvxletLocalCopy(path, package), Status::Failure);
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
    reader.copy = {1, 2, 3, 4, 5};
    ASSERT_EQ(saveWvxletLocalCopy(reader, path), Status::Ok);
    const Bytes old = fileBytes();
    reader.copy = Bytes(64, 0xEE);
    for (const std::size_t k : {std::size_t(0), std::size_t(3), std::size_t(64)}) {
        SCOPED_TRACE(k);
        reader.failAfter = k;
        EXPECT_EQ(saveWvxletLocalCopy(reader, path), Status::WX3ShortWrite);
        EXPECT_EQ(fileBytes(), old);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{fileName()});
    }
}

} // namespace
} // namespace Parvix
