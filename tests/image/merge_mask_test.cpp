/*
 * Tests the merge helpers: the alpha threshold for each sample type, the tolerance factor for each
 * magnification, the row-span mask from `buildMergeMask`, and `mergeFrom` with its modes and
 * refusals. `rowBuffer` builds one-row buffers from per-band values. `spansOf` reads back the
 * spans of one mask row, each as an inclusive range of columns.
 */
#include "core/PXStatus.h"
#include "image/composite/PXMergeTests.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXIRowSpanMask.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::storeSample;

constexpr PXColorScheme kRGBA = PXColorSchemeRGB | PXColorSchemeAlpha;
using Bands = std::vector<std::vector<double>>; // per band, one row of columns

// The width comes from the first band's length and the band count from `bands.size()`. Each value
// is stored at column c × the sample size in bytes.
std::unique_ptr<PXIBandBuffer> rowBuffer(PXColorScheme scheme, PXSampleType type,
                                         const Bands& bands) {
    const PXIPixel pixel(scheme, static_cast<std::uint16_t>(bands.size()), type);
    auto owned =
        std::make_unique<PXIBandBuffer>(pixel, static_cast<std::uint32_t>(bands[0].size()), 1);
    PXIBandBuffer& buffer = *owned;
    for (std::uint16_t b = 0; b < bands.size(); ++b) {
        for (std::size_t c = 0; c < bands[b].size(); ++c)
            storeSample(buffer.rowData(b, 0) + c * sampleTypeBytes(type), type, bands[b][c]);
    }
    return owned;
}

// A row that has no spans gives an empty list.
std::vector<PXColumnSpan> spansOf(const PXIRowSpanMask& mask, std::uint32_t row) {
    const PXIRowSpans* spans = mask.row(row);
    if (!spans)
        return {};
    return {spans->begin(), spans->end()};
}

// The "on" threshold is used with alpha compositing and the "off" threshold without it. SInt32 has
// no threshold and answers NaN.
TEST(MergeThresholds, AlphaThresholdsAndToleranceFactors) {
    struct {
        PXSampleType type;
        double on, off;
    } const thresholds[] = {
        {PXSampleTypeUInt8, 0, 127},     {PXSampleTypeSInt8, -128, 0},
        {PXSampleTypeUInt16, 0, 32767},  {PXSampleTypeSInt16, -32768, 0},
        {PXSampleTypeFloat32, 0.0, 0.5},
    };
    for (const auto& t : thresholds) {
        EXPECT_EQ(mergeAlphaThreshold(t.type, true), t.on) << t.type;
        EXPECT_EQ(mergeAlphaThreshold(t.type, false), t.off) << t.type;
    }
    EXPECT_TRUE(std::isnan(mergeAlphaThreshold(PXSampleTypeSInt32, true)));

    // The factor is 1 at magnification 1 and above, grows as the magnification falls, and reaches
    // 4 at very small magnifications.
    struct {
        double magnification, factor;
    } const factors[] = {{1.0, 1.0},     {4.0, 1.0},      {0.5, 1.372},
                         {0.25, 1.8353}, {0.125, 2.3591}, {1e-9, 4.0}};
    for (const auto& f : factors)
        EXPECT_NEAR(mergeToleranceFactor(f.magnification), f.factor, 1e-4) << f.magnification;
}

// The two no-data flags choose whether a pixel of zeros is passed for that side. `expected` holds
// inclusive column spans.
struct MaskCase {
    const char* name;
    int mode;
    double magnification;
    bool alphaCompositing;
    PXColorScheme scheme;
    PXSampleType type;
    Bands source;
    Bands destination;
    bool sourceNoData, destinationNoData; // no-data pixels of zeros
    std::vector<PXColumnSpan> expected;
};

