/*
 * Tests the WX3 decoder's small building blocks with fixed inputs and exact expected outputs. The
 * version record is eight bytes: four magic bytes, then four version bytes that must name a
 * supported version and select an image type. Sample and colour codes map to bit counts, sample
 * types and colour schemes. Rectangles move between resolution levels. A bit set must ignore
 * positions past its size, and the progress counter must report on a fixed rhythm.
 */
#include "core/PXStatus.h"
#include "image/stage/PXIDelegates.h"
#include "support/fixtures/Delegates.h"
#include "support/fixtures/StreamBytes.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3Codes.h"
#include "wavix/wx3/WX3LevelRects.h"
#include "wavix/wx3/WX3ProgressCounter.h"
#include "wavix/wx3/WX3VersionRecord.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;

// One version case: the record bytes, the status expected from reading them, and the expected
// image type; -1 skips the type check, as for a wrong magic or a short read.
struct VersionCase {
    Bytes bytes;
    int status;
    int imageType;
};

TEST(WX3VersionRecord, AcceptsOnlyTheKnownVersions) {
    const VersionCase cases[] = {
        {{'w', 'a', 'v', 'x', 3, 0, 26, 111}, Status::Ok, WX3ImageTypeWX3},
        {{'w', 'a', 'v', 'x', 3, 0, 26, 112}, Status::WX3Unsupported, WX3ImageTypeWX3},
        {{'w', 'a', 'v', 'x', 3, 0, 26, 115}, Status::Ok, WX3ImageTypeWX3},
        {{'w', 'a', 'v', 'x', 3, 0, 26, 117}, Status::Ok, WX3ImageTypeWX3},
        {{'w', 'a', 'v', 'x', 3, 0, 26, 118}, Status::WX3Unsupported, WX3ImageTypeWX3},
        {{'w', 'a', 'v', 'x', 3, 4, 0, 97}, Status::Ok, WX3ImageTypeWX4},
        {{'w', 'a', 'v', 'x', 3, 4, 0, 98}, Status::WX3Unsupported, WX3ImageTypeNone},
        // A revision of 128 or more is a negative byte: below every accepted one.
        {{'w', 'a', 'v', 'x', 3, 4, 0, 200}, Status::WX3Unsupported, WX3ImageTypeWX3},
        {{'w', 'a', 'v', 'y', 3, 4, 0, 97}, Status::WX3Unsupported, -1},
        {{'w', 'a', 'v', 'x', 3, 4, 0}, Status::WX3ShortRead, -1},
    };
    // Each record is read from its own memory stream; the last byte is printed with any failure to
    // tell the cases apart.
    for (const VersionCase& c : cases) {
        auto stream = memoryStreamWith(c.bytes);
        WX3VersionRecord record{};
        record.generation = 0;
        EXPECT_EQ(readWX3VersionRecord(*stream, record), c.status) << int(c.bytes.back());
        // The type is checked even for unsupported records: a WX4 revision of 98 gives
        // WX3ImageTypeNone, while a revision of 200 gives WX3ImageTypeWX3.
        if (c.imageType >= 0) {
            EXPECT_EQ(wx3ImageTypeOfVersion(record), c.imageType) << int(c.bytes.back());
        }
    }
}

TEST(WX3VersionRecord, WritesMagicAndFourBytes) {
    auto stream = memoryStreamWith({});
    // Writing returns 0 on success and emits the magic followed by the four version fields
    // unchanged.
    ASSERT_EQ(writeWX3VersionRecord(*stream, WX3VersionRecord{3, 0, 26, 113}), 0);
    EXPECT_EQ(fixtures::contentOf(*stream), (Bytes{'w', 'a', 'v', 'x', 3, 0, 26, 113}));
}

TEST(WX3Codes, SampleCodesRoundTripThroughTheirBits) {
    // Codes 5 to 14 each survive the trip to a bit count and back.
    for (std::uint8_t code = 5; code <= 14; ++code)
        EXPECT_EQ(wxSampleCodeFromBits(wxSampleCodeBits(code)), code) << int(code);
    // Only the low byte of a bit count names a code.
    EXPECT_EQ(wxSampleCodeFromBits(256 + 8), 5);
    // Bit counts of 0 and 12 name no code, so the result is 0.
    EXPECT_EQ(wxSampleCodeFromBits(0), 0);
    EXPECT_EQ(wxSampleCodeFromBits(12), 0);
    EXPECT_EQ(sampleTypeFromWxCode(13), PXSampleTypeFloat32);
    EXPECT_EQ(wxSampleCodeBytes(14), 8u);
    EXPECT_TRUE(isSignedWxSampleCode(8));
    // Code 15 lies past the last code, so it has no byte size.
    EXPECT_EQ(wxSampleCodeBytes(15), 0u);
}

