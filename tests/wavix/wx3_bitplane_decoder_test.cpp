#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/fixtures/AllocationProbe.h"
#include "testenc/BitplaneEncoder.h"
#include "testenc/MQEncoder.h"
#include "wavix/wx3/WX3BitplaneDecoder.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using testenc::CodedBand;
using testenc::PlanePolicy;
using testenc::Region;

constexpr std::int32_t kMax = 0x7FFFFFFF;
constexpr std::int32_t kSentinel = 0x5A5A5A5A;

enum class Values { Random, Sparse, Zero, Extreme };

std::vector<std::int32_t> makeValues(Values kind, std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::int32_t> values(std::size_t(w) * h);
    for (auto& v : values) {
        switch (kind) {
        case Values::Random:
            v = std::int32_t(random() % (1u << 21)) - (1 << 20);
            break;
        case Values::Sparse:
            v = random() % 16 == 0 ? std::int32_t(random() % 100000) - 50000 : 0;
            break;
        case Values::Zero:
            v = 0;
            break;
        case Values::Extreme:
            v = random() % 2 == 0 ? kMax : random() % 3 == 0 ? -kMax : std::int32_t(random());
            if (v == INT32_MIN)
                v = -kMax;
            break;
        }
    }
    return values;
}

// Plane records borrowing the coded bands' data; planes after lastPresent are absent.
std::vector<WX3PlaneRecord> recordsOf(const std::vector<CodedBand>& bands, int lastPresent = 31) {
    std::vector<WX3PlaneRecord> records(bands.size() * 32);
    for (std::size_t i = 0; i < bands.size(); ++i)
        for (int j = 0; j <= lastPresent; ++j) {
            const auto& plane = bands[i].planes[std::size_t(j)];
            if (plane.present)
                records[i * 32 + std::size_t(j)].set(plane.data.data(),
                                                     std::uint32_t(plane.data.size()),
                                                     plane.distortion, plane.raw);
        }
    return records;
}

// Decodes into buffers wider than the subblock, at a column offset, so that writes outside the
// subblock's area show up as changed sentinels.
struct Decoded {
    static constexpr std::size_t kOffset = 3;
    std::size_t stride = 0;
    std::vector<std::vector<std::int32_t>> buffers;

    std::int32_t at(std::size_t band, std::uint32_t x, std::uint32_t y) const {
        return buffers[band][kOffset + y * stride + x];
    }
};

Decoded decode(const WX3SubblockGeometry& geometry, const std::vector<WX3PlaneRecord>& records,
               bool midpoint) {
    Decoded out;
    out.stride = geometry.width + 5;
    std::vector<std::int32_t*> pointers;
    out.buffers.assign(geometry.bandCount,
                       std::vector<std::int32_t>(out.stride * geometry.height + 8, kSentinel));
    for (auto& buffer : out.buffers)
        pointers.push_back(buffer.data());
    WX3BitplaneDecoder decoder;
    decoder.init(geometry);
    decodeWX3Subblock(decoder, records.data(), pointers.data(), Decoded::kOffset, out.stride,
                      midpoint);
    decoder.release();
    return out;
}

WX3SubblockGeometry geometryOf(std::uint32_t w, std::uint32_t h, unsigned subband,
                               const Region& region, std::uint16_t bands) {
    WX3SubblockGeometry g;
    g.bandCount = bands;
    g.subband = std::uint8_t(subband);
    g.width = w;
    g.height = h;
    g.x0 = region.x0;
    g.x1 = region.x1;
    g.y0 = region.y0;
    g.y1 = region.y1;
    return g;
}

bool inRegion(const Region& r, std::uint32_t x, std::uint32_t y) {
    return std::int32_t(x) >= r.x0 && std::int32_t(x) <= r.x1 && std::int32_t(y) >= r.y0 &&
           std::int32_t(y) <= r.y1;
}

// Compares every sample of the subblock area with the encoder's expectation for planes up to
// lastPlane, and the sentinels around it.
void expectDecoded(const Decoded& decoded, const WX3SubblockGeometry& g, const Region& region,
                   const std::vector<std::vector<std::int32_t>>& values,
                   const std::vector<CodedBand>& bands, int lastPlane, bool midpoint) {
    for (std::size_t band = 0; band < bands.size(); ++band) {
        const int last = std::min(lastPlane, bands[band].lastPlane);
        for (std::uint32_t y = 0; y < g.height; ++y) {
            for (std::uint32_t x = 0; x < g.width; ++x) {
                const std::int32_t expected =
                    inRegion(region, x, y)
                        ? testenc::expectedDecoded(values[band][y * g.width + x],
                                                   bands[band].firstPlane, last, midpoint,
                                                   std::uint64_t(y) * g.width + x)
                        : 0;
                ASSERT_EQ(decoded.at(band, x, y), expected)
                    << "band " << band << " at " << x << "," << y;
            }
            for (std::size_t x = g.width; x < decoded.stride; ++x)
                ASSERT_EQ(decoded.buffers[band][Decoded::kOffset + y * decoded.stride + x],
                          kSentinel);
        }
        for (std::size_t i = 0; i < Decoded::kOffset; ++i)
            ASSERT_EQ(decoded.buffers[band][i], kSentinel);
    }
}

