#include "BoxBytes.h"
#include "MemorySource.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/KitMessages.h"
#include "platform/jp2kit/StripeDecompressor.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using jp2kit_test::Bytes;
using jp2kit_test::MemorySource;

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Bytes encoded(const fixtures::TempDir& dir, int width, int height, int components,
              const std::string& options) {
    const std::string path = dir.file("c.j2k");
    EXPECT_TRUE(fixtures::opjCompress(fixtures::patternImage(width, height, components, 8, false),
                                      path, options));
    return fileBytes(path);
}

TEST(KitCodestream, NamedValuesComeFromTheMainHeaderYFirst) {
    fixtures::TempDir dir;
    MemorySource source(encoded(dir, 90, 70, 3,
                                "-d 3,5 -t 32,48 -T 1,2 -p RPCL -c [64,64],[32,32] -b 16,32 -n 4 "
                                "-I -r 30,10,1"));
    jp2kit::Codestream codestream;
    codestream.create(&source);
    struct Value {
        const char* name;
        int record;
        int field;
        int expected;
    };
    const Value values[] = {
        {"Sorigin", 0, 0, 5},      {"Sorigin", 0, 1, 3},        {"Ssize", 0, 0, 75},
        {"Ssize", 0, 1, 93},       {"Stiles", 0, 0, 48},        {"Stiles", 0, 1, 32},
        {"Stile_origin", 0, 0, 2}, {"Stile_origin", 0, 1, 1},   {"Scomponents", 0, 0, 3},
        {"Sdims", 2, 0, 70},       {"Sdims", 2, 1, 90},         {"Clayers", 0, 0, 3},
        {"Ckernels", 0, 0, 0},     {"Cuse_precincts", 0, 0, 1}, {"Clevels", 0, 0, 3},
        {"Cblk", 0, 0, 32},        {"Cblk", 0, 1, 16},          {"Corder", 0, 0, 2},
        {"Cycc", 0, 0, 1},         {"Cprecincts", 3, 0, 64},    {"Cprecincts", 0, 1, 8},
    };
    for (const Value& v : values) {
        int got = -1;
        EXPECT_TRUE(codestream.get(v.name, v.record, v.field, got)) << v.name;
        EXPECT_EQ(got, v.expected) << v.name << " " << v.record << " " << v.field;
    }
    int unused = 0;
    EXPECT_FALSE(codestream.get("Sdims", 3, 0, unused));
    EXPECT_FALSE(codestream.get("Qstep", 0, 0, unused));
    EXPECT_EQ(codestream.getMinDwtLevels(), 3);
    EXPECT_EQ(codestream.getBitDepth(1), 8);
    EXPECT_FALSE(codestream.getSigned(1));
    EXPECT_EQ(codestream.getDims(0), (jp2kit::Dims{3, 5, 90, 70}));
    codestream.applyInputRestrictions({}, 1, 0, {});
    EXPECT_EQ(codestream.getDims(0), (jp2kit::Dims{2, 3, 45, 35}));
    EXPECT_EQ(codestream.mapRegion(0, {2, 3, 4, 5}), (jp2kit::Dims{4, 6, 8, 10}));
}

// Records what it is handed, then throws what it is told to.
class RecordingHandler : public jp2kit::Message {
public:
    explicit RecordingHandler(bool throws) : m_throws(throws) {}
    void putText(const char* text) override { pending += text; }
    void flush(bool endOfMessage) override {
        if (!endOfMessage)
            return;
        messages.push_back(pending);
        pending.clear();
        if (m_throws)
            throw std::logic_error("handler");
    }
    std::string pending;
    std::vector<std::string> messages;

private:
    bool m_throws;
};

// Installs handlers for one test and removes them after.
struct HandlerScope {
    ~HandlerScope() {
        jp2kit::customizeErrors(nullptr);
        jp2kit::customizeWarnings(nullptr);
    }
};

Bytes codestreamNamingTile(unsigned tile) {
    Bytes c = {0xFF, 0x4F, 0xFF, 0x51};
    jp2kit_test::put16(c, 41);
    jp2kit_test::put16(c, 0);
    for (const unsigned v : {8u, 8u, 0u, 0u, 8u, 8u, 0u, 0u})
        jp2kit_test::put32(c, v);
    jp2kit_test::put16(c, 1);
    c.insert(c.end(), {7, 1, 1, 0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 2, 4, 4, 0, 1, 0xFF, 0x90});
    jp2kit_test::put16(c, 10);
    jp2kit_test::put16(c, tile);
    jp2kit_test::put32(c, 14);
    c.insert(c.end(), {0, 1, 0xFF, 0x93, 0xFF, 0xD9});
    return c;
}

TEST(KitCodestream, TilePartBeyondTheGridIsAKitErrorTheInstalledHandlerHears) {
    HandlerScope scope;
    std::weak_ptr<RecordingHandler> watch;
    {
        // The kit keeps its own reference: the installer's may go.
        auto handler = std::make_shared<RecordingHandler>(false);
        watch = handler;
        jp2kit::customizeErrors(handler);
    }
    MemorySource good(codestreamNamingTile(0));
    jp2kit::Codestream codestream;
    EXPECT_NO_THROW(codestream.create(&good));
    EXPECT_EQ(codestream.getMinDwtLevels(), 2);

    MemorySource beyond(codestreamNamingTile(1));
    EXPECT_THROW(codestream.create(&beyond), jp2kit::KitError);
    EXPECT_FALSE(codestream.exists());
    const auto handler = watch.lock();
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(handler->messages.size(), 1u);
    EXPECT_NE(handler->messages[0].find("beyond the grid"), std::string::npos);
}

