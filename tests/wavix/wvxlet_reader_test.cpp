// The Wvxlet stage manager, image reader and downloader against the test servers: single WX2
// and WX3 images, and a container of two WX3 images and an embedded WX2 image.
#include "StreamedImage.h"
#include "WX2Streaming.h"

#include "core/PXHttpStatus.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/WinInetErrors.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOFileStream.h"
#include "testserver/MessageFraming.h"
#include "testserver/QueryText.h"
#include "wavix/net/ForeignMessageServerConnection.h"
#include "wavix/net/WX3Message.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/net/WvxletDownloader.h"
#include "wavix/net/WvxletLocalCopyFile.h"
#include "wavix/reader/WavixImageReader.h"
#include "wavix/reader/WvxletImageReader.h"
#include "wavix/reader/WvxletImageStageManager.h"
#include "wavix/wx2/WX2BlockCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace Parvix {
namespace {

using fixtures::Bytes;
using streamtest::readScene;

// A foreign message's body: the flag byte (uncompressed) and the package.
Bytes foreignBody(const Bytes& package) {
    Bytes body(package.size() + 1, 0);
    std::copy(package.begin(), package.end(), body.begin() + 1);
    return body;
}

// Two WX3 images (ids 1 and 2) and an embedded WX2 image (id 3) on the test server.
struct MixedServer {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server;
    fixtures::LoopbackHttpServer http;

    MixedServer(std::vector<testenc::ContainerImage> images, testserver::WX2ServedImage image,
                std::array<std::uint8_t, 4> version = testenc::kWX3Version)
        : server(std::move(images), {std::move(image)}, withVersion(version)) {
        server.attach(http, "/getimage");
    }

    static testserver::ServerOptions withVersion(std::array<std::uint8_t, 4> version) {
        testserver::ServerOptions options;
        options.version = version;
        return options;
    }
    std::string url() const { return http.url("/getimage?cat=c&img=i"); }
    // The foreign requests logged so far.
    std::size_t foreignRequests() const {
        std::size_t count = 0;
        for (const testserver::Exchange& exchange : server.exchanges())
            count += exchange.foreign.size();
        return count;
    }
};

test::Fixture wx2Fixture(int width, int height) {
    return test::makeFixture({"wx2", 3, width, height, 2, 8, false, false});
}

std::vector<testenc::ContainerImage> twoWX3Images() {
    return {streamtest::encoded(24, 20, 3, streamtest::options(2, 8), 7),
            streamtest::encoded(24, 20, 3, streamtest::options(2, 8), 11)};
}

// Every level of the streamed image reads as the file's, whole, in strips of 7 rows.
void expectEveryLevelAsTheFile(PXIImageStage& streamed, PXIImageStage& file, int levels) {
    for (int level = 0; level <= levels; ++level) {
        const PXISceneRect scene = streamtest::wholeAt(streamed, level);
        EXPECT_EQ(readScene(streamed, scene, 7), readScene(file, scene, 7)) << level;
    }
}

// Downloads rounds until the scene is at best quality; the status of the first failure.
int downloadToBest(WvxletDownloader& downloader, const PXISceneRect& scene) {
    for (int round = 0; round < 200; ++round) {
        bool best = false;
        EXPECT_EQ(downloader.isBestQuality(scene, best), Status::Ok);
        if (best)
            return Status::Ok;
        bool got = false;
        if (const int status = downloader.downloadScene(scene, got))
            return status;
        if (!got)
            return Status::Failure;
    }
    return Status::Failure;
}

// The streaming interface of image `index` of a mosaic.
WvxletImageReaderInterface* imageOf(WvxletImageReader& reader, int index) {
    PXIImageStage* placed = nullptr;
    PXIImageStage* stage = nullptr;
    EXPECT_EQ(reader.mosaic()->placedStage(index, placed, stage), Status::Ok);
    return dynamic_cast<WvxletImageReaderInterface*>(stage);
}

TEST(WvxletImageReader, AnUnopenedReaderAnswersWithoutAnImage) {
    StageRef<WvxletImageReader> reader = WvxletImageReader::create();
    const PXISceneRect scene(0, 0, 8, 8, 1.0);
    streamtest::Connection connection;
    bool got = true;
    auto memory = fixtures::memoryStreamWith({});
    EXPECT_FALSE(reader->isBestQuality(scene));
    EXPECT_EQ(reader->dataForScene(scene, connection, got), Status::WvxletReaderNotOpen);
    EXPECT_EQ(reader->saveLocalCopy(*memory), Status::WvxletReaderNotOpen);
    EXPECT_EQ(reader->loadLocalCopy(*memory), Status::WvxletReaderNotOpen);
    EXPECT_EQ(reader->setQualityThreshold(0.5f), Status::WvxletReaderNotOpen);
    EXPECT_EQ(reader->setMaxRequestSize(100), Status::WvxletReaderNotOpen);
    EXPECT_EQ(reader->qualityThreshold(), -1.0f);
    EXPECT_EQ(reader->targetSize(), -1);
    EXPECT_EQ(reader->maxRequestSize(), 0);
}

// The setters reach the WX3 images only (the WX2 image has no quality threshold and would
// refuse it); a mosaic keeps its own request size and has no local copies.
TEST(WvxletImageReader, AMosaicOfOneWX2AndTwoWX3Images) {
    const test::Fixture wx2 = wx2Fixture(64, 48);
    MixedServer server(twoWX3Images(), wx2.served);
    streamtest::Connection connection;
    ASSERT_EQ(connection.setServerUrl(PXUrl(server.url())), Status::Ok);
    StageRef<WvxletImageReader> reader = WvxletImageReader::create();
    ASSERT_EQ(reader->open(connection, 1, 3), Status::Ok);
    ASSERT_NE(reader->mosaic(), nullptr);
    ASSERT_EQ(reader->stageManager()->entryCount(), 3u);
    EXPECT_EQ(reader->stageManager()->memoryOption(), WvxletImageStageManager::MemoryServer);
    EXPECT_EQ(reader->stageManager()->imageEntry(2)->kind, WavixImageEntry::KindWX2);

    EXPECT_EQ(reader->maxRequestSize(), -1);
    EXPECT_EQ(reader->setQualityThreshold(0.5f), Status::Ok);
    EXPECT_EQ(reader->qualityThreshold(), 0.5f);
    for (int index : {0, 1})
        EXPECT_EQ(imageOf(*reader, index)->qualityThreshold(), 0.5f) << index;
    EXPECT_EQ(imageOf(*reader, 2)->setQualityThreshold(0.5f), Status::WvxletSettingNotSupported);
    EXPECT_EQ(reader->setMaxRequestSize(300), Status::Ok);
    EXPECT_EQ(reader->maxRequestSize(), 300);
    EXPECT_EQ(imageOf(*reader, 0)->maxRequestSize(), -1);
    auto memory = fixtures::memoryStreamWith({});
    EXPECT_EQ(reader->saveLocalCopy(*memory), Status::WvxletMosaicLocalCopy);
    EXPECT_EQ(reader->loadLocalCopy(*memory), Status::WvxletMosaicLocalCopy);
}

// The WX2 image is larger than the WX3 images, so its far corner is its alone.
TEST(WvxletImageReader, ASceneOnTheWX2ImageAloneSendsOneForeignRequest) {
    const test::Fixture wx2 = wx2Fixture(64, 48);
    MixedServer server(twoWX3Images(), wx2.served);
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(server.url()), reader), Status::Ok);
    const std::size_t exchanges = server.server.exchanges().size();
    bool got = false;
    EXPECT_EQ(downloader.downloadScene(PXISceneRect(40, 30, 20, 16, 1.0), got), Status::Ok);
    EXPECT_TRUE(got);
    // One exchange, and that a single foreign request.
    EXPECT_EQ(server.server.exchanges().size(), exchanges + 1);
    EXPECT_EQ(server.foreignRequests(), 1u);
}