TEST(MergeMask, SelectsTheSourcePixelsToTake) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Bands gray6 = {{1, 1, 1, 1, 1, 1}};
    const Bands rgba4 = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {255, 255, 255, 255}};
    // With alphas 0, 1, 200 and 255, threshold 0 takes columns 1 to 3 and threshold 127 takes
    // columns 2 to 3. In the chooser case at magnification 1: column 0 is taken since source 49
    // exceeds 48, column 1 since destination 46 is below 48, column 2 is not since 48 is not below
    // 48, and column 4's source is no-data. At 1/4, source 80 does not exceed 88.1. Over alpha,
    // source 64 does not exceed 64 at column 1, and destination 49 is below it at column 2. A
    // float alpha of 0 does not pass threshold 0.
    const MaskCase cases[] = {
        {"alpha above 0",
         0,
         1,
         true,
         kRGBA,
         PXSampleTypeUInt8,
         {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {0, 1, 200, 255}},
         rgba4,
         false,
         false,
         {{1, 3}}},
        {"alpha above 127",
         0,
         1,
         false,
         kRGBA,
         PXSampleTypeUInt8,
         {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {0, 1, 200, 255}},
         rgba4,
         false,
         false,
         {{2, 3}}},
        {"no-data runs",
         0,
         1,
         true,
         PXColorSchemeGray,
         PXSampleTypeUInt8,
         {{0, 0, 5, 0, 7, 7}},
         gray6,
         true,
         true,
         {{2, 2}, {4, 5}}},
        {"mode 1 without a destination test is mode 0",
         1,
         1,
         true,
         PXColorSchemeGray,
         PXSampleTypeUInt8,
         {{0, 0, 5, 0, 7, 7}},
         gray6,
         true,
         false,
         {{2, 2}, {4, 5}}},
        // T = 16 x 3 = 48 at magnification 1. Squared distances: source 49, 40, 40, 40, 0;
        // destination 100, 46, 48, 100, 9.
        {"chooser over no-data, magnification 1",
         1,
         1,
         true,
         PXColorSchemeRGB,
         PXSampleTypeUInt8,
         {{7, 6, 6, 6, 0}, {0, 2, 2, 2, 0}, {0, 0, 0, 0, 0}},
         {{10, 6, 4, 10, 3}, {0, 3, 4, 0, 0}, {0, 1, 4, 0, 0}},
         true,
         true,
         {{0, 1}}},
        // T = 16 x 1.8353 x 3 = 88.1: a source at 80 no longer beats a destination at 100,
        // but one at 100 still replaces a destination at 100.
        {"chooser at magnification 1/4",
         1,
         0.25,
         true,
         PXColorSchemeRGB,
         PXSampleTypeUInt8,
         {{8, 10}, {4, 0}, {0, 0}},
         {{10, 10}, {0, 0}, {0, 0}},
         true,
         true,
         {{1, 1}}},
        // T = 16 x 4 = 64 with thresholds 0: S = alpha^2.
        {"chooser over alpha",
         1,
         1,
         true,
         kRGBA,
         PXSampleTypeUInt8,
         {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {9, 8, 8, 0, 1}},
         {{2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, {255, 8, 7, 255, 0}},
         false,
         false,
         {{0, 0}, {2, 2}, {4, 4}}},
        {"a NaN alpha passes",
         0,
         1,
         true,
         PXColorSchemeGray | PXColorSchemeAlpha,
         PXSampleTypeFloat32,
         {{0.5, 0.5, 0.5}, {nan, 0.0, 0.25}},
         {{0, 0, 0}, {1, 1, 1}},
         false,
         false,
         {{0, 0}, {2, 2}}},
        {"sint8 alpha against its signed threshold",
         0,
         1,
         false,
         PXColorSchemeGray | PXColorSchemeAlpha,
         PXSampleTypeSInt8,
         {{3, 3, 3}, {-100, 0, 1}},
         {{0, 0, 0}, {0, 0, 0}},
         false,
         false,
         {{2, 2}}},
    };
    for (const MaskCase& t : cases) {
        SCOPED_TRACE(t.name);
        const auto sourceOwned = rowBuffer(t.scheme, t.type, t.source);
        const PXIBandBuffer& source = *sourceOwned;
        const auto destinationOwned = rowBuffer(t.scheme, t.type, t.destination);
        const PXIBandBuffer& destination = *destinationOwned;
        // The no-data pixel drops the alpha flag but keeps the band count, with every value 0.
        PXIPixel zeros(t.scheme & ~PXColorSchemeAlphaMask,
                       static_cast<std::uint16_t>(t.source.size()), t.type);
        zeros.setAllValues(0);
        PXIRowSpanMask mask;
        // 16.0 is the base tolerance that the case comments multiply by the band count and the
        // factor.
        ASSERT_EQ(PXIBandBuffer::buildMergeMask(t.mode, t.magnification, 16.0, t.alphaCompositing,
                                                destination, t.destinationNoData ? &zeros : nullptr,
                                                source, t.sourceNoData ? &zeros : nullptr, mask),
                  0);
        ASSERT_EQ(mask.rowCount(), 1u);
        EXPECT_EQ(spansOf(mask, 0), t.expected);
    }
}

