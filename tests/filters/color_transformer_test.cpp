/*
 * Drives the colour transformer stage over synthetic upstream stages and checks its contract. It
 * tests which scheme, band and sample-type pairs it accepts, and that a matching layout passes
 * through untouched. It tests that a real conversion sets the transformed-colourspace flag and
 * converts the background, and how requested bands are routed to the upstream. A RecordingStage
 * sits in front of the upstream where the test must see which bands were asked for. Reference
 * values come from a direct read of the same synthetic stage passed through
 * PXColorConverters::convertBuffer. Streaming reads must call readBegin before any strip, and one
 * test pins the status returned when that order is broken.
 */
#include "core/PXStatus.h"
#include "filters/colour/PXColorConverters.h"
#include "filters/colour/PXIColorTransformer.h"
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
using fixtures::RecordingStage;
using fixtures::SyntheticStage;

// Schemes combine as bit flags, so RGBA and CMYKA are the colour models with the alpha flag added;
// the cases give such a pixel one band more than its colour model.
constexpr PXColorScheme RGB = PXColorSchemeRGB, CMYK = PXColorSchemeCMYK,
                        RGBA = PXColorSchemeRGB | PXColorSchemeAlpha,
                        CMYKA = PXColorSchemeCMYK | PXColorSchemeAlpha;

// Each row pairs a source and target layout with the expected answer. Sample types must match, and
// extra bands beyond colour must match in count: RGB with 4 bands carries one extra, CMYK with 4
// carries none, so that pair fails. An identical layout counts as supported.
TEST(ColorTransformerTest, SupportsConversion) {
    struct Case {
        const char* name;
        PXColorScheme from;
        std::uint16_t fromBands;
        PXSampleType fromType;
        PXColorScheme to;
        std::uint16_t toBands;
        PXSampleType toType;
        bool supported;
    };
    const Case cases[] = {
        {"rgb to cmyk", RGB, 3, PXSampleTypeUInt8, CMYK, 4, PXSampleTypeUInt8, true},
        {"types differ", RGB, 3, PXSampleTypeUInt8, CMYK, 4, PXSampleTypeUInt16, false},
        {"rgbk is no source", PXColorSchemeRGBK, 4, PXSampleTypeUInt8, CMYK, 4, PXSampleTypeUInt8,
         false},
        {"nothing makes grey from cmyk", CMYK, 4, PXSampleTypeUInt8, PXColorSchemeGray, 1,
         PXSampleTypeUInt8, false},
        {"extra bands differ", RGB, 4, PXSampleTypeUInt8, CMYK, 4, PXSampleTypeUInt8, false},
        {"signed samples", RGB, 3, PXSampleTypeSInt16, PXColorSchemeGray, 1, PXSampleTypeSInt16,
         false},
        {"alpha on both", RGBA, 4, PXSampleTypeFloat32, CMYKA, 5, PXSampleTypeFloat32, true},
        {"equal models", CMYK, 4, PXSampleTypeUInt16, CMYK, 4, PXSampleTypeUInt16, true},
    };
    // The case name goes into the failure message so a failing row can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(PXIColorTransformer::supportsConversion(PXIPixel(c.from, c.fromBands, c.fromType),
                                                          PXIPixel(c.to, c.toBands, c.toType)),
                  c.supported)
            << c.name;
    }
}

// A 12 x 9 synthetic image read in strips of 4 rows with the given scheme and band count. The
// sample type keeps the fixture's default, which the UInt8 targets below must equal, since types
// must agree.
SyntheticStage::Options options(PXColorScheme scheme, std::uint16_t bands) {
    SyntheticStage::Options o;
    o.width = 12;
    o.height = 9;
    o.stripHeight = 4;
    o.scheme = scheme;
    o.bands = bands;
    return o;
}

// Scene of 10 x 7 pixels from column 1, row 2, at magnification 1. It ends on the image's bottom
// row 8 and one column short of its right edge, so reads start and stop inside the image.
const PXISceneRect kScene(1, 2, 10, 7, 1.0);