// Exchanges run with neither the mosaic's lock nor the reader's settings mutex held: another
// thread takes both while each exchange is under way.
TEST(WvxletImageReader, NoExchangeRunsUnderTheMosaicsLockOrTheSettingsMutex) {
    struct Probing : streamtest::Connection {
        WvxletImageReader* reader = nullptr;
        int probes = 0;
        int blocked = 0;
        // Waited for only after the exchange: a probe stuck on a lock the walk holds must not
        // hang the test.
        std::vector<std::future<std::int32_t>> pending;
        int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override {
            if (reader) {
                ++probes;
                auto other = std::async(std::launch::async, [this] {
                    PXIImageStage* placed = nullptr;
                    PXIImageStage* stage = nullptr;
                    (void)reader->mosaic()->placedStage(0, placed, stage);
                    return reader->maxRequestSize();
                });
                if (other.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
                    ++blocked;
                pending.push_back(std::move(other));
            }
            return Connection::download(url, reply);
        }
    };
    const test::Fixture wx2 = wx2Fixture(64, 48);
    MixedServer server(twoWX3Images(), wx2.served);
    Probing connection;
    ASSERT_EQ(connection.setServerUrl(PXUrl(server.url())), Status::Ok);
    StageRef<WvxletImageReader> reader = WvxletImageReader::create();
    ASSERT_EQ(reader->open(connection, 1, 3), Status::Ok);
    ASSERT_EQ(reader->setMaxRequestSize(WvxletDownloader::kMaxRequestSize), Status::Ok);
    connection.reader = reader.get();
    bool got = false;
    EXPECT_EQ(reader->dataForScene(streamtest::wholeAt(*reader, 0), connection, got), Status::Ok);
    EXPECT_TRUE(got);
    connection.pending.clear();
    EXPECT_GE(connection.probes, 2);
    EXPECT_EQ(connection.blocked, 0);
}

// Downloaded to best quality, each image of a mosaic (WX3 or WX4 images beside the WX2 image)
// equals its file's reader; a scene held in full then sends nothing.
TEST(WvxletDownloader, AMosaicDownloadedToBestQualityEqualsTheFiles) {
    for (const auto& version : {testenc::kWX3Version, testenc::kWX4Version}) {
        SCOPED_TRACE(int(version[1]));
        const test::Fixture wx2 = wx2Fixture(64, 48);
        MixedServer server(twoWX3Images(), wx2.served, version);
        WvxletDownloader downloader;
        StageRef<WvxletImageReader> reader;
        ASSERT_EQ(downloader.open(PXUrl(server.url()), reader), Status::Ok);
        const PXISceneRect whole = streamtest::wholeAt(*reader, 0);
        EXPECT_FALSE(reader->isBestQuality(whole));
        ASSERT_EQ(downloadToBest(downloader, whole), Status::Ok);

        StageRef<WX2ImageReader> file = test::openFile(wx2.file);
        auto* image = dynamic_cast<PXIImageStage*>(imageOf(*reader, 2));
        const PXISceneRect scene = streamtest::wholeAt(*image, 0);
        EXPECT_EQ(readScene(*image, scene, 7), readScene(*file, scene, 7));
        auto stream = fixtures::memoryStreamWith(server.server.containerFile());
        StageRef<WavixImageReader> container = WavixImageReader::create();
        ASSERT_EQ(container->openStream(stream.get(), nullptr, 1, 3), Status::Ok);
        ASSERT_NE(container->mosaic(), nullptr);
        for (int strip : {1, 64}) {
            EXPECT_EQ(readScene(*reader, whole, strip), readScene(*container, whole, strip))
                << strip;
        }

        std::uint32_t before = 0, after = 0;
        EXPECT_EQ(downloader.updateCount(whole, before), Status::Ok);
        const std::size_t exchanges = server.server.exchanges().size();
        bool got = true;
        EXPECT_EQ(downloader.downloadScene(whole, got), Status::Ok);
        EXPECT_FALSE(got);
        EXPECT_EQ(downloader.updateCount(whole, after), Status::Ok);
        EXPECT_EQ(after, before);
        EXPECT_EQ(server.server.exchanges().size(), exchanges);
    }
}

// A container whose only image is an embedded WX2 image shows it alone, and its packages still
// travel as foreign messages.
TEST(WvxletDownloader, AContainersOnlyEmbeddedWX2Image) {
    const test::Fixture wx2 = wx2Fixture(33, 21);
    MixedServer server({}, wx2.served);
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(server.url()), reader), Status::Ok);
    ASSERT_NE(reader->wx2Reader(), nullptr);
    const PXISceneRect whole = streamtest::wholeAt(*reader, 0);
    ASSERT_EQ(downloadToBest(downloader, whole), Status::Ok);
    EXPECT_GE(server.foreignRequests(), 1u);
    StageRef<WX2ImageReader> file = test::openFile(wx2.file);
    EXPECT_EQ(readScene(*reader, whole, 7), readScene(*file, whole, 7));
}

