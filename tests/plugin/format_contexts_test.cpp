// The format contexts as the factory makes them, each against its reader opened directly: Wavix
// files and downloads (locked ones through a scripted password dialog), JPEG 2000 files and
// downloads, Wvxlet streams with their local copies, imagelets, JPIP.
#include "PluginSources.h"
#include "wavix/WX2Streaming.h"

#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/GMLJP2ReaderManager.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "platform/http/WinInetErrors.h"
#include "plugin/context/FormatContextFactory.h"
#include "plugin/context/FormatRouting.h"
#include "plugin/context/ImageServerContext.h"
#include "plugin/context/JP2Context.h"
#include "plugin/context/JPIPContext.h"
#include "plugin/context/PluginPrompts.h"
#include "plugin/context/WavixContext.h"
#include "plugin/context/WvxletContext.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "support/url/PXUrl.h"
#include "testserver/TestServer.h"
#include "testserver/WX2TestServer.h"
#include "wavix/lock/KeyProvider.h"
#include "wavix/reader/WavixImageReader.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using test::filesBelow;
using test::fileUrl;
using test::kWavixPassword;
using test::pathOf;
using test::readWhole;
using test::ScenePixels;
using test::wavixContainer;

// The person in front of the plug-in: answers the password dialog from a script (none once the
// script ends, as a cancel) and keeps every message box.
class ScriptedPrompts : public PluginPrompts {
public:
    explicit ScriptedPrompts(std::vector<std::optional<std::string>> answers = {})
        : m_answers(std::move(answers)) {}

    void showMessage(std::string_view title, std::string_view text) override {
        messages.emplace_back(std::string(title), std::string(text));
    }
    std::string sourceName() const override { return "file:///images/locked.wx4"; }
    std::optional<std::string> askPassword(bool again) override {
        asked.push_back(again);
        if (asked.size() > m_answers.size())
            return std::nullopt;
        return m_answers[asked.size() - 1];
    }

    std::vector<std::pair<std::string, std::string>> messages;
    // `again` of each question.
    std::vector<bool> asked;

private:
    std::vector<std::optional<std::string>> m_answers;
};

// The file read by the Wavix reader itself, given the password when it is locked.
ScenePixels directWavixPixels(const std::string& path) {
    return readWhole(*test::openWavixFile(path));
}

// Every generation, from a file URL and as a whole download: the pixels of the reader opened
// on the file, nothing asked, nothing shown.
TEST(WavixContext, FilesAndDownloadsOfEveryGenerationReadAsTheReader) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"a.wx4", wavixContainer(testenc::kWX4Version)},
        {"a.wx3", wavixContainer(testenc::kWX3Version)},
        {"a.wx2", test::makeFixture({"wx2", 3, 41, 27, 2, 8, false, false}).file},
    };
    const fixtures::HttpTestEnvironment environment;
    fixtures::LoopbackHttpServer http;
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.writeFile(c.name, c.bytes);
        const ScenePixels expected = directWavixPixels(path);
        ASSERT_EQ(expected.status, Status::Ok) << c.name;
        http.setReply(std::string("/") + c.name,
                      {200, std::string(c.bytes.begin(), c.bytes.end())});
        for (const PXUrl& url : {fileUrl(path), PXUrl(http.url(std::string("/") + c.name))}) {
            SCOPED_TRACE(url.toString());
            ASSERT_EQ(selectFormatContextType(url, nullptr), FormatContextWavix);
            ScriptedPrompts prompts;
            std::unique_ptr<ImageFormatContext> context;
            ASSERT_EQ(createFormatContext(FormatContextWavix, url, prompts, context), Status::Ok);
            ASSERT_NE(dynamic_cast<WavixContext*>(context.get()), nullptr);
            ASSERT_NE(context->imageStage(), nullptr);
            EXPECT_EQ(readWhole(*context->imageStage()), expected);
            EXPECT_EQ(context->imagelet(), nullptr);
            EXPECT_EQ(context->tilePackageReader(), nullptr);
            EXPECT_EQ(context->lockStatus(), Status::Ok);
            EXPECT_TRUE(prompts.asked.empty());
            EXPECT_TRUE(prompts.messages.empty());
        }
    }
}

