/*
 * Tests how WX2Dequantizer turns quantised integers back into floats, with and without dither
 * taken from WX2DitherTable. It also checks that table against the test encoder's copy, and checks
 * how wx2EffectiveStep scales a step by level and scale. Each dequantizer is set up with init,
 * which takes a rectangle and optional dither offsets, before dequantize maps a span of integers
 * to a span of floats for a given step.
 */
#include "testenc/wx2/WX2Dither.h"
#include "testenc/wx2/WX2Forward97.h"
#include "wavix/wx2/WX2Dequantizer.h"
#include "wavix/wx2/WX2DitherTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Parvix {
namespace {

TEST(WX2Dequantizer, ValuesGoToTheirIntervalMiddle) {
    struct Case {
        std::int32_t q;
        float step;
        float want;
    };
    // Nonzero values land 0.06 of a step beyond q, away from zero: q 1 at step 2 gives 1.06 x 2 =
    // 2.12, and q -1000 at step 0.5 gives -500.03. Zero and a zero step both give 0.
    const std::vector<Case> cases{
        {0, 2.0f, 0.0f},    {1, 2.0f, 2.12f},        {-3, 2.0f, -6.12f}, {45, 1.0f, 45.06f},
        {46, 1.0f, 46.06f}, {-1000, 0.5f, -500.03f}, {7, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        WX2Dequantizer d;
        // With no dither offsets, the output is the plain interval middle with no table term.
        d.init({0, 0, 0, 0}, std::nullopt);
        float out = -99.0f;
        d.dequantize(std::span<const std::int32_t>(&c.q, 1), std::span<float>(&out, 1), c.step);
        EXPECT_NEAR(out, c.want, 1e-4f);
    }
}

// The encoder's rounding and the decoder's reconstruction agree: every coefficient comes back
// within half a step of its interval middle; the zero bin reaches 0.56 of a step.
TEST(WX2Dequantizer, EncodersQuantiserRoundTripsToTheIntervalMiddle) {
    WX2Dequantizer d;
    d.init({0, 0, 0, 0}, std::nullopt);
    for (float step : {0.37f, 1.0f, 2.0f, 16.0f}) {
        // Sweeps coefficients in steps of 0.173 over -300 to 300 for each step size, through
        // testenc::wx2Quantize and back through dequantize.
        for (double c = -300.0; c <= 300.0; c += 0.173) {
            const std::int32_t q = testenc::wx2Quantize(c, step);
            float out = 0;
            d.dequantize(std::span<const std::int32_t>(&q, 1), std::span<float>(&out, 1), step);
            ASSERT_LE(std::fabs(out - c), (q == 0 ? 0.56 : 0.5) * step + 1e-3)
                << c << " step " << step;
        }
    }
}

TEST(WX2Dequantizer, DitherWrapsAlongRowsAndDown) {
    const WX2DitherRows& t = WX2DitherTable();
    // x0 + dx = 127: the first value takes column 127, the second column 0; y0 + dy = 127: the
    // second row takes table row 0.
    WX2Dequantizer d;
    d.init({120, 100, 121, 101}, WX2DitherOffsets{7, 27});
    // The four values fill the 2 x 2 rectangle row by row, so out[2] and out[3] belong to the
    // second row.
    const std::vector<std::int32_t> q{1, 0, -1, 2};
    std::vector<float> out(4);
    d.dequantize(q, out, 2.0f);
    // Each output is the interval middle minus the step times the table entry at [row][column];
    // for q 0 only the dither term is left.
    EXPECT_FLOAT_EQ(out[0], 2.12f - 2.0f * t[127][127]);
    EXPECT_FLOAT_EQ(out[1], -2.0f * t[127][0]);
    EXPECT_FLOAT_EQ(out[2], -2.12f - 2.0f * t[0][127]);
    EXPECT_FLOAT_EQ(out[3], 4.12f - 2.0f * t[0][0]);

    // A zero step leaves a dithered band all zero.
    d.dequantize(q, out, 0.0f);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
}

TEST(WX2DitherTable, PublishedStartRangeAndTheEncodersCopy) {
    const WX2DitherRows& t = WX2DitherTable();
    // Spot values at the table's start, then every one of the 128 x 128 entries is checked: within
    // 0.25, equal to the encoder's wx2Dither, and with a mean below 0.01 in magnitude.
    EXPECT_FLOAT_EQ(t[0][0], -0.164586f);
    EXPECT_FLOAT_EQ(t[0][5], 0.1429f);
    EXPECT_FLOAT_EQ(t[0][7], -0.065617f);
    EXPECT_FLOAT_EQ(t[1][3], -0.200255f);
    double sum = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            ASSERT_LE(std::fabs(t[y][x]), 0.25f);
            ASSERT_EQ(t[y][x], testenc::wx2Dither(y, x)) << y << "," << x;
            sum += t[y][x];
        }
    }
    EXPECT_LT(std::fabs(sum / (128 * 128)), 0.01);
}

TEST(WX2Dequantizer, EffectiveStepFollowsLevelAndScale) {
    // The step is divided by the constant raised to the level and then by the scale. Level 0 at
    // scale 1 keeps 3, level 2 at scale 0.5 gives 3 / p^2 / 0.5, and level -1 multiplies by the
    // constant.
    EXPECT_FLOAT_EQ(wx2EffectiveStep(0, 1.0f, 3.0f), 3.0f);
    const double p2 = 1.5133281569763917 * 1.5133281569763917;
    EXPECT_FLOAT_EQ(wx2EffectiveStep(2, 0.5f, 3.0f), static_cast<float>(1 / p2 / 0.5 * 3));
    EXPECT_FLOAT_EQ(wx2EffectiveStep(-1, 1.0f, 1.0f), 1.5133281569763917f);
}

} // namespace
} // namespace Parvix