// Each exchange is one GET of the server URL with cat, img, txn and oif, in that order.
void expectQueryKeys(const std::string& target, const std::string& txnKind) {
    SCOPED_TRACE(target);
    const std::size_t cat = target.find("?cat=");
    const std::size_t img = target.find("&img=");
    const std::size_t txn = target.find("&txn=");
    const std::size_t oif = target.find("&oif=wvxlet");
    ASSERT_NE(cat, std::string::npos);
    ASSERT_NE(img, std::string::npos);
    ASSERT_NE(txn, std::string::npos);
    ASSERT_NE(oif, std::string::npos);
    EXPECT_TRUE(cat < img && img < txn && txn < oif);
    EXPECT_EQ(oif + std::string("&oif=wvxlet").size(), target.size());
    EXPECT_EQ(txnKind == "schema", testserver::queryValue(target, "txn") == "schema");
}

// A WX3 image through the downloader, over HTTP: the reader's request size, the exchanges'
// form, the pixels at best quality, and a held scene that sends nothing.
TEST(WvxletDownloader, AWX3ServerImageDownloadedToBestQualityEqualsTheFile) {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server({streamtest::encoded(70, 53, 3, streamtest::options(2, 16))}, {});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
    EXPECT_EQ(reader->mosaic(), nullptr);
    EXPECT_EQ(reader->maxRequestSize(), WvxletDownloader::kMaxRequestSize);
    const PXISceneRect whole = streamtest::wholeAt(*reader, 0);
    ASSERT_EQ(downloadToBest(downloader, whole), Status::Ok);
    streamtest::FileImage file(server.containerFile(), 1);
    for (int strip : {1, 7, 64})
        EXPECT_EQ(readScene(*reader, whole, strip), readScene(file.tool, whole, strip)) << strip;

    std::uint32_t before = 0, after = 0;
    EXPECT_EQ(downloader.updateCount(whole, before), Status::Ok);
    EXPECT_GT(before, 0u);
    const std::vector<testserver::Exchange> exchanges = server.exchanges();
    bool got = true;
    EXPECT_EQ(downloader.downloadScene(whole, got), Status::Ok);
    EXPECT_FALSE(got);
    EXPECT_EQ(downloader.updateCount(whole, after), Status::Ok);
    EXPECT_EQ(after, before);
    EXPECT_EQ(server.exchanges().size(), exchanges.size());
    for (const testserver::Exchange& exchange : exchanges)
        expectQueryKeys(exchange.target, exchange.kind);
}