TEST(MergeFrom, ModesAndRefusals) {
    const PXISceneRect scene(0, 0, 3, 1, 1.0);
    const Bands grayDestination = {{1, 1, 1}};
    const Bands graySource = {{0, 4, 0}};
    PXIPixel noData(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    noData.setAllValues(0);

    // Nothing to test: copied whatever the mode, even an unknown one.
    const auto plainOwned = rowBuffer(PXColorSchemeGray, PXSampleTypeUInt8, grayDestination);
    PXIBandBuffer& plain = *plainOwned;
    ASSERT_EQ(plain.mergeFrom(7, *rowBuffer(PXColorSchemeGray, PXSampleTypeUInt8, graySource),
                              nullptr, nullptr, nullptr, scene, 16.0, true),
              0);
    EXPECT_EQ(bufferSample(plain, 0, 0, 0), 0);

    // With a no-data pixel: mode 0 skips no-data, mode 2 takes everything, 7 is refused.
    struct {
        int mode;
        int status;
        std::vector<double> row;
    } const modes[] = {
        {0, 0, {1, 4, 1}}, {2, 0, {0, 4, 0}}, {7, Status::UnsupportedValue, {1, 1, 1}}};
    // A fresh destination is built for each mode because a merge changes it. A refused mode must
    // leave it at 1, 1, 1.
    for (const auto& m : modes) {
        const auto destinationOwned =
            rowBuffer(PXColorSchemeGray, PXSampleTypeUInt8, grayDestination);
        PXIBandBuffer& destination = *destinationOwned;
        EXPECT_EQ(destination.mergeFrom(
                      m.mode, *rowBuffer(PXColorSchemeGray, PXSampleTypeUInt8, graySource), &noData,
                      nullptr, nullptr, scene, 16.0, true),
                  m.status)
            << m.mode;
        for (std::uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(bufferSample(destination, 0, c, 0), m.row[c]) << m.mode << " " << c;
    }

    // 32-bit integers cannot be merged by alpha; the destination stays as it was.
    const Bands rgba32 = {{5, 5}, {5, 5}, {5, 5}, {9, 9}};
    // The earlier test shows SInt32 has no alpha threshold, so this merge answers OutOfRange
    // before touching the destination.
    const auto wideOwned = rowBuffer(kRGBA, PXSampleTypeSInt32, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    PXIBandBuffer& wide = *wideOwned;
    EXPECT_EQ(wide.mergeFrom(0, *rowBuffer(kRGBA, PXSampleTypeSInt32, rgba32), nullptr, nullptr,
                             nullptr, scene, 16.0, true),
              Status::OutOfRange);
    EXPECT_EQ(bufferSample(wide, 0, 0, 0), 1);

    // A no-data pixel that lacks a band the buffer holds is refused, not read past its end.
    const auto rgbOwned = rowBuffer(PXColorSchemeRGB, PXSampleTypeUInt8, {{1}, {1}, {1}});
    PXIBandBuffer& rgb = *rgbOwned;
    // The gray no-data pixel has one band but the buffers have three, so the merge answers
    // BandCountsDiffer.
    EXPECT_EQ(rgb.mergeFrom(0, *rowBuffer(PXColorSchemeRGB, PXSampleTypeUInt8, {{2}, {2}, {2}}),
                            &noData, nullptr, nullptr, scene, 16.0, true),
              Status::BandCountsDiffer);
}

} // namespace
} // namespace Parvix