TEST(ColorTransformerTest, SameLayoutPassesThrough) {
    auto source = SyntheticStage::create(options(CMYK, 4));
    auto transformer = PXIColorTransformer::create();
    ASSERT_EQ(transformer->initialize(source.get(), PXIPixel(CMYK, 4, PXSampleTypeUInt8)),
              Status::Ok);
    // A CMYK source asked for CMYK UInt8 needs no conversion, so the stage reports pass-through
    // and adds no transformed-colourspace flag for the scene.
    EXPECT_TRUE(transformer->isPassThrough());
    EXPECT_EQ(transformer->modifications(kScene) & PXModTransformedColorspace, 0);

    PXIBandBuffer direct(*source->pixelProps(), 10, 7);
    PXIBandBuffer through(*transformer->pixelProps(), 10, 7);
    ASSERT_EQ(source->read(kScene, direct), Status::Ok);
    ASSERT_EQ(transformer->read(kScene, through), Status::Ok);
    // Only the scene's last pixel, (9, 6) in buffer coordinates, is compared, across all four
    // bands.
    for (std::uint16_t b = 0; b < 4; ++b)
        EXPECT_EQ(bufferSample(through, b, 9, 6), bufferSample(direct, b, 9, 6));
}

TEST(ColorTransformerTest, ConvertingStageMarksItsFlagsAndConvertsItsBackground) {
    auto source = SyntheticStage::create(options(RGB, 3));
    PXIPixel background(RGB, 3, PXSampleTypeUInt8);
    const double rgb[] = {10, 20, 30};
    for (std::uint16_t b = 0; b < 3; ++b)
        background.sample(b).setValueFromDouble(rgb[b]);
    ASSERT_EQ(source->setBackgroundPixel(&background), Status::Ok);
    auto transformer = PXIColorTransformer::create();
    ASSERT_EQ(transformer->initialize(source.get(), PXIPixel(CMYK, 4, PXSampleTypeUInt8)),
              Status::Ok);
    EXPECT_FALSE(transformer->isPassThrough());
    EXPECT_NE(transformer->modifications(kScene) & PXModTransformedColorspace, 0);
    ASSERT_NE(transformer->backgroundPixel(), nullptr);
    // The expected values for background (10, 20, 30) fit K = 255 - max = 225, and C, M, Y = max
    // minus each of R, G, B = 20, 10, 0.
    const double cmyk[] = {20, 10, 0, 225};
    for (std::uint16_t b = 0; b < 4; ++b)
        EXPECT_EQ(transformer->backgroundPixel()->sample(b).valueAsDouble(), cmyk[b]);
    // The source was given no no-data pixel, so the transformer reports none.
    EXPECT_EQ(transformer->noDataPixel(), nullptr);

    // There is no converter from RGB to YIQK, so initialize fails with its own status.
    auto unsupported = PXIColorTransformer::create();
    EXPECT_EQ(
        unsupported->initialize(source.get(), PXIPixel(PXColorSchemeYIQK, 4, PXSampleTypeUInt8)),
        Status::ColorNoConverter);
}

