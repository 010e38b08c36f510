/*
 * Checks the sample-type helper functions and PXISample, a single band value kept in 8 bytes of
 * raw storage that is read according to its type. The helpers cover byte width, signedness and
 * integer-ness per type, band counts per color scheme, and the window/level ↔ range conversions.
 * Sample checks cover construction, bit width clamping, type minimum and maximum, take-minimum and
 * take-maximum, conversion from double by truncation and saturation, and reading back as double.
 * Unknown types read as NaN and keep their stored bytes when a type-dependent setter is called.
 * Many checks are case tables looped under SCOPED_TRACE, and expectSameDouble lets NaN
 * expectations sit in the same tables.
 */
#include "image/pixel/PXISample.h"
#include "image/pixel/PXSampleType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Parvix {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
// Inf and NaN appear in the case tables below both as inputs and as expected results.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Compares two doubles exactly, where two NaNs count as equal.
void expectSameDouble(double actual, double expected) {
    // NaN never compares equal to itself, so EXPECT_EQ alone would fail every NaN expectation. A
    // NaN expectation is therefore checked with isnan.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(actual, expected);
}

// Both float types count as signed and non-integer. Types 9 and 0xFFFFFFFF lie outside the known
// set and report 0 bytes, unsigned and non-integer, just as PXSampleTypeNone does.
TEST(SampleTypeFunctions, SizesSignednessAndKinds) {
    struct Case {
        PXSampleType type;
        unsigned bytes;
        bool isSigned;
        bool isInteger;
    };
    const Case cases[] = {
        {PXSampleTypeNone, 0, false, false},   {PXSampleTypeUInt8, 1, false, true},
        {PXSampleTypeSInt8, 1, true, true},    {PXSampleTypeUInt16, 2, false, true},
        {PXSampleTypeSInt16, 2, true, true},   {PXSampleTypeUInt32, 4, false, true},
        {PXSampleTypeSInt32, 4, true, true},   {PXSampleTypeFloat32, 4, true, false},
        {PXSampleTypeFloat64, 8, true, false}, {9, 0, false, false},
        {0xFFFFFFFF, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(sampleTypeBytes(c.type), c.bytes);
        EXPECT_EQ(isSignedSampleType(c.type), c.isSigned);
        EXPECT_EQ(isIntegerSampleType(c.type), c.isInteger);
    }
}

// In each pair shown here, setting bits above the low 16 adds one band: 0xFF01 gives 1 while
// 0x1FF01 gives 2, and 0 gives 0 while 0x10000 gives 1.
TEST(SampleTypeFunctions, ColorSchemeBandCount) {
    const struct {
        PXColorScheme scheme;
        unsigned bands;
    } cases[] = {
        {0x10301, 4}, {0xFF01, 1},  {0x30101, 2}, {0x0402, 4},  {0x0303, 3},
        {0x20301, 4}, {0x1FF01, 2}, {0, 0},       {0x10000, 1}, {0x0102, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        EXPECT_EQ(colorSchemeBandCount(c.scheme), c.bands);
    }
}

// The window is max − min + 1 and the level is (min + max) / 2. So 0..255 gives 256 and 127.5,
// -1000..3000 gives 4001 and 1000, and 10..10 gives 1 and 10. windowLevelToRange must invert each
// case exactly.
TEST(SampleTypeFunctions, WindowLevelRoundTrip) {
    const struct {
        double min, max, window, level;
    } cases[] = {
        {0, 255, 256, 127.5},     {-1000, 3000, 4001, 1000},  {10, 10, 1, 10},
        {-159.5, 239.5, 400, 40}, {0, 65535, 65536, 32767.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // The outputs start at 0, so a conversion that writes nothing fails the checks for all but
        // trivial cases.
        double window = 0, level = 0, min = 0, max = 0;
        rangeToWindowLevel(c.min, c.max, window, level);
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(level, c.level);
        windowLevelToRange(c.window, c.level, min, max);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
    }
}

TEST(Sample, DefaultAndConstructedFields) {
    const PXISample none;
    // A default sample has band index 0xFFFF and no type. Its value therefore reads as NaN, and it
    // is neither minimum nor maximum.
    EXPECT_EQ(none.bandIndex(), 0xFFFF);
    EXPECT_EQ(none.sampleType(), PXSampleTypeNone);
    EXPECT_EQ(none.channel(), PXChannelNone);
    EXPECT_EQ(none.numBytes(), 0u);
    EXPECT_EQ(none.bits(), 0u);
    EXPECT_TRUE(std::isnan(none.valueAsDouble()));
    EXPECT_FALSE(none.isMinimum());
    EXPECT_FALSE(none.isMaximum());

    // Only the type's width is copied from the value pointer; the other bytes stay zero.
    const std::uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const PXISample s(5, PXChannelGreen, PXSampleTypeUInt16, bytes);
    EXPECT_EQ(s.bandIndex(), 5);
    EXPECT_EQ(s.channel(), PXChannelGreen);
    EXPECT_EQ(s.numBytes(), 2u);
    // The bit width starts at the full width of the type, 16 for UInt16.
    EXPECT_EQ(s.bits(), 16u);
    const std::uint8_t expected[8] = {0x11, 0x22, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(s.valueData(), expected, 8), 0);

    PXISample copy;
    // assign copies the band index, value and bit width into a sample that already exists.
    copy.assign(s);
    EXPECT_EQ(copy.bandIndex(), 5);
    EXPECT_EQ(copy.uint16Value(), s.uint16Value());
    EXPECT_EQ(copy.bits(), 16u);
}

// setBits clamps to at least 1 and at most 8 × the type's byte width. So 0 becomes 1, 40 on UInt16
// becomes 16, 9 on UInt8 becomes 8 and 65 on Float64 becomes 64, while in-range widths such as 12
// or 31 are kept.
TEST(Sample, SetBitsClampsToOneAndTheTypeWidth) {
    const struct {
        PXSampleType type;
        std::uint32_t bits, stored;
    } cases[] = {
        {PXSampleTypeUInt16, 0, 1},   {PXSampleTypeUInt16, 1, 1},    {PXSampleTypeUInt16, 2, 2},
        {PXSampleTypeUInt16, 12, 12}, {PXSampleTypeUInt16, 16, 16},  {PXSampleTypeUInt16, 40, 16},
        {PXSampleTypeUInt8, 9, 8},    {PXSampleTypeFloat64, 65, 64}, {PXSampleTypeSInt32, 31, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.bits);
        PXISample s(0, PXChannelBand, c.type);
        s.setBits(c.bits);
        EXPECT_EQ(s.bits(), c.stored);
    }
}

// Integer types use their full numeric range as minimum and maximum, and both float types use 0
// and 1.
TEST(Sample, MinimumAndMaximumPerType) {
    const struct {
        PXSampleType type;
        double min, max;
    } cases[] = {
        {PXSampleTypeUInt8, 0, 255},           {PXSampleTypeSInt8, -128, 127},
        {PXSampleTypeUInt16, 0, 65535},        {PXSampleTypeSInt16, -32768, 32767},
        {PXSampleTypeUInt32, 0, 4294967295.0}, {PXSampleTypeSInt32, -2147483648.0, 2147483647},
        {PXSampleTypeFloat32, 0, 1},           {PXSampleTypeFloat64, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PXISample s(0, PXChannelBand, c.type);
        s.setToMaximum();
        EXPECT_EQ(s.valueAsDouble(), c.max);
        EXPECT_TRUE(s.isMaximum());
        EXPECT_FALSE(s.isMinimum());
        s.setToMinimum();
        EXPECT_EQ(s.valueAsDouble(), c.min);
        EXPECT_TRUE(s.isMinimum());
        EXPECT_FALSE(s.isMaximum());
    }

    PXISample f32(0, PXChannelBand, PXSampleTypeFloat32);
    f32.setToMaximum();
    EXPECT_EQ(f32.float32Value(), 1.0f);
    PXISample f64(0, PXChannelBand, PXSampleTypeFloat64);
    // isMaximum compares with the type's own maximum of 1, so larger Float64 values, even 255 or
    // the largest double, do not count.
    f64.setFloat64Value(255.0);
    EXPECT_FALSE(f64.isMaximum());
    f64.setFloat64Value(std::numeric_limits<double>::max());
    EXPECT_FALSE(f64.isMaximum());

    // An unknown type keeps its value and is neither end.
    for (PXSampleType unknown : {PXSampleTypeNone, PXSampleType(9)}) {
        PXISample u(0, PXChannelBand, unknown);
        // setUInt32Value writes raw bytes whatever the type, so the check reads them back with
        // memcpy rather than through the type.
        u.setUInt32Value(0x12345678);
        u.setToMinimum();
        u.setToMaximum();
        std::uint32_t raw = 0;
        std::memcpy(&raw, u.valueData(), 4);
        // The first 4 bytes still hold the value written, so setToMinimum and setToMaximum left an
        // unknown type alone.
        EXPECT_EQ(raw, 0x12345678u);
        EXPECT_FALSE(u.isMinimum());
        EXPECT_FALSE(u.isMaximum());
    }
}

// Builds a sample of `type` holding `value` (converted by setValueFromDouble).
PXISample sampleOf(PXSampleType type, double value) {
    PXISample s(0, PXChannelBand, type);
    s.setValueFromDouble(value);
    return s;
}

// takeMinimum and takeMaximum replace the value with the other sample's when it lies beyond it in
// this sample's type. For example, SInt16 5 against -1 gives a minimum of -1 and a maximum of 5.
// Infinities take like ordinary values.
TEST(Sample, TakeMinimumAndMaximumCompareInOwnType) {
    const struct {
        PXSampleType type;
        double own, other, afterMin, afterMax;
    } cases[] = {
        {PXSampleTypeUInt16, 5, 65535, 5, 65535},
        {PXSampleTypeSInt16, 5, -1, -1, 5},
        {PXSampleTypeUInt8, 200, 100, 100, 200},
        {PXSampleTypeSInt8, 1, -128, -128, 1},
        {PXSampleTypeUInt32, 1, 4294967295.0, 1, 4294967295.0},
        {PXSampleTypeSInt32, 1, -1, -1, 1},
        {PXSampleTypeSInt32, 7, 7, 7, 7},
        {PXSampleTypeFloat32, 0.5, -0.25, -0.25, 0.5},
        {PXSampleTypeFloat64, 0.5, -Inf, -Inf, 0.5},
        {PXSampleTypeFloat64, 0.5, Inf, 0.5, Inf},
        // A NaN never takes, and a NaN already held is never replaced.
        {PXSampleTypeFloat32, 0.5, NaN, 0.5, 0.5},
        {PXSampleTypeFloat64, 0.5, NaN, 0.5, 0.5},
        {PXSampleTypeFloat32, NaN, 0.5, NaN, NaN},
        {PXSampleTypeFloat64, NaN, -1, NaN, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.own << " " << c.other);
        // Here the other sample has the same type as the one taking; the next test covers
        // differing types.
        const PXISample other = sampleOf(c.type, c.other);
        PXISample low = sampleOf(c.type, c.own);
        low.takeMinimum(other);
        // expectSameDouble lets the NaN rows compare as equal.
        expectSameDouble(low.valueAsDouble(), c.afterMin);
        PXISample high = sampleOf(c.type, c.own);
        high.takeMaximum(other);
        expectSameDouble(high.valueAsDouble(), c.afterMax);
    }
}

TEST(Sample, TakeReadsTheOtherValueInOwnTypeAndCopiesAllBytes) {
    // The other sample's -1 is 0xFF read as unsigned 8-bit: larger than 5.
    PXISample own = sampleOf(PXSampleTypeUInt8, 5);
    // SInt8 -1 is stored as the byte 0xFF.
    const PXISample signedOther = sampleOf(PXSampleTypeSInt8, -1);
    own.takeMinimum(signedOther);
    // Read as UInt8 that byte is 255, which is above 5, so takeMinimum keeps 5.
    EXPECT_EQ(own.valueAsDouble(), 5);
    own.takeMaximum(signedOther);
    // takeMaximum then takes 255.
    EXPECT_EQ(own.valueAsDouble(), 255);

    // A taken value brings all 8 bytes, also those beyond the type's width.
    PXISample wide(0, PXChannelBand, PXSampleTypeUInt8);
    // The four bytes fill past the UInt8 width. The UInt8 reading is the first stored byte, which
    // is nonzero on either byte order, so it beats the target's 0 and is taken.
    wide.setUInt32Value(0xABCDEF01);
    PXISample target = sampleOf(PXSampleTypeUInt8, 0);
    target.takeMaximum(wide);
    // All 8 bytes must match, including bytes that UInt8 never reads.
    EXPECT_EQ(std::memcmp(target.valueData(), wide.valueData(), 8), 0);

    // An unknown type takes nothing.
    PXISample unknown(0, PXChannelBand, 12);
    unknown.takeMaximum(wide);
    EXPECT_EQ(unknown.valueData()[0], 0);
}

// Integer conversion truncates toward zero (3.7 → 3, -3.7 → -3, -0.99 → 0) and clamps to the
// type's range (256 → 255 for UInt8, -40000 → -32768 for SInt16), and NaN becomes 0. Float32
// rounds to the nearest float and overflows to ±Inf, while Float64 keeps the input as it is.
TEST(Sample, SetValueFromDoubleTruncatesAndSaturates) {
    // 0.1 has no exact float form, so the Float32 case expects the float nearest 0.1 widened back
    // to double, not 0.1 itself.
    const float tenthF = 0.1f;
    const struct {
        PXSampleType type;
        double input, stored;
    } cases[] = {
        {PXSampleTypeUInt8, 3.7, 3},
        {PXSampleTypeUInt8, -0.5, 0},
        {PXSampleTypeUInt8, -1, 0},
        {PXSampleTypeUInt8, 255.9, 255},
        {PXSampleTypeUInt8, 256, 255},
        {PXSampleTypeUInt8, 1e300, 255},
        {PXSampleTypeUInt8, Inf, 255},
        {PXSampleTypeUInt8, -Inf, 0},
        {PXSampleTypeUInt8, NaN, 0},
        {PXSampleTypeSInt8, -3.7, -3},
        {PXSampleTypeSInt8, -128.9, -128},
        {PXSampleTypeSInt8, -129, -128},
        {PXSampleTypeSInt8, 127.5, 127},
        {PXSampleTypeSInt8, 300, 127},
        {PXSampleTypeSInt8, NaN, 0},
        {PXSampleTypeUInt16, 65535.5, 65535},
        {PXSampleTypeUInt16, 70000, 65535},
        {PXSampleTypeUInt16, -5, 0},
        {PXSampleTypeUInt16, 1234.99, 1234},
        {PXSampleTypeSInt16, -40000, -32768},
        {PXSampleTypeSInt16, 40000, 32767},
        {PXSampleTypeSInt16, -0.99, 0},
        {PXSampleTypeSInt16, -Inf, -32768},
        {PXSampleTypeUInt32, 4294967295.9, 4294967295.0},
        {PXSampleTypeUInt32, 5e9, 4294967295.0},
        {PXSampleTypeUInt32, 3e9, 3e9},
        {PXSampleTypeUInt32, -1, 0},
        {PXSampleTypeUInt32, NaN, 0},
        {PXSampleTypeSInt32, -2147483648.5, -2147483648.0},
        {PXSampleTypeSInt32, 2147483647.9, 2147483647},
        {PXSampleTypeSInt32, 3e9, 2147483647},
        {PXSampleTypeSInt32, -3e9, -2147483648.0},
        {PXSampleTypeSInt32, -1e300, -2147483648.0},
        {PXSampleTypeSInt32, Inf, 2147483647},
        {PXSampleTypeFloat32, 0.1, double(tenthF)},
        {PXSampleTypeFloat32, -2.5, -2.5},
        {PXSampleTypeFloat32, 300, 300},
        {PXSampleTypeFloat32, 1e300, Inf},
        {PXSampleTypeFloat32, -1e300, -Inf},
        {PXSampleTypeFloat32, NaN, NaN},
        {PXSampleTypeFloat64, 0.1, 0.1},
        {PXSampleTypeFloat64, 1e300, 1e300},
        {PXSampleTypeFloat64, -Inf, -Inf},
        {PXSampleTypeFloat64, NaN, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.input);
        expectSameDouble(sampleOf(c.type, c.input).valueAsDouble(), c.stored);
    }

    // An unknown type leaves the value as it was.
    PXISample unknown(0, PXChannelBand, 0);
    unknown.setUInt16Value(0x4242);
    // On an unknown type the raw 0x4242 stays in place, and valueAsDouble still reads NaN.
    unknown.setValueFromDouble(7);
    EXPECT_EQ(unknown.uint16Value(), 0x4242);
    EXPECT_TRUE(std::isnan(unknown.valueAsDouble()));
}

// Each setter writes raw bits and valueAsDouble reads them by the sample's type. So 0xFFFFFFFF is
// 4294967295 as UInt32, 0x80000000 is -2147483648 as SInt32, 0xFF is -1 as SInt8 and 0x8000 is
// -32768 as SInt16.
TEST(Sample, ValueAsDoubleReadsTheTypeExactly) {
    PXISample u32(0, PXChannelBand, PXSampleTypeUInt32);
    u32.setUInt32Value(0xFFFFFFFF);
    EXPECT_EQ(u32.valueAsDouble(), 4294967295.0);

    PXISample s32(0, PXChannelBand, PXSampleTypeSInt32);
    s32.setUInt32Value(0x80000000);
    EXPECT_EQ(s32.valueAsDouble(), -2147483648.0);

    PXISample s8(0, PXChannelBand, PXSampleTypeSInt8);
    s8.setUInt8Value(0xFF);
    EXPECT_EQ(s8.valueAsDouble(), -1);

    PXISample s16(0, PXChannelBand, PXSampleTypeSInt16);
    s16.setUInt16Value(0x8000);
    EXPECT_EQ(s16.valueAsDouble(), -32768);

    PXISample f32(0, PXChannelBand, PXSampleTypeFloat32);
    f32.setFloat32Value(0.1f);
    // A float widens to double exactly, so the result equals double(0.1f) and not 0.1.
    EXPECT_EQ(f32.valueAsDouble(), double(0.1f));

    const double value = 1.0 / 3.0;
    PXISample f64(0, PXChannelBand, PXSampleTypeFloat64);
    // setValueBytes takes the bytes of the double, and 1/3 must read back unchanged.
    f64.setValueBytes(&value);
    EXPECT_EQ(f64.valueAsDouble(), value);
}

} // namespace
} // namespace Parvix