// WX2 images through the downloader equal the file reader at every level.
TEST(WvxletDownloader, AWX2ServerImageDownloadedToBestQualityEqualsTheFile) {
    const test::ImageCase cases[] = {
        {"grey, dither", 1, 33, 25, 2, 8, true, false},
        {"RGB", 3, 41, 17, 3, 16, false, false},
    };
    for (const test::ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Fixture fixture = test::makeFixture(c);
        fixtures::HttpTestEnvironment environment;
        testserver::WX2TestServer server({fixture.served});
        fixtures::LoopbackHttpServer http;
        server.attach(http, "/getimage");
        WvxletDownloader downloader;
        StageRef<WvxletImageReader> reader;
        ASSERT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
        ASSERT_NE(reader->wx2Reader(), nullptr);
        ASSERT_EQ(downloadToBest(downloader, streamtest::wholeAt(*reader, 0)), Status::Ok);
        StageRef<WX2ImageReader> file = test::openFile(fixture.file);
        expectEveryLevelAsTheFile(*reader, *file, c.levels);
        for (const testserver::WX2Exchange& exchange : server.exchanges())
            expectQueryKeys(exchange.target, exchange.kind);
    }
}

// The smallest image whose full-resolution request outgrows the downloader's own request size:
// the view comes over several exchanges, none of them of that size, to the file's pixels.
TEST(WvxletDownloader, AViewLargerThanOneRequestIsDownloadedToBestQuality) {
    testenc::WX2EncodeOptions o;
    o.levels = 2;
    o.step = 6.5f;
    o.blockWidth = 16;
    o.blockHeight = 16;
    o.codeBlockWidth = 8;
    o.codeBlockHeight = 8;
    const testserver::WX2ServedImage served =
        testserver::wx2ServedImage("i", test::wx2Picture(144, 144, 3), o);
    fixtures::HttpTestEnvironment environment;
    testserver::WX2TestServer server({served});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
    ASSERT_EQ(downloadToBest(downloader, streamtest::wholeAt(*reader, 0)), Status::Ok);
    StageRef<WX2ImageReader> file = test::openFile(served.file);
    expectEveryLevelAsTheFile(*reader, *file, o.levels);
    std::size_t transactions = 0;
    for (const testserver::WX2Exchange& exchange : server.exchanges()) {
        if (exchange.kind != "transaction")
            continue;
        ++transactions;
        EXPECT_LT(exchange.requestBytes, std::uint64_t(WvxletDownloader::kMaxRequestSize));
    }
    EXPECT_GT(transactions, 1u);
}

// A small WX3 image behind the test server, opened by a downloader.
struct SmallServed {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server;
    fixtures::LoopbackHttpServer http;
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;

    explicit SmallServed(const testserver::ServerOptions& options)
        : server({streamtest::encoded(40, 36, 1, streamtest::options(1, 32))}, options) {
        server.attach(http, "/getimage");
        EXPECT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
    }
};

// A faulty reply must not be served again from the URL cache when the same request is retried.
TEST(WvxletDownloader, AFaultyReplyIsNotServedAgainOnTheRetry) {
    using testserver::Fault;
    const Fault faults[] = {Fault::ErrorMessage, Fault::WrongId, Fault::EmptyReply};
    for (const Fault fault : faults) {
        SCOPED_TRACE(testserver::faultName(fault));
        SmallServed served({.fault = fault});
        ASSERT_TRUE(served.reader);
        const PXISceneRect whole = streamtest::wholeAt(*served.reader, 0);
        bool got = true;
        (void)served.downloader.downloadScene(whole, got);
        EXPECT_FALSE(got);
        // A download that stored nothing leaves the count.
        std::uint32_t count = 1;
        EXPECT_EQ(served.downloader.updateCount(whole, count), Status::Ok);
        EXPECT_EQ(count, 0u);
        served.server.setOptions({});
        EXPECT_EQ(served.downloader.downloadScene(whole, got), Status::Ok);
        EXPECT_TRUE(got);
        EXPECT_EQ(served.downloader.updateCount(whole, count), Status::Ok);
        EXPECT_EQ(count, 1u);
    }
}

// A download whose exchange fails tries it again when another try may mend it (a reply cut
// short, malformed or of another request, a server error), after a short pause: a failure the
// server mends on the next try leaves no trace, and one it does not is told after three tries.
// A refusal the same request meets again (404, the server's error message) is told at once.
TEST(WvxletDownloader, AFailedExchangeIsTriedAgainWhenAnotherTryMayMendIt) {
    using testserver::Fault;
    struct Case {
        Fault fault;
        std::uint64_t transaction; // the one the fault hits (0: every one)
        int status;
        // Transactions in all: the header request and the data request, and those that failed.
        std::size_t transactions;
    };
    const Case cases[] = {
        {Fault::ServerError, 1, Status::Ok, 3},
        {Fault::EmptyReply, 1, Status::Ok, 3},
        {Fault::Truncated, 2, Status::Ok, 3},
        {Fault::WrongId, 2, Status::Ok, 3},
        {Fault::ServerError, 0, Status::fromHttpStatus(500), 3},
        {Fault::EmptyReply, 0, Status::WX3MalformedReply, 3},
        {Fault::NotFound, 1, Status::fromHttpStatus(404), 1},
        {Fault::NotFound, 0, Status::fromHttpStatus(404), 1},
        {Fault::ErrorMessage, 2, Status::WX3ServerError, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << testserver::faultName(c.fault) << " on transaction " << c.transaction);
        SmallServed served(
            {.fault = c.fault, .faultFirst = c.transaction, .faultLast = c.transaction});
        ASSERT_TRUE(served.reader);
        const PXISceneRect whole = streamtest::wholeAt(*served.reader, 0);
        bool got = false;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(served.downloader.downloadScene(whole, got), c.status);
        const auto took = std::chrono::steady_clock::now() - start;
        std::size_t transactions = 0;
        for (const testserver::Exchange& exchange : served.server.exchanges())
            transactions += exchange.kind == "transaction" ? 1 : 0;
        EXPECT_EQ(transactions, c.transactions);
        EXPECT_EQ(got, c.status == Status::Ok);
        EXPECT_EQ(served.reader->isBestQuality(whole), c.status == Status::Ok);
        // A failed try waits a moment before the next.
        if (c.status != Status::Ok && c.transactions == std::size_t(3)) {
            EXPECT_GE(took, 3 * WvxletDownloader::kBackOff);
        }
    }
}

