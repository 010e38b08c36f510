// The Wvxlet stage manager, image reader and downloader against the test servers: single WX2
// and WX3 images, and a container of two WX3 images and an embedded WX2 image.
#include "StreamedImage.h"
#include "WX2Streaming.h"

#include "filters/mosaic/PXIMosaicFilter.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "testserver/MessageFraming.h"
#include "testserver/QueryText.h"
#include "wavix/net/ForeignMessageServerConnection.h"
#include "wavix/net/WX3Message.h"
#include "wavix/net/WvxletDownloader.h"
#include "wavix/reader/WvxletImageReader.h"
#include "wavix/reader/WvxletImageStageManager.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace Parvix {
namespace {

using fixtures::Bytes;
using streamtest::readScene;

std::string hexOf(Bytes::const_iterator begin, Bytes::const_iterator end) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto it = begin; it != end; ++it) {
        out += digits[*it >> 4];
        out += digits[*it & 15];
    }
    return out;
}

// A foreign message's body: the flag byte (uncompressed) and the package.
Bytes foreignBody(const Bytes& package) {
    Bytes body(package.size() + 1, 0);
    std::copy(package.begin(), package.end(), body.begin() + 1);
    return body;
}

// A container of WX3 images (ids 1, 2, ...) and one embedded WX2 image as the image server
// serves it: the WX3 server answers the container's exchanges, the WX2 server the embedded
// image's packages, unwrapped from type 12 and wrapped into type 13 messages here.
struct MixedServer {
    static constexpr std::uint32_t kWX2Id = 9;

    fixtures::HttpTestEnvironment environment;
    testserver::TestServer wx3;
    testserver::WX2ServedImage wx2Image;
    testserver::WX2TestServer wx2;
    fixtures::LoopbackHttpServer http;
    std::atomic<int> foreignRequests{0};

    MixedServer(std::vector<testenc::ContainerImage> images, testserver::WX2ServedImage image)
        : wx3(std::move(images), {}), wx2Image(image), wx2({std::move(image)}) {
        http.setHandler("/getimage", [this](const fixtures::LoopbackHttpServer::Request& r) {
            return route(r.target);
        });
    }

    std::string url() const { return http.url("/getimage?cat=c&img=i"); }

    fixtures::LoopbackHttpServer::Reply route(const std::string& target) {
        const std::optional<std::string> txn = testserver::queryValue(target, "txn");
        std::string error;
        if (txn && *txn == "schema") {
            auto reply = wx3.answer(target);
            auto messages =
                testserver::parseStream(Bytes(reply.body.begin(), reply.body.end()), error);
            if (!messages)
                return {500};
            messages->push_back({kWX3MessageForeignHeader, kWX2Id,
                                 foreignBody(testserver::WX2TestServer::schemaPackage(wx2Image))});
            const Bytes framed = testserver::frameStream(*messages);
            reply.body.assign(framed.begin(), framed.end());
            return reply;
        }
        const std::optional<Bytes> request = txn ? testserver::fromHex(*txn) : std::nullopt;
        const auto messages = request ? testserver::parseStream(*request, error) : std::nullopt;
        if (!messages || messages->size() != 1 || (*messages)[0].type != kWX3MessageForeignRequest)
            return wx3.answer(target);
        ++foreignRequests;
        const Bytes& body = (*messages)[0].body;
        auto reply = wx2.answer("/getimage?cat=c&img=i&txn=" + hexOf(body.begin() + 1, body.end()) +
                                "&oif=wvxlet");
        if (reply.status != 200)
            return reply;
        const Bytes framed =
            testserver::frameStream({{kWX3MessageForeignReply, (*messages)[0].id,
                                      foreignBody(Bytes(reply.body.begin(), reply.body.end()))}});
        reply.body.assign(framed.begin(), framed.end());
        return reply;
    }
};

test::Fixture wx2Fixture(int width, int height) {
    return test::makeFixture({"wx2", 3, width, height, 2, 8, false, false});
}

std::vector<testenc::ContainerImage> twoWX3Images() {
    return {streamtest::encoded(24, 20, 3, streamtest::options(2, 8), 7),
            streamtest::encoded(24, 20, 3, streamtest::options(2, 8), 11)};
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
    const std::size_t wx3Exchanges = server.wx3.exchanges().size();
    bool got = false;
    EXPECT_EQ(downloader.downloadScene(PXISceneRect(40, 30, 20, 16, 1.0), got), Status::Ok);
    EXPECT_TRUE(got);
    EXPECT_EQ(server.foreignRequests, 1);
    EXPECT_EQ(server.wx3.exchanges().size(), wx3Exchanges);
}

