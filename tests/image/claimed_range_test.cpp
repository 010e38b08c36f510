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