// The user's time limit bounds a view's download, all its tries included: a server that stalls
// on every data exchange is told when the limit is reached, not when the HTTP layer's own
// time-outs would give up on each try.
TEST(WvxletDownloader, TheTimeLimitEndsAStalledViewsDownload) {
    SmallServed served({.fault = testserver::Fault::Stalled});
    ASSERT_TRUE(served.reader);
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(20);
    platform::http::setHttpSettings(patient);
    served.downloader.setTimeLimit(std::chrono::seconds(1));
    const PXISceneRect whole = streamtest::wholeAt(*served.reader, 0);
    bool got = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(served.downloader.downloadScene(whole, got),
              Status::fromWin32Error(platform::wininet::TimeLimit));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(got);
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(4));
}

// What an embedded WX2 image's download tells of a server that answers its every request
// wrongly names the answer: an empty stream is malformed, an error message is one, and only a
// reply about another image is another image's.
TEST(WvxletDownloader, AnEmbeddedImagesFaultyAnswerIsToldForWhatItIs) {
    using testserver::Fault;
    const struct Case {
        Fault fault;
        int status;
    } cases[] = {
        {Fault::EmptyReply, Status::WX3MalformedReply},
        {Fault::ErrorMessage, Status::WX3ServerError},
        {Fault::WrongId, Status::WvxletForeignReplyMismatch},
    };
    const test::Fixture wx2 = wx2Fixture(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(testserver::faultName(c.fault));
        MixedServer server({}, wx2.served);
        WvxletDownloader downloader;
        StageRef<WvxletImageReader> reader;
        ASSERT_EQ(downloader.open(PXUrl(server.url()), reader), Status::Ok);
        server.server.setOptions({.fault = c.fault});
        bool got = true;
        EXPECT_EQ(downloader.downloadScene(streamtest::wholeAt(*reader, 0), got), c.status);
        EXPECT_FALSE(got);
    }
}

// A server that answers the request for the image's description with an error message is told
// so: the error is no image of the container.
TEST(WvxletDownloader, ASchemaAnsweredByAnErrorMessageIsToldSo) {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server({streamtest::encoded(40, 36, 1, streamtest::options(1, 32))},
                                  {.fault = testserver::Fault::ErrorMessage, .faultSchema = true});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    StageRef<WvxletImageReader> reader;
    WvxletDownloader downloader;
    EXPECT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader),
              Status::WX3ServerError);
    EXPECT_FALSE(reader);
}

TEST(WvxletDownloader, AFaultySchemaIsNotServedAgainOnTheRetry) {
    fixtures::HttpTestEnvironment environment;
    testserver::ServerOptions faulty;
    faulty.fault = testserver::Fault::WrongMagic;
    faulty.faultSchema = true;
    testserver::TestServer server({streamtest::encoded(40, 36, 1, streamtest::options(1, 32))},
                                  faulty);
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    const PXUrl url(http.url("/getimage?cat=c&img=i"));
    StageRef<WvxletImageReader> reader;
    {
        WvxletDownloader first;
        EXPECT_NE(first.open(url, reader), Status::Ok);
        EXPECT_FALSE(reader);
    }
    server.setOptions({});
    WvxletDownloader second;
    EXPECT_EQ(second.open(url, reader), Status::Ok);
}

// A zlib bomb in place of an embedded WX2 image's package, in the schema's foreign header or in
// the foreign reply to a scene's request, is malformed once it grows past what that message can
// hold (a schema's bound, or what the request asks for), long before the payload cap. A child
// that may map little more than the schema's bound still gets that status: the bomb is never
// inflated far.
TEST(WvxletDownloader, ABombInPlaceOfAWX2PackageStopsAtWhatTheMessageCanHold) {
    struct Case {
        const char* name;
        bool inSchema;
    };
    const Case cases[] = {{"the schema's foreign header", true},
                          {"the foreign reply to a scene's request", false}};
    constexpr std::uint64_t kHeadroom = std::uint64_t(96) << 20;
    static_assert(kHeadroom > 2 * kWX2SchemaPackageBound && kHeadroom < kWX3PayloadCap);
    const test::Fixture wx2 = wx2Fixture(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixedServer server({}, wx2.served);
        testserver::ServerOptions bomb;
        bomb.fault = testserver::Fault::ZlibBomb;
        bomb.faultSchema = c.inSchema;
        bomb.bombBytes = kWX3PayloadCap + (std::uint64_t(1) << 20);
        server.server.setOptions(bomb);
        // The server deflates the bomb before it sends a byte.
        platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
        patient.lowSpeedTime = std::chrono::seconds(60);
        platform::http::setHttpSettings(patient);
        const auto exchange = [&] {
            WvxletDownloader downloader;
            StageRef<WvxletImageReader> reader;
            if (const int status = downloader.open(PXUrl(server.url()), reader))
                return status;
            bool got = false;
            const int status = downloader.downloadScene(streamtest::wholeAt(*reader, 0), got);
            return got ? Status::Failure : status;
        };
        EXPECT_EQ(exchange(), Status::WX3MalformedReply);
        fixtures::expectZeroWithinHeadroom(
            kHeadroom, [&] { return exchange() == Status::WX3MalformedReply ? 0 : 1; },
            "the bomb is refused without growing past what the child may map");
    }
}

