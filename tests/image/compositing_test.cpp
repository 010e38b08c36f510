/*
 * Tests PXIBandBuffer::compositeMasked. It writes a source buffer into a destination either by
 * alpha blending or by plain copying. The write is limited to the rows and columns both buffers
 * share and, when a PXIRowSpanMask is given, to that mask's spans. The helpers build uniform
 * buffers and build masks from span lists; each test composites one or more times and reads single
 * samples back through bufferSample. The cases cover every sample type, alpha clamping,
 * premultiplied sources, sources or destinations without alpha, spans clipped to the common
 * rectangle, and the statuses returned for buffers that cannot be combined.
 */
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXIRowSpanMask.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::storeSample;

// The blend cases show the difference between the two schemes: under kRGBA the source colour is
// scaled by its alpha, while under kRGBAPremultiplied it is added as stored.
constexpr PXColorScheme kRGBA = PXColorSchemeRGB | PXColorSchemeAlpha;
constexpr PXColorScheme kRGBAPremultiplied = PXColorSchemeRGB | PXColorSchemePremultipliedAlpha;

// A buffer whose every pixel holds `colour` in its colour bands and `alpha` in its alpha band.
std::unique_ptr<PXIBandBuffer> uniform(PXColorScheme scheme, PXSampleType type, std::uint32_t width,
                                       std::uint32_t height, double colour, double alpha) {
    // The pixel gets as many bands as the scheme has, all of one sample type.
    const PXIPixel pixel(scheme, colorSchemeBandCount(scheme), type);
    auto owned = std::make_unique<PXIBandBuffer>(pixel, width, height);
    PXIBandBuffer& buffer = *owned;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        // When the pixel has alpha, the alpha band is taken to be the last band, and every other
        // band gets `colour`.
        const bool isAlpha = pixel.hasAlpha() && b + 1 == buffer.bandCount();
        for (std::uint32_t r = 0; r < height; ++r) {
            // Each band row is packed, so column c starts c times the sample size into the row.
            for (std::uint32_t c = 0; c < width; ++c)
                storeSample(buffer.rowData(b, r) + std::size_t(c) * sampleTypeBytes(type), type,
                            isAlpha ? alpha : colour);
        }
    }
    return owned;
}

// Row r of the mask gets the spans listed in rows[r]; as the clipping test shows, destination rows
// past the end of the list are left untouched.
PXIRowSpanMask maskOf(const std::vector<std::vector<PXColumnSpan>>& rows) {
    PXIRowSpanMask mask;
    // reset sizes the mask to one row per entry and returns 0 on success; on failure the test is
    // marked failed, but the mask is still built and returned.
    EXPECT_EQ(mask.reset(static_cast<std::uint32_t>(rows.size())), 0);
    for (std::uint32_t r = 0; r < rows.size(); ++r)
        mask.setRow(r, PXIRowSpans::create(rows[r]));
    return mask;
}

// One blend of a 2 by 1 pair of uniform buffers, together with the samples the blend must leave in
// the destination.
struct BlendCase {
    const char* name;
    PXSampleType type;
    PXColorScheme destinationScheme;
    double destinationColour, destinationAlpha;
    PXColorScheme sourceScheme;
    double sourceColour, sourceAlpha;
    double expectedColour, expectedAlpha; // alpha only read when the destination has one
};

