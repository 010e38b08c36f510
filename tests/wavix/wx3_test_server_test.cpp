/*
 * Tests a test image server that answers WX3 transactions and schema requests. Each test encodes a
 * synthetic image with testenc and builds a request stream with the product's WX3 writers. The
 * stream is hex-encoded into a getimage target and answered by TestServer::answer, directly or
 * over a loopback HTTP server. The reply body is read back with the product's message and record
 * readers and checked against the encoder's descriptors and the server's exchange log. Other tests
 * cover fault modes, fault-text parsing, reply caps, the zlib bomb, and the DeflatedPieces
 * compressor fed by a slow payload.
 */
#include "core/PXStatus.h"
#include "support/download/SimpleDownloader.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/StreamBytes.h"
#include "support/server/PXIImageServerConnection.h"
#include "support/url/PXUrl.h"
#include "testenc/LockEncoder.h"
#include "testenc/SourceImages.h"
#include "testserver/DeflatedPieces.h"
#include "testserver/QueryText.h"
#include "testserver/TestServer.h"
#include "testserver/ZlibPayloads.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3Varint.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;
using Reply = fixtures::LoopbackHttpServer::Reply;
using testserver::Fault;
using RequestRun = testserver::Run;
using testserver::ServerOptions;
using testserver::TestServer;

// Encodes a generated source image with two levels and 16-wide subblocks. Cases call this twice
// with the same arguments, once for the served image and once for the expected one, so they depend
// on both calls producing identical descriptors. The two optional parts of the returned container
// are left empty.
testenc::ContainerImage encoded(std::uint32_t width, std::uint32_t height, std::size_t bands,
                                const std::function<void(testenc::EncodeOptions&)>& tune = {}) {
    testenc::EncodeOptions options;
    options.levels = 2;
    options.subblock = 16;
    // Runs after the defaults, so a case's tune can override levels or subblock as well as add
    // options.
    if (tune)
        tune(options);
    const testenc::SourceImage source = testenc::generatedImage(width, height, bands, 7, 0, 255);
    return {testenc::encodeImage(source, options), std::nullopt, std::nullopt};
}

// Locks the image with a single key and a one-byte key index. Tests later read that width back
// from image.record.keyIndexWidth and pass it to readReplyRecord.
void lockImage(testenc::EncodeOptions& options) {
    options.lock = testenc::LockRecipe{
        1, 0, 0, {}, {testenc::LockKey{1, testenc::seededBytes(3, 24), "pw"}}, false};
    options.keyIndexWidth = 1;
}

// A request stream as the product's client writes it: one request message with these runs.
Bytes requestStream(std::uint8_t type, std::uint32_t id, const std::vector<RequestRun>& runs,
                    std::int32_t maxRequestSize = -1) {
    // The maxRequestSize default of -1 is passed through unchanged; only the cut test passes a
    // real budget. EXPECT is used rather than ASSERT because gtest's ASSERT macros need a void
    // function. A failed step here therefore still returns a stream, and the server's reply or the
    // later reads then fail.
    WX3RequestBodyWriter body;
    EXPECT_EQ(body.init(5, maxRequestSize), Status::Ok);
    for (const RequestRun& run : runs)
        EXPECT_EQ(body.addRun(run.count, run.requested), Status::Ok);
    EXPECT_EQ(body.finish(), Status::Ok);
    auto out = memoryStreamWith({});
    WX3MessageWriter writer(*out);
    EXPECT_EQ(writer.beginMessageStream(), Status::Ok);
    // Any type other than an MSE request is written as a data request.
    if (type == kWX3MessageMSERequest) {
        WX3MSERequestMessage message(id);
        // The message only points at body, which lives until this function returns, after
        // writeMessage has used it.
        message.setWriter(&body);
        EXPECT_EQ(writer.writeMessage(message), Status::Ok);
    } else {
        WX3DataRequestMessage message(id);
        message.setWriter(&body);
        EXPECT_EQ(writer.writeMessage(message), Status::Ok);
    }
    EXPECT_EQ(writer.endMessageStream(), Status::Ok);
    return contentOf(*out);
}

// The request bytes go hex-encoded into the txn parameter; catalogue, image name and output format
// are fixed for every test.
std::string targetOf(const Bytes& request) {
    return "/getimage?cat=c&img=i&txn=" + testserver::toHex(request) + "&oif=wvxlet";
}

// One entry per reply message. A failure is reported as an extra, default-filled entry whose
// status is the failing code.
struct ReadReply {
    int status = Status::Ok;
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    bool compressed = false;
    Bytes payload;
    std::uint32_t errorCode = 0;
};

