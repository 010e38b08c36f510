// The rule for what a file claims of its samples: a dynamic range that samples can fill, and a
// no-data value that a sample can have. Each table holds harmless look-alikes beside the claims
// it refuses, since refusing a sound claim is a fault too.

#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXIPixel.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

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
