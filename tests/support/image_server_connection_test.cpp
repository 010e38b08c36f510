/*
 * Checks how an image-server connection turns a source URL into its server URL and how it builds
 * each request on top of that. Two connections stand in for the transport: one records the URL of
 * each download and answers a set status, the other sends the request over HTTP through the URL
 * cache. A memory stream whose seek or tell can be made to fail checks that an unmeasurable
 * request stops before anything is sent. setServerUrl must succeed before requestSchema or
 * transact, and each request starts again from the stored server URL.
 */
#include "core/PXStatus.h"
#include "support/download/SimpleDownloader.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/server/PXIImageServerConnection.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/url/PXUrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

// Records what it is asked to download and answers a set status.
class RecordingConnection : public PXIImageServerConnection {
public:
    // Leaves the reply stream untouched, so only the recorded URLs and the returned status show
    // what the connection asked for.
    int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>&) override {
        sent.push_back(url.toString());
        return answer;
    }
    std::vector<std::string> sent;
    // The status every download returns; a test sets it to 77 to show that requestSchema hands it
    // back unchanged.
    int answer = Status::Ok;
};

// The transport the image-server client uses: the whole reply through the URL cache.
class CachedConnection : public PXIImageServerConnection {
public:
    int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override {
        // Each call makes a new downloader, so a repeated request can only be answered from a
        // cache that outlives this call.
        return SimpleDownloader().openStream(url, reply);
    }
};

// A memory stream whose seek or tell can be made to fail.
class FaultyStream : public PXIODynamicMemStream {
public:
    int seek(std::int64_t offset, int origin) override {
        // Fails with the set status before moving, so the position stays where it was.
        return seekStatus != Status::Ok ? seekStatus : PXIODynamicMemStream::seek(offset, origin);
    }
    // -1 stands for a failed tell.
    std::int64_t tell() override { return tellFails ? -1 : PXIODynamicMemStream::tell(); }
    int seekStatus = Status::Ok;
    bool tellFails = false;
};

