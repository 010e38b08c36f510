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

// Decodes every component of a one-component 8-bit codestream with the finest `discard` levels
// left out, over `region` of the reference grid (empty: all of it); false when the kit failed.
bool decodeAt(const Bytes& bytes, bool resilient, int discard, const jp2kit::Dims& region,
              std::vector<std::uint8_t>& plane) {
    try {
        MemorySource source(bytes);
        jp2kit::Codestream codestream;
        codestream.create(&source);
        codestream.setResilient(resilient);
        codestream.applyInputRestrictions({}, discard, 0, region);
        jp2kit::StripeDecompressor stripes;
        stripes.start(codestream);
        const jp2kit::Dims area = stripes.region();
        plane.assign(std::size_t(area.width * area.height), 0);
        std::uint8_t* buffers[] = {plane.data()};
        const int heights[] = {int(area.height)};
        const int gaps[] = {int(area.width)};
        (void)stripes.pullStripe(buffers, heights, gaps);
        return stripes.finish();
    } catch (const std::exception&) {
        return false;
    }
}

// A packet that claims more bytes than its tile holds, where OpenJPEG skips it (a coarser level,
// a precinct outside the area) or reads it: a kit error, strict or resilient, never a read past
// the tile's bytes.
TEST(KitCodestream, APacketClaimingMoreThanItsTileHoldsIsAKitError) {
    const Bytes hostile = fileBytes(TELLURA_HOSTILE_DIR "/skipped-packet-past-data.j2k");
    ASSERT_FALSE(hostile.empty());
    Bytes unended = hostile;
    unended.resize(unended.size() - 2);
    for (const Bytes& bytes : {hostile, unended})
        for (const bool resilient : {false, true})
            for (int discard = 0; discard <= 2; ++discard)
                for (const jp2kit::Dims& region : {jp2kit::Dims{}, jp2kit::Dims{0, 0, 300, 300}}) {
                    SCOPED_TRACE(testing::Message()
                                 << "resilient " << resilient << ", level " << discard << ", "
                                 << region.width << " wide, " << bytes.size() << " bytes");
                    std::vector<std::uint8_t> plane;
                    EXPECT_FALSE(decodeAt(bytes, resilient, discard, region, plane));
                }
}

// The offsets in a codestream written with PLT where its first tile-part's packets end.
std::vector<std::size_t> packetEnds(const Bytes& bytes) {
    const Bytes sot = {0xFF, 0x90};
    std::size_t at = std::size_t(std::search(bytes.begin(), bytes.end(), sot.begin(), sot.end()) -
                                 bytes.begin()) +
                     12;
    std::vector<std::uint32_t> lengths;
    while (at + 4 <= bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0x93)) {
        const std::size_t length = std::size_t(bytes[at + 2] << 8 | bytes[at + 3]);
        if (bytes[at + 1] == 0x58) {
            std::uint32_t value = 0;
            for (std::size_t i = at + 5; i < at + 2 + length; ++i) {
                value = value << 7 | (bytes[i] & 0x7F);
                if ((bytes[i] & 0x80) == 0) {
                    lengths.push_back(value);
                    value = 0;
                }
            }
        }
        at += 2 + length;
    }
    std::vector<std::size_t> ends;
    at += 2;
    for (const std::uint32_t length : lengths)
        ends.push_back(at += length);
    return ends;
}