// The pixel cache's download job, its readers of the count and the window thread's setters and
// local-copy loads meet at once: every increment is counted, and the download ends complete.
TEST(WvxletDownloader, DownloadsCountersAndSettingsOnSeveralThreads) {
    const test::Fixture wx2 = wx2Fixture(64, 48);
    MixedServer server(twoWX3Images(), wx2.served);
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(server.url()), reader), Status::Ok);
    const PXISceneRect whole = streamtest::wholeAt(*reader, 0);
    constexpr int Increments = 200;
    std::atomic<bool> done{false};
    int downloads = 0;
    std::thread job([&] {
        for (int round = 0; round < 200; ++round) {
            bool got = false;
            if (downloader.downloadScene(whole, got) != Status::Ok || !got)
                break;
            ++downloads;
        }
        done = true;
    });
    std::thread window([&] {
        for (int i = 0; i < Increments; ++i) {
            downloader.incrementUpdateCount();
            EXPECT_EQ(reader->setQualityThreshold(1.0f), Status::Ok);
            EXPECT_EQ(reader->qualityThreshold(), 1.0f);
        }
    });
    std::uint32_t seen = 0;
    while (!done) {
        std::uint32_t count = 0;
        EXPECT_EQ(downloader.updateCount(whole, count), Status::Ok);
        EXPECT_GE(count, seen);
        seen = count;
    }
    job.join();
    window.join();
    std::uint32_t count = 0;
    EXPECT_EQ(downloader.updateCount(whole, count), Status::Ok);
    EXPECT_EQ(count, std::uint32_t(downloads + Increments));
    EXPECT_TRUE(reader->isBestQuality(whole));
}

// A WX2 or WX3 image alone on its test server, and its file opened with the password (if any)
// as the reference of every streamed decode. The HTTP server can be stopped.
struct ServedAlone {
    fixtures::HttpTestEnvironment environment;
    std::optional<testserver::WX2TestServer> wx2Server;
    std::optional<testserver::TestServer> wx3Server;
    std::optional<fixtures::LoopbackHttpServer> http{std::in_place};
    StageRef<WX2ImageReader> wx2File;
    std::unique_ptr<streamtest::FileImage> wx3File;

    ServedAlone(bool wx2, bool locked) {
        if (wx2) {
            const test::Fixture fixture =
                test::makeFixture({"wx2", 3, 33, 25, 2, 8, false, locked});
            wx2Server.emplace(std::vector<testserver::WX2ServedImage>{fixture.served});
            wx2Server->attach(*http, "/getimage");
            wx2File = test::openFile(fixture.file);
        } else {
            testenc::EncodeOptions o = streamtest::options(2, 16);
            if (locked)
                streamtest::lockWithPassword(o, test::kPassword);
            wx3Server.emplace(
                std::vector<testenc::ContainerImage>{streamtest::encoded(40, 29, 1, o)},
                testserver::ServerOptions{});
            wx3Server->attach(*http, "/getimage");
            wx3File = std::make_unique<streamtest::FileImage>(wx3Server->containerFile(), 1,
                                                              locked ? test::kPassword : nullptr);
        }
    }
    std::string url() const { return http->url("/getimage?cat=c&img=i"); }
    PXIImageStage& file() {
        return wx2File ? static_cast<PXIImageStage&>(*wx2File) : wx3File->tool;
    }
};

// The path a user takes: the password is given to the Wvxlet reader, not to the reader of its
// image. Until it is, a locked WX2 image stores nothing; a wrong one is refused at once and opens
// nothing; the right one makes the download equal the file at every level.
TEST(WvxletDownloader, ALockedImageOpensWithThePasswordGivenToTheReader) {
    struct Case {
        const char* name;
        bool wx2;
    };
    const Case cases[] = {
        {"WX2", true},
        {"WX3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServedAlone served(c.wx2, true);
        WvxletDownloader downloader;
        StageRef<WvxletImageReader> reader;
        ASSERT_EQ(downloader.open(PXUrl(served.url()), reader), Status::Ok);
        EXPECT_TRUE(reader->isLocked());
        const PXISceneRect whole = streamtest::wholeAt(*reader, 0);
        std::uint32_t count = 1;
        if (c.wx2) {
            for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
                SCOPED_TRACE(password ? password : "no password");
                if (password) {
                    EXPECT_EQ(reader->setPassword(password), Status::LockWrongPassword);
                }
                bool got = true;
                EXPECT_NE(downloader.downloadScene(whole, got), Status::Ok);
                EXPECT_FALSE(got);
                EXPECT_EQ(downloader.updateCount(whole, count), Status::Ok);
                EXPECT_EQ(count, 0u);
                EXPECT_FALSE(reader->isBestQuality(whole));
                // Nothing asked of the server but the schema, nothing kept.
                EXPECT_EQ(served.wx2Server->exchanges().size(), 1u);
                auto* image = dynamic_cast<WX2letImageReader*>(reader->wx2Reader());
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(image->blockCache()->count(), 0u);
            }
        } else {
            EXPECT_EQ(reader->setPassword("wrong"), Status::LockWrongPassword);
        }
        ASSERT_EQ(reader->setPassword(test::kPassword), Status::Ok);
        ASSERT_EQ(downloadToBest(downloader, whole), Status::Ok);
        expectEveryLevelAsTheFile(*reader, served.file(), reader->resolutionLevels());
        for (int strip : {1, 64})
            EXPECT_EQ(readScene(*reader, whole, strip), readScene(served.file(), whole, strip))
                << strip;
    }
}

