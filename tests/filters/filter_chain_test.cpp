/*
 * Runs a 9 × 7 synthetic 16-bit RGBA source, read in strips of 3 rows, through three filters. An
 * alpha mask replaces pixels whose alpha is below a threshold with a fill pixel, a band selection
 * keeps three bands in reverse order, and a dynamic range filter turns them into bytes. Each case
 * reads the whole scene once and compares every sample with a value recomputed from the source
 * pattern.
 */
#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/alpha/PXIAlphaMaskFilter.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "filters/range/PXIDynamicRangeFilter.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"

#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;

// One run of the chain: its trace label, the mask threshold, and the value set in every band of
// the fill pixel.
struct ChainCase {
    const char* name;
    int threshold;
    double fill;
};

// The display end of a pipeline: 16-bit RGBA, its alpha interpreted, its colour bands turned
// round (BGR), stretched to bytes.
TEST(FilterChain, Uint16RgbaBecomesMaskedReorderedBytes) {
    const ChainCase cases[] = {
        {"nothing below the threshold", 0, 0},
        {"everything below the threshold", PXIAlphaMaskFilter::kDefaultThreshold, 125},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticStage::Options options;
        options.width = 9;
        options.height = 7;
        options.stripHeight = 3;
        options.scheme = PXColorSchemeRGB | PXColorSchemeAlpha;
        options.bands = 4;
        options.type = PXSampleTypeUInt16;
        auto source = SyntheticStage::create(options);
        PXIPixel min(options.scheme, 4, PXSampleTypeUInt16), max(min);
        min.setAllValues(0);
        max.setAllValues(250);
        // The expected stretch slope of 255/250 rests on this 0..250 range.
        ASSERT_EQ(source->setDynamicRange(min, max), Status::Ok);

        auto mask = StageRef<PXIAlphaMaskFilter>::adopt(PXIAlphaMaskFilter::create());
        PXIPixel fill(options.scheme, 4, PXSampleTypeUInt16);
        fill.setAllValues(c.fill);
        ASSERT_EQ(mask->initialize(source.get(), c.threshold, &fill), Status::Ok);
        auto select = StageRef<PXIBandSelectFilter>::adopt(PXIBandSelectFilter::create());
        // Output band 0 takes source band 2, so output band b holds source band 2 - b.
        const std::uint16_t bgr[] = {2, 1, 0};
        ASSERT_EQ(select->initialize(mask.get(), bgr, 3, PXColorSchemeRGB), Status::Ok);
        auto range = StageRef<PXIDynamicRangeFilter>::adopt(PXIDynamicRangeFilter::create());
        ASSERT_EQ(range->initialize(select.get(), nullptr, nullptr, PXSampleTypeUInt8), Status::Ok);

        PXIBandBuffer out(*range->pixelProps(), 9, 7);
        ASSERT_EQ(range->read(PXISceneRect(0, 0, 9, 7, 1.0), out), Status::Ok);
        const float slope = float(255.0 / 250.0);
        for (std::uint32_t r = 0; r < 7; ++r)
            for (std::uint32_t x = 0; x < 9; ++x)
                for (std::uint16_t b = 0; b < 3; ++b) {
                    const double alpha = SyntheticStage::value(x, r, 3, 0);
                    // The threshold is on a byte scale, so it is widened by 257 to compare with
                    // 16-bit alpha: 255 × 257 = 65535.
                    const double kept = alpha < c.threshold * 257.0
                                            ? c.fill
                                            : SyntheticStage::value(x, r, 2 - b, 0);
                    // Rounds half up in single precision, so a kept value of 250 gives 255.
                    const double expected = std::floor(float(double(slope) * kept) + 0.5);
                    EXPECT_EQ(out.rowData(b, r)[x], expected) << x << "," << r << "," << b;
                }
    }
}

} // namespace
} // namespace Parvix
