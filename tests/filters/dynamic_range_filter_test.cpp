/*
 * Tests dynamic range mapping in two layers: the free functions mapBandRange and mapPixelRange,
 * which move samples from a source window onto a target window, and PXIDynamicRangeFilter, a stage
 * that maps every band it reads. The mapping table fixes the arithmetic. Integer targets round
 * halves up, values outside the window clamp, and float targets are not rounded. NaN goes to the
 * target's low end, and slopes can be too large for float. The filter tests cover where its ranges
 * come from, its output type and flags, when it keeps a no-data value, and how it forwards band
 * requests upstream.
 */
#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/range/PXIDynamicRangeFilter.h"
#include "filters/range/PXRangeMapping.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXModificationFlags.h"

#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::storeSample;
using fixtures::SyntheticStage;

// Maps one grey sample through a one-band buffer pair, the way a strip is mapped.
double mapOne(PXSampleType sourceType, double x, PXSampleType targetType,
              const PXBandRange& range) {
    // Both buffers are 1 x 1 grey, so band 0 holds exactly the one sample being mapped.
    PXIBandBuffer source(PXIPixel(PXColorSchemeGray, 1, sourceType), 1, 1);
    PXIBandBuffer target(PXIPixel(PXColorSchemeGray, 1, targetType), 1, 1);
    storeSample(source.bandData(0), sourceType, x);
    if (sourceType == PXSampleTypeFloat32)
        *reinterpret_cast<float*>(source.bandData(0)) = float(x);
    EXPECT_EQ(mapBandRange(source, 0, target, 0, range), Status::Ok);
    return bufferSample(target, 0, 0, 0);
}

// One row of the mapping table. The range holds source low, source high, target low and target
// high in that order, as {0, 4095, 0, 255} for a 12-bit window into bytes shows.
struct MappingCase {
    const char* name;
    PXSampleType sourceType;
    PXSampleType targetType;
    PXBandRange range;
    double x;
    double expected;
};

TEST(DynamicRangeMapping, MapsTheWorkedExamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked numbers: 2048 in 0..4095 gives 2048 * 255 / 4095 = 127.53, rounded to 128. Sint8 -1
    // sits 127 steps above -128 and gives 127, and 0 gives 128. 15 in 10..20 gives 127.5, so
    // halves round up to 128. 0.75 in 0..0.5 gives 1.5, clamped to 1. A float target keeps 1 / 255
    // unrounded.
    const MappingCase cases[] = {
        {"uint16 window middle",
         PXSampleTypeUInt16,
         PXSampleTypeUInt8,
         {0, 4095, 0, 255},
         2048,
         128},
        {"uint16 window top", PXSampleTypeUInt16, PXSampleTypeUInt8, {0, 4095, 0, 255}, 4095, 255},
        {"uint16 above window",
         PXSampleTypeUInt16,
         PXSampleTypeUInt8,
         {0, 4095, 0, 255},
         65535,
         255},
        {"sint8 minimum", PXSampleTypeSInt8, PXSampleTypeUInt8, {-128, 127, 0, 255}, -128, 0},
        {"sint8 minus one", PXSampleTypeSInt8, PXSampleTypeUInt8, {-128, 127, 0, 255}, -1, 127},
        {"sint8 zero", PXSampleTypeSInt8, PXSampleTypeUInt8, {-128, 127, 0, 255}, 0, 128},
        {"sint8 maximum", PXSampleTypeSInt8, PXSampleTypeUInt8, {-128, 127, 0, 255}, 127, 255},
        {"uint8 window middle", PXSampleTypeUInt8, PXSampleTypeUInt8, {10, 20, 0, 255}, 15, 128},
        {"uint8 below window", PXSampleTypeUInt8, PXSampleTypeUInt8, {10, 20, 0, 255}, 5, 0},
        {"to sint16", PXSampleTypeUInt8, PXSampleTypeSInt16, {0, 255, -32768, 32767}, 0, -32768},
        {"float not rounded", PXSampleTypeUInt8, PXSampleTypeFloat32, {0, 255, 0, 1}, 1, 1.0 / 255},
        {"float clamped", PXSampleTypeFloat32, PXSampleTypeFloat32, {0, 0.5, 0, 1}, 0.75, 1.0},
        {"NaN to integer", PXSampleTypeFloat32, PXSampleTypeUInt8, {0, 1, 10, 200}, nan, 10},
        // A slope beyond float keeps the relief of samples near 1e-39.
        {"near 1e-39, bottom",
         PXSampleTypeFloat32,
         PXSampleTypeUInt8,
         {1e-39, 2e-39, 0, 255},
         1e-39,
         0},
        {"near 1e-39, a quarter up",
         PXSampleTypeFloat32,
         PXSampleTypeUInt8,
         {1e-39, 2e-39, 0, 255},
         1.25e-39,
         64},
        {"near 1e-39, top",
         PXSampleTypeFloat32,
         PXSampleTypeUInt8,
         {1e-39, 2e-39, 0, 255},
         2e-39,
         255},
        {"near 1e-39 to 16 bits",
         PXSampleTypeFloat32,
         PXSampleTypeUInt16,
         {1e-39, 2e-39, 0, 65535},
         1.25e-39,
         16384},
        {"NaN to float", PXSampleTypeFloat32, PXSampleTypeFloat32, {0, 1, 0.25, 1}, nan, 0.25},
    };
    // For 1e-39..2e-39 the slope 255 / 1e-39 = 2.55e41 exceeds float's largest value, about
    // 3.4e38. 1.25e-39 lies a quarter up, so 63.75 rounds to 64 and 16383.75 rounds to 16384.
    // EXPECT_FLOAT_EQ allows the few ulps the unrounded float results need.
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(mapOne(c.sourceType, c.x, c.targetType, c.range), c.expected);
    }
}

