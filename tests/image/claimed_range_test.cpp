// The rule for what a file claims of its samples: a dynamic range that samples can fill, and a
// no-data value that a sample can have. Each table holds harmless look-alikes beside the claims
// it refuses, since refusing a sound claim is a fault too.

#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXSampleSpan.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string shown(double value) {
    return std::to_string(value);
}

TEST(ClaimedRange, NarrowsToTheTypeAndRefusesWhatNoSamplesCanFill) {
    const struct {
        PXSampleType type;
        double low, high;
        // The range as narrowed, or none for a refused claim.
        std::optional<std::pair<double, double>> kept;
    } cases[] = {
        // A merely narrow range stretches the contrast on purpose.
        {PXSampleTypeUInt8, 10, 20, std::pair{10.0, 20.0}},
        {PXSampleTypeUInt8, 0, 300, std::pair{0.0, 255.0}},
        {PXSampleTypeUInt8, 300, 400, std::nullopt},
        {PXSampleTypeUInt8, 9, 9, std::nullopt},
        {PXSampleTypeUInt8, 20, 10, std::nullopt},
        {PXSampleTypeUInt8, -1, 0, std::nullopt},
        {PXSampleTypeSInt16, -9999, -9998, std::pair{-9999.0, -9998.0}},
        {PXSampleTypeUInt16, 0.2, 0.8, std::nullopt},
        {PXSampleTypeSInt32, kNaN, 5, std::nullopt},
        {PXSampleTypeFloat32, -1, 1, std::pair{-1.0, 1.0}},
        {PXSampleTypeFloat32, 0, 1e-30, std::pair{0.0, 1e-30}},
        {PXSampleTypeFloat32, -1e38, 1e38, std::pair{-1e38, 1e38}},
        // Too narrow for a float slope onto the display's levels: one grey for every sample.
        {PXSampleTypeFloat32, 0, 42239 * 1e-40, std::nullopt},
        {PXSampleTypeFloat32, 0, 1.4e-45, std::nullopt},
        // Two values apart in double, one as the float samples hold them.
        {PXSampleTypeFloat32, 1e30, 1e30 + 1e20, std::nullopt},
        {PXSampleTypeFloat32, 0, double(FLT_MAX), std::nullopt},
        {PXSampleTypeFloat32, 0, 1e39, std::nullopt},
        {PXSampleTypeFloat32, -kInfinity, kInfinity, std::nullopt},
        {PXSampleTypeFloat32, 5, 5, std::nullopt},
        {PXSampleTypeFloat64, 1e30, 1e30 + 1e20, std::pair{1e30, 1e30 + 1e20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(int(c.type)) + " [" + shown(c.low) + ", " +
                     shown(c.high) + "]");
        double low = c.low;
        double high = c.high;
        const bool kept = narrowClaimedRange(c.type, low, high);
        EXPECT_EQ(kept, c.kept.has_value());
        if (kept && c.kept) {
            EXPECT_EQ(low, c.kept->first);
            EXPECT_EQ(high, c.kept->second);
        }
    }
}

TEST(ClaimedRange, OneBandThatNoSamplesCanFillRefusesTheWholeClaim) {
    using Ends = std::array<std::pair<double, double>, 3>;
    const struct {
        PXSampleType type;
        Ends bands;
        bool fills;
    } cases[] = {
        {PXSampleTypeUInt8, Ends{{{0, 255}, {10, 20}, {0, 300}}}, true},
        {PXSampleTypeUInt8, Ends{{{0, 255}, {9, 9}, {0, 255}}}, false},
        {PXSampleTypeUInt8, Ends{{{0, 255}, {0, 255}, {20, 10}}}, false},
        {PXSampleTypeFloat32, Ends{{{-1, 1}, {0, 1e-30}, {-1e38, 1e38}}}, true},
        {PXSampleTypeFloat32, Ends{{{kNaN, 1}, {0, 1}, {0, 1}}}, false},
        {PXSampleTypeFloat32, Ends{{{0, 1}, {0, 1}, {-kInfinity, kInfinity}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(int(c.type)) + ", green [" + shown(c.bands[1].first) +
                     ", " + shown(c.bands[1].second) + "]");
        PXIPixel minimum(PXColorSchemeRGB, 3, c.type);
        PXIPixel maximum(PXColorSchemeRGB, 3, c.type);
        for (std::uint16_t band = 0; band < 3; ++band) {
            minimum.sample(band).setValueFromDouble(c.bands[band].first);
            maximum.sample(band).setValueFromDouble(c.bands[band].second);
        }
        EXPECT_EQ(claimFillsEveryBand(minimum, maximum), c.fills);
    }
}

TEST(ClaimedRange, SamplesOfFewerBitsFillTheirDepthUnlessTheFileClaimsLess) {
    using Ends = std::pair<double, double>;
    const struct {
        const char* name;
        PXSampleType type;
        // Significant bits of the grey band; its alpha band fills its type.
        std::uint32_t bits;
        std::optional<Ends> claim;
        // The grey band's range, or none where the type's full range holds.
        std::optional<Ends> range;
        // The claim serves, every band of it (else each band's depth or type).
        bool claimServes = false;
    } cases[] = {
        {"1-bit", PXSampleTypeUInt8, 1, std::nullopt, Ends{0, 1}},
        {"4-bit", PXSampleTypeUInt8, 4, std::nullopt, Ends{0, 15}},
        {"12-bit", PXSampleTypeUInt16, 12, std::nullopt, Ends{0, 4095}},
        {"signed 1-bit", PXSampleTypeSInt8, 1, std::nullopt, Ends{-1, 0}},
        {"signed 9-bit", PXSampleTypeSInt16, 9, std::nullopt, Ends{-256, 255}},
        {"8-bit", PXSampleTypeUInt8, 8, std::nullopt, std::nullopt},
        {"signed 16-bit", PXSampleTypeSInt16, 16, std::nullopt, std::nullopt},
        {"float", PXSampleTypeFloat32, 12, std::nullopt, std::nullopt},
        // A claim within the depth wins; beyond it only its part within counts.
        {"12-bit, claim within", PXSampleTypeUInt16, 12, Ends{100, 1000}, Ends{100, 1000}, true},
        {"12-bit, claim wider", PXSampleTypeUInt16, 12, Ends{0, 65535}, Ends{0, 4095}, true},
        {"12-bit, claim past", PXSampleTypeUInt16, 12, Ends{5000, 60000}, Ends{0, 4095}},
        {"12-bit, claim flat", PXSampleTypeUInt16, 12, Ends{7, 7}, Ends{0, 4095}},
        {"signed 4-bit, claim wider", PXSampleTypeSInt8, 4, Ends{-100, 3}, Ends{-8, 3}, true},
        // Beside samples that fill their type a claim stays as it is, sound or not.
        {"8-bit, claim", PXSampleTypeUInt8, 8, Ends{10, 200}, Ends{10, 200}, true},
        {"8-bit, claim flat", PXSampleTypeUInt8, 8, Ends{9, 9}, Ends{9, 9}, true},
        {"float, claim", PXSampleTypeFloat32, 32, Ends{-5, 5}, Ends{-5, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PXIPixel layout(PXColorSchemeGray | PXColorSchemeAlpha, 2, c.type);
        layout.sample(0).setBits(c.bits);
        PXIPixel minimum(layout), maximum(layout);
        if (c.claim) {
            minimum.setAllValues(c.claim->first);
            maximum.setAllValues(c.claim->second);
        }
        const bool ranged = depthOrClaimedRange(layout, c.claim.has_value(), minimum, maximum);
        ASSERT_EQ(ranged, c.range.has_value());
        if (!ranged)
            continue;
        EXPECT_EQ(minimum.sample(0).valueAsDouble(), c.range->first);
        EXPECT_EQ(maximum.sample(0).valueAsDouble(), c.range->second);
        // The alpha band, which fills its type, keeps its type's range unless the claim serves.
        PXIPixel full(layout);
        full.setToMinimum();
        EXPECT_EQ(minimum.sample(1).valueAsDouble(),
                  c.claimServes ? c.claim->first : full.sample(1).valueAsDouble());
    }
}

// A claim that holds none of the samples a reader finds shows every sample black or white: it
// gives way to the samples' own range, NaN, the infinities and the no-data value left out. A
// claim that holds some of them stays, however narrow. A flat image's range lies above its
// value, which shows black as GDAL's scaling shows it (below, at the top of the type), and is
// as wide as the value is far from zero, so that the display's float offset keeps it there.
TEST(SampleSpan, AClaimThatHoldsNoSampleGivesWayToTheSamplesOwnRange) {
    const std::optional<double> none;
    const struct {
        const char* name;
        PXSampleType type;
        std::vector<double> samples;
        std::optional<double> noData;
        std::pair<double, double> claim;
        bool holds;
        std::optional<std::pair<double, double>> own;
    } cases[] = {
        {"heights, -1 to 0",
         PXSampleTypeFloat32,
         {1500, 1000, 1996},
         none,
         {-1, 0},
         false,
         std::pair{1000.0, 1996.0}},
        {"heights, far above",
         PXSampleTypeFloat32,
         {1500, 1000, 1996},
         none,
         {1997, 3000},
         false,
         std::pair{1000.0, 1996.0}},
        {"heights, narrow among them",
         PXSampleTypeFloat32,
         {1500, 1000, 1996},
         none,
         {1500, 1600},
         true,
         std::pair{1000.0, 1996.0}},
        {"heights, touching the lowest",
         PXSampleTypeFloat32,
         {1500, 1000, 1996},
         none,
         {999, 1000},
         true,
         std::pair{1000.0, 1996.0}},
        {"negative heights, -1 to 0",
         PXSampleTypeFloat32,
         {-400, 596, 3},
         none,
         {-1, 0},
         true,
         std::pair{-400.0, 596.0}},
        {"NaN and infinities",
         PXSampleTypeFloat32,
         {kNaN, kInfinity, 1000, -kInfinity, 1996},
         none,
         {-1, 0},
         false,
         std::pair{1000.0, 1996.0}},
        {"no-data -9999",
         PXSampleTypeFloat32,
         {-9999, 1000, 1996},
         -9999.0,
         {-10000, -9000},
         false,
         std::pair{1000.0, 1996.0}},
        {"NaN no-data",
         PXSampleTypeFloat32,
         {kNaN, 1000, 1996},
         kNaN,
         {-1, 0},
         false,
         std::pair{1000.0, 1996.0}},
        {"near 1e-39",
         PXSampleTypeFloat32,
         {1.5e-39, 1e-39, 2e-39},
         none,
         {0, 1},
         true,
         std::pair{1e-39, 2e-39}},
        {"flat",
         PXSampleTypeFloat32,
         {1500, 1500},
         none,
         {-1, 0},
         false,
         std::pair{1500.0, 3000.0}},
        {"flat at 0", PXSampleTypeFloat32, {0}, none, {-1, 0}, true, std::pair{0.0, 1.0}},
        {"flat below 0", PXSampleTypeFloat32, {-5}, none, {-1, 0}, false, std::pair{-5.0, 0.0}},
        {"flat near 1e-39",
         PXSampleTypeFloat32,
         {1e-39},
         none,
         {-1, 0},
         false,
         std::pair{1e-39, 1.0 + 1e-39}},
        {"signed bytes, -1 to 0",
         PXSampleTypeSInt8,
         {10, 120},
         none,
         {-1, 0},
         false,
         std::pair{10.0, 120.0}},
        {"flat signed bytes", PXSampleTypeSInt8, {5}, none, {-1, 0}, false, std::pair{5.0, 10.0}},
        {"flat at the top of 16 bits",
         PXSampleTypeSInt16,
         {32767},
         none,
         {-1, 0},
         false,
         std::pair{0.0, 32767.0}},
        {"nothing but NaN",
         PXSampleTypeFloat32,
         {kNaN, kInfinity},
         none,
         {-1, 0},
         false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PXSampleSpan span;
        if (c.noData)
            span.leaveOut(*c.noData);
        for (const double v : c.samples)
            span.take(v);
        EXPECT_EQ(claimHoldsSpan(c.claim.first, c.claim.second, span), c.holds);
        double low = 0;
        double high = 0;
        ASSERT_EQ(ownSampleRange(c.type, span, low, high), c.own.has_value());
        if (!c.own)
            continue;
        EXPECT_EQ(low, c.own->first);
        EXPECT_EQ(high, c.own->second);
        // What the display is given it spreads, where a claim that narrow is refused.
        EXPECT_TRUE(displayCanSpread(c.type, low, high));
    }
}

// The display spreads any range of two values its type holds, a float one too narrow for a float
// slope included; as a claim, that one is refused.
TEST(SampleSpan, TheDisplaySpreadsRangesTooNarrowForAFloatSlope) {
    const struct {
        double low, high;
        bool claim, display;
    } cases[] = {
        {1e-39, 2e-39, false, true},
        {0, 1.4e-45, false, true},
        {0, 1e-30, true, true},
        {5, 5, false, false},
        {1e30, 1e30 + 1e20, false, false},
        {0, kInfinity, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + shown(c.low) + ", " + shown(c.high) + "]");
        double low = c.low, high = c.high;
        EXPECT_EQ(narrowClaimedRange(PXSampleTypeFloat32, low, high), c.claim);
        low = c.low;
        high = c.high;
        EXPECT_EQ(displayCanSpread(PXSampleTypeFloat32, low, high), c.display);
    }
}

TEST(ClaimedNoData, IsAValueASampleOfTheTypeCanHave) {
    const struct {
        PXSampleType type;
        double value;
        bool holds;
    } cases[] = {
        {PXSampleTypeUInt8, 0, true},
        {PXSampleTypeUInt8, 255, true},
        {PXSampleTypeUInt8, 256, false},
        {PXSampleTypeUInt8, -1, false},
        {PXSampleTypeUInt8, 77.5, false},
        {PXSampleTypeUInt8, kNaN, false},
        {PXSampleTypeUInt8, kInfinity, false},
        {PXSampleTypeSInt8, -128, true},
        {PXSampleTypeSInt8, -129, false},
        {PXSampleTypeUInt16, 256, true},
        {PXSampleTypeUInt16, 65535, true},
        {PXSampleTypeUInt16, 65536, false},
        {PXSampleTypeUInt16, -9999, false},
        {PXSampleTypeSInt16, -9999, true},
        {PXSampleTypeSInt16, -32769, false},
        {PXSampleTypeSInt16, 0.5, false},
        {PXSampleTypeSInt16, kNaN, false},
        {PXSampleTypeUInt32, 4294967295.0, true},
        {PXSampleTypeUInt32, 4294967296.0, false},
        {PXSampleTypeSInt32, -2147483648.0, true},
        {PXSampleTypeSInt32, 2147483648.0, false},
        {PXSampleTypeSInt32, -kInfinity, false},
        {PXSampleTypeFloat32, kNaN, true},
        {PXSampleTypeFloat32, -9999, true},
        {PXSampleTypeFloat32, 77.5, true},
        {PXSampleTypeFloat32, double(FLT_MAX), true},
        {PXSampleTypeFloat32, -kInfinity, true},
        {PXSampleTypeFloat32, 1e39, false},
        {PXSampleTypeFloat64, 1e300, true},
        {PXSampleTypeNone, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(int(c.type)) + ", " + shown(c.value));
        EXPECT_EQ(sampleTypeHolds(c.type, c.value), c.holds);
    }
}

} // namespace
} // namespace Parvix
