/*
 * Runs a test server holding one WX3 image and two embedded WX2 images, and checks it from both
 * ends of the wire. Its schema must list the WX2 images with their schema packages, and its
 * container file must embed the same WX2 files it serves. Foreign requests carried in a WX3
 * message stream must come back as the stand-alone WX2 server's own replies, under the same ids.
 * Requests are written with the product's message writer and replies read with its reader. Fault
 * cases switch server options to spoil ids, message types or the inner WX2 package, then check the
 * message returned and the exchange log.
 */
#include "WX2Decode.h"

#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/SourceImages.h"
#include "testserver/MessageFraming.h"
#include "testserver/QueryText.h"
#include "testserver/TestServer.h"
#include "testserver/WX2TestServer.h"
#include "testserver/WX2Wire.h"
#include "testserver/ZlibPayloads.h"
#include "wavix/net/WX3Message.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3VersionRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;
using testserver::Fault;
using testserver::ServerOptions;
using testserver::TestServer;
using testserver::WX2Fault;
using testserver::WX2ServedImage;
using testserver::WX2TestServer;

// The two empty optionals of the container image are left unset; only the encoded image is
// supplied.
testenc::ContainerImage wx3Image() {
    testenc::EncodeOptions options;
    options.levels = 2;
    options.subblock = 16;
    const testenc::SourceImage source = testenc::generatedImage(40, 36, 1, 7, 0, 255);
    return {testenc::encodeImage(source, options), std::nullopt, std::nullopt};
}

WX2ServedImage wx2Image(const std::string& name, int width, int height, int bands) {
    testenc::WX2EncodeOptions options;
    options.levels = 2;
    options.blockWidth = 19;
    options.blockHeight = 13;
    options.codeBlockWidth = 8;
    options.codeBlockHeight = 8;
    return testserver::wx2ServedImage(name, test::wx2Picture(width, height, bands), options);
}

// One WX3 image (id 1), then two embedded WX2 images of different shapes (ids 2 and 3).
std::vector<WX2ServedImage> wx2Images() {
    // Order fixes the ids: "grey" becomes id 2 and "rgb" id 3, which the tests rely on through
    // served[id - 2].
    std::vector<WX2ServedImage> images;
    images.push_back(wx2Image("grey", 45, 33, 1));
    images.push_back(wx2Image("rgb", 30, 52, 3));
    return images;
}

// Each call builds a new server, so the exchange log a test reads holds only that test's
// transactions.
TestServer containerServer(ServerOptions options = {}) {
    std::vector<testenc::ContainerImage> images;
    images.push_back(wx3Image());
    return TestServer(std::move(images), wx2Images(), options);
}

// A non-200 status is recorded as a failure that prints the body, but the body is still returned
// so the test goes on.
Bytes bodyOf(const fixtures::LoopbackHttpServer::Reply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Bytes(reply.body.begin(), reply.body.end());
}

// The whole request stream travels hex-encoded in the txn query parameter of a single GET target.
std::string transactionTarget(const Bytes& stream) {
    return "/getimage?txn=" + testserver::toHex(stream);
}

// A request package for the header of block 0 of subband 0 and its first code block.
Bytes requestPackage() {
    // Sections must sit between the package header and trailer; both ask for index 0 of subband 0,
    // so the server sends one header and one code block.
    Bytes out;
    testserver::putPackageHeader(out);
    testserver::putSection(out, testserver::kWX2BlocksNeeded, testserver::blocksNeededBody(0, {0}));
    testserver::putSection(out, testserver::kWX2CodeBlocksNeeded,
                           testserver::blocksNeededBody(0, {0}));
    testserver::putPackageTrailer(out);
    return out;
}

// A stream of foreign requests as the product's client writes them, one per (id, package).
Bytes foreignRequests(const std::vector<std::pair<std::uint32_t, Bytes>>& requests) {
    // Begin, one foreign message per entry in the given order, then end; an empty list still
    // yields a stream head and its end.
    auto out = memoryStreamWith({});
    WX3MessageWriter writer(*out);
    EXPECT_EQ(writer.beginMessageStream(), Status::Ok);
    for (const auto& [id, package] : requests) {
        auto payload = memoryStreamWith(package);
        EXPECT_EQ(writer.writeForeignMessage(id, kWX3MessageForeignRequest, *payload), Status::Ok);
    }
    EXPECT_EQ(writer.endMessageStream(), Status::Ok);
    return contentOf(*out);
}

// Payload stays empty for message types other than foreign request and reply.
struct ReadReply {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    Bytes payload; // of a foreign message
};

