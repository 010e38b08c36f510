// Sources fetched over HTTP while the plug-in's windows keep running: a whole file downloaded, or
// a streamed source opened, on a thread of its own, within the user's limits and stopped when the
// controller goes or a run's wait for it ends, and a streamed view whose downloads fail.
#include "PluginFixture.h"
#include "PluginSources.h"

#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/WinInetErrors.h"
#include "plugin/controller/ViewSettle.h"
#include "plugin/settings/PluginSettings.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {
namespace {

using fixtures::LoopbackHttpServer;
using test::PluginInstance;

// The status bar's first pane, where the controller's notices show.
std::string notice(const WinController& controller) {
    return std::string(controller.statusBar()->text(0));
}

// While a server sends a file slowly, open comes back at once and the loop runs: the logo shows,
// the status bar tells what is downloaded (never with the URL's password) and how much has come,
// and the image shows once it is all there.
TEST(ControllerDownload, TheWindowsRunWhileTheFileComes) {
    const fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;
    const std::vector<std::uint8_t> file =
        test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200);
    server.setReply("/slow.wx4", {.body = std::string(file.begin(), file.end()),
                                  .chunkBytes = 2048,
                                  .chunkDelay = std::chrono::milliseconds(50)});
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    WinController& controller = *instance.controller;
    const std::string authority = "user:secret@127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(controller.setParam("src", "http://" + authority + "/slow.wx4"), Status::Ok);
    std::optional<int> ended;
    controller.setOpenEndedHook([&ended](int status) { ended = status; });

    ASSERT_EQ(controller.open(), Status::PluginOpenPending);
    EXPECT_TRUE(controller.opening());
    EXPECT_TRUE(controller.logoVisible());
    std::set<std::string> notices;
    while (!ended) {
        notices.insert(notice(controller));
        EXPECT_TRUE(controller.logoVisible());
        (void)instance.ui.pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(*ended, Status::Ok);
    EXPECT_FALSE(controller.opening());
    EXPECT_TRUE(controller.hasImage());
    EXPECT_FALSE(controller.logoVisible());
    EXPECT_EQ(notice(controller), "");
    const std::string prefix =
        "Downloading http://user@127.0.0.1:" + std::to_string(server.port()) + "/slow.wx4: ";
    EXPECT_TRUE(notices.count(prefix + "0 KB")) << testing::PrintToString(notices);
    // Parts of the file came while the loop ran.
    EXPECT_GT(notices.size(), 2u) << testing::PrintToString(notices);
    for (const std::string& text : notices) {
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_TRUE(text.starts_with(prefix)) << text;
    }
    instance.settle();
    EXPECT_GT(test::colours(test::pictureOf(instance.ui, *controller.windowControl())), 8u);
}

// A downloaded file is read on the download's thread too, as far as it can be without the
// person: however long its packets take to walk (here a container padded with a walk's worth of
// empty packets), no work of the UI loop takes that long. The walk of the same bytes opened
// directly is the measure.
TEST(ControllerDownload, ADownloadedFileIsReadOffTheUiThread) {
    // Under a sanitizer the download of the padded file runs past its time limit, and times
    // taken there say nothing of the UI thread; the plain tree runs it.
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator) << "a sanitizer's slow threads";
    const fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;
    std::vector<std::uint8_t> file = test::wavixContainer(testenc::kWX4Version, nullptr, 96, 64);
    for (int i = 0; i < (8 << 20); ++i)
        file.insert(file.end(), {0x00, 0x01, 0x00, 0x00});
    fixtures::TempDir dir;
    const std::string local = dir.writeFile("padded.wx4", file);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::openWavixFile(local, nullptr));
    const auto walk = std::chrono::steady_clock::now() - started;
    server.setReply("/padded.wx4", {.body = std::string(file.begin(), file.end())});

    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    WinController& controller = *instance.controller;
    ASSERT_EQ(controller.setParam("src", server.url("/padded.wx4")), Status::Ok);
    instance.ui.resetLongestHandler();
    EXPECT_EQ(test::openToEnd(instance.ui, controller), Status::Ok);
    EXPECT_TRUE(controller.hasImage());
    EXPECT_LT(instance.ui.longestHandler(), walk / 2);
}

