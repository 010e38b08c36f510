/*
 * Tests alpha masking at two levels: the free functions alphaBelowThreshold and maskBand on a
 * single RGBA pixel, and PXIAlphaMaskFilter reading from a synthetic RGBA stage. In the pixel
 * cases, alphaBelowThreshold first fills a byte mask from the alpha band, then maskBand copies one
 * colour band into a colour-only target, replacing masked samples with the no-data pixel or zero.
 * The filter tests check that the alpha band is dropped from the output properties and that the
 * fill pixel becomes a three-band no-data pixel. They also check which source bands a read
 * requests and that a source without alpha passes through unchanged.
 */
#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/alpha/PXAlphaMasking.h"
#include "filters/alpha/PXIAlphaMaskFilter.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXModificationFlags.h"

#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::storeSample;

// One row of the threshold table: the sample type, the alpha written into band 3, whether maskBand
// gets a no-data pixel, and the red value expected after masking.
struct MaskCase {
    const char* name;
    PXSampleType type; // of every band, alpha included
    double alpha;
    // When false, maskBand gets a null no-data pixel, and the table expects masked red to become
    // 0.
    bool withNoData;
    double expectedRed; // red is 200 (0.8 for float) before masking
};

// One RGBA pixel through the masking steps a strip goes through.
double maskOnePixel(const MaskCase& c) {
    // All four bands share c.type; the table's boundaries (126/127 for 8-bit, 32638/32639 for
    // 16-bit) show the default threshold applied on that type's own scale.
    const PXIPixel layout(PXColorSchemeRGB | PXColorSchemeAlpha, 4, c.type);
    PXIBandBuffer source(layout, 1, 1);
    // Float types get 0.8 and 0.25 in place of 200 and 7, matching the expectedRed values of the
    // float rows.
    const bool isFloat = c.type == PXSampleTypeFloat32 || c.type == PXSampleTypeFloat64;
    for (std::uint16_t b = 0; b < 3; ++b)
        storeSample(source.bandData(b), c.type, isFloat ? 0.8 : 200);
    storeSample(source.bandData(3), c.type, c.alpha);
    // A three-band pixel built from the layout with no explicit band list, used as the colour-only
    // shape of the target buffer.
    const PXIPixel colours(layout, nullptr, 3);
    PXIBandBuffer target(colours, 1, 1);
    PXIPixel noData(colours);
    noData.setAllValues(isFloat ? 0.25 : 7);
    // Filled by alphaBelowThreshold from band 3 of the source and then read by maskBand, so the
    // two calls must come in this order.
    std::vector<std::uint8_t> masked;
    EXPECT_EQ(alphaBelowThreshold(source, 3, PXIAlphaMaskFilter::kDefaultThreshold, masked),
              Status::Ok);
    // Copies source band 0 into target band 0; a masked sample takes the no-data value (7 or 0.25)
    // or, with a null no-data pixel, 0.
    EXPECT_EQ(maskBand(source, 0, target, 0, masked, c.withNoData ? &noData : nullptr), Status::Ok);
    return bufferSample(target, 0, 0, 0);
}

// Each row sits on one side of the threshold: 8-bit alpha 126 is masked and 127 kept, 16-bit 32638
// masked and 32639 kept, float 0.4 masked and 0.6 kept, signed 8-bit -2 masked and -1 kept.
TEST(AlphaMasking, MasksBelowTheThresholdScaledToTheAlphaType) {
    const MaskCase cases[] = {
        {"8-bit alpha 126 masks to no-data", PXSampleTypeUInt8, 126, true, 7},
        {"8-bit alpha 126 masks to 0", PXSampleTypeUInt8, 126, false, 0},
        {"8-bit alpha 127 keeps", PXSampleTypeUInt8, 127, true, 200},
        {"16-bit alpha 32638 masks", PXSampleTypeUInt16, 32638, true, 7},
        {"16-bit alpha 32639 keeps", PXSampleTypeUInt16, 32639, true, 200},
        {"16-bit alpha 200 masks", PXSampleTypeUInt16, 200, true, 7},
        {"float alpha 0.6 keeps", PXSampleTypeFloat32, 0.6, true, 0.8},
        {"float alpha 1.0 keeps", PXSampleTypeFloat32, 1.0, true, 0.8},
        {"float alpha 0.4 masks", PXSampleTypeFloat32, 0.4, true, 0.25},
        {"double alpha 0.9 keeps", PXSampleTypeFloat64, 0.9, false, 0.8},
        {"signed 8-bit alpha -1 keeps", PXSampleTypeSInt8, -1, true, 127},
        {"signed 8-bit alpha -2 masks", PXSampleTypeSInt8, -2, true, 7},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed 8-bit colour cannot hold 200: it saturates to 127 before masking.
        EXPECT_FLOAT_EQ(maskOnePixel(c), c.expectedRed);
    }
}

// An 8 by 6 RGBA synthetic stage served in strips of 4 rows, so a full read spans two strips of 4
// and 2 rows.
StageRef<fixtures::SyntheticStage> rgba(PXSampleType type) {
    fixtures::SyntheticStage::Options options;
    options.width = 8;
    options.height = 6;
    options.stripHeight = 4;
    options.scheme = PXColorSchemeRGB | PXColorSchemeAlpha;
    options.bands = 4;
    options.type = type;
    return fixtures::SyntheticStage::create(options);
}

