#include "BoxBytes.h"
#include "MemorySource.h"
#include "ScopedDecodeMemory.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/DecodeMemory.h"
#include "platform/jp2kit/KitMessages.h"
#include "platform/jp2kit/StripeDecompressor.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using jp2kit_test::Bytes;
using jp2kit_test::DecodeMemory;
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
        fixtures::expectZeroWithinHeadroom(
            std::uint64_t(256) << 20,
            [&c, &plane] {
                std::vector<std::uint8_t> again;
                return decodeAll(c.bytes, true, kSide, again) && again == plane ? 0 : 1;
            },
            "the same picture without allocating what the length claims");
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

// A codestream of one tile of components of `ssiz` (8-bit unsigned unless it says otherwise) and
// 5/3 filters, one layer, its tile-part holding empty packets, each followed by an EPH marker when
// `eph`; code-blocks of 2^block a side unless a COC (for component 1) or the tile-part's COD says
// otherwise.
struct Claim {
    std::uint32_t width;
    std::uint32_t height;
    int components;
    int levels;
    int block;
    int cocBlock = 0;
    int tileBlock = 0;
    bool eph = false;
    std::uint8_t ssiz = 7;
    bool colourTransform = false;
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
        out.insert(out.end(), {c.ssiz, 1, 1});
    const auto cod = [&](int block) {
        out.insert(out.end(), {0xFF, 0x52, 0x00, 0x0C, std::uint8_t(c.eph ? 0x04 : 0), 0, 0, 1,
                               std::uint8_t(c.colourTransform ? 1 : 0), std::uint8_t(c.levels),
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
    for (int packet = 0; packet < 256; ++packet) {
        out.push_back(0x00);
        if (c.eph)
            out.insert(out.end(), {0xFF, 0x92});
    }
    const std::uint32_t psot = std::uint32_t(out.size() - sot);
    for (int i = 0; i < 4; ++i)
        out[sot + 6 + std::size_t(i)] = std::uint8_t(psot >> (24 - 8 * i));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// How decodeError begins when the memory the decodes share was refused, and when it was refused
// because the codestream's data cannot hold what its headers claim.
constexpr const char* kOverBudget = "over budget: ";
constexpr const char* kUnbacked = "unbacked: ";

// The kit's error of a decode of component 0 at the coarsest level, with the memory the decodes
// share refused for it told apart; empty when it decoded.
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
    } catch (const jp2kit::DecodeOverBudget& e) {
        return std::string(kOverBudget) + e.what();
    } catch (const jp2kit::DecodeClaimUnbacked& e) {
        return std::string(kUnbacked) + e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
}

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// A header whose tile claims more code-blocks or samples than the decodes may allocate is refused
// before OpenJPEG lays them out, in words that say so; real large images are decoded.
TEST(KitCodestream, ADecodeClaimingMoreThanTheDecodesMayTakeIsRefusedBeforeOpenJpegAllocates) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool refused;
    };
    const Case cases[] = {
        {"8000 x 8000 in 4 x 4 code-blocks", claimed({8000, 8000, 1, 5, 2, 0, 0, true}), true},
        {"4 x 4 code-blocks from the tile-part's COD", claimed({8000, 8000, 1, 5, 6, 0, 2, true}),
         true},
        {"4 x 4 code-blocks from a COC", claimed({8000, 8000, 3, 5, 6, 2, 0, true}), true},
        {"20000 x 20000 of three components in one tile",
         claimed({20000, 20000, 3, 5, 6, 0, 0, true}), false},
        {"64 x 64 in 4 x 4 code-blocks", claimed({64, 64, 1, 2, 2, 0, 0, true}), false},
    };
    const DecodeMemory memory(512 * kMiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unrefused, OpenJPEG would map gigabytes: a child that may not map 1 GiB more.
        fixtures::expectZeroWithinHeadroom(
            std::uint64_t(1) << 30,
            [&c] {
                const std::string error = decodeError(c.bytes);
                const bool refused = error.rfind(kOverBudget, 0) == 0 &&
                                     error.find("more than the 512 MiB") != std::string::npos;
                return refused == c.refused && (refused || error.empty()) ? 0 : 1;
            },
            c.refused ? "refused before OpenJPEG allocates" : "decoded");
        if constexpr (fixtures::kSanitizedAllocator) {
            if (!c.refused) {
                EXPECT_EQ(decodeError(c.bytes), "");
            }
        }
    }
}

// Files that claim gigabytes of layout in a few bytes are refused before OpenJPEG lays it out,
// with the memory the decodes may take by default, whatever the machine's memory: as headers that
// their data cannot back (more packets than bytes), not as decodes that more memory would allow.
TEST(KitCodestream, HostileHeadersAreRefusedWithTheDefaultMemory) {
    const std::string files[] = {"codeblock-grid-2gb.j2k", "tile-area-8gb.j2k"};
    const DecodeMemory memory(0);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Bytes bytes = fileBytes(TELLURA_HOSTILE_DIR "/" + file);
        ASSERT_FALSE(bytes.empty());
        fixtures::expectZeroWithinHeadroom(
            std::uint64_t(1) << 30,
            [&bytes] { return decodeError(bytes).rfind(kUnbacked, 0) == 0 ? 0 : 1; },
            "refused before OpenJPEG allocates, as unbacked");
        if constexpr (fixtures::kSanitizedAllocator) {
            EXPECT_EQ(decodeError(bytes).rfind(kUnbacked, 0), 0u) << decodeError(bytes);
        }
    }
}