// The replies of a served body as the product's message reader sees them; the first failure
// ends the list with its status.
std::vector<ReadReply> readReplies(const std::string& body) {
    auto in = memoryStreamWith(Bytes(body.begin(), body.end()));
    WX3MessageReader reader(*in);
    std::vector<ReadReply> out;
    // readStreamHead also leaves the first message header in reader.header(), so the loop can read
    // the type and id before each message body.
    int status = reader.readStreamHead();
    // A stream with no bytes left after its head yields an empty list, which the EmptyReply fault
    // check relies on.
    while (status == Status::Ok && reader.bytesLeft() > 0) {
        ReadReply r;
        r.type = reader.header().type;
        r.id = reader.header().id;
        if (r.type == kWX3MessageMSEReply || r.type == kWX3MessageDataReply) {
            std::unique_ptr<WX3PayloadMessage> message;
            if (r.type == kWX3MessageMSEReply)
                message = std::make_unique<WX3MSEReplyMessage>();
            else
                message = std::make_unique<WX3DataReplyMessage>();
            // The concrete message is chosen from the header type, so MSE and data replies each
            // decode through their own class.
            status = reader.readMessage(*message);
            if (status == Status::Ok) {
                r.compressed = message->wasCompressed();
                r.payload = contentOf(*message->payload());
            }
        } else if (r.type == kWX3MessageError) {
            WX3ErrorMessage message;
            status = reader.readMessage(message);
            // errorCode is read even when status failed, but the break below then discards this
            // entry.
            r.errorCode = message.code();
        } else {
            // Unknown types are skipped but still listed, with only type and id filled in; the
            // WrongType fault check depends on this.
            status = reader.skipMessage();
        }
        if (status != Status::Ok)
            break;
        out.push_back(std::move(r));
        // The next header is read only after the current message is fully consumed. Reading it
        // earlier would leave the reader at the wrong offset.
        status = reader.readHeader();
    }
    // A failure after N good messages gives N+1 entries. The last one carries only the status.
    if (status != Status::Ok) {
        out.emplace_back();
        out.back().status = status;
    }
    return out;
}

// The descriptors the runs request, in order.
std::vector<std::uint64_t> requestedOf(const std::vector<RequestRun>& runs) {
    // Positions advance over skipped runs too. For example, runs {2, false} and {3, true} give
    // descriptors 2, 3 and 4.
    std::vector<std::uint64_t> out;
    std::uint64_t position = 0;
    for (const RequestRun& run : runs) {
        for (std::uint64_t i = 0; run.requested && i < run.count; ++i)
            out.push_back(position + i);
        position += run.count;
    }
    return out;
}

struct RequestCase {
    const char* name;
    // The images the server holds, addressed by 1-based id as the "third image by id" case shows.
    std::vector<testenc::ContainerImage> served;
    // The image as encoded in subband order, which the replies must follow.
    testenc::ContainerImage expected;
    std::uint32_t id;
    std::uint8_t type;
    // Which groups of 32 descriptors (one band of one subblock) to request.
    std::function<bool(std::uint64_t)> wanted;
};

std::vector<RequestRun> runsOf(const RequestCase& c) {
    std::vector<RequestRun> runs;
    // Integer division. Any descriptors past the last full group of 32 get no run and are never
    // requested.
    const std::uint64_t groups = c.expected.image.descriptors.size() / 32;
    for (std::uint64_t g = 0; g < groups; ++g)
        runs.push_back({32, c.wanted(g)});
    return runs;
}

std::vector<RequestCase> requestCases() {
    // everyThird keeps groups 1, 4, 7 and so on. The request then starts with a skipped run and
    // alternates between skipped and requested stretches.
    const auto all = [](std::uint64_t) { return true; };
    const auto everyThird = [](std::uint64_t g) { return g % 3 == 1; };
    const auto pipe = [](testenc::EncodeOptions& o) { o.ordering = testenc::kPipeOrder; };
    std::vector<RequestCase> cases;
    cases.push_back(
        {"grey headers", {encoded(40, 36, 1)}, encoded(40, 36, 1), 1, kWX3MessageMSERequest, all});
    cases.push_back(
        {"grey data", {encoded(40, 36, 1)}, encoded(40, 36, 1), 1, kWX3MessageDataRequest, all});
    cases.push_back({"RGB data, scattered runs",
                     {encoded(48, 40, 3)},
                     encoded(48, 40, 3),
                     1,
                     kWX3MessageDataRequest,
                     everyThird});
    cases.push_back({"locked data as stored",
                     {encoded(40, 36, 1, lockImage)},
                     encoded(40, 36, 1, lockImage),
                     1,
                     kWX3MessageDataRequest,
                     all});
    cases.push_back({"locked headers carry the key index",
                     {encoded(40, 36, 1, lockImage)},
                     encoded(40, 36, 1, lockImage),
                     1,
                     kWX3MessageMSERequest,
                     everyThird});
    // The served file is pipe-ordered, but the expected image uses the default ordering. The
    // server must therefore reorder records into subband order rather than copy the file's layout.
    cases.push_back({"pipe-ordered file walked in subband order",
                     {encoded(48, 40, 3, pipe)},
                     encoded(48, 40, 3),
                     1,
                     kWX3MessageDataRequest,
                     everyThird});
    // The request carries id 3, so the server must pick the third served image. The expected image
    // is encoded with that image's arguments.
    cases.push_back({"third image by id",
                     {encoded(24, 24, 1), encoded(32, 16, 3), encoded(40, 36, 4)},
                     encoded(40, 36, 4),
                     3,
                     kWX3MessageDataRequest,
                     all});
    return cases;
}

