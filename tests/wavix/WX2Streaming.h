#pragma once

#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "support/server/PXIImageServerConnection.h"
#include "support/url/PXUrl.h"
#include "testserver/WX2TestServer.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2letImageReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix::test {

// The image server's carrier without a socket: each request goes straight to the test server,
// with what HTTP would do to its reply (a refusal fails, a truncated body arrives cut).
class DirectConnection : public PXIImageServerConnection {
public:
    explicit DirectConnection(testserver::WX2TestServer& server) : m_server(server) {
        EXPECT_EQ(setServerUrl(PXUrl("http://127.0.0.1/getimage?cat=c&img=i")), Status::Ok);
    }
    int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override {
        ++downloads;
        auto answer = m_server.answer("/" + url.pathAndQuery(false));
        if (answer.status != 200)
            return Status::Failure;
        if (answer.truncateAfter)
            answer.body.resize(*answer.truncateAfter);
        reply = fixtures::memoryStreamWith(fixtures::Bytes(answer.body.begin(), answer.body.end()));
        return Status::Ok;
    }
    int downloads = 0;

private:
    testserver::WX2TestServer& m_server;
};

// A package of these sections, as bytes.
inline fixtures::Bytes packageBytes(const WX2Msg& package) {
    auto out = fixtures::memoryStreamWith({});
    EXPECT_TRUE(package.write(*out, std::uint32_t(-1)));
    return fixtures::contentOf(*out);
}

// A reader opened on the server's schema of image "i".
inline StageRef<WX2letImageReader> openStreamed(testserver::WX2TestServer& server,
                                                std::uint32_t cacheEntries = 10000) {
    DirectConnection connection(server);
    std::unique_ptr<PXIOStreamInf> schema;
    EXPECT_EQ(connection.requestSchema(schema), Status::Ok);
    StageRef<WX2letImageReader> reader = WX2letImageReader::create();
    if (!schema)
        return reader;
    EXPECT_EQ(schema->seek(0, PXSeekBegin), Status::Ok);
    EXPECT_EQ(reader->open(nullptr, *schema, nullptr, 1, 3, cacheEntries), Status::Ok);
    return reader;
}

} // namespace Parvix::test