// The user's limits end a download that goes on too long or grows too large: the open fails
// with their words' status, the logo stays, and the status bar is cleared.
TEST(ControllerDownload, TheUsersLimitsEndTheDownload) {
    const fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;
    // Two bytes a second, as a server that trickles.
    server.setReply("/trickle.wx4", {.body = std::string(400, 'w'),
                                     .chunkBytes = 1,
                                     .chunkDelay = std::chrono::milliseconds(500)});
    server.setReply("/large.wx4", {.body = std::string(3 * 1024 * 1024, 'w')});
    const struct Case {
        const char* name;
        const char* path;
        DownloadSettingsUpdate limits;
        int status;
    } cases[] = {
        {"a second for a trickle",
         "/trickle.wx4",
         {.timeLimitSeconds = 1},
         Status::fromWin32Error(platform::wininet::TimeLimit)},
        {"a MiB for three",
         "/large.wx4",
         {.sizeLimitMiB = 1},
         Status::fromWin32Error(platform::wininet::FileTooLarge)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance instance;
        ASSERT_EQ(writeDownloadSettings(c.limits), Status::Ok);
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        ASSERT_EQ(controller.setParam("src", server.url(c.path)), Status::Ok);
        EXPECT_EQ(test::openToEnd(instance.ui, controller), c.status);
        EXPECT_EQ(controller.lastStatus(), c.status);
        EXPECT_FALSE(controller.hasImage());
        EXPECT_TRUE(controller.logoVisible());
        EXPECT_EQ(notice(controller), "");
        EXPECT_TRUE(environment.cacheFiles().empty());
    }
}

// A source is sent as the page wrote it: every escape stays as written (a reserved character's
// stays in the name, the password or the value it was written in), a '+' stays a '+', and only
// what a request cannot carry is escaped; the fragment is never sent, and the scheme is read in
// any case. A malformed escape is refused in words before anything is sent.
TEST(ControllerDownload, ASourceReachesTheServerAsWritten) {
    const fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;
    const std::vector<std::uint8_t> file =
        test::wavixContainer(testenc::kWX4Version, nullptr, 120, 90);
    const std::string body(file.begin(), file.end());
    struct Case {
        // The scheme, and what follows "://" before the host, if anything, in the source.
        std::string scheme;
        std::string user;
        std::string written;
        // The path the server finds (decoded), and the request's target as it was sent.
        std::string path;
        std::string target;
        std::optional<LoopbackHttpServer::Credentials> credentials;
    };
    const Case cases[] = {
        {"http", "", "/a%2Fb.wx4", "/a/b.wx4", "/a%2Fb.wx4", {}},
        {"http", "", "/x%3Fy.wx4", "/x?y.wx4", "/x%3Fy.wx4", {}},
        {"http", "", "/q.wx4?img=a%26b", "/q.wx4", "/q.wx4?img=a%26b", {}},
        {"http", "", "/c%2Bd+e.wx4", "/c+d+e.wx4", "/c%2Bd+e.wx4", {}},
        {"http", "", "/plus+only.wx4", "/plus+only.wx4", "/plus+only.wx4", {}},
        {"http", "", "/q1.wx4?x=a%22b%3Cc%3E", "/q1.wx4", "/q1.wx4?x=a%22b%3Cc%3E", {}},
        {"http", "", "/q2.wx4?x=%7B%7D%60%5E%7C", "/q2.wx4", "/q2.wx4?x=%7B%7D%60%5E%7C", {}},
        {"http", "", "/q3.wx4?x=%C3%A9&y=%c3%a9", "/q3.wx4", "/q3.wx4?x=%C3%A9&y=%c3%a9", {}},
        {"http", "", "/q4.wx4?x=a%20b", "/q4.wx4", "/q4.wx4?x=a%20b", {}},
        {"http", "", "/q5.wx4?x=%09%7F", "/q5.wx4", "/q5.wx4?x=%09%7F", {}},
        {"http",
         "",
         "/t%09a%7Fb.wx4",
         "/t\ta\x7F"
         "b.wx4",
         "/t%09a%7Fb.wx4",
         {}},
        {"http", "", "/%41%7e.wx4", "/A~.wx4", "/%41%7e.wx4", {}},
        {"http",
         "",
         "/raw b\"<>.wx4?x=\xC3\xA9 {|}",
         "/raw b\"<>.wx4",
         "/raw%20b%22%3C%3E.wx4?x=%C3%A9%20%7B%7C%7D",
         {}},
        {"http", "", "/frag.wx4#frag", "/frag.wx4", "/frag.wx4", {}},
        {"http", "", "/q6.wx4?x=1#frag", "/q6.wx4", "/q6.wx4?x=1", {}},
        {"HTTP", "", "/upper.wx4", "/upper.wx4", "/upper.wx4", {}},
        {"http", "user:p%40ss@", "/at.wx4", "/at.wx4", "/at.wx4", {{"user", "p@ss"}}},
        {"http", "user:p%2Fss@", "/slash.wx4", "/slash.wx4", "/slash.wx4", {{"user", "p/ss"}}},
        {"http",
         "us%20er:p%20a%09ss@",
         "/blank.wx4",
         "/blank.wx4",
         "/blank.wx4",
         {{"us er", "p a\tss"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme + "://" + c.user + c.written);
        server.setReply(c.path, {.body = body, .requiredCredentials = c.credentials});
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        const std::string source =
            c.scheme + "://" + c.user + "127.0.0.1:" + std::to_string(server.port()) + c.written;
        ASSERT_EQ(controller.setParam("src", source), Status::Ok);
        EXPECT_EQ(test::openToEnd(instance.ui, controller), Status::Ok);
        EXPECT_TRUE(controller.hasImage());
        const std::vector<LoopbackHttpServer::Request> requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().target, c.target);
    }

    // Refused before any request, in words.
    const std::size_t sent = server.requests().size();
    for (const char* written : {"/a%zz.wx4", "/a%4.wx4", "/a.wx4?img=%"}) {
        SCOPED_TRACE(written);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        (void)controller.setParam("src", server.url(written));
        EXPECT_EQ(test::openToEnd(instance.ui, controller), Status::UrlMalformedEscape);
        EXPECT_FALSE(controller.hasImage());
    }
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_EQ(statusText(Status::UrlMalformedEscape),
              "the URL holds a '%' that is not followed by two hexadecimal digits (status 3051)");
}

// The streamed sources build their requests apart from the whole download: the image server's
// Wvxlet schema and imagelet browse record carry the source's "img", and JPIP's first request its
// path and query. Each sends them as written too, with the scheme in any case and without the
// fragment.
TEST(ControllerDownload, AStreamedSourceReachesTheServerAsWritten) {
    const fixtures::HttpTestEnvironment environment;
    // Every request is answered 404: only what was sent counts.
    LoopbackHttpServer server;
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    struct Value {
        std::string written;
        std::string sent;
    };
    const Value values[] = {
        {"a%22b%3Cc%3E", "a%22b%3Cc%3E"},
        {"%7B%7D%60%5E%7C", "%7B%7D%60%5E%7C"},
        {"%C3%A9%c3%a9", "%C3%A9%c3%a9"},
        {"a%20b", "a%20b"},
        {"%09%7F", "%09%7F"},
        {"%41%7e", "%41%7e"},
        {"a%26b%3D%2B+c", "a%26b%3D%2B+c"},
        {"raw b\"<>{|}\xC3\xA9", "raw%20b%22%3C%3E%7B%7C%7D%C3%A9"},
        {"v#frag", "v"},
    };
    struct Path {
        const char* name;
        const char* transport;
        // The source and the start of the first request's target, around the value.
        std::string source;
        std::string target;
        std::string after;
    };
    const Path paths[] = {
        {"Wvxlet", "native", "wvxlet://" + authority + "/getimage?cat=c&img=",
         "/getimage?cat=c&img=", "&txn=schema&oif=wvxlet"},
        {"Wvxlet, upper case", "native", "WVXLET://" + authority + "/getimage?cat=c&img=",
         "/getimage?cat=c&img=", "&txn=schema&oif=wvxlet"},
        {"imagelets", "jpeg",
         "http://" + authority + "/is/getimage?cat=c&img=", "/is/browse?cat=c&img=", "&page=0"},
        {"imagelets, upper case", "jpeg",
         "HTTP://" + authority + "/is/getimage?cat=c&img=", "/is/browse?cat=c&img=", "&page=0"},
        {"JPIP", "jpeg",
         "jpip://" + authority + "/m%20ap.jp2?target=", "/m%20ap.jp2?target=", "&type=jpp-stream"},
        {"JPIP, upper case", "jpeg",
         "JPIP://" + authority + "/m%20ap.jp2?target=", "/m%20ap.jp2?target=", "&type=jpp-stream"},
    };
    for (const Path& path : paths) {
        for (const Value& value : values) {
            SCOPED_TRACE(path.source + value.written);
            const std::size_t before = server.requests().size();
            PluginInstance instance;
            ASSERT_EQ(writeServerSettings({.transport = path.transport}), Status::Ok);
            ASSERT_EQ(instance.create(), Status::Ok);
            WinController& controller = *instance.controller;
            ASSERT_EQ(controller.setParam("src", path.source + value.written), Status::Ok);
            EXPECT_NE(test::openToEnd(instance.ui, controller), Status::Ok);
            const std::vector<LoopbackHttpServer::Request> requests = server.requests();
            if (requests.size() <= before) {
                ADD_FAILURE() << "nothing was sent";
                continue;
            }
            EXPECT_TRUE(requests[before].target.starts_with(path.target + value.sent + path.after))
                << requests[before].target;
        }
    }
}

// A source of the time-limit tests, with the transport the person chose.
struct LimitedSource {
    const char* name;
    std::string source;
    const char* transport;
};

// The instance made for the source, its user's time limit `seconds`.
void createLimited(PluginInstance& instance, const LimitedSource& limited, std::uint32_t seconds) {
    ASSERT_EQ(writeDownloadSettings({.timeLimitSeconds = seconds}), Status::Ok);
    ASSERT_EQ(writeServerSettings({.transport = limited.transport}), Status::Ok);
    ASSERT_EQ(instance.create(), Status::Ok);
    ASSERT_EQ(instance.controller->setParam("src", limited.source), Status::Ok);
}

// A streamed source opens on the worker too: open comes back at once, and the user's time limit
// ends the first exchanges of a server that trickles or stalls, however the context fetches them
// (the Wvxlet schema, the image server's browse record, the JPIP connect).
TEST(ControllerDownload, TheUsersTimeLimitEndsAStreamedOpen) {
    const fixtures::HttpTestEnvironment environment;
    // A trickle is fast enough for the HTTP layer's low-speed limit: only the user's ends it.
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(60);
    platform::http::setHttpSettings(patient);
    LoopbackHttpServer server;
    // Twenty seconds of each.
    for (const char* path : {"/getimage", "/browse"})
        server.setReply(path, {.body = std::string(40, 'w'),
                               .chunkBytes = 1,
                               .chunkDelay = std::chrono::milliseconds(500)});
    // Silent for a minute: the connect waits for the reply.
    server.setReply("/map.jp2",
                    {.body = std::string(400, 'j'), .latency = std::chrono::minutes(1)});
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const LimitedSource cases[] = {
        {"Wvxlet", "wvxlet://" + authority + "/getimage?cat=c&img=i", "native"},
        {"imagelets", "http://" + authority + "/getimage?cat=c&img=i", "jpeg"},
        {"JPIP", "jpip://" + authority + "/map.jp2?target=map.jp2", "jpeg"},
    };
    const int timeLimit = Status::fromWin32Error(platform::wininet::TimeLimit);
    for (const LimitedSource& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance instance;
        ASSERT_NO_FATAL_FAILURE(createLimited(instance, c, 1));
        WinController& controller = *instance.controller;
        std::optional<int> ended;
        controller.setOpenEndedHook([&ended](int status) { ended = status; });
        ASSERT_EQ(controller.open(), Status::PluginOpenPending);
        EXPECT_TRUE(controller.logoVisible());
        (void)instance.ui.pumpUntil([&ended] { return ended.has_value(); },
                                    std::chrono::seconds(30));
        EXPECT_EQ(ended, timeLimit);
        EXPECT_EQ(controller.lastStatus(), timeLimit);
        EXPECT_FALSE(controller.hasImage());
        EXPECT_TRUE(controller.logoVisible());
        EXPECT_EQ(notice(controller), "");
    }
}

// A run without a person waits for an open until its end (awaitOpen), however slowly a server
// sends: a whole download, a Wvxlet schema or a JPIP connect still under way then is stopped, its
// worker gone, and the open ends as a wait that ran out, the logo left. A download that ends
// within the wait opens as ever.
TEST(ControllerDownload, AWaitThatRunsOutStopsTheOpen) {
    const fixtures::HttpTestEnvironment environment;
    // Only the wait may end the trickles.
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(60);
    platform::http::setHttpSettings(patient);
    LoopbackHttpServer server;
    const std::vector<std::uint8_t> file =
        test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200);
    server.setReply("/slow.wx4", {.body = std::string(file.begin(), file.end()),
                                  .chunkBytes = 2048,
                                  .chunkDelay = std::chrono::milliseconds(20)});
    for (const char* path : {"/trickle.wx4", "/getimage"})
        server.setReply(path, {.body = std::string(400, 'w'),
                               .chunkBytes = 1,
                               .chunkDelay = std::chrono::milliseconds(500)});
    server.setReply("/map.jp2",
                    {.body = std::string(400, 'j'), .latency = std::chrono::minutes(1)});
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const struct Case {
        LimitedSource source;
        std::chrono::seconds wait;
        int status;
    } cases[] = {
        {{"a whole download that trickles", server.url("/trickle.wx4"), "jpeg"},
         std::chrono::seconds(2),
         Status::PluginOpenWaitRanOut},
        {{"a Wvxlet schema that trickles", "wvxlet://" + authority + "/getimage?cat=c&img=i",
          "native"},
         std::chrono::seconds(2),
         Status::PluginOpenWaitRanOut},
        {{"a JPIP connect unanswered", "jpip://" + authority + "/map.jp2?target=map.jp2", "jpeg"},
         std::chrono::seconds(2),
         Status::PluginOpenWaitRanOut},
        {{"a slow download that ends in time", server.url("/slow.wx4"), "jpeg"},
         std::chrono::seconds(60),
         Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.name);
        PluginInstance instance;
        // No time limit of the user's.
        ASSERT_NO_FATAL_FAILURE(createLimited(instance, c.source, 0));
        WinController& controller = *instance.controller;
        std::optional<int> ended;
        controller.setOpenEndedHook([&ended](int status) { ended = status; });
        ASSERT_EQ(controller.open(), Status::PluginOpenPending);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(awaitOpen(instance.ui, controller, start + c.wait), c.status == Status::Ok);
        // Not a speed goal: the bound tells a stopped open from one a server ends.
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.wait + std::chrono::seconds(15));
        EXPECT_FALSE(controller.opening());
        EXPECT_EQ(ended, c.status);
        EXPECT_EQ(controller.openStatus(), c.status);
        EXPECT_EQ(controller.hasImage(), c.status == Status::Ok);
        EXPECT_EQ(controller.logoVisible(), c.status != Status::Ok);
        EXPECT_EQ(notice(controller), "");
        if (c.status != Status::Ok) {
            EXPECT_TRUE(environment.cacheFiles().empty());
        }
    }
}