TEST(WX3TestServer, RepliesReadBackAsTheRequestedRecords) {
    for (const RequestCase& c : requestCases()) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, so the exchange log and bytesOut cover this case's single
        // transaction only.
        TestServer server(c.served, {});
        const std::vector<RequestRun> runs = runsOf(c);
        const Reply reply = server.answer(targetOf(requestStream(c.type, c.id, runs)));
        ASSERT_EQ(reply.status, 200);
        const std::vector<ReadReply> replies = readReplies(reply.body);
        ASSERT_EQ(replies.size(), 1u);
        const ReadReply& r = replies[0];
        ASSERT_EQ(r.status, Status::Ok);
        // Reply types are taken to be the request type plus one, for both MSE and data requests.
        EXPECT_EQ(r.type, c.type + 1);
        EXPECT_EQ(r.id, c.id);
        const bool data = c.type == kWX3MessageDataRequest;
        // MSE replies are deflated and data replies are sent plain.
        EXPECT_EQ(r.compressed, !data);

        const testenc::EncodedImage& image = c.expected.image;
        // Locked images carry a key index in each record header, so the reader must be told its
        // width. Unlocked images use 0.
        const std::uint8_t width = image.record.locked ? image.record.keyIndexWidth : 0;
        auto payload = memoryStreamWith(r.payload);
        WX3RecordInput input(*payload, r.payload.size());
        const std::vector<std::uint64_t> requested = requestedOf(runs);
        std::size_t coded = 0;
        for (std::uint64_t d : requested) {
            const std::optional<testenc::Record>& expected = image.descriptors[d];
            WX3PlaneRecord record;
            bool hasHeader = false;
            bool hasData = false;
            // readReplyRecord consumes exactly one record per requested descriptor, in request
            // order. A misaligned record makes every later one fail or mismatch.
            ASSERT_EQ(readReplyRecord(input, width, record, hasHeader, hasData), Status::Ok)
                << "descriptor " << d;
            // An uncoded descriptor (nullopt) is answered with no header and no data.
            ASSERT_EQ(hasHeader, expected.has_value()) << "descriptor " << d;
            if (!expected) {
                EXPECT_FALSE(hasData);
                continue;
            }
            ++coded;
            // Coded planes carry data only in data replies. MSE replies give the header alone.
            EXPECT_EQ(hasData, data);
            EXPECT_EQ(record.length, expected->data.size());
            EXPECT_EQ(record.isRaw(), expected->raw);
            EXPECT_EQ(record.distortionValue, expected->distortion);
            EXPECT_EQ(record.keyIndex, expected->keyIndex);
            // Bytes are compared only when there are some, since record.data() need not point
            // anywhere for an empty record.
            if (data && record.length > 0) {
                EXPECT_EQ(Bytes(record.data(), record.data() + record.length), expected->data);
            }
        }
        EXPECT_GT(coded, 0u);
        // Requires the case to include at least one uncoded descriptor, so the no-header path is
        // exercised.
        EXPECT_LT(coded, requested.size()) << "no uncoded plane answered with flag byte 0";
        std::uint8_t extra = 0;
        // readByte fails once the payload is used up, so any byte left here is unexpected trailing
        // data.
        EXPECT_FALSE(input.readByte(extra)) << "bytes after the last record";

        const std::vector<testserver::Exchange> log = server.exchanges();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, "transaction");
        // The server logs one SentRecord per requested descriptor, coded or not.
        ASSERT_EQ(log[0].records.size(), requested.size());
        for (const testserver::SentRecord& sent : log[0].records) {
            EXPECT_EQ(sent.imageId, c.id);
            // The log says data went only for coded planes in a data request.
            EXPECT_EQ(sent.data, data && sent.coded);
        }
        // bytesOut counts the HTTP body the server produced, which must match the answered body
        // byte for byte.
        EXPECT_EQ(server.bytesOut(), reply.body.size());
    }
}