// UInt32 is refused on either side: the second call swaps the buffers, so the byte buffer is the
// source and the UInt32 one the target.
TEST(DynamicRangeMapping, RefusesTypesOutsideTheFive) {
    PXIBandBuffer source(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt32), 1, 1);
    PXIBandBuffer target(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8), 1, 1);
    EXPECT_EQ(mapBandRange(source, 0, target, 0, {0, 1, 0, 255}),
              Status::RangeUnsupportedSampleType);
    EXPECT_EQ(mapBandRange(target, 0, source, 0, {0, 1, 0, 255}),
              Status::RangeUnsupportedSampleType);
}

// An 8 x 6 synthetic source in strips of 4 rows, grey with one band unless the caller asks
// otherwise.
StageRef<SyntheticStage> grey(PXSampleType type, std::uint16_t bands = 1,
                              PXColorScheme scheme = PXColorSchemeGray) {
    SyntheticStage::Options options;
    options.width = 8;
    options.height = 6;
    options.stripHeight = 4;
    options.type = type;
    options.bands = bands;
    options.scheme = scheme;
    return SyntheticStage::create(options);
}

StageRef<PXIDynamicRangeFilter> rangeFilter() {
    return StageRef<PXIDynamicRangeFilter>::adopt(PXIDynamicRangeFilter::create());
}

PXIPixel greyPixel(PXSampleType type, double value) {
    PXIPixel pixel(PXColorSchemeGray, 1, type);
    pixel.setAllValues(value);
    return pixel;
}

TEST(DynamicRangeFilter, Uint16WindowToBytesSetsFlagsAndMapsItsOwnRange) {
    auto source = grey(PXSampleTypeUInt16);
    ASSERT_EQ(source->setDynamicRange(greyPixel(PXSampleTypeUInt16, 0),
                                      greyPixel(PXSampleTypeUInt16, 4095)),
              Status::Ok);
    auto filter = rangeFilter();
    // Null min and max make the filter take the source's dynamic range, here 0..4095, and map it
    // onto the whole UInt8 range, which becomes the filter's own reported dynamic range.
    ASSERT_EQ(filter->initialize(source.get(), nullptr, nullptr, PXSampleTypeUInt8), Status::Ok);
    EXPECT_EQ(filter->pixelProps()->sampleType(), PXSampleTypeUInt8);
    EXPECT_EQ(filter->minDynamicRange()->sample(0).valueAsDouble(), 0);
    EXPECT_EQ(filter->maxDynamicRange()->sample(0).valueAsDouble(), 255);
    const PXISceneRect scene(0, 0, 8, 6, 1.0);
    // Both the change of sample type and the remapped values are reported for the scene.
    EXPECT_EQ(filter->modifications(scene) & (PXModChangedDatatype | PXModAlteredColor),
              PXModChangedDatatype | PXModAlteredColor);

    PXIBandBuffer out(*filter->pixelProps(), 8, 6);
    ASSERT_EQ(filter->read(scene, out), Status::Ok);
    for (std::uint32_t r = 0; r < 6; ++r)
        for (std::uint32_t c = 0; c < 8; ++c) {
            const double x = SyntheticStage::value(c, r, 0, 0);
            // Round half up of the linear map: a source of 2048 gives floor(127.53 + 0.5) = 128.
            EXPECT_EQ(bufferSample(out, 0, c, r), std::floor(x * 255.0 / 4095.0 + 0.5));
        }
}