// The user's time limit bounds each view's download too, all its tries included, for every
// source that downloads views: once the image is open, a server that stalls on every exchange is
// told when the limit is reached, not when the HTTP layer's own time-outs end each try.
TEST(ControllerDownload, TheUsersTimeLimitEndsAStalledViewsDownload) {
    const fixtures::HttpTestEnvironment environment;
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(60);
    platform::http::setHttpSettings(patient);
    // Only the data exchanges stall: the schema comes.
    testserver::TestServer streamed({streamtest::encoded(640, 480, 3, streamtest::options(3, 8))},
                                    {.fault = testserver::Fault::Stalled});
    LoopbackHttpServer server;
    streamed.attach(server, "/getimage");
    fixtures::TempDir dir;
    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(640, 480, 3, 8, false), jp2,
                                      "-n 4 -SOP -EPH"));
    const std::vector<std::uint8_t> bytes = dir.readFile("a.jp2");
    fixtures::JpipResponder jpip(server, "/a.jp2", std::string(bytes.begin(), bytes.end()));
    // The window requests, after the connect's.
    jpip.setFault(fixtures::JpipResponder::Fault::stallBeforeHeader, 1);
    // A server that renders views, and stalls on every picture.
    server.setReply("/is/browse", {200,
                                   "<?xml version=\"1.0\"?>\n<Browse><Catalog name=\"c1\"/><Image "
                                   "width=\"48\" height=\"32\" colorspace=\"rgb\"/></Browse>\n",
                                   "text/xml"});
    server.setReply("/is/getimage", {.body = std::string(400, 'j'), .stallAfter = 0});
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const LimitedSource cases[] = {
        {"Wvxlet", "http://" + authority + "/getimage?cat=c&img=i", "native"},
        {"JPIP", "jpip://" + authority + "/a.jp2", "native"},
        {"imagelets", "http://" + authority + "/is/getimage?cat=c1&item=i7", "jpeg"},
    };
    const int timeLimit = Status::fromWin32Error(platform::wininet::TimeLimit);
    for (const LimitedSource& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance instance;
        ASSERT_NO_FATAL_FAILURE(createLimited(instance, c, 2));
        WinController& controller = *instance.controller;
        ASSERT_EQ(test::openToEnd(instance.ui, controller), Status::Ok);
        const auto start = std::chrono::steady_clock::now();
        instance.settle();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(controller.hasImage());
        EXPECT_EQ(controller.lastStatus(), timeLimit);
        // A rendered picture is fetched as its tile is read: its failure is the tile's.
        if (std::string_view(c.transport) == "native") {
            EXPECT_EQ(notice(controller),
                      "The rest of the image could not be downloaded: " + statusText(timeLimit));
        }
        // Not a speed goal: the bound tells the limit's end from the HTTP layer's time-outs.
        EXPECT_LT(took, std::chrono::seconds(20));
    }
}