// Decodes of several threads at once share the memory the decodes may take: each waits for the
// others' memory when all of them would not fit, and none fails for want of it in a process that
// may not map what they would take together (100 MiB more).
TEST(KitCodestream, ConcurrentDecodesShareTheMemoryTheDecodesMayTake) {
    // About 54 MiB each, by the estimate, and about as much in OpenJPEG: the 80 MiB the decodes
    // may take hold one at a time, and the child may map one with the threads' stacks, not two.
    const Bytes bytes = claimed({1500, 1500, 1, 5, 2, 0, 0, true});
    const DecodeMemory memory(80 * kMiB);
    ASSERT_EQ(decodeError(bytes), "");
    const auto decodeTogether = [&bytes] {
        // One heap for every thread: an arena of its own would take 64 MiB of the address space
        // from each.
        (void)mallopt(M_ARENA_MAX, 1);
        constexpr int kThreads = 3;
        std::vector<std::string> errors(kThreads);
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] { errors[std::size_t(t)] = decodeError(bytes); });
        }
        return std::all_of(errors.begin(), errors.end(),
                           [](const std::string& e) { return e.empty(); })
                   ? 0
                   : 1;
    };
    fixtures::expectZeroWithinHeadroom(100 * kMiB, decodeTogether,
                                       "every decode ends without an error");
}

