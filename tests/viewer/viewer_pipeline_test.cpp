/*
 * Tests that ViewerPipelineBuilder assembles the stage chain a source needs. Each test sets a
 * synthetic source, builds the cache over it and then the display chain, in that order. The
 * parameterised cases walk the finished chain from the output stage back to the source and compare
 * its shape, band map and output pixel with the expected ones. Two further tests check the
 * magnification range a single-resolution source gets, and how clear() and outside references
 * decide when the chain and its source are destroyed.
 */
#include "filters/alpha/PXIAlphaMaskFilter.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "filters/colour/PXIColorTransformer.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "filters/range/PXIDynamicRangeFilter.h"
#include "support/fixtures/ManualJobPool.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/pipeline/ViewerPipelineBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;

// The chain from the output stage back to the source, one name per stage.
std::string chainOf(PXIImageStage* stage) {
    // Names are joined from the output stage downwards, so a chain reads like "range <- cache <-
    // multires <- source".
    std::string chain;
    for (; stage;) {
        // Any stage that matches none of the filter types below, not only the real source, is
        // printed as "source".
        const char* name = "source";
        if (dynamic_cast<PXIDynamicRangeFilter*>(stage))
            name = "range";
        else if (dynamic_cast<PXIBandSelectFilter*>(stage))
            name = "bands";
        else if (dynamic_cast<PXIColorTransformer*>(stage))
            name = "colour";
        else if (dynamic_cast<PXIPixelCacheFilter*>(stage))
            name = "cache";
        else if (dynamic_cast<PXIMultiResFilter*>(stage))
            name = "multires";
        else if (dynamic_cast<PXIAlphaMaskFilter*>(stage))
            name = "alpha";
        // Only the first name goes in without a separator.
        chain += chain.empty() ? name : std::string(" <- ") + name;
        // The walk ends at the first stage that is not a PXIImageFilter, since only filters have a
        // previous stage.
        auto* filter = dynamic_cast<PXIImageFilter*>(stage);
        stage = filter ? filter->previousStage() : nullptr;
    }
    return chain;
}

// One expected build: the source to open, the pixel the display asks for, whether a band selector
// is forced, and the chain and band map that should result.
struct ChainCase {
    const char* name;
    SyntheticStage::Options source;
    PXColorScheme displayScheme;
    std::uint16_t displayBands;
    // Asks for a band selector even when the bands already match; RgbForced then gets the identity
    // map {0, 1, 2}.
    bool forceBandSelect;
    std::string chain;
    std::vector<std::uint16_t> bandMap; // empty without a band selector
};

// Gathers the options SyntheticStage::create needs; levels 0 is used below for the
// single-resolution sources.
SyntheticStage::Options sourceOf(std::uint32_t width, std::uint32_t height, int levels, double maxM,
                                 PXColorScheme scheme, std::uint16_t bands) {
    SyntheticStage::Options options;
    options.width = width;
    options.height = height;
    options.levels = levels;
    options.maxMagnification = maxM;
    options.scheme = scheme;
    options.bands = bands;
    return options;
}

// gtest finds this overload by argument lookup, so a failing case is reported by its name instead
// of by the struct's bytes.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainShapeTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainShapeTest, BuildsTheChainTheSourceNeeds) {
    const ChainCase& c = GetParam();
    fixtures::ManualJobPool pool;
    auto source = SyntheticStage::create(c.source);
    ViewerPipelineBuilder builder;
    // The masking variant is used in every case, so an RGB source with an alpha band gets an
    // "alpha" stage just above the source.
    builder.setSourceMaskingAlpha(source.get(), nullptr);
    // The cache must exist first; the last test shows buildDisplayChain returning NullPointer
    // without it.
    ASSERT_EQ(builder.buildCache(&pool, nullptr), Status::Ok);
    ASSERT_EQ(builder.buildDisplayChain(
                  PXIPixel(c.displayScheme, c.displayBands, PXSampleTypeUInt8), c.forceBandSelect),
              Status::Ok);
    EXPECT_EQ(chainOf(builder.outputStage()), c.chain);
    // A band selector must exist exactly when the case lists a map, so a selector that is present
    // but not expected also fails.
    ASSERT_EQ(builder.bandSelectFilter() != nullptr, !c.bandMap.empty());
    if (builder.bandSelectFilter()) {
        // The map holds one source band per displayed band. For GreyInRgb this gives {0, 0, 0},
        // with the single grey band feeding red, green and blue.
        std::vector<std::uint16_t> map(c.displayBands);
        ASSERT_EQ(builder.bandSelectFilter()->bandMap(map.data()), Status::Ok);
        EXPECT_EQ(map, c.bandMap);
    }
    // Whatever the chain looks like, its output must be displayBands samples of 8 bits.
    const PXIPixel& shown = *builder.outputStage()->pixelProps();
    EXPECT_EQ(shown.numBands(), c.displayBands);
    EXPECT_EQ(shown.sampleType(), PXSampleTypeUInt8);
}

// The shape when the source already has the displayed bands: a range filter over the cache over a
// multi-resolution filter.
const std::string kPlain = "range <- cache <- multires <- source";