// Builds a request stream holding `bytes` and leaves it at `position`, so a test can show that
// transact sends the whole stream whatever its position; these are EXPECT_ rather than ASSERT_
// checks because the helper returns a value.
std::unique_ptr<FaultyStream> requestOf(const std::vector<std::uint8_t>& bytes,
                                        std::int64_t position) {
    auto stream = std::make_unique<FaultyStream>();
    EXPECT_EQ(stream->setUp(16, 2.0f), Status::Ok);
    EXPECT_EQ(stream->open(), Status::Ok);
    EXPECT_EQ(stream->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(stream->seek(position, PXSeekBegin), Status::Ok);
    return stream;
}

TEST(ImageServerConnection, ServerUrlKeepsOnlyTheImageKeys) {
    // Each case pairs a source URL with the server URL it must give. An item value that is not
    // empty replaces img ("item=k&img=j" gives "img=k"), an empty one leaves img ("item=&img=j"
    // gives "img=j"), and cat is always written, even when empty. Other keys are dropped, pxcs and
    // pxcss become http and https, and a "#" goes into the value as %23.
    const struct Case {
        const char* source;
        const char* server;
    } cases[] = {
        {"pxcs://host/getimage?cat=maps&item=tile one&other=1",
         "http://host/getimage?cat=maps&img=tile%20one"},
        {"pxcs://host/getimage?img=i&cat=c", "http://host/getimage?cat=c&img=i"},
        {"http://h/getimage?item=&img=j", "http://h/getimage?cat=&img=j"},
        {"http://h/getimage?item=k&img=j", "http://h/getimage?cat=&img=k"},
        {"http://h/getimage?x=1", "http://h/getimage?cat="},
        {"pxcss://h/getimage?cat=a#b", "https://h/getimage?cat=a%23b"},
        {"pxcss:h/getimage?cat=1", "https:h/getimage?cat=1"},
        {"PXCS://h/getimage?cat=1", "PXCS://h/getimage?cat=1"},
        // The escapes the source was written with go to the server as written.
        {"http://h/getimage?cat=a%26b&img=x%2By+z%3D",
         "http://h/getimage?cat=a%26b&img=x%2By+z%3D"},
    };
    for (const Case& c : cases) {
        // A fresh connection for each case, so no server URL carries over from the one before.
        RecordingConnection connection;
        ASSERT_EQ(connection.setServerUrl(PXUrl(c.source)), Status::Ok);
        EXPECT_EQ(connection.serverUrl().toString(), c.server) << c.source;
    }
}

TEST(ImageServerConnection, RequestsAddTheTransactionAndFormatLast) {
    RecordingConnection connection;
    ASSERT_EQ(connection.setServerUrl(PXUrl("pxcs://host/getimage?cat=maps&item=tile one")),
              Status::Ok);
    std::unique_ptr<PXIOStreamInf> reply;
    EXPECT_EQ(connection.requestSchema(reply), Status::Ok);
    // Positioned in its middle, the request still goes whole.
    EXPECT_EQ(connection.transact(*requestOf({0x00, 0x1F, 0xA0}, 1), reply), Status::Ok);
    // An empty request gives an empty txn value, but the key is still sent.
    EXPECT_EQ(connection.transact(*requestOf({}, 0), reply), Status::Ok);
    // A failing status still leaves the download recorded, as the fourth URL below shows.
    connection.answer = 77;
    EXPECT_EQ(connection.requestSchema(reply), 77);
    const std::string base = "http://host/getimage?cat=maps&img=tile%20one";
    // The request bytes go out as uppercase hex, two digits a byte: {0x00, 0x1F, 0xA0} gives
    // "001FA0". Every request adds txn and then oif to the same base URL.
    EXPECT_EQ(connection.sent, (std::vector<std::string>{
                                   base + "&txn=schema&oif=wvxlet",
                                   base + "&txn=001FA0&oif=wvxlet",
                                   base + "&txn=&oif=wvxlet",
                                   base + "&txn=schema&oif=wvxlet",
                               }));
    // Building requests never changes the stored server URL.
    EXPECT_EQ(connection.serverUrl().toString(), base);
}

TEST(ImageServerConnection, ARequestThatCannotBeMeasuredIsNotSent) {
    RecordingConnection connection;
    ASSERT_EQ(connection.setServerUrl(PXUrl("http://h/getimage?cat=c")), Status::Ok);
    std::unique_ptr<PXIOStreamInf> reply;
    auto seekFails = requestOf({1, 2}, 0);
    // A failing seek hands its own status back to the caller.
    seekFails->seekStatus = Status::StreamState;
    EXPECT_EQ(connection.transact(*seekFails, reply), Status::StreamState);
    auto tellFails = requestOf({1, 2}, 0);
    tellFails->tellFails = true;
    // A failing tell, which has no status of its own, becomes Status::Failure.
    EXPECT_EQ(connection.transact(*tellFails, reply), Status::Failure);
    // Neither failure reaches download.
    EXPECT_TRUE(connection.sent.empty());
}

TEST(ImageServerConnection, RepliesComeBackAsStreamsThroughTheCache) {
    fixtures::HttpTestEnvironment environment;
    fixtures::LoopbackHttpServer server;
    server.setReply("/getimage", {.body = "reply"});
    CachedConnection connection;
    ASSERT_EQ(connection.setServerUrl(PXUrl(server.url("/getimage?cat=maps&item=tile one"))),
              Status::Ok);
    // The same schema request twice; the server's request log below shows that only the first one
    // reached it.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<PXIOStreamInf> reply;
        ASSERT_EQ(connection.requestSchema(reply), Status::Ok);
        char text[16] = {};
        // The text buffer starts zeroed, so the 5 bytes read form a terminated string for
        // EXPECT_STREQ.
        EXPECT_EQ(reply->read(text, sizeof text), 5u);
        EXPECT_STREQ(text, "reply");
    }
    std::unique_ptr<PXIOStreamInf> reply;
    // Positioned at its end, the two-byte request still goes out whole as AB01.
    ASSERT_EQ(connection.transact(*requestOf({0xAB, 0x01}, 2), reply), Status::Ok);
    const std::vector<fixtures::LoopbackHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u); // the repeated schema request came from the cache
    EXPECT_EQ(requests[0].target, "/getimage?cat=maps&img=tile%20one&txn=schema&oif=wvxlet");
    EXPECT_EQ(requests[1].target, "/getimage?cat=maps&img=tile%20one&txn=AB01&oif=wvxlet");
}

} // namespace
} // namespace Parvix