struct Size {
    std::uint32_t w, h;
};

TEST(WX3BitplaneDecoder, RoundTripsTheEncoderOverSizesOrientationsPoliciesAndValues) {
    const Size sizes[] = {{1, 1}, {3, 5}, {64, 64}, {37, 64}, {64, 13}};
    const unsigned subbands[] = {0, 2, 3, 4, 5};
    const PlanePolicy policies[] = {PlanePolicy::AllRaw, PlanePolicy::AllCoded,
                                    PlanePolicy::Alternating, PlanePolicy::RawThenCoded};
    const Values kinds[] = {Values::Random, Values::Sparse, Values::Zero, Values::Extreme};
    unsigned seed = 1;
    for (const Size& size : sizes)
        for (unsigned subband : subbands)
            for (PlanePolicy policy : policies)
                for (Values kind : kinds) {
                    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) +
                                 " subband " + std::to_string(subband) + " policy " +
                                 std::to_string(int(policy)) + " values " +
                                 std::to_string(int(kind)));
                    const Region region{0, std::int32_t(size.w) - 1, 0, std::int32_t(size.h) - 1};
                    // Two bands of different content: the second one reaches the outputs and
                    // records of its own.
                    const std::vector<std::vector<std::int32_t>> values = {
                        makeValues(kind, size.w, size.h, ++seed),
                        makeValues(Values::Random, size.w, size.h, ++seed)};
                    std::vector<CodedBand> bands;
                    for (const auto& v : values)
                        bands.push_back(testenc::encodeBitplanes(v, size.w, size.h, subband, region,
                                                                 31, policy));
                    const WX3SubblockGeometry g = geometryOf(size.w, size.h, subband, region, 2);

                    const auto all = recordsOf(bands);
                    expectDecoded(decode(g, all, true), g, region, values, bands, 31, true);

                    // Cut short: truncated values, with and without the midpoint offsets.
                    const int cut = bands[1].firstPlane + (31 - bands[1].firstPlane) / 2;
                    const auto some = recordsOf(bands, cut);
                    expectDecoded(decode(g, some, true), g, region, values, bands, cut, true);
                    expectDecoded(decode(g, some, false), g, region, values, bands, cut, false);
                    if (HasFatalFailure())
                        return;
                }
}

TEST(WX3BitplaneDecoder, DecodesOnlyTheRegion) {
    const Region regions[] = {
        {5, 20, 3, 40},  // inside
        {0, 63, 10, 10}, // one row
        {63, 63, 0, 63}, // last column
        {1, 0, 0, 63},   // empty
        {0, 63, 1, 0},   // empty
    };
    unsigned seed = 100;
    for (const Region& region : regions)
        for (PlanePolicy policy : {PlanePolicy::AllCoded, PlanePolicy::RawThenCoded}) {
            SCOPED_TRACE(std::to_string(region.x0) + ".." + std::to_string(region.x1) + " x " +
                         std::to_string(region.y0) + ".." + std::to_string(region.y1));
            const std::vector<std::vector<std::int32_t>> values = {
                makeValues(Values::Random, 64, 64, ++seed)};
            const std::vector<CodedBand> bands = {
                testenc::encodeBitplanes(values[0], 64, 64, 4, region, 31, policy)};
            const WX3SubblockGeometry g = geometryOf(64, 64, 4, region, 1);
            expectDecoded(decode(g, recordsOf(bands), true), g, region, values, bands, 31, true);
        }
}

// A hand-coded 2 x 2 band of two raw planes, values 3, 0 / -2, 1. Plane 30: (0,0) significant,
// sign 0 (no neighbours: context 9, XOR 0, positive); (1,0) not; (0,1) significant, sign 1
// (north positive: XOR 0, so 1 is negative); (1,1) not: 1 0 0 1 1 0. Plane 31: (0,0) refined 1;
// (1,0) not significant 0; (0,1) refined 0; (1,1) significant, sign 1 (west negative: XOR 1, so
// 1 is positive): 1 0 0 1 1.
TEST(WX3BitplaneDecoder, DecodesAHandMadeRawFixture) {
    const std::uint8_t plane30[] = {0x98};
    const std::uint8_t plane31[] = {0x98};
    std::vector<WX3PlaneRecord> records(32);
    records[30].set(plane30, 1, 0, true);
    records[31].set(plane31, 1, 0, true);
    const Region whole{0, 1, 0, 1};
    const WX3SubblockGeometry g = geometryOf(2, 2, 0, whole, 1);
    const Decoded all = decode(g, records, true);
    EXPECT_EQ((std::vector<std::int32_t>{all.at(0, 0, 0), all.at(0, 1, 0), all.at(0, 0, 1),
                                         all.at(0, 1, 1)}),
              (std::vector<std::int32_t>{3, 0, -2, 1}));

    // Plane 30 alone: magnitudes 2 with the midpoint offset 1 on odd indices, 0 on even ones.
    records[31] = WX3PlaneRecord();
    const Decoded cut = decode(g, records, true);
    EXPECT_EQ((std::vector<std::int32_t>{cut.at(0, 0, 0), cut.at(0, 1, 0), cut.at(0, 0, 1),
                                         cut.at(0, 1, 1)}),
              (std::vector<std::int32_t>{2, 0, -2, 0}));
}

