// The streaming client: the net container from a schema reply, the decoder tool's requests and
// reply intake, the streamed reader's interface, the server's faults and local copies.
#include "StreamedImage.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/PeakResident.h"
#include "testserver/QueryText.h"

#include "wavix/decode/WX3NetSimpleDecoderTool.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/net/WX3NetSimpleSources.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PayloadCap.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3VersionRecord.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

namespace Parvix {
namespace {

using namespace streamtest;
using fixtures::contentOf;
using fixtures::memoryStreamWith;
using testserver::Fault;

// A message stream of the messages each writer writes.
Bytes messageStream(const std::vector<std::function<int(WX3MessageWriter&)>>& messages) {
    auto out = memoryStreamWith({});
    WX3MessageWriter writer(*out);
    EXPECT_EQ(writer.beginMessageStream(), Status::Ok);
    for (const auto& write : messages)
        EXPECT_EQ(write(writer), Status::Ok);
    EXPECT_EQ(writer.endMessageStream(), Status::Ok);
    return contentOf(*out);
}

std::function<int(WX3MessageWriter&)> versionReply(WX3VersionRecord record) {
    return [record](WX3MessageWriter& w) {
        WX3VersionReplyMessage message(0, record);
        return w.writeMessage(message);
    };
}

std::function<int(WX3MessageWriter&)> foreignHeader(std::uint32_t id, Bytes payload) {
    return [id, payload](WX3MessageWriter& w) {
        auto source = memoryStreamWith(payload);
        return w.writeForeignMessage(id, kWX3MessageForeignHeader, *source);
    };
}

TEST(WX3NetSimpleContainer, SchemaRepliesFillTheImageList) {
    const WX3VersionRecord wx4{3, 4, 0, 97};
    struct Case {
        const char* name;
        Bytes reply;
        int status;
        std::vector<std::uint32_t> wx2Ids;
    };
    const Bytes empty = messageStream({});
    Bytes wrongMagic = empty;
    wrongMagic[3] = 'y';
    const Case cases[] = {
        {"a foreign header counts a WX2 image",
         messageStream({versionReply(wx4), foreignHeader(7, {1, 2, 3})}),
         Status::Ok,
         {7}},
        {"an empty reply", empty, Status::Ok, {}},
        {"a version the container refuses",
         messageStream({versionReply({4, 0, 0, 0})}),
         Status::WX3Unsupported,
         {}},
        {"a message of another type is passed over",
         messageStream({versionReply(wx4),
                        [](WX3MessageWriter& w) {
                            WX3ErrorMessage message(9, 1);
                            return w.writeMessage(message);
                        },
                        foreignHeader(2, {9})}),
         Status::Ok,
         {2}},
        {"a wrong magic", wrongMagic, Status::WX3InfoHeaderFlags, {}},
        // An error in place of the images' records is the server's answer.
        {"an error message alone",
         messageStream({versionReply(wx4),
                        [](WX3MessageWriter& w) {
                            WX3ErrorMessage message(0, 17);
                            return w.writeMessage(message);
                        }}),
         Status::WX3ServerError,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = memoryStreamWith(c.reply);
        WX3NetSimpleContainer container(*reply);
        ASSERT_EQ(container.open(), c.status);
        if (c.status != Status::Ok)
            continue;
        EXPECT_EQ(container.streamName(), nullptr);
        std::vector<std::uint32_t> ids;
        for (const WX3ImageDesc& image : container.imageList()) {
            ids.push_back(image.imageId);
            EXPECT_EQ(image.imageType, WX3ImageTypeWX2);
            EXPECT_NE(container.findForeignHeader(image.imageId), nullptr);
        }
        EXPECT_EQ(ids, c.wx2Ids);
        EXPECT_EQ(container.findForeignHeader(99), nullptr);
    }
    auto reply = memoryStreamWith(messageStream({versionReply(wx4), foreignHeader(7, {1, 2, 3})}));
    WX3NetSimpleContainer container(*reply);
    ASSERT_EQ(container.open(), Status::Ok);
    EXPECT_EQ(contentOf(*container.findForeignHeader(7)), (Bytes{1, 2, 3}));
}

// The stage manager frees the schema reply once the container is open: nothing may read it
// afterwards (the sanitizer build sees any use).
TEST(WX3NetSimpleContainer, AHeaderPacketBringsAPlanesetAndTheReplyIsNotNeededAfterOpen) {
    Served served({encoded(40, 36, 1, options(2, 32))});
    ASSERT_TRUE(served.container);
    served.schema.reset();
    WX3Packet* packet = nullptr;
    ASSERT_EQ(
        served.container->findPacket(WX3PacketType(WX3PacketHeader, WX3Any, WX3Any, 1), packet),
        Status::Ok);
    EXPECT_NE(packet, nullptr);
    ASSERT_EQ(
        served.container->findPacket(WX3PacketType(WX3PacketPlaneset, WX3Any, WX3Any, 1), packet),
        Status::Ok);
    const auto* planeset = dynamic_cast<const WX3PlanesetPacket*>(packet);
    ASSERT_NE(planeset, nullptr);
    EXPECT_EQ(planeset->orderingKind(), kOrderingSubband);
    EXPECT_EQ(planeset->layout(), kLayoutDataFirst);
    ASSERT_EQ(served.container->imageList().size(), 1u);
    EXPECT_EQ(served.container->imageList().front().imageType, WX3ImageTypeWX3);

    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    const PXISceneRect whole = wholeAt(*reader, 0);
    EXPECT_GE(downloadAll(*reader, served.connection, whole), 1);
    FileImage file(served.server.containerFile(), 1);
    EXPECT_EQ(readScene(*reader, whole, 16), readScene(file.tool, whole, 16));
}

// The decoder tool of image 1 of a served container, outside any reader.
struct Tool {
    Served& served;
    WX3NetSimpleImageSource image{*served.container, 1};
    WX3NetSimplePlaneSource planes{image, 1000, 97};
    std::unique_ptr<WX3NetSimpleDecoderTool> tool = WX3NetSimpleDecoderTool::create();

    explicit Tool(Served& s) : served(s) {
        EXPECT_EQ(image.open(), Status::Ok);
        EXPECT_EQ(planes.open(), Status::Ok);
        EXPECT_EQ(tool->init(planes), Status::Ok);
    }

    Bytes mseRequest(const IntRect& rect, std::int8_t level, bool& requested) {
        auto out = memoryStreamWith({});
        EXPECT_EQ(tool->buildMSERequest(rect, level, tool->settings(), *out, requested),
                  Status::Ok);
        return contentOf(*out);
    }

    // Sends the request and takes the server's reply.
    int exchange(const Bytes& request, bool& stored) {
        auto in = memoryStreamWith(request);
        std::unique_ptr<PXIOStreamInf> reply;
        if (const int status = served.connection.transact(*in, reply))
            return status;
        EXPECT_EQ(in->seek(0, PXSeekBegin), Status::Ok);
        return tool->readReply(*in, *reply, stored);
    }
};

TEST(WX3NetSimpleDecoderTool, RequestsFollowWhatTheStoreLacks) {
    Served served({encoded(64, 48, 1, options(2, 16))});
    Tool t(served);
    const Bytes emptyStream = messageStream({});

    // Level -1 is asked for as the doubled rectangle at level 0.
    bool requested = false;
    const Bytes magnified = t.mseRequest(IntRect{10, 6, 49, 29}, -1, requested);
    EXPECT_TRUE(requested);
    EXPECT_EQ(magnified, t.mseRequest(IntRect{5, 3, 24, 14}, 0, requested));

    // Once the store holds the scene's headers, its MSE request is an empty message stream.
    const IntRect scene{0, 0, 31, 23};
    const Bytes request = t.mseRequest(scene, 0, requested);
    bool stored = false;
    ASSERT_EQ(t.exchange(request, stored), Status::Ok);
    EXPECT_TRUE(stored);
    EXPECT_EQ(t.mseRequest(scene, 0, requested), emptyStream);
    EXPECT_FALSE(requested);
    WX3Coverage coverage;
    ASSERT_EQ(t.tool->coverage(scene, 0, coverage), Status::Ok);
    EXPECT_TRUE(coverage.complete);
    EXPECT_EQ(coverage.presentCount, 0u);

    // Data of the whole image, then nothing is left to ask for.
    auto data = memoryStreamWith({});
    ASSERT_EQ(
        t.tool->buildDataRequest(IntRect{0, 0, 63, 47}, 0, t.tool->settings(), *data, requested),
        Status::Ok);
    ASSERT_TRUE(requested);
    ASSERT_EQ(t.exchange(contentOf(*data), stored), Status::Ok);
    EXPECT_TRUE(stored);
    ASSERT_EQ(t.tool->coverage(IntRect{0, 0, 63, 47}, 0, coverage), Status::Ok);
    EXPECT_TRUE(coverage.isBestQuality(1.0f));
    data = memoryStreamWith({});
    ASSERT_EQ(
        t.tool->buildDataRequest(IntRect{0, 0, 63, 47}, 0, t.tool->settings(), *data, requested),
        Status::Ok);
    EXPECT_FALSE(requested);
    EXPECT_EQ(contentOf(*data), emptyStream);
}

TEST(WX3NetSimpleDecoderTool, RepliesThatDoNotAnswerTheRequest) {
    Served served({encoded(40, 36, 1, options(1, 32))});
    Tool t(served);
    bool requested = false;
    const Bytes request = t.mseRequest(IntRect{0, 0, 39, 35}, 0, requested);
    ASSERT_TRUE(requested);
    const auto reply = [](std::uint8_t type, std::uint32_t id) {
        return [type, id](WX3MessageWriter& w) -> int {
            if (type == kWX3MessageError) {
                WX3ErrorMessage message(id, 5);
                return w.writeMessage(message);
            }
            auto payload = memoryStreamWith({});
            WX3ForeignMessage message(type, id);
            message.setSource(payload.get());
            return w.writeMessage(message);
        };
    };
    const Bytes foreignRequest = messageStream({[](WX3MessageWriter& w) {
        auto payload = memoryStreamWith({1});
        return w.writeForeignMessage(1, kWX3MessageForeignRequest, *payload);
    }});
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
        int status;
    };
    const Case cases[] = {
        {"the server's error message", request, messageStream({reply(kWX3MessageError, 1)}),
         Status::WX3ServerError},
        {"an error message for another image", request, messageStream({reply(kWX3MessageError, 2)}),
         Status::WX3NotFound},
        {"a data reply to an MSE request", request, messageStream({reply(kWX3MessageDataReply, 1)}),
         Status::WX3NotFound},
        {"an MSE reply for another image", request, messageStream({reply(kWX3MessageMSEReply, 2)}),
         Status::WX3NotFound},
        {"a reply to a request of another kind", foreignRequest,
         messageStream({reply(kWX3MessageForeignReply, 1)}), Status::InvalidArgument},
        // Taken as an answer, it left the view black for good.
        {"no reply at all", request, messageStream({}), Status::WX3MalformedReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = memoryStreamWith(c.request);
        auto out = memoryStreamWith(c.reply);
        bool stored = true;
        EXPECT_EQ(t.tool->readReply(*in, *out, stored), c.status);
        EXPECT_FALSE(stored);
    }
    WX3Coverage coverage;
    ASSERT_EQ(t.tool->coverage(IntRect{0, 0, 39, 35}, 0, coverage), Status::Ok);
    EXPECT_FALSE(coverage.complete);

    // Fewer replies than requests: the pairs there are are taken, and the exchange ends there.
    Bytes twice(request.begin(), request.begin() + 4);
    const std::size_t message = request.size() - 8;
    for (int shift = 24; shift >= 0; shift -= 8)
        twice.push_back(std::uint8_t((2 * message) >> shift));
    for (int copy = 0; copy < 2; ++copy)
        twice.insert(twice.end(), request.begin() + 8, request.end());
    const std::string answer =
        served.server.answer("/getimage?txn=" + testserver::toHex(request)).body;
    auto in = memoryStreamWith(twice);
    auto out = memoryStreamWith(Bytes(answer.begin(), answer.end()));
    bool stored = false;
    EXPECT_EQ(t.tool->readReply(*in, *out, stored), Status::Ok);
    EXPECT_TRUE(stored);
}

// Each fault of the server, with the status of an exchange it hits.
struct FaultCase {
    Fault fault;
    // Status::Ok for the faults a client rides out; else only that the exchange fails, or
    // the code when it is the client's own.
    std::optional<int> status;
    std::uint64_t bombBytes = kWX3PayloadCap + (std::uint64_t(1) << 20);
};
const FaultCase kFaultCases[] = {
    {Fault::NotFound, std::nullopt},
    {Fault::ServerError, std::nullopt},
    {Fault::Truncated, std::nullopt},
    {Fault::Stalled, std::nullopt},
    {Fault::WrongMagic, Status::WX3InfoHeaderFlags},
    {Fault::OversizedStreamLength, Status::WX3ShortRead},
    {Fault::OversizedMessageLength, Status::WX3ShortRead},
    {Fault::ZlibBomb, Status::WX3MalformedReply},
    // Zeros read as "nothing coded": taken, they made the scene black and best quality.
    {Fault::ZlibBomb, Status::WX3MalformedReply, std::uint64_t(1) << 20},
    {Fault::TrailingGarbage, Status::WX3MalformedReply},
    {Fault::ZeroPayload, Status::WX3MalformedReply},
    {Fault::WrongId, Status::WX3NotFound},
    {Fault::WrongType, Status::WX3NotFound},
    {Fault::ErrorMessage, Status::WX3ServerError},
    // No reply at all to a request: taken as an answer, the view stayed black for good.
    {Fault::EmptyReply, Status::WX3MalformedReply},
    {Fault::Slow, Status::Ok},
};

// What a store holds of a scene, to tell whether an exchange changed it.
std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>
heldOf(WX3NetSimpleDecoderTool& tool, const IntRect& scene) {
    WX3Coverage c;
    EXPECT_EQ(tool.coverage(scene, 0, c), Status::Ok);
    return {c.complete, c.headerCount, c.headerBytes, c.presentCount, c.presentBytes};
}

// Whatever the server does wrong, the exchange gives its status and stores nothing: the update
// count and what the store holds of the scene stay as they were, and the scene does not become
// best quality. MSE replies meet an empty store; data replies one that holds the headers.
TEST(WX3NetSimpleDecoderTool, AFaultyReplyStoresNothing) {
    Served served({encoded(40, 36, 1, options(1, 32))});
    const IntRect scene{0, 0, 39, 35};
    for (const bool data : {false, true}) {
        for (const FaultCase& c : kFaultCases) {
            // A slow reply is a sound one.
            if (c.fault == Fault::Slow)
                continue;
            SCOPED_TRACE(testing::Message()
                         << (data ? "data: " : "MSE: ") << testserver::faultName(c.fault) << " "
                         << c.bombBytes);
            served.server.setOptions({});
            Tool t(served);
            bool requested = false;
            Bytes request = t.mseRequest(scene, 0, requested);
            bool stored = false;
            if (data) {
                ASSERT_EQ(t.exchange(request, stored), Status::Ok);
                auto out = memoryStreamWith({});
                ASSERT_EQ(t.tool->buildDataRequest(scene, 0, t.tool->settings(), *out, requested),
                          Status::Ok);
                request = contentOf(*out);
            }
            ASSERT_TRUE(requested);
            const std::uint32_t updates = t.planes.store()->updateCount();
            const auto held = heldOf(*t.tool, scene);

            testserver::ServerOptions faulty;
            faulty.fault = c.fault;
            // A data reply's bomb is sent as it is, so its zeros travel: 256 KiB is already far
            // past what the request can bring, and keeps a loaded sanitizer run from timing out.
            faulty.bombBytes =
                std::min(c.bombBytes, data ? std::uint64_t(256) << 10 : std::uint64_t(4) << 20);
            served.server.setOptions(faulty);
            // The server deflates the bomb before it sends a byte, slowly under a sanitizer.
            platform::http::HttpSettings settings = fixtures::HttpTestEnvironment::quickSettings();
            if (c.fault == Fault::ZlibBomb)
                settings.lowSpeedTime = std::chrono::seconds(60);
            platform::http::setHttpSettings(settings);
            stored = false;
            const int status = t.exchange(request, stored);
            platform::http::setHttpSettings(fixtures::HttpTestEnvironment::quickSettings());
            if (c.status)
                EXPECT_EQ(status, *c.status);
            else
                EXPECT_NE(status, Status::Ok);
            EXPECT_FALSE(stored);
            EXPECT_EQ(t.planes.store()->updateCount(), updates);
            EXPECT_EQ(heldOf(*t.tool, scene), held);
            WX3Coverage coverage;
            ASSERT_EQ(t.tool->coverage(scene, 0, coverage), Status::Ok);
            EXPECT_FALSE(coverage.isBestQuality(1.0f));
        }
    }
}

// A bomb the size of the fixed payload cap is refused at what the request can bring, long
// before the cap: inflating it all would take the whole cap in memory and seconds of time.
TEST(WX3NetSimpleDecoderTool, ABombStopsAtWhatTheRequestCanBring) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "a sanitizer's realloc copies, and its shadow memory counts as resident";
    testserver::ServerOptions bomb;
    bomb.fault = Fault::ZlibBomb;
    bomb.bombBytes = kWX3PayloadCap + (std::uint64_t(1) << 20);
    Served served({encoded(40, 36, 1, options(1, 32))}, bomb);
    // The server deflates the bomb before it sends a byte.
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(60);
    platform::http::setHttpSettings(patient);
    Tool t(served);
    bool requested = false;
    const Bytes request = t.mseRequest(IntRect{0, 0, 39, 35}, 0, requested);
    ASSERT_TRUE(requested);
    constexpr std::uint64_t kAllowance = std::uint64_t(64) << 20;
    const std::optional<int> result = fixtures::runWithPeakReset([&] {
        const std::uint64_t before = fixtures::residentBytes("VmHWM");
        bool stored = true;
        if (t.exchange(request, stored) != Status::WX3MalformedReply || stored ||
            t.planes.store()->updateCount() != 0)
            return 1;
        return fixtures::residentBytes("VmHWM") - before < kAllowance ? 0 : 2;
    });
    if (!result)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    EXPECT_EQ(*result, 0) << "1: the bomb was not refused, or stored; 2: the peak grew too far";
}

TEST(WX3letSingleImageReader, TuningValues) {
    Served served({encoded(40, 36, 1, options(1, 32))});
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    EXPECT_EQ(reader->qualityThreshold(), 1.0f);
    struct Threshold {
        float value;
        int status;
        float kept;
    };
    const Threshold thresholds[] = {{0.0f, 1, 1.0f},
                                    {1.5f, 1, 1.0f},
                                    {0.25f, 0, 0.25f},
                                    {-0.5f, 1, 0.25f},
                                    {std::numeric_limits<float>::quiet_NaN(), 1, 0.25f},
                                    {1.0f, 0, 1.0f}};
    for (const Threshold& t : thresholds) {
        SCOPED_TRACE(t.value);
        EXPECT_EQ(reader->setQualityThreshold(t.value), t.status);
        EXPECT_EQ(reader->qualityThreshold(), t.kept);
    }
    EXPECT_EQ(reader->firstBandWeight(), 2.0f);
    EXPECT_EQ(reader->fourthBandWeight(), -1.0f);
    EXPECT_EQ(reader->levelWeightBase(), 2.0f);
    EXPECT_EQ(reader->distortionBlend(), 0.0f);
    EXPECT_EQ(reader->maxRequestSize(), -1);
    EXPECT_EQ(reader->setFirstBandWeight(3.5f), Status::Ok);
    EXPECT_EQ(reader->setFourthBandWeight(0.5f), Status::Ok);
    EXPECT_EQ(reader->setLevelWeightBase(1.5f), Status::Ok);
    EXPECT_EQ(reader->setDistortionBlend(0.75f), Status::Ok);
    EXPECT_EQ(reader->setMaxRequestSize(2048), Status::Ok);
    EXPECT_EQ(reader->firstBandWeight(), 3.5f);
    EXPECT_EQ(reader->fourthBandWeight(), 0.5f);
    EXPECT_EQ(reader->levelWeightBase(), 1.5f);
    EXPECT_EQ(reader->distortionBlend(), 0.75f);
    EXPECT_EQ(reader->maxRequestSize(), 2048);
    // The 32-bit size is sign-extended on its way to the 64-bit one.
    EXPECT_EQ(reader->setTargetSize(-2), Status::Ok);
    EXPECT_EQ(reader->targetSize(), -2);
    EXPECT_EQ(reader->setTargetSize(70000), Status::Ok);
    EXPECT_EQ(reader->targetSize(), 70000);
}

// With a small request size each exchange asks for part of what the scene lacks; the download
// goes on until an exchange stores nothing, and then no request is sent at all.
TEST(WX3letSingleImageReader, ACompleteSceneSendsNothingMore) {
    Served served({encoded(70, 53, 3, options(2, 16))});
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    const PXISceneRect whole = wholeAt(*reader, 0);
    // A window first, so that the whole image's runs alternate between held and lacking.
    EXPECT_GE(downloadAll(*reader, served.connection, PXISceneRect(17, 9, 21, 30, 1.0)), 1);
    EXPECT_FALSE(reader->isBestQuality(whole));
    ASSERT_EQ(reader->setMaxRequestSize(24), Status::Ok);
    EXPECT_GT(downloadAll(*reader, served.connection, whole), 1);
    EXPECT_TRUE(reader->isBestQuality(whole));
    const std::size_t exchanges = served.server.exchanges().size();
    bool gotData = true;
    EXPECT_EQ(reader->dataForScene(whole, served.connection, gotData), Status::Ok);
    EXPECT_FALSE(gotData);
    EXPECT_EQ(served.server.exchanges().size(), exchanges);
    FileImage file(served.server.containerFile(), 1);
    EXPECT_EQ(readScene(*reader, whole, 7), readScene(file.tool, whole, 7));
}

// Records the image itself leaves empty (a black half: its components hold nothing) are
// knowledge like any other: the view streams whole. A server that answers the records its
// first data reply announced as not coded brings nothing new: the exchange is malformed, stores
// nothing, and what came before stays.
TEST(WX3letSingleImageReader, EmptyRecordsAreSoundOnlyWhereTheImageHasThem) {
    testenc::SourceImage source = testenc::generatedImage(96, 64, 1, 7, 0, 255);
    for (std::uint32_t y = 0; y < source.height; ++y)
        for (std::uint32_t x = source.width / 2; x < source.width; ++x)
            source.bands[0].at(x, y) = 0;
    const testenc::ContainerImage black{testenc::encodeImage(source, options(2, 16)), std::nullopt,
                                        std::nullopt};
    {
        Served served({black});
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        const PXISceneRect whole = wholeAt(*reader, 0);
        EXPECT_GE(downloadAll(*reader, served.connection, whole), 1);
        EXPECT_TRUE(reader->isBestQuality(whole));
        FileImage file(served.server.containerFile(), 1);
        EXPECT_EQ(readScene(*reader, whole, 16), readScene(file.tool, whole, 16));
    }
    Served served({black}, {.fault = Fault::EmptyRecords, .replyCap = 1500});
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    const PXISceneRect whole = wholeAt(*reader, 0);
    bool gotData = false;
    ASSERT_EQ(reader->dataForScene(whole, served.connection, gotData), Status::Ok);
    EXPECT_TRUE(gotData);
    const Pixels before = readScene(*reader, whole, 16);
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(reader->dataForScene(whole, served.connection, gotData),
                  Status::WX3MalformedReply);
        EXPECT_FALSE(gotData);
    }
    EXPECT_FALSE(reader->isBestQuality(whole));
    EXPECT_EQ(readScene(*reader, whole, 16), before);
}

// A store far smaller than the scene grows instead of evicting what the same scene needs.
TEST(WX3letSingleImageReader, AStoreTooSmallForTheSceneGrows) {
    Served served({encoded(130, 97, 1, options(3, 8))});
    StageRef<WX3letSingleImageReader> reader = served.reader(1, 16);
    const PXISceneRect whole = wholeAt(*reader, 0);
    EXPECT_GE(downloadAll(*reader, served.connection, whole), 1);
    EXPECT_TRUE(reader->isBestQuality(whole));
    FileImage file(served.server.containerFile(), 1);
    EXPECT_EQ(readScene(*reader, whole, 64), readScene(file.tool, whole, 64));
}

TEST(WX3letSingleImageReader, EachFaultOfTheServerGivesItsStatusAndLeavesTheReaderUsable) {
    const testenc::ContainerImage image = encoded(40, 36, 1, options(1, 32));
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(testing::Message() << testserver::faultName(c.fault) << " " << c.bombBytes);
        testserver::ServerOptions faulty;
        faulty.fault = c.fault;
        faulty.slowPause = std::chrono::milliseconds(2);
        faulty.bombBytes = c.bombBytes;
        Served served({image}, faulty);
        if (c.fault == Fault::ZlibBomb) {
            // The server deflates the bomb before it sends a byte.
            platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
            patient.lowSpeedTime = std::chrono::seconds(60);
            platform::http::setHttpSettings(patient);
        }
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        StageRef<WX3letSingleImageReader> untouched = served.reader(1);
        const PXISceneRect whole = wholeAt(*reader, 0);
        bool gotData = true;
        const int status = reader->dataForScene(whole, served.connection, gotData);
        if (c.status)
            EXPECT_EQ(status, *c.status);
        else
            EXPECT_NE(status, Status::Ok);
        if (c.fault == Fault::Slow) {
            EXPECT_TRUE(gotData);
            continue;
        }
        EXPECT_FALSE(gotData);
        EXPECT_FALSE(reader->isBestQuality(whole));
        EXPECT_EQ(readScene(*reader, whole, 16), readScene(*untouched, whole, 16));

        served.server.setOptions({});
        EXPECT_GE(downloadAll(*reader, served.connection, whole), 1);
        FileImage file(served.server.containerFile(), 1);
        EXPECT_EQ(readScene(*reader, whole, 16), readScene(file.tool, whole, 16));
    }
}