// The messages of a reply stream, read with the product's reader.
std::vector<ReadReply> readReplies(const Bytes& stream) {
    // readStreamHead leaves the first message's header current; each pass consumes one message and
    // then reads the next header, and the loop stops once no bytes are left.
    auto in = memoryStreamWith(stream);
    WX3MessageReader reader(*in);
    std::vector<ReadReply> out;
    EXPECT_EQ(reader.readStreamHead(), Status::Ok);
    while (reader.bytesLeft() > 0) {
        ReadReply reply{reader.header().type, reader.header().id, {}};
        // Only foreign messages carry a payload worth comparing; every other type is skipped
        // whole, so the reader stays at a message boundary.
        if (reply.type == kWX3MessageForeignRequest || reply.type == kWX3MessageForeignReply) {
            std::unique_ptr<PXIOStreamInf> payload;
            EXPECT_EQ(reader.readForeignPayload(payload), Status::Ok);
            if (payload)
                reply.payload = contentOf(*payload);
        } else {
            EXPECT_EQ(reader.skipMessage(), Status::Ok);
        }
        out.push_back(std::move(reply));
        EXPECT_EQ(reader.readHeader(), Status::Ok);
    }
    return out;
}

// What the WX2 server alone answers to `package` for its image `name`.
Bytes wx2ServerReply(const std::string& name, const Bytes& package) {
    // A separate WX2 server over the same images, addressed by name, gives the reference bytes
    // that the embedded server's replies must equal byte for byte.
    WX2TestServer server(wx2Images());
    return bodyOf(server.answer("/getimage?img=" + name + "&txn=" + testserver::toHex(package)));
}

// The defaulted equality lets vectors of entries be compared directly, in list order.
struct ImageEntry {
    std::uint32_t id;
    int type;
    bool operator==(const ImageEntry&) const = default;
};

std::vector<ImageEntry> entriesOf(const WX3Container& container) {
    std::vector<ImageEntry> out;
    for (const WX3ImageDesc& image : container.imageList())
        out.push_back({image.imageId, image.imageType});
    return out;
}

TEST(EmbeddedWX2Server, TheSchemaListsEachEmbeddedImageWithItsSchemaPackage) {
    const std::vector<WX2ServedImage> served = wx2Images();
    // Both settings must yield the same entries and the same schema packages, so compressing
    // foreign payloads never shows through the container.
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "deflated" : "stored");
        ServerOptions options;
        options.compressForeign = compress;
        TestServer server = containerServer(options);
        auto schema = memoryStreamWith(bodyOf(server.answer("/getimage?txn=schema")));
        WX3NetSimpleContainer container(*schema);
        ASSERT_EQ(container.open(), Status::Ok);
        // The WX3 image's type is taken from the version record the schema carries, not fixed in
        // the test.
        const int wx3Type = wx3ImageTypeOfVersion(container.versionRecord());
        EXPECT_EQ(
            entriesOf(container),
            (std::vector<ImageEntry>{{1, wx3Type}, {2, WX3ImageTypeWX2}, {3, WX3ImageTypeWX2}}));
        // Image 1 is the WX3 image itself, so it has no foreign header.
        EXPECT_EQ(container.findForeignHeader(1), nullptr);
        for (std::uint32_t id : {2u, 3u}) {
            PXIOStreamInf* package = container.findForeignHeader(id);
            ASSERT_NE(package, nullptr);
            EXPECT_EQ(contentOf(*package), WX2TestServer::schemaPackage(served[id - 2]));
        }
    }
}

// The container file is the reference the streamed images are held against: it lists the same
// images, and each embedded image is the WX2 file the server streams.
TEST(EmbeddedWX2Server, TheContainerFileEmbedsTheServedWX2Files) {
    TestServer server = containerServer();
    auto schema = memoryStreamWith(bodyOf(server.answer("/getimage?txn=schema")));
    WX3NetSimpleContainer streamed(*schema);
    ASSERT_EQ(streamed.open(), Status::Ok);
    auto file = memoryStreamWith(server.containerFile());
    WX3FileSimpleContainer container(*file, true);
    ASSERT_EQ(container.open(), Status::Ok);
    EXPECT_EQ(entriesOf(container), entriesOf(streamed));
    const std::vector<WX2ServedImage> served = wx2Images();
    for (std::uint32_t id : {2u, 3u}) {
        std::unique_ptr<PXIOStreamInf> embedded;
        // The sub-stream comes back unopened and must be opened before its content can be read.
        ASSERT_EQ(container.wx2SubStream(id, embedded), Status::Ok);
        ASSERT_EQ(embedded->open(), Status::Ok);
        EXPECT_EQ(contentOf(*embedded), served[id - 2].file);
    }
}