TEST(DynamicRangeFilter, FlatSourceBandFallsBackToTheFullTypeRange) {
    auto source = grey(PXSampleTypeUInt16);
    auto filter = rangeFilter();
    const PXIPixel flat = greyPixel(PXSampleTypeUInt16, 100);
    // The same pixel as min and max gives an empty window 100..100, which the filter replaces with
    // the UInt16 type range 0..65535.
    ASSERT_EQ(filter->initialize(source.get(), &flat, &flat, PXSampleTypeUInt8), Status::Ok);
    // Its dynamic range is the source's full one, mapped.
    EXPECT_EQ(filter->maxDynamicRange()->sample(0).valueAsDouble(), 255);
    PXIPixel samples = greyPixel(PXSampleTypeUInt16, 32767);
    std::unique_ptr<PXIPixel> unused;
    // The full range maps 65535 to 255 and 32767 to 127.
    PXIPixel target(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    // These lines check that full range with mapPixelRange alone: 32767 * 255 / 65535 = 127.498,
    // which rounds to 127.
    PXIPixel min = greyPixel(PXSampleTypeUInt16, 0), max = greyPixel(PXSampleTypeUInt16, 65535);
    PXIPixel tmin = greyPixel(PXSampleTypeUInt8, 0), tmax = greyPixel(PXSampleTypeUInt8, 255);
    ASSERT_EQ(mapPixelRange(samples, target, min, max, tmin, tmax), Status::Ok);
    EXPECT_EQ(target.sample(0).valueAsDouble(), 127);
}

TEST(DynamicRangeFilter, SameRangeAndTypePassesThroughUntouched) {
    auto source = grey(PXSampleTypeUInt8);
    auto recording = fixtures::RecordingStage::create(source.get());
    auto filter = rangeFilter();
    // A target type of 0 keeps the source's type. With no range given, the mapping of this UInt8
    // source is the identity, as the equal flags and the unchanged sample below expect.
    ASSERT_EQ(filter->initialize(recording.get(), nullptr, nullptr, 0), Status::Ok);
    const PXISceneRect scene(0, 0, 8, 6, 1.0);
    EXPECT_EQ(filter->modifications(scene), recording->modifications(scene));
    PXIBandBuffer out(*filter->pixelProps(), 8, 6);
    ASSERT_EQ(filter->read(scene, out), Status::Ok);
    EXPECT_EQ(bufferSample(out, 0, 5, 3), SyntheticStage::value(5, 3, 0, 0));
}

TEST(DynamicRangeFilter, FloatSourceKeepsFloatAndIsNotRounded) {
    auto source = grey(PXSampleTypeFloat32);
    auto filter = rangeFilter();
    const PXIPixel min = greyPixel(PXSampleTypeFloat32, 0),
                   max = greyPixel(PXSampleTypeFloat32, 300);
    // Type 0 keeps Float32; the expected x / 300 shows 0..300 mapped onto 0..1 without rounding.
    ASSERT_EQ(filter->initialize(source.get(), &min, &max, 0), Status::Ok);
    EXPECT_EQ(filter->pixelProps()->sampleType(), PXSampleTypeFloat32);
    PXIBandBuffer out(*filter->pixelProps(), 8, 6);
    ASSERT_EQ(filter->read(PXISceneRect(0, 0, 8, 6, 1.0), out), Status::Ok);
    EXPECT_FLOAT_EQ(bufferSample(out, 0, 1, 0), float(SyntheticStage::value(1, 0, 0, 0) / 300.0));
}

// The filter's no-data value is the source's, mapped, only where no other value of the source's
// type maps onto it too: a writer would otherwise mark real samples as missing.
TEST(DynamicRangeFilter, KeepsANoDataValueOnlyWhereItMapsAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        PXSampleType type;
        double low, high; // the source's range
        double noData;
        // The filter's expected no-data value after mapping, or nullopt where it must report none.
        std::optional<double> mapped;
    } cases[] = {
        {"bytes as they are", PXSampleTypeUInt8, 0, 255, 7, 7.0},
        {"bytes of a narrow range", PXSampleTypeUInt8, 10, 20, 15, 128.0},
        {"a byte below a narrow range", PXSampleTypeUInt8, 10, 20, 5, std::nullopt},
        {"16 bits one to one", PXSampleTypeUInt16, 1000, 1255, 1100, 100.0},
        {"16 bits over their range", PXSampleTypeUInt16, 0, 65535, 256, std::nullopt},
        {"16 bits above a range", PXSampleTypeUInt16, 1000, 1255, 2000, std::nullopt},
        {"signed 16 bits", PXSampleTypeSInt16, -32768, 32767, -9999, std::nullopt},
        {"the lowest signed byte", PXSampleTypeSInt8, -128, 127, -128, 0.0},
        {"float NaN", PXSampleTypeFloat32, -1, 1, nan, std::nullopt},
        {"float -9999", PXSampleTypeFloat32, -1, 1, -9999, std::nullopt},
        {"float in range", PXSampleTypeFloat32, -1, 1, 0.5, std::nullopt},
    };
    // Worked numbers for byte targets: 15 in 10..20 maps alone to 128, since 14 gives 102 and 16
    // gives 153. 5 below 10..20 clamps to 0 together with 6 to 10. 256 in 0..65535 gives 0.996,
    // rounding to 1 like its neighbours. 2000 clamps to 255 with every value from 1255 up, while
    // 1000..1255 is one to one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = grey(c.type);
        ASSERT_EQ(source->setDynamicRange(greyPixel(c.type, c.low), greyPixel(c.type, c.high)),
                  Status::Ok);
        const PXIPixel noData = greyPixel(c.type, c.noData);
        ASSERT_EQ(source->setNoDataPixel(&noData), Status::Ok);
        auto filter = rangeFilter();
        ASSERT_EQ(filter->initialize(source.get(), nullptr, nullptr, PXSampleTypeUInt8),
                  Status::Ok);
        const PXIPixel* kept = filter->noDataPixel();
        // A missing no-data pixel must go with an expected nullopt; where both exist the mapped
        // value is compared.
        ASSERT_EQ(kept != nullptr, c.mapped.has_value());
        if (kept && c.mapped) {
            EXPECT_EQ(kept->sample(0).valueAsDouble(), *c.mapped);
        }
    }
}