// The password given to the reader opens its image; a wrong one is refused.
TEST(WX3letSingleImageReader, ALockedImageOpensWithThePasswordGivenToItsReader) {
    testenc::EncodeOptions o = options(1, 32);
    lockWithPassword(o, "sesame");
    Served served({encoded(40, 36, 1, o)});
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    EXPECT_TRUE(reader->isLocked());
    const PXISceneRect whole = wholeAt(*reader, 0);
    EXPECT_GE(downloadAll(*reader, served.connection, whole), 1);
    EXPECT_EQ(readScene(*reader, whole, 16).status, Status::LockRecordLocked);
    EXPECT_EQ(reader->setPassword("wrong"), Status::LockWrongPassword);
    EXPECT_EQ(readScene(*reader, whole, 16).status, Status::LockRecordLocked);
    ASSERT_EQ(reader->setPassword("sesame"), Status::Ok);
    FileImage file(served.server.containerFile(), 1, "sesame");
    EXPECT_EQ(readScene(*reader, whole, 16), readScene(file.tool, whole, 16));
}

// With a target size each data request asks for what fits in it; the download takes more
// exchanges and ends where the one without a target does. The server's log of the records it
// sent shows each data reply's record data within the target.
TEST(WX3letSingleImageReader, ATargetSizeSpreadsTheDownloadOverExchanges) {
    struct Case {
        const char* name;
        testenc::ContainerImage image;
        std::int32_t target;
    };
    testenc::EncodeOptions wide = options(3, 32);
    wide.sampleCode = 7;
    const Case cases[] = {
        {"RGB", encoded(97, 83, 3, options(2, 16)), 700},
        {"grey 16-bit", encoded(120, 90, 1, wide), 2500},
        {"RGB, small target", encoded(64, 48, 3, options(2, 8)), 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Served served({c.image});
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        ASSERT_EQ(reader->setTargetSize(c.target), Status::Ok);
        const PXISceneRect whole = wholeAt(*reader, 0);
        EXPECT_GT(downloadAll(*reader, served.connection, whole, 1000), 3);
        EXPECT_TRUE(reader->isBestQuality(whole));
        FileImage file(served.server.containerFile(), 1);
        EXPECT_EQ(readScene(*reader, whole, 7), readScene(file.tool, whole, 7));
        std::uint64_t largest = 0;
        std::uint64_t largestData = 0;
        for (const testserver::Exchange& exchange : served.server.exchanges()) {
            std::uint64_t data = 0;
            for (const testserver::SentRecord& record : exchange.records)
                data += record.dataBytes;
            largestData = std::max(largestData, data);
            if (exchange.target.find("txn=") != std::string::npos && !exchange.records.empty() &&
                exchange.records.front().data)
                largest = std::max(largest, exchange.replyBytes);
        }
        EXPECT_GT(largestData, 0u);
        EXPECT_LE(largestData, std::uint64_t(c.target));
        // The framing and record headers come on top of the records' data.
        EXPECT_LE(largest, std::uint64_t(c.target) + 400);
    }
}

// A picture whose left part is black: the detail planes of its subblocks there code nothing,
// and the store knows those components as empty rather than holding any record of them.
testenc::ContainerImage blackBordered(std::uint32_t width, std::uint32_t height, std::size_t bands,
                                      const testenc::EncodeOptions& o, std::uint32_t border) {
    testenc::SourceImage source = testenc::generatedImage(width, height, bands, 5, 0, 255);
    for (testenc::Plane& band : source.bands)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < border; ++x)
                band.at(x, y) = 0;
    return {testenc::encodeImage(source, o), std::nullopt, std::nullopt};
}