// A single tile-part cut short keeps its complete packets at every level and area, in each
// progression order: the picture is OpenJPEG's strict decode of the packets before the cut.
TEST(KitCodestream, ATilePartCutShortKeepsItsCompletePacketsAtEveryLevel) {
    constexpr int kSide = 64;
    fixtures::TempDir dir;
    for (const char* order : {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"}) {
        const Bytes bytes = encoded(
            dir, kSide, kSide, 1,
            std::string("-n 3 -r 20,5,1 -c [16,16],[16,16],[16,16] -PLT -SOP -EPH -p ") + order);
        const std::vector<std::size_t> ends = packetEnds(bytes);
        ASSERT_GT(ends.size(), 20u) << order;
        const Bytes sot = {0xFF, 0x90};
        const std::size_t tilePart = std::size_t(
            std::search(bytes.begin(), bytes.end(), sot.begin(), sot.end()) - bytes.begin());
        for (const std::size_t packets : {ends.size() / 3, ends.size() * 2 / 3}) {
            // Inside the packet after the last one kept.
            const Bytes cut(bytes.begin(),
                            bytes.begin() +
                                std::ptrdiff_t((ends[packets - 1] + ends[packets]) / 2));
            // The packets kept, empty ones for the rest of the tile, and EOC.
            Bytes whole(bytes.begin(), bytes.begin() + std::ptrdiff_t(ends[packets - 1]));
            for (std::size_t i = packets; i < ends.size(); ++i)
                whole.insert(whole.end(), {0x00, 0xFF, 0x92});
            const std::uint32_t psot = std::uint32_t(whole.size() - tilePart);
            for (int i = 0; i < 4; ++i)
                whole[tilePart + 6 + std::size_t(i)] = std::uint8_t(psot >> (24 - 8 * i));
            whole.insert(whole.end(), {0xFF, 0xD9});
            const std::string path = dir.writeFile("whole.j2k", whole);
            for (int discard = 0; discard <= 2; ++discard) {
                SCOPED_TRACE(testing::Message()
                             << order << ", " << packets << " packets, level " << discard);
                const std::optional<fixtures::RawImage> reference =
                    fixtures::opjDecompress(path, "-r " + std::to_string(discard));
                ASSERT_TRUE(reference);
                std::vector<std::uint8_t> plane;
                ASSERT_TRUE(decodeAt(cut, true, discard, {0, 0, kSide, kSide / 2}, plane));
                const auto& samples = reference->components[0].samples;
                ASSERT_LE(plane.size(), samples.size());
                EXPECT_TRUE(std::equal(plane.begin(), plane.end(), samples.begin()));
                // Strict, the kit refuses the cut.
                EXPECT_FALSE(decodeAt(cut, false, discard, {}, plane));
            }
        }
    }
}

// A codestream of one tile of 8-bit components and 5/3 filters, one layer, its tile-part holding
// empty packets; code-blocks of 2^block a side unless a COC (for component 1) or the tile-part's
// COD says otherwise.
struct Claim {
    std::uint32_t width;
    std::uint32_t height;
    int components;
    int levels;
    int block;
    int cocBlock = 0;
    int tileBlock = 0;
};

Bytes claimed(const Claim& c) {
    using jp2kit_test::put16;
    using jp2kit_test::put32;
    Bytes out = {0xFF, 0x4F, 0xFF, 0x51};
    put16(out, unsigned(38 + 3 * c.components));
    put16(out, 0);
    for (const std::uint32_t v : {c.width, c.height, 0u, 0u, c.width, c.height, 0u, 0u})
        put32(out, v);
    put16(out, unsigned(c.components));
    for (int k = 0; k < c.components; ++k)
        out.insert(out.end(), {7, 1, 1});
    const auto cod = [&](int block) {
        out.insert(out.end(), {0xFF, 0x52, 0x00, 0x0C, 0, 0, 0, 1, 0, std::uint8_t(c.levels),
                               std::uint8_t(block - 2), std::uint8_t(block - 2), 0, 1});
    };
    cod(c.block);
    if (c.cocBlock > 0)
        out.insert(out.end(), {0xFF, 0x53, 0x00, 0x09, 1, 0, std::uint8_t(c.levels),
                               std::uint8_t(c.cocBlock - 2), std::uint8_t(c.cocBlock - 2), 0, 1});
    out.insert(out.end(), {0xFF, 0x5C});
    put16(out, unsigned(3 + 3 * c.levels + 1));
    out.push_back(0x40);
    out.insert(out.end(), std::size_t(3 * c.levels + 1), 0x48);
    const std::size_t sot = out.size();
    out.insert(out.end(), {0xFF, 0x90, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 1});
    if (c.tileBlock > 0)
        cod(c.tileBlock);
    out.insert(out.end(), {0xFF, 0x93});
    out.insert(out.end(), 256, 0);
    const std::uint32_t psot = std::uint32_t(out.size() - sot);
    for (int i = 0; i < 4; ++i)
        out[sot + 6 + std::size_t(i)] = std::uint8_t(psot >> (24 - 8 * i));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// The kit's error of a decode of component 0 at the coarsest level; empty when it decoded.
std::string decodeError(const Bytes& bytes) {
    try {
        MemorySource source(bytes);
        jp2kit::Codestream codestream;
        codestream.create(&source);
        codestream.setResilient(true);
        codestream.applyInputRestrictions({0}, codestream.getMinDwtLevels(), 0, {});
        jp2kit::StripeDecompressor stripes;
        stripes.start(codestream);
        const jp2kit::Dims area = stripes.region();
        std::vector<std::uint8_t> plane(std::size_t(area.width * area.height));
        std::uint8_t* buffers[] = {plane.data()};
        const int heights[] = {int(area.height)};
        const int gaps[] = {int(area.width)};
        (void)stripes.pullStripe(buffers, heights, gaps);
        return stripes.finish() ? "" : "not started";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A header whose tile claims more code-blocks or samples than a decode may allocate is refused
// before OpenJPEG lays them out; real large images are decoded.
TEST(KitCodestream, ADecodeClaimingMoreThanItsBudgetIsRefusedBeforeOpenJpegAllocates) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool refused;
    };
    const Case cases[] = {
        {"6 029 544 x 41 in 4 x 4 code-blocks",
         fileBytes(TELLURA_HOSTILE_DIR "/codeblock-grid-2gb.j2k"), true},
        {"609 091 856 x 16 in one tile", fileBytes(TELLURA_HOSTILE_DIR "/tile-area-8gb.j2k"), true},
        {"8000 x 8000 in 4 x 4 code-blocks", claimed({8000, 8000, 1, 5, 2}), true},
        {"4 x 4 code-blocks from the tile-part's COD", claimed({8000, 8000, 1, 5, 6, 0, 2}), true},
        {"4 x 4 code-blocks from a COC", claimed({8000, 8000, 3, 5, 6, 2}), true},
        {"20000 x 20000 of three components in one tile", claimed({20000, 20000, 3, 5, 6}), false},
        {"64 x 64 in 4 x 4 code-blocks", claimed({64, 64, 1, 2, 2}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        // Unrefused, OpenJPEG would map gigabytes: a child that may not map 1 GiB more.
        const auto result = fixtures::runWithAddressSpaceHeadroom(std::uint64_t(1) << 30, [&c] {
            const std::string error = decodeError(c.bytes);
            const bool refused = error.find("MiB a decode may take") != std::string::npos;
            return refused == c.refused && (refused || error.empty()) ? 0 : 1;
        });
        if (result) {
            EXPECT_EQ(*result, 0);
        } else if (!c.refused) {
            EXPECT_EQ(decodeError(c.bytes), "");
        }
    }
}

} // namespace
} // namespace Parvix