// In a mosaic the password given to the reader reaches every image, each made when the walk
// first meets it: a locked WX3 image and a locked embedded WX2 image equal their files.
TEST(WvxletDownloader, APasswordGivenToAMosaicOpensEachOfItsImages) {
    testenc::EncodeOptions o = streamtest::options(2, 8);
    streamtest::lockWithPassword(o, test::kPassword);
    const test::Fixture wx2 = test::makeFixture({"wx2", 3, 64, 48, 2, 8, false, true});
    MixedServer server({streamtest::encoded(24, 20, 3, o)}, wx2.served);
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(server.url()), reader), Status::Ok);
    ASSERT_NE(reader->mosaic(), nullptr);
    EXPECT_TRUE(reader->isLocked());
    // The WX2 image's far corner, its alone.
    const PXISceneRect corner(40, 30, 20, 16, 1.0);
    bool got = true;
    EXPECT_NE(downloader.downloadScene(corner, got), Status::Ok);
    EXPECT_FALSE(got);

    ASSERT_EQ(reader->setPassword(test::kPassword), Status::Ok);
    ASSERT_EQ(downloadToBest(downloader, streamtest::wholeAt(*reader, 0)), Status::Ok);
    StageRef<WX2ImageReader> wx2File = test::openFile(wx2.file);
    streamtest::FileImage wx3File(server.server.containerFile(), 1, test::kPassword);
    PXIImageStage* const files[] = {&wx3File.tool, wx2File.get()};
    for (int index : {0, 1}) {
        auto* image = dynamic_cast<PXIImageStage*>(imageOf(*reader, index));
        ASSERT_NE(image, nullptr);
        const PXISceneRect scene = streamtest::wholeAt(*image, 0);
        EXPECT_EQ(readScene(*image, scene, 7), readScene(*files[index], scene, 7)) << index;
    }
}

fixtures::Bytes fileBytes(const std::string& path) {
    PXIOFileStream stream;
    EXPECT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
    EXPECT_EQ(stream.open(), Status::Ok);
    return fixtures::contentOf(stream);
}

int loadCopy(WvxletImageReader& reader, const std::string& path) {
    PXIOFileStream stream;
    EXPECT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
    EXPECT_EQ(stream.open(), Status::Ok);
    return reader.loadLocalCopy(stream);
}