// Which upstream bands a request reaches, and that every band the caller gets is right: colour
// bands as converted from a direct read of the upstream, extra bands as the upstream has them.
TEST(ColorTransformerTest, ReadsEachUpstreamBandOnceAndRoutesTheRest) {
    struct Case {
        const char* name;
        PXColorScheme from;
        std::uint16_t fromBands;
        PXColorScheme to;
        std::vector<std::uint16_t> request;
        std::vector<std::uint16_t> upstreamBands;
    };
    // Any request touching colour makes the upstream read all colour bands. The extra band, source
    // band 3, becomes target band 4 and is asked for only when requested.
    const Case cases[] = {
        {"extra band only", RGB, 4, CMYK, {4}, {3}},
        {"colour out of order", RGB, 4, CMYK, {2, 0}, {0, 1, 2}},
        {"colour twice", RGB, 4, CMYK, {1, 1}, {0, 1, 2}},
        {"partial colour with extra", RGB, 4, CMYK, {4, 1}, {0, 1, 2, 3}},
        {"everything", RGB, 4, CMYK, {0, 1, 2, 3, 4}, {0, 1, 2, 3}},
        {"marked alpha alone counts as colour", RGBA, 4, CMYKA, {4}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = SyntheticStage::create(options(c.from, c.fromBands));
        auto recorder = RecordingStage::create(source.get());
        auto transformer = PXIColorTransformer::create();
        // CMYK has one colour band more than RGB, so keeping the extra band needs fromBands + 1
        // target bands: 4 becomes 5.
        const std::uint16_t toBands = std::uint16_t(c.fromBands + 1);
        ASSERT_EQ(
            transformer->initialize(recorder.get(), PXIPixel(c.to, toBands, PXSampleTypeUInt8)),
            Status::Ok);

        // A pixel naming only the requested output bands, in request order; the buffer gets one
        // plane per entry.
        const PXIPixel requested(*transformer->pixelProps(), c.request.data(),
                                 std::uint16_t(c.request.size()));
        PXIBandBuffer got(requested, 10, 7);
        // Only the "colour twice" case repeats a band, and it must fail before any recorded calls
        // are checked.
        if (c.request.size() == 2 && c.request[0] == c.request[1]) {
            // The second sample naming one band finds it bound already.
            EXPECT_EQ(transformer->read(kScene, got), Status::ColorBandRequestedTwice);
            continue;
        }
        ASSERT_EQ(transformer->read(kScene, got), Status::Ok);

        // Every recorded upstream call except end must carry exactly the case's band list, so
        // colour requests widen to all colour bands and even the alpha case pulls in R, G and B.
        for (const auto& call : recorder->calls()) {
            if (call.kind != "end") {
                EXPECT_EQ(call.bands, c.upstreamBands) << call.kind;
            }
        }

        // Reference: the same scene read straight from the source and converted whole, which the
        // transformer's selective reads must match.
        PXIBandBuffer upstream(*source->pixelProps(), 10, 7);
        ASSERT_EQ(source->read(kScene, upstream), Status::Ok);
        PXIBandBuffer converted(*transformer->pixelProps(), 10, 7);
        ASSERT_EQ(PXColorConverters::convertBuffer(converted, upstream), Status::Ok);
        // Output plane i holds the band named by request[i], so it is compared with that band of
        // the reference over every pixel of the 10 x 7 scene.
        for (std::uint16_t i = 0; i < got.bandCount(); ++i) {
            const std::uint16_t band = c.request[i];
            for (std::uint32_t y = 0; y < 7; ++y) {
                for (std::uint32_t x = 0; x < 10; ++x) {
                    ASSERT_EQ(bufferSample(got, i, x, y), bufferSample(converted, band, x, y))
                        << "band " << band << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(ColorTransformerTest, ExtraBandGoesStraightIntoTheCallersPlane) {
    auto source = SyntheticStage::create(options(RGB, 4));
    auto transformer = PXIColorTransformer::create();
    ASSERT_EQ(transformer->initialize(source.get(), PXIPixel(CMYK, 5, PXSampleTypeUInt8)),
              Status::Ok);
    // Band 4 of the 5-band CMYK output is the source's extra band 3, which needs no conversion.
    const std::uint16_t extra = 4;
    const PXIPixel requested(*transformer->pixelProps(), &extra, 1);
    PXIBandBuffer got(requested, 10, 7);
    ASSERT_EQ(transformer->readBegin(requested, kScene), Status::Ok);
    // A view onto the first 4 rows of the caller's buffer, matching the scene given to readStrip
    // below: rows 2 to 5.
    PXIBandBuffer strip(got, 0, 0, 10, 4);
    ASSERT_EQ(transformer->readStrip(strip, PXISceneRect(1, 2, 10, 4, 1.0)), Status::Ok);
    // The source's last strip was written at the caller's plane address, so the extra band reached
    // the caller with no intermediate copy.
    EXPECT_EQ(source->lastStripData(), got.bandData(0));
    EXPECT_EQ(transformer->readEnd(), Status::Ok);
}

TEST(ColorTransformerTest, StripWithoutBeginIsRefused) {
    auto source = SyntheticStage::create(options(RGB, 3));
    auto transformer = PXIColorTransformer::create();
    ASSERT_EQ(transformer->initialize(source.get(), PXIPixel(CMYK, 4, PXSampleTypeUInt8)),
              Status::Ok);
    PXIBandBuffer strip(*transformer->pixelProps(), 10, 4);
    // The stage was only initialized; with no readBegin first, decodeStrip must report the broken
    // call order instead of reading.
    EXPECT_EQ(transformer->decodeStrip(strip, PXISceneRect(1, 2, 10, 4, 1.0)),
              Status::ColorReadNotBegun);
}

} // namespace
} // namespace Parvix