TEST(DynamicRangeFilter, InitializationFailures) {
    auto source = grey(PXSampleTypeUInt8);
    // A Float64 target is refused by the range mapping itself and a UInt32 source by the filter,
    // each with its own status.
    EXPECT_EQ(rangeFilter()->initialize(source.get(), nullptr, nullptr, PXSampleTypeFloat64),
              Status::RangeUnsupportedSampleType);
    auto wide = grey(PXSampleTypeUInt32);
    EXPECT_EQ(rangeFilter()->initialize(wide.get(), nullptr, nullptr, PXSampleTypeUInt8),
              Status::FilterUnsupportedSampleType);
    // Equal target low and high, 9 and 9, leave no target window, which initializeRanges reports
    // as empty.
    const PXIPixel low = greyPixel(PXSampleTypeUInt8, 9), high = greyPixel(PXSampleTypeUInt8, 9);
    EXPECT_EQ(rangeFilter()->initializeRanges(source.get(), nullptr, nullptr, low, high),
              Status::RangeTargetEmpty);
}

TEST(DynamicRangeFilter, AsksItsSourceForTheRequestedBandsOnceInTheSourceType) {
    auto source = grey(PXSampleTypeUInt16, 3, PXColorSchemeRGB);
    auto recording = fixtures::RecordingStage::create(source.get());
    auto filter = rangeFilter();
    ASSERT_EQ(filter->initialize(recording.get(), nullptr, nullptr, PXSampleTypeUInt8), Status::Ok);
    // Bands requested out of order, 2 then 0, over a 3-band RGB UInt16 source.
    const std::uint16_t bands[] = {2, 0};
    const PXIPixel request(*filter->pixelProps(), bands, 2);
    PXIBandBuffer out(request, 8, 6);
    ASSERT_EQ(filter->read(PXISceneRect(0, 0, 8, 6, 1.0), out), Status::Ok);
    ASSERT_FALSE(recording->calls().empty());
    // The begin call and the call after it both carry {2, 0} as requested, so the filter neither
    // widens nor reorders the band list it forwards.
    EXPECT_EQ(recording->calls().front().kind, "begin");
    EXPECT_EQ(recording->calls().front().bands, (std::vector<std::uint16_t>{2, 0}));
    EXPECT_EQ(recording->calls()[1].bands, (std::vector<std::uint16_t>{2, 0}));
    // Each band takes its own range (all full here): band 2 at (3, 1).
    const double x = SyntheticStage::value(3, 1, 2, 0);
    // The expected value repeats the mapping in float: the slope 255 / 65535 as a float, the
    // product rounded to float, then rounded half up over UInt16's full 0..65535 window.
    EXPECT_EQ(bufferSample(out, 0, 3, 1), std::floor(float(x * float(255.0 / 65535.0)) + 0.5));
}

} // namespace
} // namespace Parvix
