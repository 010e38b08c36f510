/*
 * Builds fuzz seeds by encoding three small images, running a TestServer over them in process and
 * keeping its reply bytes. Each request goes through served(), which frames one message for image
 * id 1, passes it hex-encoded in the txn query to TestServer::answer and keeps the drained body.
 * The reply-intake seeds join eight lead bytes describing the image, the request body and the
 * reply's bare records. The message-stream seeds keep whole reply bodies.
 */
#include "testserver/StreamSeeds.h"

#include "testenc/LockEncoder.h"
#include "testenc/PlaneRecords.h"
#include "testenc/SourceImages.h"
#include "testserver/MessageFraming.h"
#include "testserver/QueryText.h"
#include "testserver/TestServer.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Parvix::testserver {
namespace {

// Sizes are kept in steps so that each fits the one seed byte it is written to: widthStep 10 gives
// width 41, heightStep 8 gives height 33.
struct IntakeImage {
    const char* name;
    std::uint8_t widthStep;  // width 1 + 4 w
    std::uint8_t heightStep; // height 1 + 4 h
    std::uint8_t levels;
    std::uint8_t subblockStep; // subblock 4 + s
    std::uint8_t bands;
    bool locked;
};

testenc::ContainerImage encode(const IntakeImage& image) {
    testenc::EncodeOptions options;
    options.levels = image.levels;
    // e.g. subblockStep 12 gives a subblock of 16, and 4 gives 8.
    options.subblock = std::uint16_t(4 + image.subblockStep);
    if (image.locked) {
        options.lock = testenc::LockRecipe{
            1, 0, 0, {}, {testenc::LockKey{1, testenc::seededBytes(3, 24), "pw"}}, false};
        // Only locked images get a key-index width, here 1 byte.
        options.keyIndexWidth = 1;
    }
    const testenc::SourceImage source = testenc::generatedImage(
        1u + 4u * image.widthStep, 1u + 4u * image.heightStep, image.bands, 5, 0, 255);
    return {testenc::encodeImage(source, options), std::nullopt, std::nullopt};
}

// "prc" 0x01, subband order, N and the runs.
Bytes requestBody(const std::vector<Run>& runs) {
    Bytes encoded;
    for (const Run& run : runs) {
        // Each run is a varint of its descriptor count, with 0x80 added when the run's records are
        // asked for.
        const Bytes v = testenc::varint(run.count, run.requested ? 0x80 : 0, 1);
        encoded.insert(encoded.end(), v.begin(), v.end());
    }
    Bytes body{'p', 'r', 'c', 0x01, 5};
    // N counts the bytes of the encoded runs, not the runs themselves.
    const Bytes n = testenc::varint(encoded.size(), 0, 0);
    body.insert(body.end(), n.begin(), n.end());
    body.insert(body.end(), encoded.begin(), encoded.end());
    return body;
}

// The served body of one request.
Bytes served(TestServer& server, std::uint8_t type, const Bytes& body) {
    // Id 1 is the first image the server was given, since TestServer numbers its images from 1.
    const Bytes request = frameStream({Message{type, 1, body}});
    const auto reply = server.answer("/getimage?cat=c&txn=" + toHex(request) + "&oif=wvxlet");
    if (reply.status != 200)
        throw std::runtime_error("the test server refused a seed's request");
    return Bytes(reply.body.begin(), reply.body.end());
}

const IntakeImage kIntakeImages[] = {
    {"grey_two_levels", 10, 8, 2, 12, 1, false},
    {"rgb_one_level", 7, 6, 1, 4, 3, false},
    {"locked_grey", 8, 8, 1, 12, 1, true},
};

} // namespace

testenc::NamedFiles replyIntakeSeeds() {
    testenc::NamedFiles out;
    for (const IntakeImage& image : kIntakeImages) {
        const testenc::ContainerImage encoded = encode(image);
        ServerOptions options;
        // With MSE replies uncompressed, an MSE reply's body is a zero flag byte and then the
        // plain records, so cutting that byte off below leaves the raw records.
        options.compressMSEReplies = false;
        TestServer server({encoded}, options);
        const std::uint64_t total = encoded.image.descriptors.size();
        const std::vector<std::vector<Run>> requests = {
            {{total, true}},
            {{32, false}, {32, true}, {total - 64, false}},
        };
        for (std::size_t r = 0; r < requests.size(); ++r) {
            const Bytes body = requestBody(requests[r]);
            // The seed keeps the body's length in a single lead byte.
            if (body.size() > 255)
                throw std::runtime_error("a seed's request body is longer than 255 bytes");
            for (const std::uint8_t type : {kMSERequestType, kDataRequestType}) {
                std::string error;
                const auto replies = parseStream(served(server, type, body), error);
                // The one request must bring back exactly one reply message.
                if (!replies || replies->size() != 1)
                    throw std::runtime_error("the test server's reply: " + error);
                Bytes records = replies->front().body;
                if (type == kMSERequestType) // the flag byte of an uncompressed MSE reply
                    records.erase(records.begin());
                // The 8 lead bytes: the image's steps and levels, its bands less one, the lock
                // flag, the body's length and a fixed 63.
                Bytes seed{image.widthStep,
                           image.heightStep,
                           image.levels,
                           image.subblockStep,
                           std::uint8_t(image.bands - 1),
                           std::uint8_t(image.locked ? 1 : 0),
                           std::uint8_t(body.size()),
                           63};
                seed.insert(seed.end(), body.begin(), body.end());
                seed.insert(seed.end(), records.begin(), records.end());
                // e.g. "grey_two_levels_one_band_data"; three images, two requests and two request
                // types make 12 seeds.
                out.emplace_back(std::string(image.name) + (r == 0 ? "_all" : "_one_band") +
                                     (type == kMSERequestType ? "_headers" : "_data"),
                                 std::move(seed));
            }
        }
    }
    return out;
}

testenc::NamedFiles messageStreamSeeds() {
    testenc::NamedFiles out;
    const testenc::ContainerImage grey = encode(kIntakeImages[0]);
    const testenc::ContainerImage locked = encode(kIntakeImages[2]);
    {
        // The three images take ids 1 to 3, so the requests below, sent for id 1, read the grey
        // image.
        TestServer server({grey, encode(kIntakeImages[1]), locked}, {});
        const auto schema = server.answer("/getimage?cat=c&txn=schema&oif=wvxlet");
        out.emplace_back("server_schema_three_images",
                         Bytes(schema.body.begin(), schema.body.end()));
        const Bytes body = requestBody({{grey.image.descriptors.size(), true}});
        out.emplace_back("server_mse_reply_compressed", served(server, kMSERequestType, body));
        out.emplace_back("server_data_reply", served(server, kDataRequestType, body));
    }
    {
        // With the error-message fault, the data request below is answered by an error message
        // rather than by records.
        TestServer server({locked}, {.fault = Fault::ErrorMessage});
        const auto schema = server.answer("/getimage?cat=c&txn=schema&oif=wvxlet");
        out.emplace_back("server_schema_locked", Bytes(schema.body.begin(), schema.body.end()));
        const Bytes body = requestBody({{locked.image.descriptors.size(), true}});
        out.emplace_back("server_error_reply", served(server, kDataRequestType, body));
    }
    return out;
}

} // namespace Parvix::testserver