// A reply cap sends data until the records reach it, then every further coded plane header-only;
// the log tells each descriptor asked for and whether its data went.
TEST(WX3TestServer, ACappedReplySendsTheRestHeaderOnly) {
    const testenc::ContainerImage image = encoded(64, 48, 3);
    struct Case {
        std::uint8_t type;
        std::uint64_t cap;
    };
    // Caps of 700 and 5000 bytes, a cap of 0 (treated below as no cap), and an MSE request where
    // no data goes at all.
    for (const Case c : {Case{kWX3MessageDataRequest, 700}, Case{kWX3MessageDataRequest, 5000},
                         Case{kWX3MessageDataRequest, 0}, Case{kWX3MessageMSERequest, 700}}) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " cap " << c.cap);
        TestServer server({image}, {.replyCap = c.cap});
        // One run covering every descriptor, so every plane appears in both the log and the
        // payload.
        const std::vector<RequestRun> runs = {{image.image.descriptors.size(), true}};
        const Reply reply = server.answer(targetOf(requestStream(c.type, 1, runs)));
        const std::vector<ReadReply> replies = readReplies(reply.body);
        ASSERT_EQ(replies.size(), 1u);
        ASSERT_EQ(replies[0].status, Status::Ok);
        const bool dataAsked = c.type == kWX3MessageDataRequest;
        const std::vector<testserver::SentRecord> log = server.exchanges().at(0).records;
        ASSERT_EQ(log.size(), image.image.descriptors.size());
        auto payload = memoryStreamWith(replies[0].payload);
        WX3RecordInput input(*payload, replies[0].payload.size());
        std::size_t withData = 0;
        std::size_t headerOnly = 0;
        for (const testserver::SentRecord& sent : log) {
            // The offset in the payload where this record starts. The cap is checked against this
            // offset, so a record starting below it keeps its data even if it runs past. With a
            // cap of 700, a record starting at 650 carries data and the next one, starting past
            // 700, does not.
            const std::uint64_t before = replies[0].payload.size() - input.left();
            WX3PlaneRecord record;
            bool hasHeader = false;
            bool hasData = false;
            ASSERT_EQ(readReplyRecord(input, 0, record, hasHeader, hasData), Status::Ok);
            EXPECT_EQ(hasHeader, sent.coded);
            // A cap of 0 means no cap.
            const bool beforeCap = c.cap == 0 || before < c.cap;
            EXPECT_EQ(hasData, dataAsked && sent.coded && beforeCap) << sent.descriptor;
            // The log's data flag must agree with what the record actually carried.
            EXPECT_EQ(sent.data, hasData);
            EXPECT_EQ(sent.dataAsked, dataAsked);
            withData += hasData ? 1 : 0;
            headerOnly += hasHeader && !hasData ? 1 : 0;
        }
        EXPECT_EQ(input.left(), 0u);
        EXPECT_EQ(withData > 0, dataAsked);
        // Header-only planes are expected for MSE requests and for any nonzero cap. For the 5000
        // cap, this requires the payload to pass 5000 bytes. With no cap, a data request must send
        // data for every coded plane.
        EXPECT_EQ(headerOnly > 0, !dataAsked || c.cap != 0);
    }
}

TEST(WX3TestServer, ACutRequestIsAnsweredUpToItsCut) {
    // A 768-byte budget cuts the runs of a scattered request; the rest is one skipped run.
    const testenc::ContainerImage image = encoded(160, 160, 3);
    // One run per descriptor, requested on even positions, so the encoded request grows with every
    // run and the 768-byte budget cuts it partway.
    std::vector<RequestRun> runs;
    for (std::uint64_t d = 0; d < image.image.descriptors.size(); ++d)
        runs.push_back({1, d % 2 == 0});
    TestServer server({image}, {});
    // The budget is applied by WX3RequestBodyWriter, not the server. The server only sees a
    // request that asks for fewer descriptors than the runs list.
    const Bytes request = requestStream(kWX3MessageDataRequest, 1, runs, 768);
    const Reply reply = server.answer(targetOf(request));
    const std::vector<ReadReply> replies = readReplies(reply.body);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].status, Status::Ok);
    const std::vector<testserver::Exchange> log = server.exchanges();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_GT(log[0].records.size(), 0u);
    // Some, but not all, requested descriptors were answered, which shows the request was cut.
    EXPECT_LT(log[0].records.size(), requestedOf(runs).size());
    // Requested descriptors in order, from the first.
    const std::vector<std::uint64_t> requested = requestedOf(runs);
    // The log must be a prefix of the full request list, so the cut keeps the earliest descriptors
    // and drops the tail.
    for (std::size_t i = 0; i < log[0].records.size(); ++i)
        EXPECT_EQ(log[0].records[i].descriptor, requested[i]);
}

TEST(WX3TestServer, SchemaCarriesVersionAndEachImagesPackets) {
    testenc::ContainerImage withMetadata = encoded(24, 24, 1);
    withMetadata.metadata = testenc::classicalMetadata({{"name", "value"}});
    // Two images: the first with metadata and the second locked, so the schema carries packets for
    // each.
    TestServer server({withMetadata, encoded(32, 16, 3, lockImage)},
                      {.version = testenc::kWX4Version});
    const Reply reply = server.answer("/getimage?cat=c&txn=schema&oif=wvxlet");
    auto in = memoryStreamWith(Bytes(reply.body.begin(), reply.body.end()));
    WX3MessageReader reader(*in);
    ASSERT_EQ(reader.readStreamHead(), Status::Ok);
    // The schema opens with a version reply before any packets.
    ASSERT_EQ(reader.header().type, kWX3MessageVersionReply);
    WX3VersionReplyMessage version;
    ASSERT_EQ(reader.readMessage(version), Status::Ok);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> packets;
    ASSERT_EQ(reader.readHeader(), Status::Ok);
    // The loop stops when the body is used up. Each iteration reads the next header only after the
    // current packet is fully read.
    while (reader.bytesLeft() > 0) {
        ASSERT_EQ(reader.header().type, kWX3MessagePacketReply);
        WX3PacketReplyMessage packet;
        ASSERT_EQ(reader.readMessage(packet), Status::Ok);
        // The packet's own image id must match the id in its message header.
        EXPECT_EQ(packet.header().imageId(), reader.header().id);
        packets.emplace_back(packet.header().imageId(), packet.header().type());
        ASSERT_EQ(reader.readHeader(), Status::Ok);
    }
    // Pairs of image id and packet type, in the order served. Each of the two images contributes
    // two packets.
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {
        {1, 1}, {1, 2}, {2, 1}, {2, 5}};
    EXPECT_EQ(packets, expected);
}

