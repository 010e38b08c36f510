#include "WX2Decode.h"
#include "WX2Streaming.h"

#include "support/download/SimpleDownloader.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "wavix/wx2/WX2BlockCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Parvix::test {
namespace {

// The client's transport over real HTTP: SimpleDownloader through the URL cache.
class HttpConnection : public PXIImageServerConnection {
public:
    int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override {
        return SimpleDownloader().openStream(url, reply);
    }
};

// A download job fetches the image over HTTP while a load job decodes it from whatever the
// cache holds; they meet only in the block cache. When both are done the image decodes as the
// file does.
TEST(WX2letThreads, DecodingWhileDownloadingOverHttp) {
    fixtures::HttpTestEnvironment environment;
    const Fixture f = makeFixture({"rgb", 3, 97, 65, 3, 8, true, false});
    testserver::WX2TestServer server({f.served});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    HttpConnection connection;
    ASSERT_EQ(connection.setServerUrl(PXUrl(http.url("/getimage?cat=c&img=i"))), Status::Ok);
    std::unique_ptr<PXIOStreamInf> schema;
    ASSERT_EQ(connection.requestSchema(schema), Status::Ok);
    ASSERT_EQ(schema->seek(0, PXSeekBegin), Status::Ok);
    StageRef<WX2letImageReader> streamed = WX2letImageReader::create();
    ASSERT_EQ(streamed->open(nullptr, *schema, nullptr, 1, 3), Status::Ok);
    // Short requests: the image arrives over many rounds while the decoder reads it.
    ASSERT_EQ(streamed->setMaxRequestSize(600), Status::Ok);
    StageRef<WX2ImageReader> file = openFile(f.file);

    std::atomic<bool> done{false};
    int downloaded = Status::Failure;
    std::thread downloader([&] {
        for (int level = 3; level >= 0; --level)
            downloaded = downloadScene(*streamed, connection, wholeAt(*file, level));
        done = true;
    });
    int decodes = 0;
    while (!done || decodes == 0) {
        EXPECT_EQ(readScene(*streamed, wholeAt(*file, decodes % 2)).status, Status::Ok);
        ++decodes;
    }
    downloader.join();
    ASSERT_EQ(downloaded, Status::Ok);
    const WX2Pixels got = readScene(*streamed, wholeAt(*file, 0));
    const WX2Pixels want = readScene(*file, wholeAt(*file, 0));
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_TRUE(got.samples == want.samples);
    // Every exchange went out as one GET of the server URL.
    for (const auto& exchange : server.exchanges())
        EXPECT_NE(exchange.kind, "refused");
}

// A download job moves between the quarters of an image with a cache that holds about two of
// them, so each quarter's blocks evict an earlier one's, while a load job reads the whole image
// strip by strip. What a read has started stays pinned until it ends: none resumes into what an
// eviction left in its place (which fails with 8101, or decodes other bytes).
TEST(WX2letThreads, ReadsResumeInTheirOwnBlocksWhileDownloadsEvict) {
    const Fixture f = makeFixture({"grey", 1, 97, 65, 2, 8, true, false});
    testserver::WX2TestServer server({f.served});
    DirectConnection connection(server);
    StageRef<WX2letImageReader> streamed = openStreamed(server, 8);
    ASSERT_EQ(streamed->setStripHeight(3), Status::Ok);
    const PXISceneRect quarters[] = {
        PXISceneRect(0, 0, 48, 32, 1.0), PXISceneRect(48, 0, 49, 32, 1.0),
        PXISceneRect(0, 32, 48, 33, 1.0), PXISceneRect(48, 32, 49, 33, 1.0)};
    std::atomic<bool> done{false};
    std::thread downloader([&] {
        for (int round = 0; round < 30; ++round)
            for (const PXISceneRect& quarter : quarters)
                (void)downloadScene(*streamed, connection, quarter);
        done = true;
    });
    int reads = 0;
    int failed = 0;
    while (!done || reads == 0) {
        if (readScene(*streamed, wholeAt(*streamed, 0)).status != Status::Ok)
            ++failed;
        ++reads;
    }
    downloader.join();
    EXPECT_EQ(failed, 0) << "of " << reads << " reads";
    EXPECT_LT(streamed->blockCache()->capacity(), 10000u);
}

} // namespace
} // namespace Parvix::test
