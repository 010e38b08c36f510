/*
 * Tests PXColorConverters::convertBuffer and convertPixel against tables of expected values for
 * conversions among grey, RGB, YIQ, CMYK and their K variants. runTable builds a one-pixel source
 * buffer from each case and converts it into a one-pixel target of the destination scheme, then
 * compares every target band. The tables pin how each sample type is scaled: UInt8 and UInt16
 * round and wrap negative results into the unsigned range, while Float32 keeps fractions and
 * negatives. Further tests cover refused pairs and sample types, row strides, alpha copying and
 * shared alpha planes.
 */
#include "core/PXStatus.h"
#include "filters/colour/PXColorConverters.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"

#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::storeSample;

// One conversion: the source scheme with its band values, the destination scheme, and the expected
// band values in band order.
struct Case {
    const char* name;
    PXColorScheme from;
    std::vector<double> in;
    PXColorScheme to;
    std::vector<double> out;
};

// A one-pixel buffer of the scheme's bands holding `values` (zero where none are given).
std::unique_ptr<PXIBandBuffer> pixelBuffer(PXColorScheme scheme, PXSampleType type,
                                           const std::vector<double>& values = {}) {
    // Band count follows the scheme, so CMYK gets four bands and grey one.
    const PXIPixel props(scheme, colorSchemeBandCount(scheme), type);
    auto buffer = std::make_unique<PXIBandBuffer>(props, 1, 1);
    for (std::size_t b = 0; b < values.size(); ++b)
        storeSample(buffer->bandData(std::uint16_t(b)), type, values[b]);
    return buffer;
}

// Integer tables pass a tolerance of 0, so every result must match exactly.
void runTable(PXSampleType type, const std::vector<Case>& cases, double tolerance) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = pixelBuffer(c.from, type, c.in);
        const auto target = pixelBuffer(c.to, type);
        ASSERT_EQ(PXColorConverters::convertBuffer(*target, *source), Status::Ok);
        // The target's band count must equal the expected list's length, so a row with the wrong
        // number of outputs fails here before c.out is indexed.
        ASSERT_EQ(target->bandCount(), c.out.size());
        for (std::uint16_t b = 0; b < target->bandCount(); ++b)
            EXPECT_NEAR(bufferSample(*target, b, 0, 0), c.out[b], tolerance) << "band " << b;
    }
}

constexpr PXColorScheme Gray = PXColorSchemeGray, RGB = PXColorSchemeRGB, YIQ = PXColorSchemeYIQ,
                        CMYK = PXColorSchemeCMYK, RGBK = PXColorSchemeRGBK,
                        YIQK = PXColorSchemeYIQK;

// Red to grey: 0.3 x 255 = 76.5 rounds to 77. Green to YIQ: 0.6 x 255 = 153, while -0.28 x 255 =
// -71.4 and -0.53 x 255 = -135.15 round and wrap to 185 and 121. RGB 10, 20, 30 to CMYK: K = 255 -
// 30 = 225 and C, M, Y = 30 minus each channel, so 20, 10, 0. CMYK to RGBK: each channel is 255
// minus the mean of its ink and K, e.g. 255 - (128 + 64) / 2 = 159.
TEST(ColorConvertersTest, UInt8RoundsAndKeepsLowBits) {
    runTable(PXSampleTypeUInt8,
             {
                 {"grey to rgb", Gray, {77}, RGB, {77, 77, 77}},
                 {"red to grey", RGB, {255, 0, 0}, Gray, {77}},
                 {"red to yiq", RGB, {255, 0, 0}, YIQ, {77, 153, 54}},
                 {"green to yiq, negatives wrap", RGB, {0, 255, 0}, YIQ, {153, 185, 121}},
                 {"white to yiq", RGB, {255, 255, 255}, YIQ, {255, 0, 0}},
                 {"white yiq to rgb", YIQ, {255, 0, 0}, RGB, {255, 255, 255}},
                 {"rgb to cmyk", RGB, {10, 20, 30}, CMYK, {20, 10, 0, 225}},
                 {"no ink", CMYK, {0, 0, 0, 0}, RGB, {255, 255, 255}},
                 {"black alone is not black", CMYK, {0, 0, 0, 255}, RGB, {64, 64, 64}},
                 {"full cyan", CMYK, {255, 0, 0, 0}, RGB, {64, 255, 255}},
                 {"mixed ink", CMYK, {128, 64, 0, 64}, RGB, {127, 167, 207}},
                 {"cmyk to rgbk", CMYK, {128, 64, 0, 64}, RGBK, {159, 191, 223, 0}},
                 {"cmyk to yiqk", CMYK, {0, 0, 0, 0}, YIQK, {255, 0, 0, 0}},
                 {"yiqk to cmyk", YIQK, {255, 0, 0, 0}, CMYK, {0, 0, 0, 0}},
             },
             0.0);
}

