/*
 * Tests how a WX3 header packet is read and what image info it yields. They check the subband and
 * subblock geometry of a worked image and the header records the reader refuses, with their
 * status. They also check a byte-exact read and write round trip, crop and level-shift rectangles,
 * dynamic range bit counts, and the image-info header's no-data and background pixels. Last come
 * the checks that decide whether a float image's per-band scale and offset are kept. Headers come
 * from the test encoder's ImageRecord as bytes in a memory stream and go through readPayload; a
 * zero status means success.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/WX3Encoder.h"
#include "wavix/wx3/WX3GeoInfo.h"
#include "wavix/wx3/WX3HeaderPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;

// The worked image: 1000 x 601, 2 levels, S = 64.
testenc::ImageRecord workedImage() {
    testenc::ImageRecord r;
    r.width = 1000;
    r.height = 601;
    r.subblock = 64;
    return r;
}

// Encodes the record and reads it back into the packet, returning readPayload's status. The
// encoder's flag is true when either version field of the packet type is nonzero, so header layout
// and packet type always agree. The whole payload length is passed, so the reader sees exactly the
// encoded bytes.
int readHeader(const testenc::ImageRecord& record, WX3HeaderPacket& packet) {
    const WX3PacketType& type = packet.packetType();
    const Bytes bytes =
        testenc::headerPayload(record, type.version1() != 0 || type.version2() != 0);
    auto stream = memoryStreamWith(bytes);
    return packet.readPayload(*stream, bytes.size());
}

TEST(WX3ImageInfo, SubbandTableOfTheWorkedImage) {
    // The fourth argument comes back as the info's imageId of 7, as checked below.
    WX3HeaderPacket packet(WX3PacketType(1, 0, 0, 7, 1, 0));
    ASSERT_EQ(readHeader(workedImage(), packet), 0);
    const WX3ImageInfo& info = *packet.imageInfo();
    EXPECT_EQ(info.imageId, 7u);
    // The table's third field is the subblock row count and the fourth the column count, each a
    // ceiling by the subblock size of 64. For example, 151 rows give 3 and 250 columns give 4,
    // while 301 by 500 gives 5 by 8. The total is 5 * 12 + 4 * 40 = 220.
    EXPECT_EQ(info.subbandCount(), 9);
    const std::vector<WX3Subband> expected = {
        {250, 151, 3, 4}, {250, 151, 3, 4}, {250, 151, 3, 4}, {250, 150, 3, 4}, {250, 150, 3, 4},
        {500, 301, 5, 8}, {500, 301, 5, 8}, {500, 300, 5, 8}, {500, 300, 5, 8},
    };
    EXPECT_EQ(info.subbands(), expected);
    EXPECT_EQ(info.totalSubblocks(), 220u);

    std::uint32_t row = 0;
    std::uint32_t column = 0;
    // Subband 8 is 500 by 300 with 8 subblock columns, so linear index 7 is row 7 / 8 = 0, column
    // 7, and subblockIndex must map it back to 7.
    info.subblockRowColumn(8, 7, row, column);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(column, 7u);
    EXPECT_EQ(info.subblockIndex(8, row, column), 7u);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    // The last column starts at 7 * 64 = 448, so only 500 - 448 = 52 columns remain, while a
    // first-row subblock keeps its full 64 rows.
    info.subblockSizeOf(8, row, column, w, h);
    EXPECT_EQ(w, 52u);
    EXPECT_EQ(h, 64u);
    // The rectangle's far corner is inclusive: 448 + 52 - 1 = 499 and 63.
    EXPECT_EQ(info.subblockRect(8, row, column), (IntRect{448, 0, 499, 63}));
    // The worked record sets no crop.
    EXPECT_FALSE(info.isCropped());
}

TEST(WX3HeaderPacket, FlagBitsAndRecordsItRefuses) {
    struct Case {
        const char* what;
        testenc::ImageRecord fields;
        int status;
    };
    // Each case starts from a fresh copy of the worked image and changes one thing, so each status
    // can only come from that change.
    auto with = [](auto change) {
        testenc::ImageRecord f = workedImage();
        change(f);
        return f;
    };
    const Case cases[] = {
        {"bit 7", with([](testenc::ImageRecord& f) { f.extraFlags |= 1u << 7; }), 0},
        {"bit 16", with([](testenc::ImageRecord& f) { f.extraFlags |= 1u << 16; }), 0},
        {"bit 9", with([](testenc::ImageRecord& f) { f.extraFlags |= 1u << 9; }),
         Status::WX3Unsupported},
        {"bit 0", with([](testenc::ImageRecord& f) { f.extraFlags |= 1u; }),
         Status::WX3Unsupported},
        {"bit 40", with([](testenc::ImageRecord& f) { f.extraFlags |= 1ull << 40; }),
         Status::WX3Unsupported},
        {"bit 17", with([](testenc::ImageRecord& f) { f.extraFlags |= 1u << 17; }),
         Status::WX3Unsupported},
        {"64 levels", with([](testenc::ImageRecord& f) { f.levels = 64; }), Status::WX3Unsupported},
        {"width 0", with([](testenc::ImageRecord& f) { f.width = 0; }), Status::WX3Unsupported},
        {"height 0", with([](testenc::ImageRecord& f) { f.height = 0; }), Status::WX3Unsupported},
        {"subblock 0", with([](testenc::ImageRecord& f) { f.subblock = 0; }),
         Status::WX3Unsupported},
        {"no bands", with([](testenc::ImageRecord& f) { f.bands = 0; }), Status::WX3Unsupported},
        {"65536 subblock columns", with([](testenc::ImageRecord& f) {
             // With no levels and a subblock of 1, each column is its own subblock: 65536 columns
             // is one past the accepted count.
             f.levels = 0;
             f.subblock = 1;
             f.width = 65536;
         }),
         Status::WX3Unsupported},
        {"65535 subblock columns", with([](testenc::ImageRecord& f) {
             // The largest accepted column count; a height of 1 keeps the subblock total small.
             f.levels = 0;
             f.subblock = 1;
             f.width = 65535;
             f.height = 1;
         }),
         0},
        {"crop reversed", with([](testenc::ImageRecord& f) {
             // The crop is read as x0, y0, x1, y1 with inclusive ends; x1 below x0 is refused.
             f.crop = std::array<std::uint32_t, 4>{10, 0, 9, 5};
         }),
         Status::WX3Unsupported},
        {"crop outside", with([](testenc::ImageRecord& f) {
             // Column 1000 lies past the last column 999 of a 1000-wide image.
             f.crop = std::array<std::uint32_t, 4>{0, 0, 1000, 5};
         }),
         Status::WX3Unsupported},
        {"crop negative", with([](testenc::ImageRecord& f) {
             // All bits set, the value -1 when taken as signed.
             f.crop = std::array<std::uint32_t, 4>{0xFFFFFFFF, 0, 5, 5};
         }),
         Status::WX3Unsupported},
        {"crop beyond the stored image at the shift's level", with([](testenc::ImageRecord& f) {
             // A level shift of 1 halves the stored width to 500, so column 500 no longer exists.
             f.crop = std::array<std::uint32_t, 4>{0, 0, 500, 5};
             f.levelShift = 1;
         }),
         Status::WX3Unsupported},
        {"crop at the shift's level", with([](testenc::ImageRecord& f) {
             // The same crop held within the halved image is accepted.
             f.crop = std::array<std::uint32_t, 4>{0, 0, 499, 299};
             f.levelShift = 1;
         }),
         0},
        {"level shift above the levels", with([](testenc::ImageRecord& f) {
             // The worked image has only 2 levels, so a shift of 3 has no level to refer to.
             f.crop = std::array<std::uint32_t, 4>{0, 0, 999, 600};
             f.levelShift = 3;
         }),
         Status::WX3Unsupported},
        {"per-band pairs missing",
         with([](testenc::ImageRecord& f) { f.extraFlags |= WX3HeaderPerBand; }),
         Status::WX3ShortRead},
    };
    // A new packet for each case keeps a record from an earlier read out of the next check.
    for (const Case& c : cases) {
        WX3HeaderPacket packet(WX3PacketType(1, 0, 0, 7, 1, 0));
        const int status = readHeader(c.fields, packet);
        EXPECT_EQ(status, c.status) << c.what;
        // A failed read hands out no record.
        EXPECT_EQ(packet.imageInfo() != nullptr, status == 0) << c.what;
    }
}

TEST(WX3HeaderPacket, VersionZeroStoresSampleBits) {
    // The bytes 8 and 16 of a version-0 header read as codes 5 and 7.
    const std::pair<std::uint8_t, std::size_t> cases[] = {{5, 8}, {7, 16}, {13, 24}};
    // Code 13 pairs with 24 bits in the same way, and byte offset 22 of the version-0 payload
    // holds the bit count.
    for (const auto& [code, bits] : cases) {
        testenc::ImageRecord f = workedImage();
        f.sampleCode = code;
        const Bytes bytes = testenc::headerPayload(f, false);
        ASSERT_EQ(bytes[22], bits);
        WX3HeaderPacket packet(WX3PacketType(1, 0, 0, 7));
        ASSERT_EQ(readHeader(f, packet), 0);
        EXPECT_EQ(packet.imageInfo()->sampleCode, code) << int(bits);
    }
}

// Sets flag bit 16, the lock, a key index width, a crop, a level shift and one per-band pair, so
// that each optional part of the header is written. The written bytes must then equal the read
// ones exactly.
TEST(WX3HeaderPacket, WritesBackWhatItRead) {
    testenc::ImageRecord f = workedImage();
    f.extraFlags = 1u << 16;
    f.locked = true;
    f.keyIndexWidth = 4;
    f.crop = std::array<std::uint32_t, 4>{100, 50, 299, 149};
    f.levelShift = 1;
    f.perBand = {{1.5f, -2.0f}};
    const Bytes bytes = testenc::headerPayload(f, true);
    // Version fields differ from the other tests, but the payload is encoded with its version flag
    // set to match.
    WX3HeaderPacket packet(WX3PacketType(1, 0, 0, 7, 0, 1));
    auto in = memoryStreamWith(bytes);
    ASSERT_EQ(packet.readPayload(*in, bytes.size()), 0);
    EXPECT_EQ(packet.imageInfo()->keyIndexWidth, 4);
    EXPECT_EQ(packet.imageInfo()->scales(), std::vector<float>{1.5f});
    auto out = memoryStreamWith({});
    ASSERT_EQ(packet.writePayload(*out), 0);
    EXPECT_EQ(fixtures::contentOf(*out), bytes);
}

TEST(WX3ImageInfo, CropGeometryAndDynamicRangeBits) {
    WX3ImageInfo info;
    info.width = 1000;
    info.height = 600;
    info.levelCount = 3;
    info.subblockSize = 64;
    info.bandCount = 1;
    ASSERT_EQ(info.computeGeometry(), 0);
    info.setCropRect({100, 50, 299, 149});
    info.setLevelShift(0);
    EXPECT_TRUE(info.isCropped());
    IntRect out{};
    // At level 1 the crop halves with rounding down: 100 / 2 = 50, 299 / 2 = 149, 50 / 2 = 25 and
    // 149 / 2 = 74.
    info.imageRectAtLevel(1, true, true, out);
    EXPECT_EQ(out, (IntRect{50, 25, 149, 74}));
    // With both flags false, level 0 gives the whole 1000 by 600 image despite the crop.
    info.imageRectAtLevel(0, false, false, out);
    EXPECT_EQ(out, (IntRect{0, 0, 999, 599}));

    // The bit count covers max - min + 1 values. 0..255 holds 256 values and needs 8 bits, 0..256
    // needs 9, and a single value needs 0. The full int32 span holds 2^32 values and needs 32, so
    // the count must not overflow 32-bit arithmetic.
    const std::pair<std::pair<std::int32_t, std::int32_t>, std::uint32_t> ranges[] = {
        {{0, 255}, 8}, {{0, 256}, 9}, {{0, 0}, 0}, {{-128, 127}, 8}, {{INT32_MIN, INT32_MAX}, 32},
    };
    for (const auto& [range, bits] : ranges) {
        info.dynamicRangeMin = range.first;
        info.dynamicRangeMax = range.second;
        EXPECT_EQ(info.dynamicRangeBits(), bits) << range.second;
    }
}

TEST(WX3GeoInfo, ImageInfoHeaderFlagsAndPixels) {
    WX3GeoInfo refused;
    // A flag byte of 0x10 is refused with a flag status rather than read on.
    auto bad = memoryStreamWith({0x10});
    EXPECT_EQ(readWX3ImageInfoHeader(*bad, 1, refused), Status::WX3InfoHeaderFlags);

    WX3GeoInfo geo;
    // The background bytes 0x12 0x34 come back as 0x1234, so a 16-bit value is taken high byte
    // first. Neither pixel sets hasGeo.
    auto stream = memoryStreamWith({0x0C, 0, 1, 5, 200, 0, 1, 7, 0x12, 0x34});
    ASSERT_EQ(readWX3ImageInfoHeader(*stream, 1, geo), 0);
    ASSERT_TRUE(geo.noData && geo.background);
    EXPECT_EQ(geo.noData->sampleType(), PXSampleTypeUInt8);
    EXPECT_EQ(geo.noData->sample(0).valueAsDouble(), 200.0);
    EXPECT_EQ(geo.background->sampleType(), PXSampleTypeUInt16);
    EXPECT_EQ(geo.background->sample(0).valueAsDouble(), double(0x1234));
    EXPECT_FALSE(geo.hasGeo);

    // Each stream stops before the data its flag byte calls for; the empty one lacks even the flag
    // byte.
    const Bytes shorts[] = {{0x01, 0, 0, 0}, {0x02, 0, 0}, {0x04, 0, 2, 7, 0, 1}, {}};
    for (const Bytes& bytes : shorts) {
        WX3GeoInfo partial;
        auto s = memoryStreamWith(bytes);
        EXPECT_EQ(readWX3ImageInfoHeader(*s, 1, partial), Status::WX3ShortRead);
    }
    // An unknown pixel type reads no values and gives no pixel.
    WX3GeoInfo none;
    // The read still succeeds, so a bad pixel type does not fail the header.
    auto unknownType = memoryStreamWith({0x04, 0, 3, 9});
    EXPECT_EQ(readWX3ImageInfoHeader(*unknownType, 1, none), 0);
    EXPECT_FALSE(none.noData);
}

// A float image of one band whose header claims this scale and offset for its integers.
WX3ImageInfo floatImage(float scale, float offset) {
    // Gives the single band one scale and one offset for floatMapping and sampleRange to judge.
    WX3ImageInfo info;
    info.sampleCode = 13;
    info.bandCount = 1;
    info.setPerBandRanges({scale}, {offset});
    return info;
}

// The scale and offset of a float image's band are checked in the float arithmetic the decoder
// maps its integers with: a pair under which the samples become one value, or a range the display
// cannot spread, is refused (the band shows its integers), whatever double arithmetic makes of it.
TEST(WX3ImageInfo, FloatMappingKeepsTheSamplesApart) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // 42240 integers, the span the decoder is taken to produce.
    const WX3IntegerSpan decoded{0, 42239};
    const struct {
        float scale, offset;
        std::optional<WX3IntegerSpan> integers;
        bool kept;
    } cases[] = {
        {1.0f, 0.0f, decoded, true},
        {0.001f, -20.0f, decoded, true},
        {-0.25f, 7.5f, decoded, true},
        {1.0f, 1e5f, decoded, true},
        {1e-30f, 0.0f, decoded, true},
        {2.0f, 1.0f, WX3IntegerSpan{-2000000000, 2000000000}, true},
        {1e-40f, 0.0f, decoded, false},
        {1e-44f, 0.0f, decoded, false},
        {1.4e-45f, 0.0f, decoded, false},
        {1.0f, 1e30f, decoded, false},
        {1.0f, -1e30f, decoded, false},
        {1.0f, 3e38f, decoded, false},
        {1.0f, -FLT_MAX, decoded, false},
        {1.0f, -9e27f, decoded, false},
        {0.0f, 5.0f, decoded, false},
        {1e38f, 0.0f, decoded, false},
        {kNaN, 0.0f, decoded, false},
        {kInfinity, 0.0f, decoded, false},
        {1.0f, kNaN, decoded, false},
        // Without a span to check it against, no pair is taken.
        {0.001f, -20.0f, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + ", offset " + std::to_string(c.offset) +
                     (c.integers ? "" : ", no span"));
        const WX3ImageInfo info = floatImage(c.scale, c.offset);
        float scale = 0.0f;
        float offset = 0.0f;
        // A refused pair comes out as scale 1 and offset 0, so the band shows its integers
        // unchanged.
        info.floatMapping(0, c.integers, scale, offset);
        if (c.kept) {
            EXPECT_EQ(scale, c.scale);
            EXPECT_EQ(offset, c.offset);
        } else {
            EXPECT_EQ(scale, 1.0f);
            EXPECT_EQ(offset, 0.0f);
        }
        double low = 0;
        double high = 0;
        // Whether or not the pair was kept, the range must be strictly increasing. Its low end
        // must equal the float mapping of the nearer span end, computed with the pair floatMapping
        // actually returned.
        info.sampleRange(c.integers, low, high);
        if (c.integers) {
            EXPECT_LT(low, high);
            EXPECT_EQ(low, double(std::min(float(c.integers->low) * scale + offset,
                                           float(c.integers->high) * scale + offset)));
        }
    }
}

// What a person sees of a float image is its distinct samples: a claim under which the decoder's
// float arithmetic makes one value of neighbouring integers would show thousands of samples as a
// handful of greys. Each row's claim spans well inside float's range (its ends are no reason to
// refuse it), so only the samples' staying apart decides; beside each, a look-alike that keeps
// them apart and is taken.
TEST(WX3ImageInfo, FloatMappingNeverMergesNeighbouringSamples) {
    const WX3IntegerSpan decoded{0, 42239};
    // Also 42240 integers, split across zero, to test negative products.
    const WX3IntegerSpan signedSpan{-21120, 21119};
    const struct {
        const char* name;
        float scale, offset;
        WX3IntegerSpan integers;
        bool kept;
    } cases[] = {
        // Float steps of 8192 near 1e11: 42240 samples would show as 6 values.
        {"scale 1, offset 1e11", 1.0f, 1e11f, decoded, false},
        {"scale 1, offset -1e11", 1.0f, -1e11f, decoded, false},
        {"scale -1, offset 1e11", -1.0f, 1e11f, decoded, false},
        {"scale 1, offset 1e11, signed span", 1.0f, 1e11f, signedSpan, false},
        // Steps of 64 and of 8.
        {"scale 1, offset 1e9", 1.0f, 1e9f, decoded, false},
        {"scale 0.5, offset 1e8", 0.5f, 1e8f, decoded, false},
        // Steps of 1/128 at 1e5 swallow a scale of 1/1000.
        {"scale 0.001, offset 1e5", 0.001f, 1e5f, decoded, false},
        {"scale 0.001, offset 0", 0.001f, 0.0f, decoded, true},
        // From 2^24 on, float holds every second integer only: only the top pair merges.
        {"scale 1, span ending at 2^24 + 42239", 1.0f, 16777216.0f, decoded, false},
        {"scale 1, span ending at 2^24 - 1", 1.0f, 16777216.0f - 42240.0f, decoded, true},
        {"scale 4096, offset 0", 4096.0f, 0.0f, decoded, true},
        {"scale -3, offset 1e6, signed span", -3.0f, 1e6f, signedSpan, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WX3ImageInfo info = floatImage(c.scale, c.offset);
        float scale = 0.0f;
        float offset = 0.0f;
        info.floatMapping(0, c.integers, scale, offset);
        EXPECT_EQ(scale, c.kept ? c.scale : 1.0f);
        EXPECT_EQ(offset, c.kept ? c.offset : 0.0f);
        // Every integer of the span is a sample of its own, as the decoder maps it.
        std::vector<float> samples;
        // Mapped in float, exactly as the decoder maps each integer.
        for (std::int32_t n = c.integers.low; n <= c.integers.high; ++n)
            samples.push_back(static_cast<float>(n) * scale + offset);
        std::sort(samples.begin(), samples.end());
        const float lowest = samples.front();
        const float highest = samples.back();
        // After sorting, unique leaves one of each value, so the difference counts distinct
        // samples.
        const auto distinct = std::unique(samples.begin(), samples.end()) - samples.begin();
        // Widened to 64 bits so the subtraction cannot overflow; for the unsigned span, 42239 - 0
        // + 1 = 42240.
        EXPECT_EQ(distinct, std::int64_t(c.integers.high) - c.integers.low + 1);
        double low = 0;
        double high = 0;
        info.sampleRange(c.integers, low, high);
        // sampleRange must report the float ends exactly, not a double-precision estimate.
        EXPECT_EQ(low, double(lowest));
        EXPECT_EQ(high, double(highest));
    }
}

// A header range that holds no two integers is no span of the samples.
TEST(WX3ImageInfo, HeaderIntegersAreARangeOfTwoOrMore) {
    // headerIntegers is built from dynamicRangeMin and dynamicRangeMax. It needs high above low:
    // 1000 to 1000 holds one integer, and 65535 to 0 is reversed.
    const struct {
        std::int32_t low, high;
        bool span;
    } cases[] = {{0, 255, true}, {-5, -4, true}, {1000, 1000, false}, {65535, 0, false}};
    for (const auto& c : cases) {
        WX3ImageInfo info;
        info.dynamicRangeMin = c.low;
        info.dynamicRangeMax = c.high;
        EXPECT_EQ(info.headerIntegers().has_value(), c.span) << c.low << ", " << c.high;
    }
}

} // namespace
} // namespace Parvix