TEST(WX3TestServer, RequestsItCannotAnswerGetErrorsOrRefusals) {
    TestServer server({encoded(24, 24, 1)}, {});
    const std::vector<RequestRun> all = {{encoded(24, 24, 1).image.descriptors.size(), true}};
    // Another image id, and runs beyond the image's descriptors: error messages.
    for (const Bytes& request : {requestStream(kWX3MessageDataRequest, 2, all),
                                 requestStream(kWX3MessageDataRequest, 1, {{1u << 20, true}})}) {
        const std::vector<ReadReply> replies = readReplies(server.answer(targetOf(request)).body);
        ASSERT_EQ(replies.size(), 1u);
        // These requests parse, so the server answers them inside the protocol, with an error
        // message rather than an HTTP failure.
        EXPECT_EQ(replies[0].type, kWX3MessageError);
    }
    // No transaction, bad hexadecimal, a broken stream: HTTP 400.
    for (const std::string target :
         {"/getimage?cat=c", "/getimage?txn=ABC", "/getimage?txn=63777678000000FF"})
        EXPECT_EQ(server.answer(target).status, 400) << target;
}

struct FaultCase {
    // Which fault the server is built with. The paired check inspects the HTTP reply, the decoded
    // messages, or both.
    Fault fault;
    std::function<void(const Reply&, const std::vector<ReadReply>&)> check;
};