// The same formulas on the 65535 scale: 0.3 x 65535 = 19660.5 rounds to 19661, -0.28 x 65535 =
// -18349.8 rounds to -18350 and wraps to 47186, and K for RGB 10, 20, 30 is 65535 - 30 = 65505.
TEST(ColorConvertersTest, UInt16UsesItsOwnFullScale) {
    runTable(PXSampleTypeUInt16,
             {
                 {"red to grey", RGB, {65535, 0, 0}, Gray, {19661}},
                 {"green to yiq, negatives wrap", RGB, {0, 65535, 0}, YIQ, {39321, 47186, 30802}},
                 {"rgb to cmyk", RGB, {10, 20, 30}, CMYK, {20, 10, 0, 65505}},
                 {"black alone", CMYK, {0, 0, 0, 65535}, RGB, {16384, 16384, 16384}},
                 {"no ink", CMYK, {0, 0, 0, 0}, RGB, {65535, 65535, 65535}},
             },
             0.0);
}

// Float samples span 0 to 1: rounding them to whole numbers or scaling by the float maximum would
// leave nothing but 0, 1 and overflow.
TEST(ColorConvertersTest, Float32UsesFullScaleOneWithoutRounding) {
    // Full scale is 1: red to grey gives 0.3 and green to YIQ gives -0.28 and -0.53 unwrapped; the
    // 1e-6 tolerance absorbs float rounding. CMYK 0, 0, 0, 1 to YIQK gives Y = 1 - (0 + 1) / 2 =
    // 0.5, by the same mean rule as to RGBK.
    runTable(PXSampleTypeFloat32,
             {
                 {"grey to rgb", Gray, {0.25}, RGB, {0.25, 0.25, 0.25}},
                 {"red to grey", RGB, {1, 0, 0}, Gray, {0.3}},
                 {"green to yiq keeps negatives", RGB, {0, 1, 0}, YIQ, {0.6, -0.28, -0.53}},
                 {"white yiq to rgb", YIQ, {1, 0, 0}, RGB, {1, 1, 1}},
                 {"rgb to cmyk", RGB, {0.25, 0.5, 0.75}, CMYK, {0.5, 0.25, 0, 0.25}},
                 {"no ink", CMYK, {0, 0, 0, 0}, RGB, {1, 1, 1}},
                 {"black alone", CMYK, {0, 0, 0, 1}, RGB, {0.25, 0.25, 0.25}},
                 {"full cyan", CMYK, {1, 0, 0, 0}, RGB, {0.25, 1, 1}},
                 {"cmyk to rgbk", CMYK, {0.5, 0.25, 0, 0.25}, RGBK, {0.625, 0.75, 0.875, 0}},
                 {"cmyk to yiqk", CMYK, {0, 0, 0, 1}, YIQK, {0.5, 0, 0, 0}},
                 {"yiqk to cmyk", YIQK, {0.5, 0, 0, 0.25}, CMYK, {0.25, 0.25, 0.25, 0.25}},
             },
             1e-6);
}

// RGB to RGB (equal models) and three other pairs all return ColorNoConverter; the hex output
// labels the failing pair.
TEST(ColorConvertersTest, EqualModelsAndOtherPairsHaveNoConverter) {
    for (const auto& [from, to] : {std::pair{RGB, RGB}, std::pair{CMYK, Gray},
                                   std::pair{RGBK, CMYK}, std::pair{Gray, YIQ}}) {
        const auto source = pixelBuffer(from, PXSampleTypeUInt8);
        const auto target = pixelBuffer(to, PXSampleTypeUInt8);
        EXPECT_EQ(PXColorConverters::convertBuffer(*target, *source), Status::ColorNoConverter)
            << std::hex << from << " -> " << to;
    }
}

TEST(ColorConvertersTest, OtherSampleTypesAreRefused) {
    // These three types are refused even for RGB to grey, a pair the UInt8 table converts.
    for (const PXSampleType type : {PXSampleTypeSInt16, PXSampleTypeUInt32, PXSampleTypeFloat64}) {
        const auto source = pixelBuffer(RGB, type);
        const auto target = pixelBuffer(Gray, type);
        EXPECT_EQ(PXColorConverters::convertBuffer(*target, *source),
                  Status::FilterUnsupportedSampleType);
    }
}