// Every component with the finest `discard` levels left out, as the kit decodes it into 16-bit
// samples, component after component; none when the kit failed.
std::optional<std::vector<std::vector<std::int16_t>>> decodeComponents(const Bytes& bytes,
                                                                       int discard) {
    try {
        MemorySource source(bytes);
        jp2kit::Codestream codestream;
        codestream.create(&source);
        codestream.setResilient(true);
        codestream.applyInputRestrictions({}, discard, 0, {});
        jp2kit::StripeDecompressor stripes;
        stripes.start(codestream);
        const jp2kit::Dims area = stripes.region();
        const int count = codestream.getNumComponents();
        std::vector<std::vector<std::int16_t>> planes;
        planes.resize(std::size_t(count));
        std::vector<std::int16_t*> buffers;
        std::vector<int> heights(std::size_t(count), int(area.height));
        std::vector<int> gaps(std::size_t(count), int(area.width));
        auto isSigned = std::make_unique<bool[]>(std::size_t(count));
        for (int c = 0; c < count; ++c) {
            planes[std::size_t(c)].assign(std::size_t(area.width * area.height), 0);
            buffers.push_back(planes[std::size_t(c)].data());
            isSigned[std::size_t(c)] = codestream.getSigned(c);
        }
        (void)stripes.pullStripe(buffers.data(), heights.data(), gaps.data(), isSigned.get());
        if (!stripes.finish())
            return std::nullopt;
        return planes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A tile whose packets all hold nothing decodes as OpenJPEG decodes it, without the code-blocks
// and precincts OpenJPEG lays out for a tile first: so a tile of 38000 x 38000 decodes in a
// process that may not map 256 MiB more.
TEST(KitCodestream, ATileOfEmptyPacketsDecodesWithoutItsLayout) {
    struct Case {
        const char* name;
        Claim claim;
        int discard;
    };
    const Case cases[] = {
        {"one 8-bit component", {64, 48, 1, 2, 5}, 0},
        {"three components through the colour transform, a level left out",
         {37, 29, 3, 3, 5, 0, 0, false, 7, true},
         1},
        {"a signed 12-bit component, two levels left out", {37, 29, 1, 2, 5, 0, 0, false, 0x8B}, 2},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = claimed(c.claim);
        const std::string path = dir.writeFile("empty.j2k", bytes);
        const auto reference = fixtures::opjDecompress(path, "-r " + std::to_string(c.discard));
        ASSERT_TRUE(reference);
        const auto decoded = decodeComponents(bytes, c.discard);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->size(), reference->components.size());
        for (std::size_t k = 0; k < decoded->size(); ++k) {
            const std::vector<std::int32_t>& samples = reference->components[k].samples;
            EXPECT_TRUE(std::equal((*decoded)[k].begin(), (*decoded)[k].end(), samples.begin(),
                                   samples.end()))
                << "component " << k;
        }
    }
    // A tile-part cut short inside its first packet: a decode that skips packets is handed only
    // empty ones, as OpenJPEG decodes the same header over empty packets.
    const Bytes real = encoded(dir, 64, 64, 1, "-n 3");
    const Bytes sod = {0xFF, 0x93};
    const std::size_t data =
        std::size_t(std::search(real.begin(), real.end(), sod.begin(), sod.end()) - real.begin()) +
        2;
    const Bytes sot = {0xFF, 0x90};
    const std::size_t tilePart =
        std::size_t(std::search(real.begin(), real.end(), sot.begin(), sot.end()) - real.begin());
    ASSERT_LT(data + 4, real.size());
    const Bytes cut(real.begin(), real.begin() + std::ptrdiff_t(data + 4));
    Bytes empty(real.begin(), real.begin() + std::ptrdiff_t(data));
    empty.resize(empty.size() + 64, 0);
    const std::uint32_t psot = std::uint32_t(empty.size() - tilePart);
    for (int i = 0; i < 4; ++i)
        empty[tilePart + 6 + std::size_t(i)] = std::uint8_t(psot >> (24 - 8 * i));
    empty.insert(empty.end(), {0xFF, 0xD9});
    const auto reference = fixtures::opjDecompress(dir.writeFile("empty.j2k", empty), "-r 1");
    ASSERT_TRUE(reference);
    const auto decoded = decodeComponents(cut, 1);
    ASSERT_TRUE(decoded);
    const std::vector<std::int32_t>& samples = reference->components[0].samples;
    EXPECT_TRUE(std::equal(decoded->front().begin(), decoded->front().end(), samples.begin(),
                           samples.end()));

    const Bytes large = claimed({38000, 38000, 3, 5, 6});
    const DecodeMemory memory(std::uint64_t(1) << 40);
    fixtures::expectZeroWithinHeadroom(
        256 * kMiB, [&large] { return decodeError(large).empty() ? 0 : 1; },
        "a 38000 x 38000 tile of empty packets decodes");
}

} // namespace
} // namespace Parvix