// A locked file through the dialog: the right password opens it as the reader given that
// password; a cancel or an empty text leaves it locked, open, with its lock status, and one
// message tells so.
TEST(WavixContext, ALockedFileAsksForItsPassword) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        int lockStatus;
    };
    const Case cases[] = {
        {"right", {kWavixPassword}, Status::Ok},
        {"cancel", {std::nullopt}, Status::LockNoKey},
        {"empty", {std::string()}, Status::LockNoKey},
    };
    fixtures::TempDir dir;
    const std::string path =
        dir.writeFile("locked.wx4", wavixContainer(testenc::kWX4Version, kWavixPassword));
    const ScenePixels expected = directWavixPixels(path);
    ASSERT_EQ(expected.status, Status::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts(c.answers);
        std::unique_ptr<ImageFormatContext> context;
        ASSERT_EQ(createFormatContext(FormatContextWavix, fileUrl(path), prompts, context),
                  Status::Ok);
        ASSERT_NE(context->imageStage(), nullptr);
        EXPECT_EQ(prompts.asked, std::vector<bool>{false});
        EXPECT_EQ(prompts.messages.size(), c.lockStatus == Status::Ok ? 0u : 1u);
        EXPECT_EQ(context->lockStatus(), c.lockStatus);
        const ScenePixels pixels = readWhole(*context->imageStage());
        if (c.lockStatus == Status::Ok) {
            EXPECT_EQ(pixels, expected);
        } else {
            EXPECT_NE(pixels, expected);
        }
    }
}

// Only the password part of a reader: it takes one password and refuses every other, as a
// reader that can check a password does.
class CheckingReader : public WavixImageReaderInterface {
public:
    explicit CheckingReader(bool locked) : m_locked(locked) {}
    int resolutionLevels() const override { return 1; }
    bool isLocked() const override { return m_locked; }

protected:
    bool acceptsPassword(KeyProvider& provider) override {
        auto* password = dynamic_cast<KeyProviderPwd*>(&provider);
        return password && password->password().text() == kWavixPassword;
    }

private:
    bool m_locked;
};

// Three tries at most, the dialog told of each wrong one; after wrong ones or a cancel the image
// opens locked and a message, titled as an image shown in part and naming the source, says so,
// never with a password in it.
TEST(WavixContext, WrongPasswordsAreAskedAgainThreeTimesAtMost) {
    struct Case {
        const char* name;
        bool locked;
        std::vector<std::optional<std::string>> answers;
        std::vector<bool> asked;
        int lockStatus;
        bool message;
    };
    const Case cases[] = {
        {"right at once", true, {kWavixPassword}, {false}, Status::Ok, false},
        {"wrong, then right", true, {"sesame", kWavixPassword}, {false, true}, Status::Ok, false},
        {"right at the third",
         true,
         {"a", "b", kWavixPassword},
         {false, true, true},
         Status::Ok,
         false},
        {"three wrong",
         true,
         {"first guess", "second guess", "third guess", kWavixPassword},
         {false, true, true},
         Status::LockWrongPassword,
         true},
        {"wrong, then cancel",
         true,
         {"sesame", std::nullopt},
         {false, true},
         Status::LockWrongPassword,
         true},
        {"wrong, then empty", true, {"sesame", ""}, {false, true}, Status::LockWrongPassword, true},
        {"cancel at once", true, {std::nullopt}, {false}, Status::LockNoKey, true},
        {"not locked", false, {kWavixPassword}, {}, Status::Ok, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts(c.answers);
        WavixContext context(prompts);
        CheckingReader reader(c.locked);
        EXPECT_EQ(context.askPassword(&reader), Status::Ok);
        EXPECT_EQ(prompts.asked, c.asked);
        EXPECT_EQ(context.lockStatus(), c.lockStatus);
        EXPECT_EQ(reader.passwordDelegate() != nullptr, c.lockStatus == Status::Ok && c.locked);
        ASSERT_EQ(prompts.messages.size(), c.message ? 1u : 0u);
        for (const auto& [title, text] : prompts.messages) {
            EXPECT_EQ(title, "Couldn't show whole image");
            EXPECT_EQ(text, "file:///images/locked.wx4: the image is opened without its "
                            "password: its locked parts stay blank.");
            for (const std::optional<std::string>& answer : c.answers) {
                if (answer && !answer->empty()) {
                    EXPECT_EQ(text.find(*answer), std::string::npos) << text;
                }
            }
        }
    }
    ScriptedPrompts prompts;
    WavixContext context(prompts);
    EXPECT_EQ(context.askPassword(nullptr), Status::PluginNoReader);
}

// LiDAR files are refused with a message naming the file; a missing file fails with the probe's
// status and no message.
TEST(WavixContext, LidarAndMissingFiles) {
    fixtures::TempDir dir;
    std::vector<std::uint8_t> lidar = {'w', 'a', 'v', 'x', 4, 0, 0, 0};
    lidar.resize(256, 0x5A);
    const std::string lidarPath = dir.writeFile("points.wvx", lidar);
    {
        ScriptedPrompts prompts;
        std::unique_ptr<ImageFormatContext> context;
        EXPECT_EQ(createFormatContext(FormatContextWavix, fileUrl(lidarPath), prompts, context),
                  Status::Failure);
        EXPECT_EQ(context, nullptr);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].first, "Couldn't open image");
        EXPECT_EQ(prompts.messages[0].second,
                  lidarPath +
                      " includes LiDAR data and must be opened with Parvix Atlasine or another "
                      "application that supports Wavix files containing LiDAR data.");
    }
    ScriptedPrompts prompts;
    std::unique_ptr<ImageFormatContext> context;
    EXPECT_EQ(
        createFormatContext(FormatContextWavix, fileUrl(dir.file("missing.wx4")), prompts, context),
        Status::WavixShortStream);
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(prompts.messages.empty());
}