// One pixel blended with alpha compositing on, for every sample type.
TEST(AlphaCompositing, BlendsOnePixelPerSampleType) {
    // Worked example: source alpha 128 of 255 is about 0.502, so the colour is 100 × 0.502 + 200 ×
    // 0.498 ≈ 50.2 + 99.6 = 149.8, which is stored as 149, and the opaque destination stays at
    // alpha 255. The premultiplied case adds its 50 unscaled to the same 99.6 and also gives 149.
    // Float alpha above 1 counts as 1 and below 0 as 0. Two transparent pixels give all-minimum
    // samples, and a source without alpha counts as opaque, giving the destination full alpha.
    const BlendCase cases[] = {
        {"worked example", PXSampleTypeUInt8, kRGBA, 200, 255, kRGBA, 100, 128, 149, 255},
        {"premultiplied source over no alpha", PXSampleTypeUInt8, PXColorSchemeRGB, 200, 0,
         kRGBAPremultiplied, 50, 128, 149, 0},
        {"uint8 opaque", PXSampleTypeUInt8, kRGBA, 10, 0, kRGBA, 77, 255, 77, 255},
        {"uint8 transparent over transparent", PXSampleTypeUInt8, kRGBA, 90, 0, kRGBA, 60, 0, 0, 0},
        {"sint8 opaque keeps a negative colour", PXSampleTypeSInt8, kRGBA, 100, -128, kRGBA, -50,
         127, -50, 127},
        {"sint8 transparent", PXSampleTypeSInt8, kRGBA, 100, -128, kRGBA, 20, -128, -128, -128},
        {"uint16 opaque", PXSampleTypeUInt16, kRGBA, 9, 0, kRGBA, 40000, 65535, 40000, 65535},
        {"sint16 opaque", PXSampleTypeSInt16, kRGBA, 9, -32768, kRGBA, -20000, 32767, -20000,
         32767},
        {"sint16 transparent", PXSampleTypeSInt16, kRGBA, 9, -32768, kRGBA, 5, -32768, -32768,
         -32768},
        {"uint32 opaque", PXSampleTypeUInt32, kRGBA, 1, 0, kRGBA, 3000000000.0, 4294967295.0,
         3000000000.0, 4294967295.0},
        {"sint32 opaque", PXSampleTypeSInt32, kRGBA, 1, -2147483648.0, kRGBA, -7, 2147483647.0, -7,
         2147483647.0},
        {"float32 alpha above 1 counts as 1", PXSampleTypeFloat32, kRGBA, 0.25, 0.0, kRGBA, 0.75,
         1.5, 0.75, 1.0},
        {"float32 alpha below 0 counts as 0", PXSampleTypeFloat32, kRGBA, 0.75, 0.5, kRGBA, 0.25,
         -0.2, 0.75, 0.5},
        {"float64 opaque", PXSampleTypeFloat64, kRGBA, 0.5, 0.0, kRGBA, 0.125, 1.0, 0.125, 1.0},
        {"no alpha source over RGBA", PXSampleTypeUInt8, kRGBA, 10, 3, PXColorSchemeRGB, 201, 0,
         201, 255},
    };
    for (const BlendCase& t : cases) {
        SCOPED_TRACE(t.name);
        const auto destinationOwned =
            uniform(t.destinationScheme, t.type, 2, 1, t.destinationColour, t.destinationAlpha);
        PXIBandBuffer& destination = *destinationOwned;
        const auto sourceOwned =
            uniform(t.sourceScheme, t.type, 2, 1, t.sourceColour, t.sourceAlpha);
        const PXIBandBuffer& source = *sourceOwned;
        // A null mask means the whole common rectangle; the last argument turns alpha compositing
        // on, and 0 means success.
        ASSERT_EQ(destination.compositeMasked(nullptr, source, true), 0);
        // Only column 1 is checked, and only the colour bands 0 to 2, since band 3 is alpha.
        for (std::uint16_t b = 0; b < 3; ++b)
            EXPECT_DOUBLE_EQ(bufferSample(destination, b, 1, 0), t.expectedColour) << b;
        // RGB destinations have no band 3, so expectedAlpha is ignored for them.
        if (destination.pixelProps().hasAlpha()) {
            EXPECT_DOUBLE_EQ(bufferSample(destination, 3, 1, 0), t.expectedAlpha);
        }
    }
}

TEST(AlphaCompositing, TouchesOnlyTheSelectionInTheCommonRectangle) {
    // Widths 10 and 8, heights 4 and 3; the mask has two rows.
    const auto destinationOwned = uniform(kRGBA, PXSampleTypeUInt8, 10, 4, 1, 0);
    PXIBandBuffer& destination = *destinationOwned;
    const auto sourceOwned = uniform(kRGBA, PXSampleTypeUInt8, 8, 3, 9, 255);
    const PXIBandBuffer& source = *sourceOwned;
    // Spans are inclusive column pairs. In row 0, {-3, 1} clips to columns 0 and 1, and {6, 20}
    // clips to 6 and 7 because the source is only 8 wide. Row 1 selects column 3, and rows 2 and 3
    // lie past the mask.
    const PXIRowSpanMask mask = maskOf({{{-3, 1}, {6, 20}}, {{3, 3}}});
    ASSERT_EQ(destination.compositeMasked(&mask, source, true), 0);
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 10; ++c) {
            // The source is opaque with colour 9, so selected pixels take colour 9 and alpha 255,
            // while every other pixel keeps 1 and 0.
            const bool selected = (r == 0 && (c <= 1 || (c >= 6 && c <= 7))) || (r == 1 && c == 3);
            EXPECT_EQ(bufferSample(destination, 0, c, r), selected ? 9 : 1) << c << "," << r;
            EXPECT_EQ(bufferSample(destination, 3, c, r), selected ? 255 : 0) << c << "," << r;
        }
    }

    // Without a mask every column of every common row.
    const auto wideOwned = uniform(PXColorSchemeRGB, PXSampleTypeUInt8, 10, 4, 1, 0);
    PXIBandBuffer& wide = *wideOwned;
    ASSERT_EQ(wide.compositeMasked(nullptr, source, true), 0);
    // Columns 8 and 9 and row 3 lie outside the 8 by 3 source, so they keep colour 1.
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 10; ++c)
            EXPECT_EQ(bufferSample(wide, 2, c, r), c < 8 && r < 3 ? 9 : 1) << c << "," << r;
    }
}