// The copies the viewer keeps on disk, saved after a window and after the whole image, reload in
// fresh readers with the server stopped to the same pixels and best-quality answers. A locked
// copy loads nothing before the password; with it, it is deciphered once.
TEST(WvxletDownloader, LocalCopiesOnDiskReloadWithTheServerStopped) {
    struct Case {
        const char* name;
        bool locked;
    };
    const Case cases[] = {{"open", false}, {"locked", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServedAlone served(true, c.locked);
        const std::optional<std::string> path = wvxletLocalCopyPath(PXUrl(served.url()));
        ASSERT_TRUE(path);
        WvxletDownloader downloader;
        StageRef<WvxletImageReader> reader;
        ASSERT_EQ(downloader.open(PXUrl(served.url()), reader), Status::Ok);
        if (c.locked) {
            ASSERT_EQ(reader->setPassword(test::kPassword), Status::Ok);
        }
        const std::vector<PXISceneRect> scenes{streamtest::wholeAt(*reader, 0),
                                               streamtest::wholeAt(*reader, 2),
                                               PXISceneRect(17, 9, 12, 10, 1.0)};
        struct Saved {
            std::string path;
            std::vector<streamtest::Pixels> pixels;
            std::vector<bool> best;
        };
        std::vector<Saved> saved;
        // A window first, then the whole image; each copy is kept aside as it was saved.
        for (const PXISceneRect& download : {scenes[2], scenes[0]}) {
            ASSERT_EQ(downloadToBest(downloader, download), Status::Ok);
            ASSERT_EQ(saveWvxletLocalCopy(*reader, *path), Status::Ok);
            Saved s{*path + "." + std::to_string(saved.size()), {}, {}};
            std::filesystem::copy_file(*path, s.path);
            for (const PXISceneRect& scene : scenes) {
                s.pixels.push_back(readScene(*reader, scene, 7));
                s.best.push_back(reader->isBestQuality(scene));
            }
            saved.push_back(std::move(s));
        }
        EXPECT_EQ(saved[1].pixels[0], readScene(served.file(), scenes[0], 7));
        EXPECT_FALSE(saved[0].best[0]);
        EXPECT_TRUE(saved[0].best[2]);
        EXPECT_EQ(saved[1].best, (std::vector<bool>{true, true, true}));
        EXPECT_NE(fileBytes(saved[0].path), fileBytes(saved[1].path));

        // Opened while the server still answers the schema, loaded once it is gone.
        std::vector<WvxletDownloader> fresh(saved.size());
        std::vector<StageRef<WvxletImageReader>> freshReaders(saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i)
            ASSERT_EQ(fresh[i].open(PXUrl(served.url()), freshReaders[i]), Status::Ok);
        served.http.reset();
        for (std::size_t i = 0; i < saved.size(); ++i) {
            SCOPED_TRACE(i == 0 ? "partial copy" : "full copy");
            WvxletImageReader& copy = *freshReaders[i];
            if (c.locked) {
                EXPECT_NE(loadCopy(copy, saved[i].path), Status::Ok);
                EXPECT_FALSE(copy.isBestQuality(scenes[2]));
                ASSERT_EQ(copy.setPassword(test::kPassword), Status::Ok);
            }
            ASSERT_EQ(loadCopy(copy, saved[i].path), Status::Ok);
            for (std::size_t k = 0; k < scenes.size(); ++k) {
                EXPECT_EQ(readScene(copy, scenes[k], 7), saved[i].pixels[k]) << k;
                EXPECT_EQ(copy.isBestQuality(scenes[k]), saved[i].best[k]) << k;
            }
        }
        // A scene the full copy holds needs no server.
        bool got = true;
        EXPECT_EQ(fresh[1].downloadScene(scenes[0], got), Status::Ok);
        EXPECT_FALSE(got);
    }
}

// The outer connection of the foreign-message tests: it keeps the request and answers a fixed
// reply.
class CannedConnection : public PXIServerConnection {
public:
    explicit CannedConnection(Bytes reply) : m_reply(std::move(reply)) {}
    int requestSchema(std::unique_ptr<PXIOStreamInf>&) override { return Status::Failure; }
    int transact(PXIOStreamInf& request, std::unique_ptr<PXIOStreamInf>& reply) override {
        EXPECT_EQ(request.seek(0, PXSeekBegin), Status::Ok);
        sent = fixtures::contentOf(request);
        reply = fixtures::memoryStreamWith(m_reply);
        return Status::Ok;
    }
    Bytes sent;

private:
    Bytes m_reply;
};

TEST(ForeignMessageServerConnection, RepliesOtherThanTheImagesType13Message) {
    const Bytes package{'w', 'v', 'x', 1, 2, 3};
    struct Case {
        const char* name;
        std::vector<testserver::Message> reply;
        int status;
        // What the request can bring: none, or a bound the package is held to.
        std::optional<std::uint64_t> bound = std::nullopt;
    };
    const Case cases[] = {
        // A stream of no message answers nothing: it is no other image's answer.
        {"no message", {}, Status::WX3MalformedReply},
        {"another id",
         {{kWX3MessageForeignReply, 6, foreignBody(package)}},
         Status::WvxletForeignReplyMismatch},
        {"an error", {{kWX3MessageError, 5, {0, 0, 0, 17}}}, Status::WX3ServerError},
        {"another image's error",
         {{kWX3MessageError, 6, {0, 0, 0, 17}}},
         Status::WvxletForeignReplyMismatch},
        {"the image's", {{kWX3MessageForeignReply, 5, foreignBody(package)}}, Status::Ok},
        {"the image's at its bound",
         {{kWX3MessageForeignReply, 5, foreignBody(package)}},
         Status::Ok,
         package.size()},
        {"the image's a byte past its bound",
         {{kWX3MessageForeignReply, 5, foreignBody(package)}},
         Status::WX3MalformedReply,
         package.size() - 1},
    };
    const Bytes request{1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedConnection outer(testserver::frameStream(c.reply));
        ForeignMessageServerConnection connection(outer, 5);
        auto stream = fixtures::memoryStreamWith(request);
        // Read to its end: the whole request is sent whatever its position.
        EXPECT_EQ(stream->seek(0, PXSeekEnd), Status::Ok);
        std::unique_ptr<PXIOStreamInf> reply;
        EXPECT_EQ(c.bound ? connection.transactBounded(*stream, *c.bound, reply)
                          : connection.transact(*stream, reply),
                  c.status);
        std::string error;
        const auto sent = testserver::parseStream(outer.sent, error);
        ASSERT_TRUE(sent);
        ASSERT_EQ(sent->size(), 1u);
        EXPECT_EQ((*sent)[0].type, kWX3MessageForeignRequest);
        EXPECT_EQ((*sent)[0].id, 5u);
        EXPECT_EQ((*sent)[0].body, foreignBody(request));
        if (c.status == Status::Ok) {
            ASSERT_TRUE(reply);
            EXPECT_EQ(fixtures::contentOf(*reply), package);
        }
    }
    CannedConnection outer({});
    ForeignMessageServerConnection connection(outer, 5);
    std::unique_ptr<PXIOStreamInf> schema;
    EXPECT_EQ(connection.requestSchema(schema), Status::Failure);
}

} // namespace
} // namespace Parvix
