#include "JpipScenes.h"
#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/JPIPDownloader.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/ThreadFetchLimits.h"
#include "platform/http/WinInetErrors.h"
#include "platform/jp2kit/JpipClient.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/TestName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using fixtures::JpipResponder;
using Fault = JpipResponder::Fault;

struct Served {
    fixtures::TempDir dir;
    std::string path;
    // Stopped by a test that takes the server away mid-way.
    std::optional<fixtures::LoopbackHttpServer> server{std::in_place};
    std::unique_ptr<JpipResponder> responder;
    std::string authority() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

std::unique_ptr<Served> serve(const char* options, const char* name = "a.jp2") {
    auto served = std::make_unique<Served>();
    served->path = served->dir.file(name);
    EXPECT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(64, 48, 3, 8, false), served->path, options));
    const auto bytes = served->dir.readFile(name);
    served->responder = std::make_unique<JpipResponder>(*served->server, "/a.jp2",
                                                        std::string(bytes.begin(), bytes.end()));
    return served;
}

int connectTo(Jpeg2000ReaderJPIPSource& source, const std::string& authority) {
    return source.connect(authority.c_str(), nullptr, "/a.jp2", "http", nullptr);
}

int connect(Jpeg2000ReaderJPIPSource& source, const Served& served) {
    return connectTo(source, served.authority());
}

using formats_test::downloadAll;
using formats_test::samples;

// The scene's samples as a reader of the file itself reads them; none when it cannot.
std::vector<double> fileSamples(const std::string& path, const PXISceneRect& scene) {
    Jpeg2000ReaderStreamSource file;
    const StageRef<JPCReader> local = JPCReader::create();
    if (file.openFile(formats_test::pathOf(path), false) != Status::Ok ||
        local->initialize(nullptr, file, 0, true, -1.0f, nullptr) != Status::Ok) {
        ADD_FAILURE() << "the file " << path << " does not open";
        return {};
    }
    return samples(*local, scene);
}

TEST(JpipSource, ConnectArgumentsAreRequired) {
    struct Case {
        const char* server;
        const char* target;
        const char* transport;
    };
    for (const Case& c :
         {Case{nullptr, "/a.jp2", "http"}, Case{"", "/a.jp2", "http"},
          Case{"127.0.0.1:1", nullptr, "http"}, Case{"127.0.0.1:1", "/a.jp2", nullptr}}) {
        Jpeg2000ReaderJPIPSource source;
        EXPECT_EQ(source.connect(c.server, nullptr, c.target, c.transport, nullptr),
                  Status::Failure);
    }
}

// A server that opens no channel, or whose first reply goes wrong, leaves no live client; the
// connect tells why in the words of what happened: the server's HTTP status, the exchange's own
// failure, a reply that cannot be read as JPIP, else that the server opened no session.
TEST(JpipSource, NoChannelIsNotAlive) {
    const fixtures::HttpTestEnvironment environment;
    {
        int port = 0;
        {
            const fixtures::LoopbackHttpServer gone;
            port = gone.port();
        }
        Jpeg2000ReaderJPIPSource source;
        const std::string server = "127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(source.connect(server.c_str(), nullptr, "/a.jp2", "http", nullptr),
                  Status::fromWin32Error(platform::wininet::CannotConnect));
    }
    const struct Case {
        Fault fault;
        int status;
    } cases[] = {
        {Fault::noChannelHeader, Status::JPIPNotAlive},
        {Fault::notFound, Status::fromHttpStatus(404)},
        {Fault::serverError, Status::fromHttpStatus(500)},
        {Fault::stallBeforeHeader, Status::fromWin32Error(platform::wininet::Timeout)},
        {Fault::truncatedReply, Status::fromWin32Error(platform::wininet::ConnectionAborted)},
        {Fault::longNumber, Status::JPIPReplyUnreadable},
        {Fault::reservedClass, Status::JPIPReplyUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        const auto served = serve("-n 3 -SOP -EPH");
        served->responder->setFault(c.fault);
        Jpeg2000ReaderJPIPSource source;
        const int status = connect(source, *served);
        // A channel opened by a reply that then goes wrong dies before the headers are there.
        if (status == Status::Ok)
            EXPECT_EQ(source.openCodestream(0), c.status);
        else
            EXPECT_EQ(status, c.status);
        EXPECT_FALSE(source.isAlive());
    }
}

