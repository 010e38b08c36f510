// Range requests against the loopback server, the way GDAL's /vsicurl/ reads a served file.
#include "support/fixtures/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

namespace Parvix {
namespace {

using fixtures::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// Repeats 'a' to 'z' so every offset holds a known byte: in 100 bytes, offsets 0-1 are "ab" and
// 5-6 are "fg", which the multi-range check looks for.
std::string letters(int size) {
    std::string body;
    for (int i = 0; i < size; ++i)
        body += char('a' + i % 26);
    return body;
}

// Pairs a path, served at "/" plus name, with the reply the server gives there.
struct Served {
    const char* name;
    Reply reply;
};

TEST(LoopbackRange, EveryReplyFormServesExactlyTheAskedBytes) {
    const std::string body = letters(100);
    // The four replies cover an owned body and a shared body, each sent whole and with chunkBytes
    // 7. Every range case therefore runs against each way a body can be sent.
    Reply plain;
    plain.body = body;
    Reply paced = plain;
    paced.chunkBytes = 7;
    Reply sharedWhole;
    sharedWhole.sharedBody = std::make_shared<const std::string>(body);
    Reply shared = sharedWhole;
    shared.chunkBytes = 7;
    const Served served[] = {
        {"plain", plain}, {"paced", paced}, {"shared", shared}, {"sharedWhole", sharedWhole}};
    struct Case {
        const char* range;
        int status;
        std::string expected;
    };
    // Range ends are inclusive, so "bytes=2-5" gives four bytes from offset 2. "bytes=90-" runs to
    // the end, 10 bytes. "bytes=-3" is a suffix: the last 3 of 100, from offset 97. With no header
    // the server answers 200 with the whole body.
    const Case cases[] = {{"", 200, body},
                          {"bytes=2-5", 206, body.substr(2, 4)},
                          {"bytes=90-", 206, body.substr(90)},
                          {"bytes=-3", 206, body.substr(97)}};
    LoopbackHttpServer server;
    for (const Served& s : served)
        server.setReply(std::string("/") + s.name, s.reply);
    httplib::Client client("127.0.0.1", server.port());
    for (const Served& s : served)
        for (const Case& c : cases) {
            httplib::Headers headers;
            // An empty range string means the request goes out with no Range header.
            if (*c.range)
                headers.emplace("Range", c.range);
            const auto result = client.Get(std::string("/") + s.name, headers);
            ASSERT_TRUE(result) << s.name << ' ' << c.range;
            EXPECT_EQ(result->status, c.status) << s.name << ' ' << c.range;
            EXPECT_EQ(result->body, c.expected) << s.name << ' ' << c.range;
        }
    // The last request of the loop is sharedWhole with the suffix case, so this shows the server
    // records the Range header as sent.
    EXPECT_EQ(server.requests().back().range, "bytes=-3");

    // Each part of a multi-range reply holds its own bytes and no more.
    for (const Served& s : served) {
        const auto result = client.Get(std::string("/") + s.name, {{"Range", "bytes=0-1,5-6"}});
        ASSERT_TRUE(result) << s.name;
        EXPECT_EQ(result->status, 206) << s.name;
        // In a multipart reply each part's headers end with a blank line, then come its bytes,
        // then CRLF and the next boundary's "--". Finding "ab" and "fg" framed this way shows each
        // part carries just its asked bytes.
        EXPECT_NE(result->body.find("\r\n\r\nab\r\n--"), std::string::npos) << s.name;
        EXPECT_NE(result->body.find("\r\n\r\nfg\r\n--"), std::string::npos) << s.name;
    }
}

} // namespace
} // namespace Parvix