TEST(WX3TestServer, EachFaultIsServed) {
    const testenc::ContainerImage image = encoded(40, 36, 1);
    const std::vector<RequestRun> all = {{image.image.descriptors.size(), true}};
    const Bytes request = requestStream(kWX3MessageMSERequest, 1, all);
    // Returns a default ReadReply when the list is empty, so checks don't index past the end. The
    // size expectation still reports the mismatch.
    const auto single = [](const std::vector<ReadReply>& r) {
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? ReadReply{} : r[0];
    };
    // A fault-free reply to the same request, as a reference for faults that rewrite the payload.
    const ReadReply sound =
        single(readReplies(TestServer({image}, {}).answer(targetOf(request)).body));
    // The reference payload is longer than one byte per descriptor. This ensures it holds coded
    // headers, not only uncoded flag bytes.
    ASSERT_GT(sound.payload.size(), all.front().count);
    const std::vector<FaultCase> cases = {
        {Fault::NotFound, [](const Reply& r, auto&) { EXPECT_EQ(r.status, 404); }},
        {Fault::ServerError, [](const Reply& r, auto&) { EXPECT_EQ(r.status, 500); }},
        {Fault::Truncated,
         [](const Reply& r, auto&) {
             // Transport faults leave the body whole and mark how the HTTP side should deliver it.
             // Here the server must cut the body before its end.
             ASSERT_TRUE(r.truncateAfter);
             EXPECT_LT(*r.truncateAfter, r.body.size());
         }},
        {Fault::Slow,
         [](const Reply& r, auto&) {
             EXPECT_GT(r.chunkBytes, 0u);
             EXPECT_GT(r.chunkDelay.count(), 0);
         }},
        {Fault::Stalled,
         [](const Reply& r, auto&) {
             ASSERT_TRUE(r.stallAfter);
             EXPECT_LT(*r.stallAfter, r.body.size());
         }},
        {Fault::WrongMagic,
         [&](const Reply&, auto& r) { EXPECT_EQ(single(r).status, Status::WX3InfoHeaderFlags); }},
        {Fault::OversizedStreamLength,
         [&](const Reply&, auto& r) { EXPECT_EQ(single(r).status, Status::WX3ShortRead); }},
        {Fault::OversizedMessageLength,
         [&](const Reply&, auto& r) { EXPECT_EQ(single(r).status, Status::WX3ShortRead); }},
        {Fault::WrongId, [&](const Reply&, auto& r) { EXPECT_EQ(single(r).id, 2u); }},
        {Fault::WrongType,
         [&](const Reply&, auto& r) { EXPECT_EQ(single(r).type, kWX3MessageMSERequest); }},
        {Fault::ErrorMessage,
         [&](const Reply&, auto& r) {
             EXPECT_EQ(single(r).type, kWX3MessageError);
             EXPECT_EQ(single(r).errorCode, 17u);
         }},
        {Fault::EmptyReply, [](const Reply&, auto& r) { EXPECT_TRUE(r.empty()); }},
        {Fault::TrailingGarbage,
         [&](const Reply&, auto& r) {
             // The expected payload is the reference payload followed by 64 zero bytes.
             Bytes payload = sound.payload;
             payload.insert(payload.end(), 64, 0);
             EXPECT_EQ(single(r).payload, payload);
         }},
        {Fault::ZeroPayload,
         [&](const Reply&, auto& r) {
             // Same length as the reference payload, but every byte zero.
             EXPECT_EQ(single(r).payload, Bytes(sound.payload.size(), 0));
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(testserver::faultName(c.fault)));
        // A fresh server per fault, so the first exchange logged is this transaction.
        TestServer server({image}, {.fault = c.fault});
        const Reply reply = server.answer(targetOf(request));
        c.check(reply, readReplies(reply.body));
        // The schema request stays sound unless the fault is asked for there too.
        const Reply schema = server.answer("/getimage?txn=schema");
        EXPECT_EQ(schema.status, 200);
        EXPECT_EQ(readReplies(schema.body).back().status, Status::Ok);
        // No delivery fault may be attached to the schema reply.
        EXPECT_FALSE(schema.truncateAfter || schema.stallAfter || schema.chunkBytes != 0);
        // The transaction logged first is the one built with the fault, and its entry names that
        // fault.
        EXPECT_EQ(server.exchanges().front().fault, c.fault);
    }
}

// Empty records leave MSE replies and the server's first data reply sound, so that the client's
// index says the records hold data; every later data reply answers each record asked for as not
// coded, one zero byte a descriptor.
TEST(WX3TestServer, EmptyRecordsFollowTheFirstDataReply) {
    const testenc::ContainerImage image = encoded(40, 36, 1);
    const std::vector<RequestRun> all = {{image.image.descriptors.size(), true}};
    const std::string mse = targetOf(requestStream(kWX3MessageMSERequest, 1, all));
    const std::string data = targetOf(requestStream(kWX3MessageDataRequest, 1, all));
    TestServer sound({image}, {});
    // The sound server gives the reference answers that the faulty server must match until the
    // data replies are emptied.
    TestServer server({image}, {.fault = Fault::EmptyRecords});
    // What the replies carry: a deflated reply's bytes depend on how fast it was made.
    const auto carried = [](const std::string& body) {
        const std::vector<ReadReply> replies = readReplies(body);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Bytes{} : replies[0].payload;
    };
    // MSE, then data, then MSE again. The first data reply must still be sound, and a later MSE
    // reply stays sound too.
    for (const std::string& target : {mse, data, mse})
        EXPECT_EQ(carried(server.answer(target).body), carried(sound.answer(target).body));
    for (int again = 0; again < 2; ++again) {
        const std::vector<ReadReply> replies = readReplies(server.answer(data).body);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].type, kWX3MessageDataReply);
        // Every descriptor requested gets a single zero byte, so the payload is exactly one byte
        // per descriptor.
        EXPECT_EQ(replies[0].payload, Bytes(all.front().count, 0));
    }
}

// A fault named for some transactions hits those alone; the schema request is not counted.
TEST(WX3TestServer, AFaultForSomeTransactionsHitsThoseAlone) {
    const testenc::ContainerImage image = encoded(40, 36, 1);
    const std::vector<RequestRun> all = {{image.image.descriptors.size(), true}};
    const std::string target = targetOf(requestStream(kWX3MessageMSERequest, 1, all));
    // Transactions 2 and 3 fail. Schema requests are interleaved to show they don't advance the
    // transaction count.
    TestServer server({image}, {.fault = Fault::NotFound, .faultFirst = 2, .faultLast = 3});
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(server.answer("/getimage?txn=schema").status, 200);
        statuses.push_back(server.answer(target).status);
    }
    // The second and third transactions get 404 despite the schema requests in between.
    EXPECT_EQ(statuses, (std::vector<int>{200, 404, 404, 200}));
}