TEST(AlphaCompositing, CopiesWhenOffOrWithoutAlpha) {
    // Off, RGBA over RGB: the colour bands only.
    const auto rgbOwned = uniform(PXColorSchemeRGB, PXSampleTypeUInt8, 3, 1, 5, 0);
    PXIBandBuffer& rgb = *rgbOwned;
    const auto halfTransparentOwned = uniform(kRGBA, PXSampleTypeUInt8, 3, 1, 80, 10);
    const PXIBandBuffer& halfTransparent = *halfTransparentOwned;
    const PXIRowSpanMask middle = maskOf({{{1, 1}}});
    // With compositing off the mask still limits the write: column 1 takes the source colour 80
    // even though the source alpha is only 10, and column 0 keeps 5.
    ASSERT_EQ(rgb.compositeMasked(&middle, halfTransparent, false), 0);
    EXPECT_EQ(bufferSample(rgb, 1, 0, 0), 5);
    EXPECT_EQ(bufferSample(rgb, 1, 1, 0), 80);

    // Off, RGB over RGBA: the destination's alpha stays.
    const auto rgbaOwned = uniform(kRGBA, PXSampleTypeUInt8, 3, 1, 5, 33);
    PXIBandBuffer& rgba = *rgbaOwned;
    // An RGB source has no alpha to copy, so only bands 0 to 2 change and every column is written.
    ASSERT_EQ(rgba.compositeMasked(
                  nullptr, *uniform(PXColorSchemeRGB, PXSampleTypeUInt8, 3, 1, 70, 0), false),
              0);
    EXPECT_EQ(bufferSample(rgba, 0, 2, 0), 70);
    EXPECT_EQ(bufferSample(rgba, 3, 2, 0), 33);

    // Off with alpha on both sides: alpha copied like a colour band.
    ASSERT_EQ(rgba.compositeMasked(nullptr, halfTransparent, false), 0);
    // Band 3 now holds the source alpha 10 in place of 33.
    EXPECT_EQ(bufferSample(rgba, 3, 0, 0), 10);
}

TEST(AlphaCompositing, RefusesIncompatibleBuffers) {
    const auto destinationOwned = uniform(kRGBA, PXSampleTypeUInt8, 2, 1, 1, 1);
    PXIBandBuffer& destination = *destinationOwned;
    // Gray has fewer colour bands than RGBA, whereas an RGB source over an RGBA destination is
    // accepted in the tests above, so an alpha band present on one side only does not count as a
    // difference.
    EXPECT_EQ(destination.compositeMasked(
                  nullptr, *uniform(PXColorSchemeGray, PXSampleTypeUInt8, 2, 1, 1, 0), true),
              Status::BandCountsDiffer);
    // The bands match, but the samples are 16-bit against an 8-bit destination.
    EXPECT_EQ(destination.compositeMasked(
                  nullptr, *uniform(PXColorSchemeRGB, PXSampleTypeUInt16, 2, 1, 1, 0), true),
              Status::SampleTypesDiffer);

    // Colour bands of one type and an alpha band of another: the source's type is mixed.
    PXISample samples[4] = {PXISample(0, PXChannelRed, PXSampleTypeUInt8),
                            PXISample(1, PXChannelGreen, PXSampleTypeUInt8),
                            PXISample(2, PXChannelBlue, PXSampleTypeUInt8),
                            PXISample(3, PXChannelAlpha, PXSampleTypeUInt16)};
    // PXSampleTypeNone with explicit per-band samples lets the alpha band differ in type from the
    // colour bands.
    const PXIBandBuffer mixed(PXIPixel(kRGBA, 4, PXSampleTypeNone, samples), 2, 1);
    EXPECT_EQ(destination.compositeMasked(nullptr, mixed, true), Status::UnsupportedSampleSize);
    // The refused calls leave the destination's samples as they were.
    EXPECT_EQ(bufferSample(destination, 0, 0, 0), 1);
}

} // namespace
} // namespace Parvix