// In these cases a CMYK source is turned into three bands by the colour stage, so it gets a band
// selector only when one is forced. Two multispectral bands map band 0 to all three outputs. The
// lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Viewer, ChainShapeTest,
    ::testing::Values(ChainCase{"Rgb",
                                sourceOf(10000, 8000, 0, 1.0, PXColorSchemeRGB, 3),
                                PXColorSchemeRGB,
                                3,
                                false,
                                kPlain,
                                {}},
                      ChainCase{"RgbForced",
                                sourceOf(10000, 8000, 0, 1.0, PXColorSchemeRGB, 3),
                                PXColorSchemeRGB,
                                3,
                                true,
                                "range <- bands <- cache <- multires <- source",
                                {0, 1, 2}},
                      ChainCase{"GreyInRgb",
                                sourceOf(300, 200, 0, 1.0, PXColorSchemeGray, 1),
                                PXColorSchemeRGB,
                                3,
                                false,
                                "range <- bands <- cache <- multires <- source",
                                {0, 0, 0}},
                      ChainCase{"TwoBandsInRgb",
                                sourceOf(300, 200, 0, 1.0, PXColorSchemeMultispectral, 2),
                                PXColorSchemeRGB,
                                3,
                                false,
                                "range <- bands <- cache <- multires <- source",
                                {0, 0, 0}},
                      ChainCase{"Cmyk",
                                sourceOf(300, 200, 0, 1.0, PXColorSchemeCMYK, 4),
                                PXColorSchemeRGB,
                                3,
                                false,
                                "range <- colour <- cache <- multires <- source",
                                {}},
                      ChainCase{"CmykForced",
                                sourceOf(300, 200, 0, 1.0, PXColorSchemeCMYK, 4),
                                PXColorSchemeRGB,
                                3,
                                true,
                                "range <- bands <- colour <- cache <- multires <- source",
                                {0, 1, 2}},
                      // The mask drops the alpha band, so the bands already match.
                      ChainCase{
                          "RgbWithAlpha",
                          sourceOf(300, 200, 0, 1.0, PXColorSchemeRGB | PXColorSchemeAlpha, 4),
                          PXColorSchemeRGB,
                          3,
                          false,
                          "range <- cache <- multires <- alpha <- source",
                          {}},
                      // Readable small enough (a short side of 20 at 2^-1) and large enough: no
                      // multi-resolution filter.
                      ChainCase{"MultiResolutionSource",
                                sourceOf(64, 40, 1, 64.0, PXColorSchemeRGB, 3),
                                PXColorSchemeRGB,
                                3,
                                false,
                                "range <- cache <- source",
                                {}},
                      // Small enough but not large enough still needs one.
                      ChainCase{"SmallButNotEnlargeable",
                                sourceOf(64, 40, 1, 1.0, PXColorSchemeRGB, 3),
                                PXColorSchemeRGB,
                                3,
                                false,
                                kPlain,
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewerPipeline, ASingleResolutionSourceReadsDownToAShortSideOfAbout32) {
    // 8000 rows halve as 4001, 2001, ..., 33, 17: nine times.
    fixtures::ManualJobPool pool;
    auto source = SyntheticStage::create(sourceOf(10000, 8000, 0, 1.0, PXColorSchemeRGB, 3));
    ViewerPipelineBuilder builder;
    builder.setSource(source.get(), nullptr);
    ASSERT_EQ(builder.buildCache(&pool, nullptr), Status::Ok);
    // setSource adds no alpha stage, so the multi-resolution filter sits directly under the cache.
    auto* multiRes = dynamic_cast<PXIMultiResFilter*>(builder.cache()->previousStage());
    ASSERT_NE(multiRes, nullptr);
    // Nine halvings give 2^-9 = 1/512.
    EXPECT_EQ(multiRes->minMagnification(), 1.0 / 512);
    // The filter allows enlarging to 64 although the source itself allows only 1.0.
    EXPECT_EQ(multiRes->maxMagnification(), 64.0);
    // The cache reports the same reduced minimum as the filter below it.
    EXPECT_EQ(builder.cache()->minMagnification(), 1.0 / 512);
}

TEST(ViewerPipeline, ClearKeepsTheSourceAndTheOutputKeepsTheChainAlive) {
    fixtures::ManualJobPool pool;
    // SyntheticStage raises this counter when the source is destroyed.
    int destroyed = 0;
    ViewerPipelineBuilder builder;
    {
        // The local reference ends with this block, so afterwards only the builder and the chain
        // built later keep the source alive.
        auto source =
            SyntheticStage::create(sourceOf(300, 200, 0, 1.0, PXColorSchemeRGB, 3), &destroyed);
        builder.setSource(source.get(), nullptr);
    }
    EXPECT_EQ(builder.buildDisplayChain(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), false),
              Status::NullPointer);
    ASSERT_EQ(builder.buildCache(&pool, nullptr), Status::Ok);
    ASSERT_EQ(builder.buildDisplayChain(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), true),
              Status::Ok);
    // This outside reference keeps the output stage, and through its previous stages the whole
    // chain, alive past clear().
    StageRef<PXIImageStage> output(builder.outputStage());
    // clear() drops the cache, the output stage and the band selector but keeps the source.
    builder.clear();
    EXPECT_EQ(builder.cache(), nullptr);
    EXPECT_EQ(builder.outputStage(), nullptr);
    EXPECT_EQ(builder.bandSelectFilter(), nullptr);
    ASSERT_NE(builder.source(), nullptr);
    builder.setSource(nullptr, nullptr);
    // Even after the builder lets go of the source, the held chain still reaches it, so nothing
    // has been destroyed yet.
    EXPECT_EQ(destroyed, 0);
    output.reset();
    // Releasing the last reference to the chain destroys it down to the source, so the count
    // becomes 1.
    EXPECT_EQ(destroyed, 1);
    ViewerPipelineBuilder empty;
    // Without a source there is nothing to cache.
    EXPECT_EQ(empty.buildCache(&pool, nullptr), Status::NullPointer);
}

} // namespace
} // namespace Parvix