// A raw codestream has no JP2 header: once metadata-bin 0 is complete the source says so at
// once instead of waiting for a header that will not come.
TEST(JpipSource, ARawCodestreamFailsAtOnce) {
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve("-n 2 -SOP -EPH", "a.j2k");
    Jpeg2000ReaderJPIPSource source;
    ASSERT_EQ(connect(source, *served), Status::Ok);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(source.openCodestream(0), Status::Failure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(source.isAlive());
}

// A scene whose window could not be posted is posted again when it is asked again.
TEST(JpipDownloader, AFailedPostIsTriedAgain) {
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve("-n 2 -SOP -EPH");
    JPIPDownloader downloader;
    ASSERT_EQ(connect(downloader, *served), Status::Ok);
    const PXISceneRect scene(0, 0, 64, 48, 1.0);
    bool more = false;
    // No codestream open yet: the image size is unknown.
    EXPECT_EQ(downloader.downloadScene(scene, more), Status::Failure);
    const StageRef<JPCReader> reader = JPCReader::create();
    ASSERT_EQ(reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);
    ASSERT_EQ(downloadAll(downloader, scene), Status::Ok);
    EXPECT_EQ(served->responder->windowCount(), 1u);
}

// Faults of the replies that follow the first (window requests among them): each ends the
// client, and the download tells why: the HTTP status the server answered, the exchange's own
// failure, or, for a reply of success that is empty or cannot be read as JPIP, that reply.
TEST(JpipDownloader, AFaultyReplyEndsTheClient) {
    const fixtures::HttpTestEnvironment environment;
    const struct Case {
        Fault fault;
        int status;
    } cases[] = {
        {Fault::truncatedReply, Status::fromWin32Error(platform::wininet::ConnectionAborted)},
        {Fault::emptyBody, Status::JPIPReplyUnreadable},
        {Fault::messagePastBody, Status::JPIPReplyUnreadable},
        {Fault::longNumber, Status::JPIPReplyUnreadable},
        {Fault::hugeOffset, Status::JPIPReplyUnreadable},
        {Fault::reservedClass, Status::JPIPReplyUnreadable},
        {Fault::notFound, Status::fromHttpStatus(404)},
        {Fault::serverError, Status::fromHttpStatus(500)},
        {Fault::stallBeforeHeader, Status::fromWin32Error(platform::wininet::Timeout)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        const auto served = serve("-n 3 -SOP -EPH");
        served->responder->setFault(c.fault, 1);
        JPIPDownloader downloader;
        ASSERT_EQ(connect(downloader, *served), Status::Ok);
        const StageRef<JPCReader> reader = JPCReader::create();
        ASSERT_EQ(reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);
        EXPECT_EQ(downloadAll(downloader, PXISceneRect(0, 0, 64, 48, 1.0)), c.status);
        EXPECT_FALSE(downloader.isAlive());
    }
}

// The user's time limit bounds each window request once the stream is open: a server that
// stalls on one is told when the limit is reached, not when the HTTP layer's time-outs end it.
TEST(JpipDownloader, TheTimeLimitEndsAStalledWindowRequest) {
    const fixtures::HttpTestEnvironment environment;
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(20);
    platform::http::setHttpSettings(patient);
    const auto served = serve("-n 3 -SOP -EPH");
    served->responder->setFault(Fault::stallBeforeHeader, 1);
    JPIPDownloader downloader;
    ASSERT_EQ(connect(downloader, *served), Status::Ok);
    downloader.setExchangeTimeLimit(std::chrono::seconds(1));
    const StageRef<JPCReader> reader = JPCReader::create();
    ASSERT_EQ(reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(downloadAll(downloader, PXISceneRect(0, 0, 64, 48, 1.0)),
              Status::fromWin32Error(platform::wininet::TimeLimit));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(5));
}

struct StreamCase {
    const char* name;
    const char* options;
    int level;
    Fault fault;
};

const StreamCase kStreamCases[] = {
    {"sop_eph_full", "-n 3 -r 20,5,1 -SOP -EPH", 0, Fault::none},
    {"sop_eph_level1", "-n 3 -r 20,5,1 -SOP -EPH", 1, Fault::none},
    {"plt_tiles_precincts_rpcl", "-PLT -t 32,32 -n 3 -c [16,16] -p RPCL -r 10,1", 0, Fault::none},
    {"plt_tiles_level1", "-PLT -t 32,32 -n 3 -r 10,1", 1, Fault::none},
    // Bins the client must drop: they change nothing.
    {"ids_beyond_image", "-n 3 -SOP -EPH", 0, Fault::idBeyondImage},
    {"other_codestream", "-n 3 -SOP -EPH", 0, Fault::otherStream},
    {"trickle", "-n 2 -SOP -EPH", 0, Fault::trickle},
    // The metadata comes unasked: a server that refuses the request for it costs nothing.
    {"metadata_refused", "-n 3 -SOP -EPH", 0, Fault::refuseMetadata},
};

class StreamTable : public testing::TestWithParam<StreamCase> {};

// Once idle, a scene read through the JPIP source equals the same scene read from the file; the
// same scene asked again posts no window, waits for nothing and counts no update.
TEST_P(StreamTable, OnceIdleTheSceneEqualsTheFiles) {
    const StreamCase& c = GetParam();
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve(c.options);
    served->responder->setFault(c.fault);
    served->responder->setTrickle(512, std::chrono::milliseconds(1));

    JPIPDownloader downloader;
    ASSERT_EQ(connect(downloader, *served), Status::Ok);
    const StageRef<JPCReader> streamed = JPCReader::create();
    ASSERT_EQ(streamed->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);

    const int f = 1 << c.level;
    const PXISceneRect scene(0, 0, (64 + f - 1) / f, (48 + f - 1) / f, 1.0 / f);
    ASSERT_EQ(downloadAll(downloader, scene), Status::Ok);
    EXPECT_EQ(served->responder->windowCount(), 1u);

    std::uint32_t before = 0;
    ASSERT_EQ(downloader.updateCount(scene, before), Status::Ok);
    bool more = true;
    ASSERT_EQ(downloader.downloadScene(scene, more), Status::Ok);
    EXPECT_FALSE(more);
    std::uint32_t after = 0;
    ASSERT_EQ(downloader.updateCount(scene, after), Status::Ok);
    EXPECT_EQ(after, before);
    EXPECT_EQ(served->responder->windowCount(), 1u);
    // The server ended the window: the scene is as good as it gets.
    bool best = false;
    ASSERT_EQ(downloader.isBestQuality(scene, best), Status::Ok);
    EXPECT_TRUE(best);

    EXPECT_EQ(samples(*streamed, scene), fileSamples(served->path, scene));
}

INSTANTIATE_TEST_SUITE_P(Jpip, StreamTable, testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two workers download halves of the image while a third decodes from the cache as it fills:
// every decode succeeds, and once both are idle the image is the file's.
TEST(JpipDownloader, WorkersDownloadWhileAnotherDecodes) {
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve("-PLT -t 32,32 -n 3 -c [16,16] -r 10,1");
    served->responder->setTrickle(256, std::chrono::milliseconds(1));
    served->responder->setFault(Fault::trickle);
    JPIPDownloader downloader;
    ASSERT_EQ(connect(downloader, *served), Status::Ok);
    const StageRef<JPCReader> reader = JPCReader::create();
    ASSERT_EQ(reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);

    const PXISceneRect whole(0, 0, 64, 48, 1.0);
    std::atomic<int> running{2};
    std::vector<int> statuses(2, -1);
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i)
        workers.emplace_back([&, i] {
            const PXISceneRect half(32 * i, 0, 32, 48, 1.0);
            statuses[std::size_t(i)] = downloadAll(downloader, half);
            // Each asks for its half again so the last window covers both.
            statuses[std::size_t(i)] |= downloadAll(downloader, whole);
            --running;
        });
    while (running.load() > 0) {
        PXIBandBuffer buffer(*reader->pixelProps(), 64, 48);
        EXPECT_EQ(reader->read(whole, buffer), Status::Ok);
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(statuses, std::vector<int>(2, Status::Ok));
    ASSERT_EQ(downloadAll(downloader, whole), Status::Ok);

    EXPECT_EQ(samples(*reader, whole), fileSamples(served->path, whole));
}

// The count at which each window was recorded as ended, as the downloader records it.
class WatchedDownloader final : public JPIPDownloader {
public:
    std::vector<std::uint32_t> recordedAt;

private:
    void windowRecorded() override {
        std::uint32_t count = 0;
        (void)updateCount(PXISceneRect(), count);
        recordedAt.push_back(count);
    }
};

// The pixel cache reads a tile again only when the count changed since it read it short. A
// tile read that asks while a window's last data come must therefore either find the scene whole
// or see the count move once it is: a count that moved before the window was recorded as ended
// would leave the tile short for good (a whole picture told as cut short). Each window's count
// at the moment it is recorded, which a read just before saw with the scene still short, must
// therefore not be the count the scene ends at; watched there, the order is seen whatever the
// threads' timing.
TEST(JpipDownloader, ASceneSeenShortSeesTheCountMoveOnceItsWindowEnds) {
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve("-n 3 -SOP -EPH");
    WatchedDownloader downloader;
    ASSERT_EQ(connect(downloader, *served), Status::Ok);
    const StageRef<JPCReader> reader = JPCReader::create();
    ASSERT_EQ(reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);

    // Windows no earlier one holds: 16 x 16 squares at full size, one after another.
    std::vector<PXISceneRect> scenes;
    for (int y = 0; y < 48; y += 16)
        for (int x = 0; x < 64; x += 16)
            scenes.emplace_back(x, y, 16, 16, 1.0);
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(downloadAll(downloader, scenes[k]), Status::Ok);
        ASSERT_EQ(downloader.recordedAt.size(), k + 1);
        std::uint32_t ended = 0;
        (void)downloader.updateCount(scenes[k], ended);
        EXPECT_NE(downloader.recordedAt[k], ended) << "the count moved before the window ended";
        bool best = false;
        EXPECT_EQ(downloader.isBestQuality(scenes[k], best), Status::Ok);
        EXPECT_TRUE(best);
    }
}

struct HeldBackCase {
    const char* name;
    bool metadataOnlyWhenAsked;
    Fault fault;
    std::size_t faultFrom;
    // The server stops once the first window has been asked for.
    bool stopMidWay;
    int status;
};

const HeldBackCase kHeldBackCases[] = {
    // Metadata only for a request that asks for it: the client must ask.
    {"metadata_when_asked", true, Fault::none, 0, false, Status::Ok},
    // A server that refuses the request for the metadata and sends none unasked: the main
    // header alone opens the codestream, and the view's window brings its data.
    {"metadata_refused_never_sent", true, Fault::refuseMetadata, 0, false, Status::Ok},
    // The client goes idle with the main header alone and asking again brings nothing more.
    {"main_header_only", false, Fault::mainHeaderOnly, 0, false, Status::JPIPNotAlive},
    // A reply that brings nothing of the window, and does not say it is done, ends the window
    // short: taken as its end, the scene counted whole without its data.
    {"nothing_of_windows", false, Fault::nothingOfWindows, 0, false, Status::JPIPWindowCutShort},
    // Told as what the client met: the reply cut off.
    {"server_stops_mid_way", false, Fault::trickle, 1, true,
     Status::fromWin32Error(platform::wininet::ConnectionAborted)},
};

class HeldBackTable : public testing::TestWithParam<HeldBackCase> {};

struct Session {
    std::unique_ptr<Served> served;
    JPIPDownloader downloader;
    StageRef<JPCReader> reader = JPCReader::create();
};

// Servers that hold back what the reader waits for, or go away: the read ends with the status
// instead of waiting for ever, and a read that succeeds equals the file's. The read runs on a
// thread of its own so that a hang fails the test (after a bound far beyond the time-outs)
// instead of blocking it; that thread then keeps the session and is left to itself.
TEST_P(HeldBackTable, TheReadEndsWithTheStatus) {
    const HeldBackCase& c = GetParam();
    const fixtures::HttpTestEnvironment environment;
    auto session = std::make_shared<Session>();
    session->served = serve("-n 3 -SOP -EPH");
    session->served->responder->setMetadataOnlyWhenAsked(c.metadataOnlyWhenAsked);
    session->served->responder->setFault(c.fault, c.faultFrom);
    session->served->responder->setTrickle(64, std::chrono::milliseconds(5));
    const PXISceneRect whole(0, 0, 64, 48, 1.0);

    auto finished = std::make_shared<std::promise<int>>();
    std::future<int> result = finished->get_future();
    std::thread reading([session, finished, whole, authority = session->served->authority()] {
        int status = connectTo(session->downloader, authority);
        if (status == Status::Ok)
            status =
                session->reader->initialize(nullptr, session->downloader, 0, true, -1.0f, nullptr);
        if (status == Status::Ok)
            status = downloadAll(session->downloader, whole);
        finished->set_value(status);
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool stopped = false;
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < bound)
        if (c.stopMidWay && !stopped && session->served->server->requestCount("/a.jp2") >= 2) {
            session->served->server.reset();
            stopped = true;
        }
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        reading.detach();
        FAIL() << "the read still waits";
    }
    reading.join();
    EXPECT_EQ(stopped, c.stopMidWay);
    // The scene is compared only from a reader that opened.
    ASSERT_EQ(result.get(), c.status);
    if (c.status != Status::Ok)
        return;

    EXPECT_EQ(samples(*session->reader, whole), fileSamples(session->served->path, whole));
}

INSTANTIATE_TEST_SUITE_P(Jpip, HeldBackTable, testing::ValuesIn(kHeldBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowDoneCase {
    const char* name;
    // Met by the requests of the second window on.
    Fault fault;
    // The second window is part of the first, whose bins have all come.
    bool heldWindow;
    int status;
};

const WindowDoneCase kWindowDoneCases[] = {
    {"sound", Fault::none, false, Status::Ok},
    // A window whose bins have all come is done with nothing new: a reply that says so is right.
    {"a window held, done without data", Fault::doneWithoutData, true, Status::Ok},
    {"a window held, from the sound server", Fault::none, true, Status::Ok},
    // Said done while the window's finer resolution never came: not the window's reply.
    {"done without data", Fault::doneWithoutData, false, Status::JPIPReplyUnreadable},
    // Another image's session: its bins contradict those the first window brought.
    {"another session's bins", Fault::otherSession, false, Status::JPIPReplyUnreadable},
    {"truncated", Fault::truncatedReply, false,
     Status::fromWin32Error(platform::wininet::ConnectionAborted)},
};

class WindowDoneTable : public testing::TestWithParam<WindowDoneCase> {};

// A reply that says a window is done must leave the client holding what the window needs at its
// resolution, and must agree with what it holds: otherwise it is malformed, and the download says
// so rather than leave the view short, or another picture, counted whole. The first window, the
// image at half its size, comes from a sound server; the second asks for the image at full size,
// or for a part of the first.
TEST_P(WindowDoneTable, ADoneWindowHoldsItsData) {
    const WindowDoneCase& c = GetParam();
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve("-n 3 -r 20,5,1 -SOP -EPH");
    // Another picture coded alike: its main header is this one's, its precincts are not.
    fixtures::RawImage negative = fixtures::patternImage(64, 48, 3, 8, false);
    for (auto& component : negative.components)
        for (std::int32_t& sample : component.samples)
            sample = 255 - sample;
    ASSERT_TRUE(
        fixtures::opjCompress(negative, served->dir.file("b.jp2"), "-n 3 -r 20,5,1 -SOP -EPH"));
    const auto otherBytes = served->dir.readFile("b.jp2");
    served->responder->setOtherFile(std::string(otherBytes.begin(), otherBytes.end()));
    JPIPDownloader downloader;
    ASSERT_EQ(connect(downloader, *served), Status::Ok);
    const StageRef<JPCReader> reader = JPCReader::create();
    ASSERT_EQ(reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);
    ASSERT_EQ(downloadAll(downloader, PXISceneRect(0, 0, 32, 24, 0.5)), Status::Ok);

    served->responder->setFault(c.fault, served->responder->requests().size());
    const PXISceneRect scene =
        c.heldWindow ? PXISceneRect(8, 4, 16, 12, 0.5) : PXISceneRect(0, 0, 64, 48, 1.0);
    EXPECT_EQ(downloadAll(downloader, scene), c.status);
    EXPECT_EQ(served->responder->windowCount(), 2u);
    bool best = true;
    ASSERT_EQ(downloader.isBestQuality(scene, best), Status::Ok);
    EXPECT_EQ(best, c.status == Status::Ok);
    if (c.status != Status::Ok)
        return;
    EXPECT_EQ(samples(*reader, scene), fileSamples(served->path, scene));
}

INSTANTIATE_TEST_SUITE_P(Jpip, WindowDoneTable, testing::ValuesIn(kWindowDoneCases),
                         [](const auto& info) { return fixtures::testNameOf(info.param.name); });

struct TrimCase {
    const char* name;
    JpipResponder::Trim trim;
    // The scene's level.
    int level;
    int status;
    // The windows asked for: the scene's, then each piece of it left.
    std::size_t windows;
    // The requests the server gets in all, the one that opens the stream included: a piece
    // answered with nothing new of it is not asked for again.
    std::size_t requests;
};

const TrimCase kTrimCases[] = {
    // The rest of the window is asked for, piece by piece, and comes.
    {"quarters", {32, 24}, 0, Status::Ok, 4, 5},
    // The fifth column reaches the last tiles: the server tells the image done.
    {"columns", {10, 0}, 0, Status::Ok, 5, 6},
    {"rows_at_level_1", {0, 5}, 1, Status::Ok, 5, 6},
    // The rest never comes, or not at the detail asked for: the scene's download says so.
    {"rest_never_comes", {32, 24, true}, 0, Status::JPIPWindowCutShort, 2, 3},
    {"coarser_resolution", {0, 0, false, 1}, 0, Status::JPIPWindowCutShort, 1, 2},
};

class TrimTable : public testing::TestWithParam<TrimCase> {};

// A server that answers a smaller window than the scene's, or a coarser one, says so in its
// reply's headers: the scene is whole, and as good as it gets, only once all of it came.
TEST_P(TrimTable, ASceneIsWholeOnlyOnceTheRestOfATrimmedWindowCame) {
    const TrimCase& c = GetParam();
    const fixtures::HttpTestEnvironment environment;
    // Tiles of 16 x 16: a part of the window lacks the tiles of the rest.
    const auto served = serve("-PLT -t 16,16 -n 3");
    served->responder->setTrim(c.trim);
    JPIPDownloader downloader;
    ASSERT_EQ(connect(downloader, *served), Status::Ok);
    const StageRef<JPCReader> streamed = JPCReader::create();
    ASSERT_EQ(streamed->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);
    const int f = 1 << c.level;
    const PXISceneRect scene(0, 0, 64 / f, 48 / f, 1.0 / f);
    EXPECT_EQ(downloadAll(downloader, scene), c.status);
    EXPECT_EQ(served->responder->windowCount(), c.windows);
    EXPECT_EQ(served->responder->requests().size(), c.requests);
    bool best = true;
    ASSERT_EQ(downloader.isBestQuality(scene, best), Status::Ok);
    EXPECT_EQ(best, c.status == Status::Ok);
    EXPECT_TRUE(downloader.isAlive());

    EXPECT_EQ(samples(*streamed, scene) == fileSamples(served->path, scene),
              c.status == Status::Ok);
}

INSTANTIATE_TEST_SUITE_P(Jpip, TrimTable, testing::ValuesIn(kTrimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the client does not wait for a stalled server's time-out, and the notifier hears of
// it, so that a download waiting on it wakes.
TEST(JpipClient, CloseEndsAStalledRequestAtOnce) {
    const fixtures::HttpTestEnvironment environment;
    platform::http::HttpSettings settings = fixtures::HttpTestEnvironment::quickSettings();
    settings.lowSpeedTime = std::chrono::seconds(60);
    platform::http::setHttpSettings(settings);
    const auto served = serve("-n 2 -SOP -EPH");
    served->responder->setFault(Fault::stallBeforeHeader, 1);

    struct Counter : jp2kit::JpipClientNotifier {
        void notify() override { ++calls; }
        std::atomic<int> calls{0};
    } counter;
    jp2kit::JpipClient client;
    client.connect(served->authority(), nullptr, "/a.jp2", "http", nullptr);
    ASSERT_TRUE(client.isAlive());
    client.installNotifier(&counter);
    client.postWindow({64, 48, 0, 0, 64, 48});
    while (served->server->requestCount("/a.jp2") < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(client.isIdle());
    const int before = counter.calls.load();

    const auto start = std::chrono::steady_clock::now();
    client.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(client.isAlive());
    EXPECT_GT(counter.calls.load(), before);
}

// An open waits on its own thread for exchanges that the client makes on another: their bytes
// reach the waiting thread's download limits, as a download's own would (an open's progress is
// counted there).
TEST(JpipSource, TheOpensBytesReachTheWaitingThreadsLimits) {
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve("-n 2 -SOP -EPH");
    std::uint64_t told = 0;
    platform::http::ThreadFetchLimits limits;
    limits.received = [&told](std::uint64_t bytes) { told += bytes; };
    const platform::http::ThreadFetchScope scope(std::move(limits));
    Jpeg2000ReaderJPIPSource source;
    ASSERT_EQ(connect(source, *served), Status::Ok);
    ASSERT_EQ(source.openCodestream(0), Status::Ok);
    EXPECT_GT(told, 0u);
}

TEST(JpipSource, CredentialsReachNoNameAndNoRequestLine) {
    const fixtures::HttpTestEnvironment environment;
    const auto served = serve("-n 2 -SOP -EPH");
    Jpeg2000ReaderJPIPSource source;
    const std::string server = "user:secret@" + served->authority();
    ASSERT_EQ(source.connect(server.c_str(), nullptr, "/a.jp2", "http", nullptr), Status::Ok);
    EXPECT_EQ(std::string(source.sourceName()), served->authority() + "/a.jp2");
    const auto requests = served->server->requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.target.find("secret"), std::string::npos) << request.target;
    }
}

} // namespace
} // namespace Parvix