// A FIFO or a folder as a file source: "cannot open" at once. Were the FIFO opened, the open
// would wait for a writer; the test then plays the writer so as not to hang.
TEST(FormatContexts, OnlyRegularFilesAreOpened) {
    struct Case {
        FormatContextType type;
        const char* name;
        bool fifo;
        int status;
    };
    const Case cases[] = {
        {FormatContextWavix, "pipe.wx4", true, Status::WavixFileUnopenable},
        {FormatContextJpeg2000, "pipe.jp2", true, Status::JP2FileNotOpened},
        {FormatContextWavix, "folder.wx4", false, Status::WavixFileUnopenable},
        {FormatContextJpeg2000, "folder.jp2", false, Status::JP2FileNotOpened},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_EQ(c.fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
        ScriptedPrompts prompts;
        std::unique_ptr<ImageFormatContext> context;
        auto opening = std::async(std::launch::async, [&] {
            return createFormatContext(c.type, fileUrl(path), prompts, context);
        });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits for a writer";
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_EQ(opening.get(), c.status);
        EXPECT_EQ(context, nullptr);
        EXPECT_TRUE(prompts.messages.empty());
    }
}

// The pixels of the first codestream as the GML manager reads it from the file.
ScenePixels directJp2Pixels(const std::string& path) {
    const test::Jp2File file = test::openJp2File(path);
    return file.stage ? readWhole(*file.stage) : ScenePixels{Status::Failure, {}};
}

TEST(JP2Context, FilesAndDownloadsReadAsTheManager) {
    const fixtures::HttpTestEnvironment environment;
    fixtures::LoopbackHttpServer http;
    fixtures::TempDir dir;
    const std::string path = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(40, 30, 3, 8, false), path, "-n 3"));
    const ScenePixels expected = directJp2Pixels(path);
    ASSERT_EQ(expected.status, Status::Ok);
    const std::vector<std::uint8_t> bytes = dir.readFile("a.jp2");
    http.setReply("/a.jp2", {200, std::string(bytes.begin(), bytes.end())});
    const std::string notJp2 = "not a JPEG 2000 file at all";
    http.setReply("/damaged.jp2", {200, notJp2});
    const std::string damaged =
        dir.writeFile("damaged.jp2", std::vector<std::uint8_t>(notJp2.begin(), notJp2.end()));

    for (const PXUrl& url : {fileUrl(path), PXUrl(http.url("/a.jp2"))}) {
        SCOPED_TRACE(url.toString());
        ASSERT_EQ(selectFormatContextType(url, nullptr), FormatContextJpeg2000);
        ScriptedPrompts prompts;
        std::unique_ptr<ImageFormatContext> context;
        ASSERT_EQ(createFormatContext(FormatContextJpeg2000, url, prompts, context), Status::Ok);
        ASSERT_NE(dynamic_cast<JP2Context*>(context.get()), nullptr);
        EXPECT_EQ(readWhole(*context->imageStage()), expected);
        EXPECT_EQ(context->imagelet(), nullptr);
    }
    for (const PXUrl& url : {fileUrl(damaged), PXUrl(http.url("/damaged.jp2"))}) {
        SCOPED_TRACE(url.toString());
        ScriptedPrompts prompts;
        std::unique_ptr<ImageFormatContext> context;
        EXPECT_EQ(createFormatContext(FormatContextJpeg2000, url, prompts, context),
                  Status::JP2NotJpeg2000);
        EXPECT_EQ(context, nullptr);
    }
}