// Downloaded to best quality, each image of the mosaic equals its file's reader; a scene held in
// full then sends nothing.
TEST(WvxletDownloader, AMosaicDownloadedToBestQualityEqualsTheFiles) {
    const test::Fixture wx2 = wx2Fixture(64, 48);
    MixedServer server(twoWX3Images(), wx2.served);
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(server.url()), reader), Status::Ok);
    const PXISceneRect whole = streamtest::wholeAt(*reader, 0);
    ASSERT_EQ(downloadToBest(downloader, whole), Status::Ok);

    for (std::uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        streamtest::FileImage file(server.wx3.containerFile(), id);
        auto* image = dynamic_cast<PXIImageStage*>(imageOf(*reader, int(id - 1)));
        const PXISceneRect scene = streamtest::wholeAt(*image, 0);
        EXPECT_EQ(readScene(*image, scene, 7), readScene(file.tool, scene, 7));
    }
    StageRef<WX2ImageReader> file = test::openFile(wx2.file);
    auto* image = dynamic_cast<PXIImageStage*>(imageOf(*reader, 2));
    const PXISceneRect scene = streamtest::wholeAt(*image, 0);
    EXPECT_EQ(readScene(*image, scene, 7), readScene(*file, scene, 7));

    std::uint32_t before = 0, after = 0;
    EXPECT_EQ(downloader.updateCount(whole, before), Status::Ok);
    const std::size_t exchanges = server.wx3.exchanges().size();
    const int foreign = server.foreignRequests;
    bool got = true;
    EXPECT_EQ(downloader.downloadScene(whole, got), Status::Ok);
    EXPECT_FALSE(got);
    EXPECT_EQ(downloader.updateCount(whole, after), Status::Ok);
    EXPECT_EQ(after, before);
    EXPECT_EQ(server.wx3.exchanges().size(), exchanges);
    EXPECT_EQ(server.foreignRequests, foreign);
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
        for (int level = 0; level <= c.levels; ++level) {
            const PXISceneRect scene = streamtest::wholeAt(*reader, level);
            EXPECT_EQ(readScene(*reader, scene, 7), readScene(*file, scene, 7)) << level;
        }
        for (const testserver::WX2Exchange& exchange : server.exchanges())
            expectQueryKeys(exchange.target, exchange.kind);
    }
}

// A faulty reply must not be served again from the URL cache when the same request is retried.
TEST(WvxletDownloader, AFaultyReplyIsNotServedAgainOnTheRetry) {
    using testserver::Fault;
    const Fault faults[] = {Fault::ErrorMessage, Fault::WrongId, Fault::EmptyReply};
    for (const Fault fault : faults) {
        SCOPED_TRACE(testserver::faultName(fault));
        fixtures::HttpTestEnvironment environment;
        testserver::ServerOptions faulty;
        faulty.fault = fault;
        testserver::TestServer server({streamtest::encoded(40, 36, 1, streamtest::options(1, 32))},
                                      faulty);
        fixtures::LoopbackHttpServer http;
        server.attach(http, "/getimage");
        WvxletDownloader downloader;
        StageRef<WvxletImageReader> reader;
        ASSERT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
        const PXISceneRect whole = streamtest::wholeAt(*reader, 0);
        bool got = true;
        (void)downloader.downloadScene(whole, got);
        EXPECT_FALSE(got);
        server.setOptions({});
        EXPECT_EQ(downloader.downloadScene(whole, got), Status::Ok);
        EXPECT_TRUE(got);
    }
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
    };
    const Case cases[] = {
        {"no message", {}, Status::WvxletForeignReplyMismatch},
        {"another id",
         {{kWX3MessageForeignReply, 6, foreignBody(package)}},
         Status::WvxletForeignReplyMismatch},
        {"an error", {{kWX3MessageError, 5, {0, 0, 0, 17}}}, Status::WvxletForeignReplyMismatch},
        {"the image's", {{kWX3MessageForeignReply, 5, foreignBody(package)}}, Status::Ok},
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
        EXPECT_EQ(connection.transact(*stream, reply), c.status);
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