// Local copies saved after a partial download (a window) and after a full one. The copy read as
// a file shows what the reader that saved it showed; a fresh reader loads it with the server
// gone and shows the same pixels; a complete copy gives the same best-quality answers and
// leaves nothing to fetch.
TEST(WX3letSingleImageReader, LocalCopiesKeepWhatWasDownloaded) {
    struct Case {
        const char* name;
        testenc::ContainerImage image;
        const char* password;
    };
    testenc::EncodeOptions lockedOptions = options(2, 16);
    lockWithPassword(lockedOptions, "sesame");
    const Case cases[] = {
        {"RGB with a black border", blackBordered(96, 80, 3, options(2, 16), 40), nullptr},
        {"locked grey", blackBordered(64, 48, 1, lockedOptions, 24), "sesame"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.image.metadata = testenc::classicalMetadata({{"Source", c.name}});
        Served served({c.image});
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        if (c.password) {
            ASSERT_EQ(reader->setPassword(c.password), Status::Ok);
        }
        const std::vector<PXISceneRect> scenes{wholeAt(*reader, 0), wholeAt(*reader, 2),
                                               PXISceneRect(45, 25, 17, 12, 1.0)};
        struct Saved {
            Bytes copy;
            std::vector<Pixels> pixels;
            std::vector<bool> best;
        };
        std::vector<Saved> saved;
        // A window (beside the black border) first, then the whole image.
        for (const PXISceneRect& download : {scenes[2], scenes[0]}) {
            EXPECT_GE(downloadAll(*reader, served.connection, download), 1);
            Saved s;
            auto out = memoryStreamWith({});
            ASSERT_EQ(reader->saveLocalCopy(*out), Status::Ok);
            s.copy = contentOf(*out);
            FileImage file(s.copy, 1, c.password);
            EXPECT_EQ(file.container->metadata().available().size(), 1u);
            for (const PXISceneRect& scene : scenes) {
                s.pixels.push_back(readScene(*reader, scene, 7));
                EXPECT_EQ(readScene(file.tool, scene, 7), s.pixels.back());
                s.best.push_back(reader->isBestQuality(scene));
            }
            saved.push_back(std::move(s));
        }
        EXPECT_FALSE(saved[0].best[0]);
        EXPECT_TRUE(saved[0].best[2]);
        EXPECT_TRUE(saved[1].best[0]);

        served.http.setReply("/getimage", fixtures::LoopbackHttpServer::Reply{503});
        for (const Saved& s : saved) {
            SCOPED_TRACE(&s == &saved[0] ? "partial copy" : "full copy");
            StageRef<WX3letSingleImageReader> fresh = served.reader(1);
            if (c.password) {
                ASSERT_EQ(fresh->setPassword(c.password), Status::Ok);
            }
            auto in = memoryStreamWith(s.copy);
            ASSERT_EQ(fresh->loadLocalCopy(*in), Status::Ok);
            for (std::size_t i = 0; i < scenes.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(readScene(*fresh, scenes[i], 7), s.pixels[i]);
                // A partial copy cannot tell the components the image leaves empty from those
                // never downloaded: its scenes may ask the server once more, never less.
                if (&s == &saved[1] || i == 0)
                    EXPECT_EQ(fresh->isBestQuality(scenes[i]), s.best[i]);
                else
                    EXPECT_TRUE(s.best[i] || !fresh->isBestQuality(scenes[i]));
            }
        }
        // The complete copy asks the stopped server for nothing.
        StageRef<WX3letSingleImageReader> fresh = served.reader(1);
        auto in = memoryStreamWith(saved[1].copy);
        ASSERT_EQ(fresh->loadLocalCopy(*in), Status::Ok);
        bool gotData = true;
        EXPECT_EQ(fresh->dataForScene(scenes[0], served.connection, gotData), Status::Ok);
        EXPECT_FALSE(gotData);
    }
}

TEST(WX3letSingleImageReader, LocalCopiesLoadByTheImagesIdWithoutTheServer) {
    std::vector<testenc::ContainerImage> images{encoded(40, 36, 1, options(1, 32), 1),
                                                encoded(50, 41, 3, options(2, 32), 2),
                                                encoded(61, 47, 1, options(2, 32), 3)};
    Served served(images);
    // From now on every exchange fails: what the readers show comes from the copies.
    served.http.setReply("/getimage", fixtures::LoopbackHttpServer::Reply{503});
    const Bytes copyOfAll = served.server.containerFile();
    // Its image 3 is the first image again.
    const Bytes copyOfOthers =
        testenc::writeContainer(testenc::kWX4Version, {images[0], images[1], images[0]}, false);

    for (const std::uint32_t id : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "image " << id);
        StageRef<WX3letSingleImageReader> reader = served.reader(id);
        const PXISceneRect whole = wholeAt(*reader, 0);
        const Pixels before = readScene(*reader, whole, 7);
        if (id == 3) {
            // Another image's copy: refused, and nothing of it is taken.
            auto other = memoryStreamWith(copyOfOthers);
            EXPECT_EQ(reader->loadLocalCopy(*other), Status::WX3LocalCopyMismatch);
            EXPECT_FALSE(reader->isBestQuality(whole));
            EXPECT_EQ(readScene(*reader, whole, 7), before);
        }
        auto copy = memoryStreamWith(copyOfAll);
        ASSERT_EQ(reader->loadLocalCopy(*copy), Status::Ok);
        FileImage file(copyOfAll, id);
        EXPECT_EQ(readScene(*reader, whole, 7), readScene(file.tool, whole, 7));
    }
}

} // namespace
} // namespace Parvix