TEST(WX3TestServer, FaultTextsNameTheTransactionsTheyHit) {
    struct Case {
        const char* text;
        bool parsed;
        std::string_view name;
        std::uint64_t first, last;
    };
    // A bare name and "@txn" with no number both give 0 and 0, a single number gives the same
    // first and last, and "a-b" gives a range. Zero, trailing characters, a negative number, a
    // reversed range, an open range, and any suffix other than txn are rejected.
    const Case cases[] = {
        {"404", true, "404", 0, 0},
        {"empty@txn", true, "empty", 0, 0},
        {"stalled@txn12", true, "stalled", 12, 12},
        {"500@txn2-4", true, "500", 2, 4},
        {"404@txn0", false, {}, 0, 0},
        {"404@txn1x", false, {}, 0, 0},
        {"404@txn-1", false, {}, 0, 0},
        {"404@txn3-2", false, {}, 0, 0},
        {"404@txn2-", false, {}, 0, 0},
        {"404@schema", false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<testserver::FaultText> parsed = testserver::parseFaultText(c.text);
        // A rejected text yields nullopt, so its name and bounds are never compared.
        ASSERT_EQ(parsed.has_value(), c.parsed);
        if (parsed) {
            EXPECT_EQ(parsed->name, c.name);
            EXPECT_EQ(parsed->first, c.first);
            EXPECT_EQ(parsed->last, c.last);
        }
    }
}

TEST(WX3TestServer, TheBombInflatesFarBeyondItsSize) {
    const testenc::ContainerImage image = encoded(40, 36, 1);
    // 64 MiB of inflated output.
    const std::uint64_t bombBytes = std::uint64_t(64) << 20;
    TestServer server({image}, {.fault = Fault::ZlibBomb, .bombBytes = bombBytes});
    const Reply reply = server.answer(targetOf(
        requestStream(kWX3MessageMSERequest, 1, {{image.image.descriptors.size(), true}})));
    // Taken apart by hand: the product's reader would inflate it.
    const std::size_t body = 8 + 3 + 4 + 4;
    ASSERT_GT(reply.body.size(), body + 1);
    // Checks the message type byte, parsing the body by hand because the product's reader would
    // inflate the bomb.
    EXPECT_EQ(std::uint8_t(reply.body[10]), kWX3MessageMSEReply); // after head, version, flags
    EXPECT_EQ(reply.body[body], 1);                               // compressed
    // The deflated bomb must be under 1/100 of its inflated size.
    EXPECT_LT(reply.body.size(), bombBytes / 100);
    z_stream stream{};
    ASSERT_EQ(inflateInit(&stream), Z_OK);
    // Inflation starts just past the flag byte. The const_cast is needed because zlib's next_in is
    // not a const pointer.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(reply.body.data() + body + 1));
    stream.avail_in = uInt(reply.body.size() - body - 1);
    // Output goes through one 64 KiB buffer reused each round, so the 64 MiB is counted without
    // ever being held.
    std::vector<Bytef> chunk(1 << 16);
    std::uint64_t total = 0;
    int result = Z_OK;
    // Stops on the first result other than Z_OK. Z_STREAM_END is a clean finish; anything else is
    // an error and fails the check below.
    while (result == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = uInt(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        total += chunk.size() - stream.avail_out;
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(total, bombBytes);
    // The bomb replaces the records, so no SentRecord is logged.
    EXPECT_TRUE(server.exchanges().front().records.empty());

    // A data reply has no flag byte to deflate with: its bomb is the zero bytes themselves.
    TestServer zeros({image}, {.fault = Fault::ZlibBomb, .bombBytes = 4096});
    const std::vector<ReadReply> data =
        readReplies(zeros
                        .answer(targetOf(requestStream(kWX3MessageDataRequest, 1,
                                                       {{image.image.descriptors.size(), true}})))
                        .body);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].type, kWX3MessageDataReply);
    // The data bomb is 4096 bytes, sent plain as zeros.
    EXPECT_EQ(data[0].payload, Bytes(4096, 0));
}

// The client's transport: SimpleDownloader through the URL cache.
class Connection : public PXIImageServerConnection {
public:
    // Fetches the URL through SimpleDownloader and returns its status. On success, the reply
    // stream is set.
    int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override {
        return SimpleDownloader().openStream(url, reply);
    }
};

TEST(WX3TestServer, ServesOverHttpWithLatencyAndCap) {
    fixtures::HttpTestEnvironment environment;
    const testenc::ContainerImage image = encoded(40, 36, 1);
    // 800,000 bits per second is 100,000 bytes per second. Each of the two requests also waits 50
    // ms.
    TestServer server({image},
                      {.bitsPerSecond = 800'000, .latency = std::chrono::milliseconds(50)});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    Connection connection;
    // The connection builds its schema and transaction URLs from this base, which the server
    // attached under /getimage.
    ASSERT_EQ(connection.setServerUrl(PXUrl(http.url("/getimage?cat=c"))), Status::Ok);

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PXIOStreamInf> schema;
    ASSERT_EQ(connection.requestSchema(schema), Status::Ok);
    const Bytes request =
        requestStream(kWX3MessageDataRequest, 1, {{image.image.descriptors.size(), true}});
    auto requestIn = memoryStreamWith(request);
    std::unique_ptr<PXIOStreamInf> reply;
    ASSERT_EQ(connection.transact(*requestIn, reply), Status::Ok);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    const Bytes body = contentOf(*reply);
    const std::vector<ReadReply> replies = readReplies(std::string(body.begin(), body.end()));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, kWX3MessageDataReply);
    const std::vector<testserver::Exchange> log = server.exchanges();
    // The schema request is logged first and the transaction second.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, "schema");
    EXPECT_EQ(log[1].requestBytes, request.size());
    // Two latencies, and the data reply at 100 kB/s.
    const auto floor = std::chrono::milliseconds(100) +
                       std::chrono::milliseconds(body.size() * 1000 / 100'000) -
                       std::chrono::milliseconds(10);
    EXPECT_GE(elapsed, floor);
}

// A payload of pieces that each take `pause` to make, as the records of a loaded server do.
struct SlowPayload : testserver::PayloadPieces {
    // Every piece is built up front. made counts how many append has handed out so far.
    std::vector<Bytes> pieces;
    std::chrono::milliseconds pause{0};
    std::size_t made = 0;

    SlowPayload(std::size_t count, std::size_t bytes, std::chrono::milliseconds wait)
        : pause(wait) {
        // Records-like bytes: runs that deflate well, with some variety.
        for (std::size_t p = 0; p < count; ++p) {
            Bytes piece(bytes);
            for (std::size_t i = 0; i < bytes; ++i)
                piece[i] = std::uint8_t(((p * bytes + i) / 7) * 13 % 61);
            pieces.push_back(std::move(piece));
        }
    }
    Bytes all() const {
        Bytes out;
        for (const Bytes& piece : pieces)
            out.insert(out.end(), piece.begin(), piece.end());
        return out;
    }
    // Sums the pieces without calling append, so asking the size neither sleeps nor advances made.
    std::uint64_t size() const override { return all().size(); }
    // Each call sleeps for pause and then hands out one piece. Once all pieces are out, it returns
    // false without sleeping.
    bool append(Bytes& out) override {
        if (made == pieces.size())
            return false;
        std::this_thread::sleep_for(pause);
        out.insert(out.end(), pieces[made].begin(), pieces[made].end());
        ++made;
        return true;
    }
};

// An MSE reply's zlib stream has to declare its length before its first byte. Whatever part of
// it is deflated before then, the stream carries the payload exactly, its length is the one
// declared, and a slow payload starts before it is all made.
TEST(WX3TestServer, ADeflatedPayloadStartsAtItsDeclaredLength) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::size_t pieces;
        std::size_t pieceBytes;
        std::chrono::milliseconds pause;
        std::chrono::milliseconds ahead;
        // Compared against deflatedWhole.
        bool whole;       // deflated to its end before the first byte
        // Checked only when true: make must return before making every piece.
        bool startsEarly; // declared before all the pieces were made
    };
    // The size of one stored block. The "whole blocks" case uses pieces of exactly this size.
    const std::size_t block = testserver::DeflatedPieces::kStoredBlockBytes;
    const Case cases[] = {
        {"quick: deflated whole", 10, 10000, 0ms, 60s, true, false},
        {"nothing ahead: all stored, last block short", 10, 10000, 0ms, 0ms, false, true},
        {"nothing ahead: stored in whole blocks", 4, block, 0ms, 0ms, false, true},
        {"slow: partly deflated", 20, 10000, 30ms, 100ms, false, true},
        // The time runs out as the last piece is made: an empty stored block ends the stream.
        {"slow: all deflated, but late", 1, 10000, 30ms, 10ms, false, false},
        {"empty, deflated", 0, 0, 0ms, 60s, true, false},
        {"empty, stored", 0, 0, 0ms, 0ms, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared because DeflatedPieces keeps pulling pieces from the source after make returns.
        auto source = std::make_shared<SlowPayload>(c.pieces, c.pieceBytes, c.pause);
        const std::shared_ptr<testserver::DeflatedPieces> deflated =
            testserver::DeflatedPieces::make(source, c.ahead);
        // Read right after make, this counts the pieces made before the length was declared.
        const std::size_t madeAhead = source->made;
        EXPECT_EQ(deflated->deflatedWhole(), c.whole);
        if (c.startsEarly) {
            EXPECT_LT(madeAhead, c.pieces);
        }
        Bytes stream;
        // Drains the stream. Each append adds the next part until none remains.
        while (deflated->append(stream)) {
        }
        // A drained stream keeps returning false.
        EXPECT_FALSE(deflated->append(stream));
        // However the stream was split between deflated and stored parts, it must end at exactly
        // the declared length.
        EXPECT_EQ(stream.size(), deflated->size());
        // Inflates with a 16 MiB limit and must give back the source's bytes exactly.
        EXPECT_EQ(testserver::zlibInflate(stream, std::uint64_t(1) << 24), source->all());
        if (c.whole) {
            // A wholly deflated stream matches a one-shot zlibCompress of the same bytes.
            EXPECT_EQ(stream, testserver::zlibCompress(source->all()));
        }
    }
}

TEST(WX3TestServer, ATruncatedSchemaFailsTheDownload) {
    fixtures::HttpTestEnvironment environment;
    const testenc::ContainerImage image = encoded(40, 36, 1);
    // faultSchema applies the truncation to the schema request too, which other tests leave sound.
    TestServer server({image}, {.fault = Fault::Truncated, .faultSchema = true});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    Connection connection;
    ASSERT_EQ(connection.setServerUrl(PXUrl(http.url("/getimage?cat=c"))), Status::Ok);
    std::unique_ptr<PXIOStreamInf> schema;
    // The downloader must report the cut body as a failure rather than hand back a short schema.
    EXPECT_NE(connection.requestSchema(schema), Status::Ok);
}

} // namespace
} // namespace Parvix