// Two pixels wide with a row stride of three, so a converter that ignores the stride or the
// target's extent shows.
TEST(ColorConvertersTest, AlphaIsCopiedUnlessItIsTheSamePlane) {
    const PXColorScheme rgba = RGB | PXColorSchemeAlpha, cmyka = CMYK | PXColorSchemeAlpha;
    const PXIPixel sourceProps(rgba, 4, PXSampleTypeUInt8);
    const PXIPixel targetProps(cmyka, 5, PXSampleTypeUInt8);
    // Two pixels wide and two high with row stride 3 and no external planes, leaving one spare
    // column per row.
    PXIBandBuffer source(sourceProps, 2, 2, nullptr, 3);
    for (std::uint32_t r = 0; r < 2; ++r) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            source.rowData(0, r)[c] = 10;
            source.rowData(1, r)[c] = 20;
            source.rowData(2, r)[c] = 30;
            // Alpha differs per pixel (100, 101, 110, 111), so a wrong row or column shows.
            source.rowData(3, r)[c] = std::uint8_t(100 + 10 * r + c);
        }
    }
    PXIBandBuffer target(targetProps, 2, 2, nullptr, 3);
    ASSERT_EQ(PXColorConverters::convertBuffer(target, source), Status::Ok);
    for (std::uint32_t r = 0; r < 2; ++r) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            // Colour 10, 20, 30 gives K = 255 - 30 = 225 in band 3, and band 4 must hold the
            // copied alpha.
            EXPECT_EQ(bufferSample(target, 3, c, r), 225);
            EXPECT_EQ(bufferSample(target, 4, c, r), 100 + 10 * r + c);
        }
    }

    // Shared alpha plane: left alone, while the colour bands still convert.
    std::vector<std::uint8_t> shared(3 * 2, 7);
    // Each plane is 3 x 2 bytes, so planes start every 6 bytes; 99 marks target bytes the
    // converter has not written.
    std::vector<std::uint8_t> sourceColour(3 * 3 * 2, 0), targetColour(4 * 3 * 2, 99);
    // Source and target point their alpha band at the same vector, and the test expects its bytes
    // to stay 7.
    void* sourcePlanes[] = {&sourceColour[0], &sourceColour[6], &sourceColour[12], shared.data()};
    void* targetPlanes[] = {&targetColour[0], &targetColour[6], &targetColour[12],
                            &targetColour[18], shared.data()};
    const PXIBandBuffer sharedSource(sourceProps, 2, 2, sourcePlanes, 3);
    PXIBandBuffer sharedTarget(targetProps, 2, 2, targetPlanes, 3);
    ASSERT_EQ(PXColorConverters::convertBuffer(sharedTarget, sharedSource), Status::Ok);
    EXPECT_EQ(shared, std::vector<std::uint8_t>(6, 7));
    // All-zero colour gives K = 255 at the last pixel.
    EXPECT_EQ(bufferSample(sharedTarget, 3, 1, 1), 255);
    // The column beyond the width stays as it was.
    EXPECT_EQ(targetColour[18 + 2], 99);
}

TEST(ColorConvertersTest, PixelGoesThroughTheSameFormulas) {
    const PXColorScheme rgba = RGB | PXColorSchemeAlpha, cmyka = CMYK | PXColorSchemeAlpha;
    PXIPixel source(rgba, 4, PXSampleTypeUInt8);
    const double values[] = {10, 20, 30, 200};
    for (std::uint16_t b = 0; b < 4; ++b)
        source.sample(b).setValueFromDouble(values[b]);
    PXIPixel target(cmyka, 5, PXSampleTypeUInt8);
    ASSERT_EQ(PXColorConverters::convertPixel(target, source), Status::Ok);
    // Same result as the buffer case: C, M, Y of 20, 10, 0, K of 225, and alpha 200 copied.
    const double expected[] = {20, 10, 0, 225, 200};
    for (std::uint16_t b = 0; b < 5; ++b)
        EXPECT_EQ(target.sample(b).valueAsDouble(), expected[b]) << "band " << b;

    PXIPixel same(rgba, 4, PXSampleTypeUInt8);
    // RGBA to RGBA has equal models, so there is no converter, as with buffers.
    EXPECT_EQ(PXColorConverters::convertPixel(same, source), Status::ColorNoConverter);
}

} // namespace
} // namespace Parvix