// Runs of present planes: decoding stops at the first gap; a band without planes, or with only a
// plane-0 record, is zero.
TEST(WX3BitplaneDecoder, StopsAtTheFirstAbsentPlane) {
    const std::vector<std::vector<std::int32_t>> values = {makeValues(Values::Random, 16, 16, 7)};
    const Region whole{0, 15, 0, 15};
    const std::vector<CodedBand> bands = {
        testenc::encodeBitplanes(values[0], 16, 16, 0, whole, 31, PlanePolicy::Alternating)};
    const WX3SubblockGeometry g = geometryOf(16, 16, 0, whole, 1);
    const int gap = bands[0].firstPlane + 3;
    auto records = recordsOf(bands);
    records[std::size_t(gap)] = WX3PlaneRecord();
    expectDecoded(decode(g, records, true), g, whole, values, bands, gap - 1, true);

    std::vector<WX3PlaneRecord> none(32);
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF};
    none[0].set(bytes, 4, 0, true);
    const Decoded zero = decode(g, none, true);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(zero.at(0, x, y), 0);
}

// Raw planes set no diagonal flags, yet mark refinements: the coded planes after them must see
// exactly that. Values that become significant in the first (raw) planes next to values that
// become significant later on their diagonals, and values refined while raw and again coded.
TEST(WX3BitplaneDecoder, CodedPlanesAfterRawOnesUseTheirContexts) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::vector<std::int32_t> values;
    };
    const Case cases[] = {
        // (0,0) significant in raw plane 28; its diagonal neighbours become significant in
        // coded planes, where they must see no diagonal neighbour.
        {"diagonal of a raw significance", 3, 3, {8, 0, 1, 0, 3, 0, 1, 0, -2}},
        // Refined in both raw planes, then again in coded ones (context 16), beside first
        // refinements (context 15).
        {"refinement after raw refinements", 8, 1, {31, 7, -31, 6, 29, -5, 27, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Region whole{0, std::int32_t(c.w) - 1, 0, std::int32_t(c.h) - 1};
        for (unsigned subband : {0u, 2u, 4u}) {
            const std::vector<std::vector<std::int32_t>> values = {c.values};
            const std::vector<CodedBand> bands = {testenc::encodeBitplanes(
                c.values, c.w, c.h, subband, whole, 31, PlanePolicy::RawThenCoded)};
            ASSERT_TRUE(bands[0].planes[std::size_t(bands[0].firstPlane)].raw);
            const WX3SubblockGeometry g = geometryOf(c.w, c.h, subband, whole, 1);
            expectDecoded(decode(g, recordsOf(bands), true), g, whole, values, bands, 31, true);
        }
    }
}

// Records that no encoder writes: a raw record too short for its plane and a coded record of
// length 0. The decoder reads nothing outside them (exact-size heap copies let a sanitizer build
// see it): the missing raw bits are 0 and the empty codeword is all padding, as if both were
// written out.
TEST(WX3BitplaneDecoder, ReadsNothingOutsideShortRecords) {
    const Region whole{0, 7, 0, 7};
    const WX3SubblockGeometry g = geometryOf(8, 8, 0, whole, 1);
    auto shortRaw = std::make_unique<std::uint8_t[]>(1);
    shortRaw[0] = 0xC0; // (0,0) significant and negative, then nothing
    std::vector<WX3PlaneRecord> records(32);
    records[20].set(std::move(shortRaw), 1, 0, true);
    records[21].flags = WX3PlaneRecord::kPresent | WX3PlaneRecord::kHeaderKnown;

    std::vector<std::uint8_t> longRaw(64, 0);
    longRaw[0] = 0xC0;
    std::vector<std::uint8_t> padding;
    for (int i = 0; i < 64; ++i)
        padding.push_back(i % 2 == 0 ? 0xFF : 0x7F);
    std::vector<WX3PlaneRecord> written(32);
    written[20].set(longRaw.data(), 64, 0, true);
    written[21].set(padding.data(), 64, 0, false);

    const Decoded fromShort = decode(g, records, false);
    const Decoded fromWritten = decode(g, written, false);
    EXPECT_EQ(fromShort.buffers, fromWritten.buffers);
    EXPECT_EQ(-fromShort.at(0, 0, 0) >> 11, 1);
}

TEST(WX3BitplaneDecoder, InitAnswersStatus8WhenTheFlagsCannotBeHad) {
    const WX3SubblockGeometry g = geometryOf(64, 64, 0, Region{0, 63, 0, 63}, 1);
    WX3BitplaneDecoder decoder;
    int status = Status::Ok;
    fixtures::probeGrants = 0;
    try {
        decoder.init(g);
    } catch (const PXUtilException& e) {
        status = e.status();
    }
    fixtures::probeGrants = -1;
    EXPECT_EQ(status, Status::NoMemory);
}

} // namespace
} // namespace Parvix