TEST(WX3Codes, ColourCodesWithAndWithoutAlpha) {
    // A scheme of 0 means the code is rejected. Adding 64 to a code adds 0x10000 to its scheme and
    // adding 128 adds 0x30000: 12 gives 0x0401, 76 gives 0x10401 and 140 gives 0x30401. Code 4
    // already yields 0x10303 and is refused with either addition (68, 132).
    const std::pair<std::uint8_t, PXColorScheme> cases[] = {
        {1, 0x0101},    {4, 0x10303},   {5, 0xFF01},   {8, 0x0303},   {9, 0x0403},   {10, 0x0301},
        {11, 0x0402},   {12, 0x0401},   {65, 0x10101}, {72, 0x10303}, {76, 0x10401}, {129, 0x30101},
        {133, 0x3FF01}, {140, 0x30401}, {68, 0},       {132, 0},      {2, 0},        {13, 0},
    };
    for (const auto& [code, scheme] : cases)
        EXPECT_EQ(colorSchemeFromWxCode(code), scheme) << int(code);
}

TEST(WX3LevelRects, RectToLevelKeepsTheLastColumnAndRow) {
    const std::int32_t size[2] = {200, 100};
    struct Case {
        IntRect rect;
        int delta;
        int level;
        int status;
        IntRect out;
    };
    // Image size is 200 by 100. A delta of -1 doubles a corner, except a far corner on the last
    // column or row, which stretches to the image's last: 99 becomes 199, but 9 becomes 18. A
    // corner outside the level, such as 100 in a level 100 wide, or a negative one, gives
    // WX3NotFound.
    const Case cases[] = {
        {{0, 0, 99, 49}, -1, 0, 0, {0, 0, 199, 99}},
        {{0, 0, 9, 9}, -1, 0, 0, {0, 0, 18, 18}},
        {{10, 10, 20, 20}, 0, 0, 0, {10, 10, 20, 20}},
        // To a coarser level: the far corner rounds up, then the image clips.
        {{3, 3, 199, 99}, 2, 2, 0, {0, 0, 49, 24}},
        {{0, 0, 100, 49}, -1, 0, Status::WX3NotFound, {}},
        {{-1, 0, 10, 10}, 0, 0, Status::WX3NotFound, {}},
    };
    for (const Case& c : cases) {
        IntRect out{};
        EXPECT_EQ(rectToLevel(c.rect, c.delta, size, c.level, out), c.status) << c.rect.x1;
        if (c.status == 0) {
            EXPECT_EQ(out, c.out) << c.rect.x1;
        }
    }
    // Two levels finer, 1 << 30 becomes 1 << 32, which no 32-bit size can hold.
    const std::int32_t huge[2] = {1 << 30, 4};
    std::int32_t scaled[2];
    EXPECT_EQ(scaleSizeToLevel(huge, -2, scaled), Status::WX3LevelOverflow);
}

TEST(WX3LevelRects, ScaleRectIfInsideRefusesRectsOutsideTheBounds) {
    IntRect out{};
    // Returns 1 because the rect's x2 of 10 lies past the bound's x2 of 9; 0 means scaled.
    EXPECT_EQ(scaleRectIfInside({0, 0, 10, 10}, 1, {0, 0, 9, 10}, out), 1);
    ASSERT_EQ(scaleRectIfInside({2, 2, 10, 10}, 1, {0, 0, 10, 10}, out), 0);
    EXPECT_EQ(out, (IntRect{1, 1, 5, 5}));
    // Going two levels finer, the near corner is multiplied by 4 and the far corner reaches the
    // last pixel of its block: 2 * 4 + 3 = 11.
    scaleRectByLevels({1, 1, 2, 2}, -2, out);
    EXPECT_EQ(out, (IntRect{4, 4, 11, 11}));
}

TEST(PXBitSet, SetAllKeepsOnlyTheCountedBits) {
    PXBitSet bits;
    // Thirteen bits need two bytes; only the five low bits of the second byte are counted.
    bits.resize(13);
    bits.clearAll();
    bits.setAll();
    EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0xFF, 0x1F}));
    EXPECT_EQ(bits.setCount(), 13);
    bits.clearAll();
    bits.set(3);
    // Setting a bit twice still counts it once.
    bits.set(3);
    EXPECT_EQ(bits.setCount(), 1);
    // Beyond the count nothing is written, not even into the spare bits of the last byte.
    bits.set(13);
    bits.set(200);
    EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0x08, 0x00}));
    EXPECT_EQ(bits.setCount(), 1);
}

// With an interval of 2, the counter reports on steps 1, 4 and 7, each time passing the total so
// far: 0.1, 0.4 and 0.7.
TEST(WX3ProgressCounter, ReportsOnTheFirstStepAndThenEveryIntervalPlusOne) {
    fixtures::ProgressLog log;
    WX3ProgressCounter counter;
    counter.init(&log, nullptr);
    counter.setStep(0.1);
    counter.setInterval(2);
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(counter.step(), 0);
    ASSERT_EQ(log.values.size(), 3u);
    EXPECT_FLOAT_EQ(log.values[0], 0.1f);
    EXPECT_FLOAT_EQ(log.values[1], 0.4f);
    EXPECT_FLOAT_EQ(log.values[2], 0.7f);

    // After init again with an interrupt fixture, the first step still returns 0 and the second
    // returns 9, the value given to the fixture.
    fixtures::InterruptFrom stop(2, 9);
    counter.init(&log, &stop);
    EXPECT_EQ(counter.step(), 0);
    EXPECT_EQ(counter.step(), 9);
}

} // namespace
} // namespace Parvix
