// Downloads from a server that caps its replies: a capped reply sends the header of a plane and
// leaves its data for later, anywhere in a component, and the client must ask for that data until
// it arrives, without asking again for what it holds or for planes the image does not code.
#include "StreamedImage.h"
#include "support/fixtures/TestName.h"
#include "support/fixtures/ThreadSanitizer.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace Parvix {
namespace {

using namespace streamtest;

struct CapImage {
    const char* name;
    std::array<std::uint8_t, 4> version;
    std::uint32_t width, height;
    std::size_t bands;
    testenc::EncodeOptions options;
};

struct CapCase {
    CapImage image;
    std::uint64_t replyCap; // 0: none
    // The reader's byte budget of a data request; 0 asks for everything the view lacks at once.
    std::int32_t targetSize;
    // The server sends each plane's data with its header in MSE replies too.
    bool mseWithData = false;
};

void PrintTo(const CapCase& c, std::ostream* out) {
    *out << c.image.name << ", reply cap " << c.replyCap << ", target size " << c.targetSize
         << (c.mseWithData ? ", MSE replies with data" : "");
}

testenc::EncodeOptions sixteenBitOf(testenc::EncodeOptions o) {
    o.sampleCode = 7;
    return o;
}

// The lowest bit-plane left uncoded: its flag byte 0 comes after the planes above it, and when
// those came header-only (the header reply, or a capped data reply) it raises the data mark over
// them.
testenc::EncodeOptions lossyOf(testenc::EncodeOptions o) {
    o.lastPlane = 30;
    return o;
}

testenc::EncodeOptions pipeOrderedOf(testenc::EncodeOptions o) {
    o.ordering = testenc::kPipeOrder;
    return o;
}

std::vector<CapCase> capCases() {
    const CapImage images[] = {
        {"WX4 RGB 512x384", testenc::kWX4Version, 512, 384, 3, options(3, 64)},
        {"WX3 grey", testenc::kWX3Version, 256, 192, 1, options(3, 32)},
        {"WX4 16-bit grey", testenc::kWX4Version, 160, 120, 1, sixteenBitOf(options(2, 32))},
        {"WX4 pipe-ordered RGB", testenc::kWX4Version, 192, 144, 3, pipeOrderedOf(options(3, 32))},
        {"WX4 lossy RGB", testenc::kWX4Version, 256, 192, 3, lossyOf(options(3, 32))},
        // Headers sent again grew with the image: the larger one paid the most for them.
        {"WX3 RGB 1024x768", testenc::kWX3Version, 1024, 768, 3, options(4, 64)},
    };
    std::vector<CapCase> out;
    for (const CapImage& image : images) {
        // Under ThreadSanitizer the largest image is left out: its cases run the client's threads
        // as the others do, over four times the samples, and took most of the program's time
        // there. Every other build runs them.
        if (fixtures::kThreadSanitizer && &image == &images[5])
            continue;
        for (const std::uint64_t cap : {1500u, 8000u, 0u})
            for (const std::int32_t target : {0, cap != 0 ? std::int32_t(cap) : 4000})
                out.push_back({image, cap, target});
    }
    // A cap below every plane: each reply brings one plane's data, and each request asks for
    // one plane at least.
    out.push_back({images[1], 1, 0});
    // MSE replies that carry data: the largest image's full-resolution views ask for more
    // headers than a bound of headers alone admits.
    for (const CapImage& image : {images[0], images[3]})
        for (const std::uint64_t cap : {1500u, 0u})
            for (const std::int32_t target : {0, 4000})
                out.push_back({image, cap, target, true});
    return out;
}

// Views in the order a user might take them: every level from the coarsest, then a window at
// full resolution, zoomed in, and panned.
std::vector<PXISceneRect> viewsOf(const PXIImageStage& stage, int levels) {
    std::vector<PXISceneRect> out;
    for (int level = levels; level >= 0; --level)
        out.push_back(wholeAt(stage, level));
    const PXISceneRect full = wholeAt(stage, 0);
    const double w = full.width();
    const double h = full.height();
    out.emplace_back(w / 4, h / 5, w / 2, h / 2, 1.0);
    out.emplace_back(w / 3, h / 4, w / 3, h / 3, 2.0);
    out.emplace_back(w / 2, h / 3, w / 3, h / 3, 2.0);
    return out;
}

class WX3NetReplyCap : public testing::TestWithParam<CapCase> {};

TEST_P(WX3NetReplyCap, EveryViewCompletesOnceWithTheFilesPixels) {
    const CapCase& c = GetParam();
    testserver::ServerOptions serverOptions;
    serverOptions.version = c.image.version;
    serverOptions.replyCap = c.replyCap;
    serverOptions.mseWithData = c.mseWithData;
    const testenc::ContainerImage image =
        encoded(c.image.width, c.image.height, c.image.bands, c.image.options);
    Served served({image}, serverOptions);
    ASSERT_TRUE(served.container);
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    ASSERT_TRUE(reader);
    if (c.targetSize != 0) {
        ASSERT_EQ(reader->setTargetSize(c.targetSize), Status::Ok);
    }
    const Bytes file = served.server.containerFile();
    FileImage reference(file, 1);
    // An exchange brings about a capped reply's worth, or a budget's: twice the rounds the file
    // needs, and some for the views' header requests, is a download that stalls.
    std::uint64_t perRound = c.replyCap != 0 ? c.replyCap : file.size();
    if (c.targetSize != 0)
        perRound = std::min(perRound, std::uint64_t(c.targetSize));
    const int roundLimit = int(2 * file.size() / perRound) + 40;

    int rounds = 0;
    for (const PXISceneRect& view : viewsOf(*reader, reader->resolutionLevels())) {
        SCOPED_TRACE(testing::Message()
                     << "view " << view.x() << "," << view.y() << " " << view.width() << "x"
                     << view.height() << " at " << view.magnification());
        bool gotData = true;
        while (!reader->isBestQuality(view) && gotData && rounds < roundLimit) {
            ASSERT_EQ(reader->dataForScene(view, served.connection, gotData), Status::Ok);
            ++rounds;
        }
        ASSERT_LT(rounds, roundLimit) << "the download stalls";
        EXPECT_TRUE(reader->isBestQuality(view));
        const Pixels streamed = readScene(*reader, view, 64);
        ASSERT_EQ(streamed.status, Status::Ok);
        EXPECT_EQ(streamed, readScene(reference.tool, view, 64));
    }

    // The server's log: each coded plane's data arrived exactly once, nothing was asked for once
    // its data had arrived, and an uncoded plane was asked for at most once by each kind of
    // request (the header request that met it, and its component's first data request).
    std::uint64_t received = 0;
    std::uint64_t dataReceived = 0;
    std::map<std::uint64_t, int> dataSent;
    std::map<std::pair<std::uint64_t, bool>, int> uncodedAsked;
    std::size_t askedWhenHeld = 0;
    for (const testserver::Exchange& exchange : served.server.exchanges()) {
        received += exchange.replyBytes;
        for (const testserver::SentRecord& record : exchange.records) {
            askedWhenHeld += dataSent[record.descriptor] > 0 ? 1 : 0;
            if (record.data) {
                ++dataSent[record.descriptor];
                dataReceived += record.dataBytes;
            }
            if (!record.coded)
                ++uncodedAsked[{record.descriptor, record.dataAsked}];
        }
    }
    EXPECT_EQ(askedWhenHeld, 0u) << "planes asked for after their data arrived";
    // A server whose MSE replies carry data logs their records as asked with data, so the header
    // request and the first data request that meet an uncoded plane count as the same kind.
    std::size_t uncodedRepeated = 0;
    for (const auto& [asked, count] : uncodedAsked)
        uncodedRepeated += count > (c.mseWithData ? 2 : 1) ? 1 : 0;
    EXPECT_EQ(uncodedRepeated, 0u) << "uncoded planes asked for again";
    std::uint64_t codedBytes = 0;
    for (const std::optional<testenc::Record>& record : image.image.descriptors)
        codedBytes += record ? record->data.size() : 0;
    EXPECT_EQ(dataReceived, codedBytes);
    // A capped reply sends the planes past its cap header-only: a reader that went on asking
    // for everything the view lacks would be sent their headers again with every reply, which
    // grows with the image (4.4 times the file for a 1024 x 768 RGB image at a 1500-byte cap).
    // Bounded to what the last capped reply brought, or to its own budget, or with a server
    // without a cap, it costs little more than the file.
    RecordProperty("received_per_file_byte",
                   std::to_string(double(received) / double(file.size())));
    // A server whose MSE replies carry data sends it also for planes the view's budget leaves
    // for later; one whose cap is below a plane's size frames a reply for every plane.
    if (!c.mseWithData && (c.replyCap == 0 || c.replyCap >= 1500)) {
        EXPECT_LE(double(received), 1.15 * double(file.size()))
            << received << " bytes received for a file of " << file.size() << " in " << rounds
            << " rounds";
    }
}

INSTANTIATE_TEST_SUITE_P(Caps, WX3NetReplyCap, testing::ValuesIn(capCases()),
                         [](const testing::TestParamInfo<CapCase>& info) {
                             return fixtures::testNameOf(info.param.image.name) + "_cap_" +
                                    std::to_string(info.param.replyCap) + "_target_" +
                                    std::to_string(info.param.targetSize) +
                                    (info.param.mseWithData ? "_mse_data" : "");
                         });

} // namespace
} // namespace Parvix