// Types the factory does not make, and downloads that fail, give no context.
TEST(FormatContexts, UnknownTypesAndFailedDownloadsGiveNoContext) {
    const fixtures::HttpTestEnvironment environment;
    fixtures::LoopbackHttpServer http;
    struct Case {
        FormatContextType type;
        std::string url;
        int status;
    };
    const Case cases[] = {
        {FormatContextNone, http.url("/a.wx4"), Status::Failure},
        {FormatContextType(9), http.url("/a.wx4"), Status::Failure},
        {FormatContextWavix, http.url("/missing.wx4"), Status::fromHttpStatus(404)},
        {FormatContextJpeg2000, http.url("/missing.jp2"), Status::fromHttpStatus(404)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + std::to_string(int(c.type)));
        ScriptedPrompts prompts;
        std::unique_ptr<ImageFormatContext> context;
        EXPECT_EQ(createFormatContext(c.type, PXUrl(c.url), prompts, context), c.status);
        EXPECT_EQ(context, nullptr);
    }
}

// Downloads rounds through the context's progressive source until the scene is at best quality.
int downloadToBest(PXIImagelet& imagelet, const PXISceneRect& scene) {
    for (int round = 0; round < 200; ++round) {
        bool best = false;
        if (const int status = imagelet.isBestQuality(scene, best))
            return status;
        if (best)
            return Status::Ok;
        bool got = false;
        if (const int status = imagelet.downloadScene(scene, got))
            return status;
        if (!got)
            return Status::Failure;
    }
    return Status::Failure;
}

std::uint32_t updateCount(PXIImagelet& imagelet, const PXISceneRect& scene) {
    std::uint32_t count = 0;
    EXPECT_EQ(imagelet.updateCount(scene, count), Status::Ok);
    return count;
}