TEST(KitCodestream, AThrowingHandlerEndsTheCallWithItsException) {
    HandlerScope scope;
    const auto handler = std::make_shared<RecordingHandler>(true);
    jp2kit::customizeErrors(handler);
    MemorySource notACodestream(Bytes(64, 0x11));
    jp2kit::Codestream codestream;
    EXPECT_THROW(codestream.create(&notACodestream), std::logic_error);

    // Each message starts afresh: a damaged decode's text holds nothing of the one before.
    fixtures::TempDir dir;
    Bytes bytes = encoded(dir, 64, 64, 1, "-n 3");
    MemorySource source(bytes);
    codestream.create(&source);
    Bytes damaged = bytes;
    damaged.resize(damaged.size() - 40);
    MemorySource cut(damaged);
    codestream.create(&cut);
    jp2kit::StripeDecompressor stripes;
    codestream.applyInputRestrictions({}, 0, 0, {});
    stripes.start(codestream);
    std::vector<std::int16_t> row(64);
    std::int16_t* buffers[] = {row.data()};
    const int heights[] = {64};
    const int gaps[] = {0};
    const bool isSigned[] = {false};
    EXPECT_THROW(stripes.pullStripe(buffers, heights, gaps, isSigned), std::logic_error);
    ASSERT_EQ(handler->messages.size(), 2u);
    EXPECT_EQ(handler->messages[1].find(handler->messages[0]), std::string::npos);
}

TEST(KitCodestream, MaxBytesCutsWhatADecodeReads) {
    fixtures::TempDir dir;
    const Bytes bytes = encoded(dir, 64, 64, 1, "-n 3 -r 40,10,1");
    for (const std::int64_t cut : {std::int64_t(0), std::int64_t(bytes.size() / 2)}) {
        MemorySource source(bytes);
        jp2kit::Codestream codestream;
        codestream.create(&source);
        codestream.setResilient(true);
        codestream.setMaxBytes(cut);
        codestream.applyInputRestrictions({}, 0, 0, {});
        jp2kit::StripeDecompressor stripes;
        stripes.start(codestream);
        // Starting reads nothing.
        source.furthest = 0;
        const int readsAtStart = source.reads;
        stripes.start(codestream);
        EXPECT_EQ(source.reads, readsAtStart);
        std::vector<std::uint8_t> plane(64 * 64);
        std::uint8_t* buffers[] = {plane.data()};
        const int heights[] = {64};
        const int gaps[] = {64};
        EXPECT_FALSE(stripes.pullStripe(buffers, heights, gaps));
        EXPECT_LE(source.furthest, cut > 0 ? cut : std::int64_t(bytes.size())) << cut;
        if (cut > 0) {
            EXPECT_LT(source.furthest, std::int64_t(bytes.size()));
        }
    }
}

// Decodes the whole of a one-component 8-bit codestream of `side` pixels a side; false when the
// kit failed.
bool decodeAll(const Bytes& bytes, bool resilient, int side, std::vector<std::uint8_t>& plane) {
    try {
        MemorySource source(bytes);
        jp2kit::Codestream codestream;
        codestream.create(&source);
        codestream.setResilient(resilient);
        codestream.applyInputRestrictions({}, 0, 0, {});
        jp2kit::StripeDecompressor stripes;
        stripes.start(codestream);
        plane.assign(std::size_t(side) * std::size_t(side), 0);
        std::uint8_t* buffers[] = {plane.data()};
        const int heights[] = {side};
        const int gaps[] = {side};
        (void)stripes.pullStripe(buffers, heights, gaps);
        return stripes.finish();
    } catch (const std::exception&) {
        return false;
    }
}

TEST(KitCodestream, ATilePartLongerThanItsBytesIsReadAsFarAsTheyGo) {
    constexpr int kSide = 64;
    fixtures::TempDir dir;
    const Bytes bytes = encoded(dir, kSide, kSide, 1, "-n 3 -r 20,5,1");
    const Bytes sot = {0xFF, 0x90, 0x00, 0x0A};
    const auto found = std::search(bytes.begin(), bytes.end(), sot.begin(), sot.end());
    ASSERT_NE(found, bytes.end());
    const std::size_t psot = std::size_t(found - bytes.begin()) + 6;
    std::vector<std::uint8_t> whole;
    ASSERT_TRUE(decodeAll(bytes, true, kSide, whole));

    struct Case {
        const char* name;
        Bytes bytes;
        // Whether every sample is still there to decode.
        bool complete;
    };
    Bytes overlong = bytes;
    for (int i = 0; i < 4; ++i)
        overlong[psot + std::size_t(i)] = std::uint8_t(0x800000B7u >> (8 * (3 - i)));
    const Case cases[] = {
        {"a length of 2 GB", overlong, true},
        {"cut inside the last layer", Bytes(bytes.begin(), bytes.end() - 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> plane;
        // Strict, the kit refuses the length; resilient, it decodes what is there.
        EXPECT_FALSE(decodeAll(c.bytes, false, kSide, plane));
        ASSERT_TRUE(decodeAll(c.bytes, true, kSide, plane));
        if (c.complete) {
            EXPECT_EQ(plane, whole);
        }
        // Without allocating what the length claims: a child that cannot map 256 MB more still
        // decodes it.
        const auto result =
            fixtures::runWithAddressSpaceHeadroom(std::uint64_t(256) << 20, [&c, &plane] {
                std::vector<std::uint8_t> again;
                return decodeAll(c.bytes, true, kSide, again) && again == plane ? 0 : 1;
            });
        if (result) {
            EXPECT_EQ(*result, 0);
        }
    }
}

} // namespace
} // namespace Parvix