TEST(EmbeddedWX2Server, AForeignRequestIsAnsweredWithTheWX2ServersReplyUnderItsId) {
    const Bytes package = requestPackage();
    // The hand-framed case puts 1 before a zlib-compressed package and 0 before a raw one; the
    // server must recover the same package from both.
    Bytes deflated = {1};
    const Bytes zipped = testserver::zlibCompress(package);
    deflated.insert(deflated.end(), zipped.begin(), zipped.end());
    Bytes stored = {0};
    stored.insert(stored.end(), package.begin(), package.end());
    struct Case {
        const char* name;
        Bytes request;
        bool compressReplies;
    };
    const Case cases[] = {
        {"the client's requests, replies deflated", foreignRequests({{3, package}, {2, package}}),
         true},
        {"the client's requests, replies stored", foreignRequests({{3, package}, {2, package}}),
         false},
        {"a deflated request package",
         testserver::frameStream({{testserver::kForeignRequestType, 3, deflated},
                                  {testserver::kForeignRequestType, 2, stored}}),
         true},
    };
    // Requests go for id 3 before id 2, so the checks below show that replies follow request
    // order, not id order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.compressForeign = c.compressReplies;
        TestServer server = containerServer(options);
        const std::vector<ReadReply> replies =
            readReplies(bodyOf(server.answer(transactionTarget(c.request))));
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].type, kWX3MessageForeignReply);
        EXPECT_EQ(replies[0].id, 3u);
        EXPECT_EQ(replies[0].payload, wx2ServerReply("rgb", package));
        EXPECT_EQ(replies[1].type, kWX3MessageForeignReply);
        EXPECT_EQ(replies[1].id, 2u);
        EXPECT_EQ(replies[1].payload, wx2ServerReply("grey", package));

        // One HTTP transaction carries both foreign exchanges; each logs the uncompressed package
        // size even when it arrived deflated.
        const std::vector<testserver::Exchange> log = server.exchanges();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, "transaction");
        ASSERT_EQ(log[0].foreign.size(), 2u);
        for (const testserver::ForeignExchange& foreign : log[0].foreign) {
            EXPECT_EQ(foreign.package.kind, "transaction");
            EXPECT_EQ(foreign.package.requestBytes, package.size());
            EXPECT_EQ(foreign.package.headersSent, 1u);
            EXPECT_EQ(foreign.package.codeBlocksSent, 1u);
        }
        EXPECT_EQ(log[0].foreign[0].id, 3u);
        EXPECT_EQ(log[0].foreign[1].id, 2u);
        // The logged reply size equals the payload the reader yields, so logging takes place after
        // any deflation is undone.
        EXPECT_EQ(log[0].foreign[0].package.replyBytes, replies[0].payload.size());
    }
}

TEST(EmbeddedWX2Server, FaultsOfForeignExchangesOnTheWire) {
    const Bytes package = requestPackage();
    Bytes notAPackage = package;
    // Overwriting byte 6 keeps the package length but makes it unrecognisable as a request
    // package.
    notAPackage[6] = 'x';
    struct Case {
        const char* name;
        Fault fault;
        WX2Fault packageFault;
        std::uint32_t id;
        Bytes package;
        std::uint8_t replyType;
        std::uint32_t replyId;
        int foreignLogged;
    };
    // Reading the table: a wrong id answers id 3 for a request to 2; a wrong type sends back a
    // request-typed message; errors for every request, for image 1 and for a missing id 4 log no
    // foreign exchange; a non-package still reaches the WX2 side.
    const Case cases[] = {
        {"a 13 of another id", Fault::WrongId, WX2Fault::None, 2, package, kWX3MessageForeignReply,
         3, 1},
        {"a 12 answered by a non-13", Fault::WrongType, WX2Fault::None, 2, package,
         kWX3MessageForeignRequest, 2, 1},
        {"an error for each request", Fault::ErrorMessage, WX2Fault::None, 2, package,
         kWX3MessageError, 2, 0},
        {"a 12 for the WX3 image", Fault::None, WX2Fault::None, 1, package, kWX3MessageError, 1, 0},
        {"a 12 for no image", Fault::None, WX2Fault::None, 4, package, kWX3MessageError, 4, 0},
        {"a 12 that is no request", Fault::None, WX2Fault::None, 3, notAPackage, kWX3MessageError,
         3, 1},
        {"a bad signature inside the 13", Fault::None, WX2Fault::BadSignature, 3, package,
         kWX3MessageForeignReply, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.fault = c.fault;
        options.packageFault = c.packageFault;
        TestServer server = containerServer(options);
        const std::vector<ReadReply> replies = readReplies(
            bodyOf(server.answer(transactionTarget(foreignRequests({{c.id, c.package}})))));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].type, c.replyType);
        EXPECT_EQ(replies[0].id, c.replyId);
        const std::vector<testserver::Exchange> log = server.exchanges();
        ASSERT_EQ(log.size(), 1u);
        // Counts only exchanges that reached the WX2 side, so refusals made before dispatch log
        // zero.
        EXPECT_EQ(log[0].foreign.size(), std::size_t(c.foreignLogged));
        // Only the package-fault case checks the reply's byte 6 and the fault recorded in the log;
        // its reply is still a well-formed foreign reply.
        if (c.packageFault != WX2Fault::None) {
            ASSERT_GT(replies[0].payload.size(), 6u);
            EXPECT_EQ(replies[0].payload[6], 'x');
            EXPECT_EQ(log[0].foreign.at(0).package.fault, c.packageFault);
        }
    }
}

} // namespace
} // namespace Parvix