// A streamed WX2 image reads as its file once downloaded; the context's end saves what came,
// and the next context of the image loads it (one update) and needs no download.
TEST(WvxletContext, AWX2ImageIsKeptOnDiskBetweenContexts) {
    struct Case {
        const char* name;
        std::string query;
        // The image's name as the server gets it.
        std::string served;
        // The readable start of the local copy's name, below the server's folder in the cache's
        // wvxlets folder; a digest of all that names the image follows it.
        std::string copy;
    };
    const Case cases[] = {
        {"plain", "cat=c&img=i", "i", "i="},
        {"slash and backslash", "cat=c&img=a/b\\c", "a/b%5Cc", "a%2Fb%5Cc="},
        {"hostile cat and img", "cat=../../..&img=../../x", "../../x", "..%2F..%2Fx="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::HttpTestEnvironment environment;
        test::Fixture fixture = test::makeFixture({"wx2", 3, 41, 27, 2, 8, false, false});
        fixture.served.name = c.served;
        testserver::WX2TestServer server({fixture.served});
        fixtures::LoopbackHttpServer http;
        server.attach(http, "/getimage");
        const StageRef<WX2ImageReader> file = test::openFile(fixture.file);
        const ScenePixels expected = readWhole(*file);
        ASSERT_EQ(expected.status, Status::Ok);
        const std::string wvxlets = environment.cacheFolder() + "/wvxlets";
        // The wvxlet scheme is the http one.
        const PXUrl url("wvxlet://127.0.0.1:" + std::to_string(http.port()) + "/getimage?" +
                        c.query);
        const std::string origin = "http%3A127.0.0.1%3A" + std::to_string(http.port()) + "/";
        std::string copyName;
        {
            ScriptedPrompts prompts;
            std::unique_ptr<ImageFormatContext> context;
            ASSERT_EQ(createFormatContext(FormatContextWvxlet, url, prompts, context), Status::Ok);
            auto* wvxlet = dynamic_cast<WvxletContext*>(context.get());
            ASSERT_NE(wvxlet, nullptr);
            EXPECT_EQ(context->tilePackageReader(), context->imageStage());
            std::string copy;
            ASSERT_TRUE(wvxlet->cacheFilePath(copy));
            ASSERT_EQ(copy.rfind(wvxlets + "/", 0), 0u) << copy;
            copyName = copy.substr(wvxlets.size() + 1);
            EXPECT_TRUE(copyName.starts_with(origin + c.copy)) << copyName;
            EXPECT_EQ(copyName.size(), origin.size() + c.copy.size() + 64 + 4) << copyName;
            EXPECT_TRUE(copyName.ends_with(".wvl")) << copyName;
            const PXISceneRect whole = streamtest::wholeAt(*context->imageStage(), 0);
            EXPECT_EQ(updateCount(*context->imagelet(), whole), 0u);
            ASSERT_EQ(downloadToBest(*context->imagelet(), whole), Status::Ok);
            EXPECT_EQ(readWhole(*context->imageStage()), expected);
            EXPECT_TRUE(filesBelow(wvxlets).empty());
        }
        EXPECT_EQ(filesBelow(wvxlets), std::vector<std::string>{copyName});
        const std::size_t exchanges = server.exchanges().size();

        ScriptedPrompts prompts;
        std::unique_ptr<ImageFormatContext> context;
        ASSERT_EQ(createFormatContext(FormatContextWvxlet, url, prompts, context), Status::Ok);
        const PXISceneRect whole = streamtest::wholeAt(*context->imageStage(), 0);
        EXPECT_EQ(updateCount(*context->imagelet(), whole), 1u);
        bool best = false;
        EXPECT_EQ(context->imagelet()->isBestQuality(whole, best), Status::Ok);
        EXPECT_TRUE(best);
        EXPECT_EQ(readWhole(*context->imageStage()), expected);
        // The schema only.
        EXPECT_EQ(server.exchanges().size(), exchanges + 1);
    }
}

// Two images, each with its own picture (of its own size), that a page names alike: on two ports
// of one host, under names one of which escapes a '/' that the other has as a '-', or on two paths
// of one server. What was kept of one is never shown for the other, whichever is viewed first.
TEST(WvxletContext, ACopyIsKeptForItsOwnImage) {
    struct Source {
        std::size_t server;
        std::string path;
        // The "img" value as the page writes it and as the server names the image.
        std::string name;
    };
    struct Case {
        const char* what;
        Source sources[2];
    };
    const Case cases[] = {
        {"two ports", {{0, "/getimage", "i"}, {1, "/getimage", "i"}}},
        {"an escaped slash and a dash", {{0, "/getimage", "a%2Fb"}, {0, "/getimage", "a-b"}}},
        {"a slash and a dash", {{0, "/getimage", "a/b"}, {0, "/getimage", "a-b"}}},
        {"two paths", {{0, "/one/getimage", "i"}, {0, "/two/getimage", "i"}}},
    };
    std::vector<test::Fixture> images;
    for (const auto& [flip, width, height] : {std::tuple{0, 41, 27}, std::tuple{0xFF, 23, 30}}) {
        test::Fixture fixture = test::makeFixture({"wx2", 1, width, height, 2, 8, false, false});
        for (std::uint8_t& sample : fixture.picture.samples)
            sample ^= std::uint8_t(flip);
        images.push_back(std::move(fixture));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixtures::HttpTestEnvironment environment;
        // The servers outlive the HTTP servers that call them.
        std::vector<std::unique_ptr<testserver::WX2TestServer>> servers;
        fixtures::LoopbackHttpServer https[2];
        std::vector<ScenePixels> expected;
        for (std::size_t i = 0; i < 2; ++i) {
            const Source& source = c.sources[i];
            const test::Fixture& image = images[i];
            testserver::WX2ServedImage served = testserver::wx2ServedImage(
                source.name, image.picture, image.options, {{"IMAGE::NO_DITHER", {1}, false}});
            expected.push_back(readWhole(*test::openFile(served.file)));
            ASSERT_EQ(expected.back().status, Status::Ok);
            // Two images at one place share a server, which tells them apart by name.
            if (i == 1 && source.server == c.sources[0].server &&
                source.path == c.sources[0].path) {
                servers[0] = std::make_unique<testserver::WX2TestServer>(
                    std::vector<testserver::WX2ServedImage>{
                        testserver::wx2ServedImage(c.sources[0].name, images[0].picture,
                                                   images[0].options,
                                                   {{"IMAGE::NO_DITHER", {1}, false}}),
                        std::move(served)});
            } else {
                servers.push_back(std::make_unique<testserver::WX2TestServer>(
                    std::vector<testserver::WX2ServedImage>{std::move(served)}));
            }
        }
        for (std::size_t i = 0; i < servers.size(); ++i)
            servers[i]->attach(https[c.sources[i].server], c.sources[i].path);
        ASSERT_NE(expected[0], expected[1]);
        const auto url = [&](std::size_t i) {
            const Source& source = c.sources[i];
            return PXUrl("wvxlet://127.0.0.1:" + std::to_string(https[source.server].port()) +
                         source.path + "?cat=c&img=" + source.name);
        };
        // Each image in turn, twice: the first view of it downloads its picture whole and keeps
        // it, the second shows what was kept of it.
        for (const bool again : {false, true}) {
            for (const std::size_t i : {std::size_t(0), std::size_t(1)}) {
                SCOPED_TRACE(std::to_string(i) + (again ? " again" : ""));
                ScriptedPrompts prompts;
                std::unique_ptr<ImageFormatContext> context;
                ASSERT_EQ(createFormatContext(FormatContextWvxlet, url(i), prompts, context),
                          Status::Ok);
                const PXISceneRect whole = streamtest::wholeAt(*context->imageStage(), 0);
                EXPECT_EQ(updateCount(*context->imagelet(), whole), again ? 1u : 0u);
                if (!again) {
                    ASSERT_EQ(downloadToBest(*context->imagelet(), whole), Status::Ok);
                }
                EXPECT_EQ(readWhole(*context->imageStage()), expected[i]);
            }
        }
        EXPECT_EQ(filesBelow(environment.cacheFolder() + "/wvxlets").size(), 2u);
    }
}

// WX3 and WX4 streams keep no local copy.
TEST(WvxletContext, AWX3StreamReadsAsItsFileAndKeepsNoCopy) {
    const fixtures::HttpTestEnvironment environment;
    testserver::TestServer server({streamtest::encoded(37, 22, 3, streamtest::options(2, 8))}, {});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    {
        ScriptedPrompts prompts;
        std::unique_ptr<ImageFormatContext> context;
        ASSERT_EQ(createFormatContext(FormatContextWvxlet, PXUrl(http.url("/getimage?cat=c&img=i")),
                                      prompts, context),
                  Status::Ok);
        const PXISceneRect whole = streamtest::wholeAt(*context->imageStage(), 0);
        ASSERT_EQ(downloadToBest(*context->imagelet(), whole), Status::Ok);
        streamtest::FileImage file(server.containerFile(), 1);
        EXPECT_EQ(streamtest::readScene(*context->imageStage(), whole, 7),
                  streamtest::readScene(file.tool, whole, 7));
    }
    EXPECT_TRUE(filesBelow(environment.cacheFolder() + "/wvxlets").empty());
}

// A server that does not speak Wvxlet but renders imagelets: the Wvxlet source opens as
// imagelets, whose scenes are GDAL's decode of the picture served.
TEST(ImageServerContext, AServerThatRefusesWvxletOpensAsImagelets) {
    const fixtures::HttpTestEnvironment environment;
    fixtures::LoopbackHttpServer http;
    http.setReply("/is/browse", {200,
                                 "<?xml version=\"1.0\"?>\n<Browse><Catalog name=\"c1\"/><Image "
                                 "width=\"48\" height=\"32\" colorspace=\"rgb\"/></Browse>\n",
                                 "text/xml"});
    fixtures::GdalFiles files;
    fixtures::GdalPicture picture;
    picture.image = fixtures::syntheticSamples(48, 32, 3, GDT_Byte);
    const std::string jpeg = files.make("scene.jpg", "JPEG", picture);
    const std::vector<std::uint8_t> bytes = files.dir().readFile("scene.jpg");
    http.setReply("/is/getimage", {200, std::string(bytes.begin(), bytes.end()), "image/jpeg"});

    const PXUrl url(http.url("/is/getimage?cat=c1&item=i7"));
    ASSERT_EQ(selectFormatContextType(url, nullptr), FormatContextWvxlet);
    ScriptedPrompts prompts;
    std::unique_ptr<ImageFormatContext> context;
    ASSERT_EQ(createFormatContext(FormatContextWvxlet, url, prompts, context), Status::Ok);
    ASSERT_NE(dynamic_cast<ImageServerContext*>(context.get()), nullptr);
    EXPECT_EQ(context->imagelet(), nullptr);
    EXPECT_EQ(context->tilePackageReader(), nullptr);
    fixtures::GdalSamples got;
    ASSERT_EQ(fixtures::stageSamples(*context->imageStage(), 16, got), Status::Ok);
    EXPECT_EQ(got.samples, fixtures::gdalRead(jpeg).samples);
}

// A JPIP source once idle reads as the file it serves.
TEST(JPIPContext, AStreamOnceIdleReadsAsTheFile) {
    const fixtures::HttpTestEnvironment environment;
    fixtures::TempDir dir;
    const std::string path = dir.file("a.jp2");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(64, 48, 3, 8, false), path, "-n 3 -SOP -EPH"));
    const std::vector<std::uint8_t> bytes = dir.readFile("a.jp2");
    fixtures::LoopbackHttpServer http;
    fixtures::JpipResponder responder(http, "/images/a.jp2",
                                      std::string(bytes.begin(), bytes.end()));

    const PXUrl url("jpip://127.0.0.1:" + std::to_string(http.port()) + "/images/a.jp2");
    ASSERT_EQ(selectFormatContextType(url, nullptr), FormatContextJpip);
    ScriptedPrompts prompts;
    std::unique_ptr<ImageFormatContext> context;
    ASSERT_EQ(createFormatContext(FormatContextJpip, url, prompts, context), Status::Ok);
    ASSERT_NE(dynamic_cast<JPIPContext*>(context.get()), nullptr);
    ASSERT_NE(context->imagelet(), nullptr);
    const PXISceneRect whole(0, 0, 64, 48, 1.0);
    bool more = true;
    for (int step = 0; step < 500 && more; ++step)
        ASSERT_EQ(context->imagelet()->downloadScene(whole, more), Status::Ok);
    EXPECT_FALSE(more);
    EXPECT_EQ(readWhole(*context->imageStage()), directJp2Pixels(path));
    ASSERT_FALSE(responder.requests().empty());
    EXPECT_EQ(responder.requests().front().target.rfind("/images/a.jp2?", 0), 0u);

    // A password written with escapes is sent as the text they stand for.
    responder.setRequiredCredentials({"user", "p@ss:w/rd"});
    const PXUrl locked("jpip://user:p%40ss%3Aw%2Frd@127.0.0.1:" + std::to_string(http.port()) +
                       "/images/a.jp2");
    std::unique_ptr<ImageFormatContext> withPassword;
    ASSERT_EQ(createFormatContext(FormatContextJpip, locked, prompts, withPassword), Status::Ok);
    more = true;
    for (int step = 0; step < 500 && more; ++step)
        ASSERT_EQ(withPassword->imagelet()->downloadScene(whole, more), Status::Ok);
    EXPECT_EQ(readWhole(*withPassword->imageStage()), directJp2Pixels(path));

    // No server there: the connection's failure, no context.
    int closedPort = 0;
    {
        const fixtures::LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    std::unique_ptr<ImageFormatContext> none;
    EXPECT_EQ(
        createFormatContext(FormatContextJpip,
                            PXUrl("jpip://127.0.0.1:" + std::to_string(closedPort) + "/a.jp2"),
                            prompts, none),
        Status::fromWin32Error(platform::wininet::CannotConnect));
    EXPECT_EQ(none, nullptr);
}

} // namespace
} // namespace Parvix
