// Images downloaded from the test server decode exactly as the same container read as a file.
#include "StreamedImage.h"

#include "support/fixtures/TestName.h"
#include "support/server/PXIServerConnection.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3RequestBody.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace Parvix {
namespace {

using namespace streamtest;

struct DifferentialCase {
    const char* name;
    bool wx4;
    std::function<std::vector<testenc::ContainerImage>()> images;
    std::uint32_t id = 1;
    const char* password = nullptr;
};

testenc::EncodeOptions sixteenBit(testenc::EncodeOptions o) {
    o.sampleCode = 7;
    return o;
}

testenc::EncodeOptions cropped(testenc::EncodeOptions o, testenc::Crop crop) {
    o.crop = crop;
    return o;
}

testenc::EncodeOptions locked(testenc::EncodeOptions o) {
    lockWithPassword(o, "sesame");
    return o;
}

std::vector<DifferentialCase> differentialCases() {
    const auto one = [](std::uint32_t w, std::uint32_t h, std::size_t bands,
                        testenc::EncodeOptions o) {
        return [=] { return std::vector<testenc::ContainerImage>{encoded(w, h, bands, o)}; };
    };
    return {
        {"WX4 grey, S 32, L 2", true, one(70, 53, 1, options(2, 32))},
        {"WX4 RGB, S 64, L 3", true, one(97, 83, 3, options(3, 64))},
        {"WX4 four bands, S 32, L 1", true, one(45, 39, 4, options(1, 32))},
        {"WX4 16-bit grey, S 32, L 4", true, one(75, 61, 1, sixteenBit(options(4, 32)))},
        {"WX4 16-bit RGB, S 64, L 2", true, one(66, 70, 3, sixteenBit(options(2, 64)))},
        {"WX4 grey, L 0", true, one(40, 36, 1, options(0, 32))},
        {"WX4 RGB, S 32, L 5", true, one(150, 131, 3, options(5, 32))},
        {"WX3 grey, S 32, L 2", false, one(70, 53, 1, options(2, 32))},
        {"WX3 RGB, S 64, L 3", false, one(97, 83, 3, options(3, 64))},
        {"WX4 cropped", true, one(80, 64, 1, cropped(options(2, 32), {5, 3, 60, 44, 0}))},
        {"WX4 cropped with a level shift", true,
         one(80, 64, 3, cropped(options(3, 32), {3, 2, 35, 28, 1}))},
        {"WX4 locked, password on the reader", true, one(70, 53, 1, locked(options(2, 32))), 1,
         "sesame"},
        {"WX4 three images, the third by id", true,
         [] {
             return std::vector<testenc::ContainerImage>{encoded(40, 36, 1, options(1, 32), 1),
                                                         encoded(50, 41, 3, options(2, 32), 2),
                                                         encoded(61, 47, 1, options(2, 32), 3)};
         },
         3},
    };
}

// Windows of odd sizes and places inside a level of that size, and the whole level.
std::vector<PXISceneRect> windowsOf(const PXISceneRect& whole) {
    const double m = whole.magnification();
    const double w = whole.width();
    const double h = whole.height();
    std::vector<PXISceneRect> out{whole};
    if (w > 4 && h > 4) {
        out.emplace_back(1, 2, std::max(1.0, w - 3), std::max(1.0, h - 4), m);
        out.emplace_back(w - 3, h - 2, 3, 2, m);
    }
    if (w > 20 && h > 20)
        out.emplace_back(7, 5, 13, 11, m);
    return out;
}

class WX3NetDifferential : public testing::TestWithParam<DifferentialCase> {};

TEST_P(WX3NetDifferential, EveryLevelDownloadedToBestQualityDecodesAsTheFile) {
    const DifferentialCase& c = GetParam();
    {
        testserver::ServerOptions options;
        options.version = c.wx4 ? testenc::kWX4Version : testenc::kWX3Version;
        Served served(c.images(), options);
        ASSERT_TRUE(served.container);
        StageRef<WX3letSingleImageReader> reader = served.reader(c.id);
        ASSERT_TRUE(reader);
        if (c.password) {
            ASSERT_EQ(reader->setPassword(c.password), Status::Ok);
        }
        FileImage file(served.server.containerFile(), c.id, c.password);
        EXPECT_EQ(reader->isLocked(), c.password != nullptr);

        // Coarsest first: each level must be complete with what its own scene fetched.
        for (int level = reader->resolutionLevels(); level >= 0; --level) {
            SCOPED_TRACE(testing::Message() << "level " << level);
            const PXISceneRect whole = wholeAt(*reader, level);
            EXPECT_FALSE(level == reader->resolutionLevels() && reader->isBestQuality(whole));
            EXPECT_GE(downloadAll(*reader, served.connection, whole), 1);
            EXPECT_TRUE(reader->isBestQuality(whole));
            for (const PXISceneRect& window : windowsOf(whole)) {
                for (const int strip : {1, 7, 64}) {
                    const Pixels streamed = readScene(*reader, window, strip);
                    ASSERT_EQ(streamed.status, Status::Ok);
                    ASSERT_EQ(streamed, readScene(file.tool, window, strip))
                        << "window " << window.x() << "," << window.y() << " " << window.width()
                        << "x" << window.height() << " strips of " << strip;
                }
            }
        }
    }
}

// Keeps every request stream on its way to the server.
class RecordingConnection final : public PXIServerConnection {
public:
    explicit RecordingConnection(PXIServerConnection& inner) : m_inner(inner) {}
    int requestSchema(std::unique_ptr<PXIOStreamInf>& reply) override {
        return m_inner.requestSchema(reply);
    }
    int transact(PXIOStreamInf& request, std::unique_ptr<PXIOStreamInf>& reply) override {
        requests.push_back(fixtures::contentOf(request));
        return m_inner.transact(request, reply);
    }
    std::vector<Bytes> requests;

private:
    PXIServerConnection& m_inner;
};

// How many descriptors each request message's body covers, requested or not.
std::vector<std::uint64_t> bodyCoverage(const Bytes& request) {
    std::vector<std::uint64_t> out;
    auto in = fixtures::memoryStreamWith(request);
    WX3MessageReader reader(*in);
    EXPECT_EQ(reader.readStreamHead(), Status::Ok);
    while (reader.bytesLeft() > 0) {
        std::unique_ptr<WX3RequestMessage> message;
        if (reader.header().type == kWX3MessageMSERequest)
            message = std::make_unique<WX3MSERequestMessage>();
        else
            message = std::make_unique<WX3DataRequestMessage>();
        EXPECT_EQ(reader.readMessage(*message), Status::Ok);
        WX3RequestBody& body = message->body();
        EXPECT_EQ(body.rewind(), Status::Ok);
        std::uint64_t total = 0;
        while (!body.atEnd()) {
            std::uint64_t count = 0;
            bool requested = false;
            if (body.readRun(count, requested) != Status::Ok) {
                ADD_FAILURE() << "a run that does not read";
                break;
            }
            total += count;
        }
        out.push_back(total);
        EXPECT_EQ(reader.readHeader(), Status::Ok);
    }
    return out;
}

// Of 8-bit pixels against a reference; infinite when they are equal.
double psnr(const Pixels& pixels, const Pixels& reference) {
    double squared = 0;
    std::size_t count = 0;
    for (std::size_t b = 0; b < reference.bands.size(); ++b)
        for (std::size_t i = 0; i < reference.bands[b].size(); ++i) {
            const double d = double(pixels.bands[b][i]) - double(reference.bands[b][i]);
            squared += d * d;
            ++count;
        }
    if (squared == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * double(count) / squared);
}

// With small target and request sizes the download takes many rounds. After each one the
// streamed picture is exactly the file reader's on a container holding only the records the
// server logged as sent, it never gets worse, and every request body spans all of the image's
// descriptors. These records carry no distortion values, and the optimizer takes them coarsest
// first whatever the number of bands; WX3NetFirstView checks the ranking by worth on images
// that carry them.
TEST(WX3NetRounds, EachRoundDecodesAsTheRecordsSentSoFar) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> version;
        std::uint32_t width, height;
        std::size_t bands;
        testenc::EncodeOptions options;
    };
    const Case cases[] = {
        {"WX4 RGB, S 16, L 2", testenc::kWX4Version, 70, 53, 3, options(2, 16)},
        {"WX3 grey, S 32, L 3", testenc::kWX3Version, 90, 77, 1, options(3, 32)},
        {"WX4 four bands", testenc::kWX4Version, 70, 53, 4, options(2, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testenc::ContainerImage image = encoded(c.width, c.height, c.bands, c.options);
        testserver::ServerOptions serverOptions;
        serverOptions.version = c.version;
        Served served({image}, serverOptions);
        RecordingConnection connection(served.connection);
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        ASSERT_EQ(reader->setTargetSize(300), Status::Ok);
        ASSERT_EQ(reader->setMaxRequestSize(40), Status::Ok);
        const PXISceneRect whole = wholeAt(*reader, 0);
        FileImage full(served.server.containerFile(), 1);
        const Pixels finest = readScene(full.tool, whole, 16);

        testenc::PlanesetLayout layout;
        layout.orderingKind = c.options.ordering;
        layout.layout = c.options.layout;
        layout.distortion = c.options.distortion;
        layout.keyIndexWidth = c.options.keyIndexWidth;
        std::set<std::uint64_t> sent;
        double last = -std::numeric_limits<double>::infinity();
        int rounds = 0;
        for (bool gotData = true; gotData && rounds < 400; ++rounds) {
            SCOPED_TRACE(testing::Message() << "round " << rounds);
            ASSERT_EQ(reader->dataForScene(whole, connection, gotData), Status::Ok);
            for (const testserver::Exchange& exchange : served.server.exchanges())
                for (const testserver::SentRecord& record : exchange.records)
                    if (record.data)
                        sent.insert(record.descriptor);
            testenc::ContainerImage partial = image;
            testenc::Descriptors kept(image.image.descriptors.size());
            for (const std::uint64_t d : sent)
                kept[d] = image.image.descriptors[d];
            partial.image.planeset = testenc::planesetPayload(kept, 0, layout);
            FileImage file(testenc::writeContainer(c.version, {partial}, false), 1);
            const Pixels streamed = readScene(*reader, whole, 16);
            ASSERT_EQ(streamed, readScene(file.tool, whole, 16));
            const double now = psnr(streamed, finest);
            EXPECT_GE(now, last);
            last = now;
        }
        EXPECT_GT(rounds, 3);
        EXPECT_TRUE(reader->isBestQuality(whole));
        EXPECT_EQ(last, std::numeric_limits<double>::infinity());
        ASSERT_FALSE(connection.requests.empty());
        for (const Bytes& request : connection.requests)
            for (const std::uint64_t covered : bodyCoverage(request))
                EXPECT_EQ(covered, image.image.descriptors.size());
    }
}

// Records that carry distortion values are taken by worth per byte: a first download of a
// sixteenth of the file already shows the picture (coarse levels and top bit-planes of every
// band), and no later round makes it worse, whatever the number of bands.
TEST(WX3NetFirstView, ASixteenthOfTheFileShowsThePictureAndNoRoundMakesItWorse) {
    struct Case {
        const char* name;
        std::size_t bands;
    };
    const Case cases[] = {{"grey", 1}, {"RGB", 3}, {"four bands", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenc::EncodeOptions o = options(4, 32);
        o.distortion = true;
        Served served({encoded(256, 256, c.bands, o)});
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        const std::size_t fileSize = served.server.containerFile().size();
        ASSERT_EQ(reader->setTargetSize(std::int32_t(fileSize / 16)), Status::Ok);
        const PXISceneRect whole = wholeAt(*reader, 0);
        FileImage full(served.server.containerFile(), 1);
        const Pixels finest = readScene(full.tool, whole, 16);

        double last = -std::numeric_limits<double>::infinity();
        bool gotData = true;
        int rounds = 0;
        for (; gotData && rounds < 64; ++rounds) {
            SCOPED_TRACE(testing::Message() << "round " << rounds);
            ASSERT_EQ(reader->dataForScene(whole, served.connection, gotData), Status::Ok);
            const double now = psnr(readScene(*reader, whole, 16), finest);
            if (rounds == 0) {
                EXPECT_GT(now, 25.0);
            }
            EXPECT_GE(now, last);
            last = now;
        }
        EXPECT_FALSE(gotData);
        EXPECT_EQ(last, std::numeric_limits<double>::infinity());
    }
}

// Records without distortion values are all worth the same, and the download takes them
// coarsest first: a first view of a few percent of the file holds the coarsest resolutions whole
// and already shows the picture, not a dark field of fine detail.
TEST(WX3NetFirstView, WithoutDistortionValuesAFewPercentShowACoarsePicture) {
    struct Case {
        const char* name;
        std::size_t bands;
    };
    const Case cases[] = {{"grey", 1}, {"RGB", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testenc::ContainerImage image = encoded(256, 256, c.bands, options(4, 32));
        ASSERT_FALSE(image.image.record.distortion);
        Served served({image});
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        const std::size_t fileSize = served.server.containerFile().size();
        const std::uint64_t target = fileSize * 3 / 100;
        ASSERT_EQ(reader->setTargetSize(std::int32_t(target)), Status::Ok);
        const PXISceneRect whole = wholeAt(*reader, 0);
        bool gotData = false;
        ASSERT_EQ(reader->dataForScene(whole, served.connection, gotData), Status::Ok);
        ASSERT_TRUE(gotData);
        FileImage full(served.server.containerFile(), 1);
        EXPECT_GT(psnr(readScene(*reader, whole, 16), readScene(full.tool, whole, 16)), 20.0);

        // Per resolution, the bytes of the records that have data and of those sent.
        const testenc::EncodedImage& coded = image.image;
        std::set<std::uint64_t> sent;
        for (const testserver::Exchange& exchange : served.server.exchanges())
            for (const testserver::SentRecord& record : exchange.records)
                if (record.data)
                    sent.insert(record.descriptor);
        const std::size_t perSubblock = c.bands * WX3PlaneDesc::kPlanes;
        std::array<std::uint64_t, 5> bytes{}, sentBytes{};
        for (std::size_t d = 0; d < coded.descriptors.size(); ++d) {
            const auto& record = coded.descriptors[d];
            if (!record)
                continue;
            const std::uint8_t r = subbandResolution(coded.order[d / perSubblock].subband);
            bytes[r] += record->data.size();
            sentBytes[r] += sent.count(d) != 0 ? record->data.size() : 0;
        }
        // The coarsest resolutions come whole, as far as they fit with room to spare for the
        // runs of the request; the finest not at all.
        std::uint64_t below = 0;
        std::size_t complete = 0;
        for (; complete < bytes.size() && below + bytes[complete] <= target * 9 / 10;
             below += bytes[complete++])
            EXPECT_EQ(sentBytes[complete], bytes[complete]) << "resolution " << complete;
        EXPECT_GE(complete, 2u);
        EXPECT_EQ(sentBytes[4], 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, WX3NetDifferential, testing::ValuesIn(differentialCases()),
                         [](const testing::TestParamInfo<DifferentialCase>& info) {
                             return fixtures::testNameOf(info.param.name);
                         });

} // namespace
} // namespace Parvix