StageRef<PXIAlphaMaskFilter> maskFilter() {
    return StageRef<PXIAlphaMaskFilter>::adopt(PXIAlphaMaskFilter::create());
}

TEST(AlphaMaskFilter, DropsTheAlphaBandAndMarksTheMasking) {
    auto source = rgba(PXSampleTypeUInt8);
    auto filter = maskFilter();
    // The fill pixel has all four RGBA bands set to 9; after initialize the filter's no-data pixel
    // is expected to keep only three of them.
    PXIPixel fill(PXColorSchemeRGB | PXColorSchemeAlpha, 4, PXSampleTypeUInt8);
    fill.setAllValues(9);
    ASSERT_EQ(filter->initialize(source.get(), PXIAlphaMaskFilter::kDefaultThreshold, &fill),
              Status::Ok);
    EXPECT_EQ(filter->pixelProps()->numBands(), 3);
    EXPECT_FALSE(filter->pixelProps()->hasAlpha());
    ASSERT_NE(filter->backgroundPixel(), nullptr);
    ASSERT_NE(filter->noDataPixel(), nullptr);
    EXPECT_EQ(filter->noDataPixel()->numBands(), 3);
    EXPECT_EQ(filter->noDataPixel()->sample(2).valueAsDouble(), 9);
    const PXISceneRect scene(0, 0, 8, 6, 1.0);
    // Both bits of 0x60 are expected in the reported modifications for an alpha source, while the
    // no-alpha test below expects neither.
    EXPECT_EQ(filter->modifications(scene) & 0x60, 0x60);

    // The fill pixel is the replacement wherever the synthetic alpha is below 127.
    PXIBandBuffer out(*filter->pixelProps(), 8, 6);
    // The output has the filter's three-band props and covers the whole 8 by 6 scene, so the read
    // crosses both strips.
    ASSERT_EQ(filter->read(scene, out), Status::Ok);
    for (std::uint32_t r = 0; r < 6; ++r)
        for (std::uint32_t c = 0; c < 8; ++c)
            for (std::uint16_t b = 0; b < 3; ++b) {
                // Expected values come from the synthetic stage's own formula: its band 3 at the
                // same column and row decides between the fill value 9 and the unmasked colour.
                const double alpha = fixtures::SyntheticStage::value(c, r, 3, 0);
                const double expected =
                    alpha < 127 ? 9 : fixtures::SyntheticStage::value(c, r, b, 0);
                EXPECT_EQ(bufferSample(out, b, c, r), expected);
            }
}

TEST(AlphaMaskFilter, AsksForTheRequestedBandsAndTheAlphaBandOnce) {
    auto source = rgba(PXSampleTypeUInt16);
    // The recorder sits between the synthetic source and the filter and logs the bands of every
    // read the filter makes.
    auto recording = fixtures::RecordingStage::create(source.get());
    auto filter = maskFilter();
    // No fill pixel is given, so masked samples are expected to become 0, as checked at the end.
    ASSERT_EQ(filter->initialize(recording.get(), PXIAlphaMaskFilter::kDefaultThreshold, nullptr),
              Status::Ok);
    // Output bands 2 and 0 in that order: a subset, reversed.
    const std::uint16_t bands[] = {2, 0};
    const PXIPixel request(*filter->pixelProps(), bands, 2);
    PXIBandBuffer out(request, 8, 6);
    ASSERT_EQ(filter->read(PXISceneRect(0, 0, 8, 6, 1.0), out), Status::Ok);
    ASSERT_GE(recording->calls().size(), 2u);
    // The source read keeps the requested order and appends alpha band 3 once, for each of the two
    // strips.
    EXPECT_EQ(recording->calls()[0].bands, (std::vector<std::uint16_t>{2, 0, 3}));
    EXPECT_EQ(recording->calls()[1].bands, (std::vector<std::uint16_t>{2, 0, 3}));
    // 16-bit synthetic alpha is at most 250, far below the scaled threshold: all masked to 0.
    EXPECT_EQ(bufferSample(out, 0, 7, 5), 0);
}

TEST(AlphaMaskFilter, PassesThroughASourceWithoutAlpha) {
    fixtures::SyntheticStage::Options options;
    options.width = 8;
    options.height = 6;
    // Default options give a source the filter reports as three bands, with no alpha to drop.
    auto source = fixtures::SyntheticStage::create(options);
    auto filter = maskFilter();
    ASSERT_EQ(filter->initialize(source.get(), PXIAlphaMaskFilter::kDefaultThreshold, nullptr),
              Status::Ok);
    EXPECT_EQ(filter->pixelProps()->numBands(), 3);
    const PXISceneRect scene(0, 0, 8, 6, 1.0);
    // Neither bit of 0x60 is set when there is no alpha to mask.
    EXPECT_EQ(filter->modifications(scene) & 0x60, 0);
    PXIBandBuffer out(*filter->pixelProps(), 8, 6);
    ASSERT_EQ(filter->read(scene, out), Status::Ok);
    // Band 2 at column 4, row 1 equals the source's own value, so the data is passed through
    // untouched.
    EXPECT_EQ(bufferSample(out, 2, 4, 1), fixtures::SyntheticStage::value(4, 1, 2, 0));
}

} // namespace
} // namespace Parvix