// A controller that goes while its file still comes stops the download: it does not wait for a
// server that would take a minute more.
TEST(ControllerDownload, ClosingStopsTheDownload) {
    const fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;
    server.setReply("/minute.wx4", {.body = std::string(600, 'w'),
                                    .chunkBytes = 1,
                                    .chunkDelay = std::chrono::milliseconds(100)});
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    WinController& controller = *instance.controller;
    ASSERT_EQ(controller.setParam("src", server.url("/minute.wx4")), Status::Ok);
    ASSERT_EQ(controller.open(), Status::PluginOpenPending);
    // Until some of the body has come.
    (void)instance.ui.pumpUntil(
        [&] { return notice(controller).find(": 0 KB") == std::string::npos; },
        std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    instance.controller.reset();
    // Not a speed goal: the bound only tells a download that was stopped from one run to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    instance.ui.pumpUntilIdle();
    EXPECT_TRUE(environment.cacheFiles().empty());
}

// A streamed view that stops sharpening says why in the status bar, and the failure is the last
// status the page can read: a server that refuses every download once the image is open, and one
// that goes away after the first view came whole.
TEST(ControllerDownload, AStreamedViewWhoseDownloadsFailSaysWhy) {
    const fixtures::HttpTestEnvironment environment;
    // Nothing here stalls: a loaded machine's slow answer must not pass for a time-out.
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(60);
    platform::http::setHttpSettings(patient);
    const struct Case {
        const char* name;
        testserver::Fault fault;
        // The server goes, then the view zooms in to the full resolution.
        bool dies;
        int status;
    } cases[] = {
        {"refused", testserver::Fault::NotFound, false, Status::fromHttpStatus(404)},
        {"gone mid-way", testserver::Fault::None, true,
         Status::fromWin32Error(platform::wininet::CannotConnect)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testserver::ServerOptions options;
        options.fault = c.fault;
        // Made before the server whose threads answer through it, so it outlives them.
        testserver::TestServer streamed(
            {streamtest::encoded(640, 480, 3, streamtest::options(3, 8))}, options);
        std::optional<LoopbackHttpServer> server(std::in_place);
        streamed.attach(*server, "/getimage");
        PluginInstance instance;
        ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        ASSERT_EQ(controller.setParam("src", server->url("/getimage?cat=c&img=i")), Status::Ok);
        ASSERT_EQ(test::openToEnd(instance.ui, controller), Status::Ok);
        instance.settle();
        if (c.dies) {
            EXPECT_EQ(controller.lastStatus(), Status::Ok);
            EXPECT_EQ(notice(controller), "");
            server.reset();
            controller.navigateTo(0.5, 0.5, 1.0);
            instance.settle();
        }
        EXPECT_TRUE(controller.hasImage());
        EXPECT_EQ(controller.lastStatus(), c.status);
        EXPECT_EQ(notice(controller),
                  "The rest of the image could not be downloaded: " + statusText(c.status));
    }
}

} // namespace
} // namespace Parvix
