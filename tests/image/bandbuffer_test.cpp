/*
 * Tests PXIBandBuffer, which keeps one plane per band with a row stride in samples. A buffer
 * either owns its planes or is a window over an outer buffer's or a caller's planes. The tests
 * cover fill and zero, whole and span-masked band copies and their refusals, interleaved import
 * and export, fills through a band selection, and BandRowTable with roundUpToMultiple. The rgb8,
 * gray and at helpers build pixel layouts and read single bytes, and each test builds its own
 * buffers.
 */
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXIRowSpanMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Parvix {
namespace {

PXIPixel rgb8() {
    return PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
}
PXIPixel gray(PXSampleType type) {
    return PXIPixel(PXColorSchemeGray, 1, type);
}

// Reads the byte at column c of row r, so it gives sample values only for 8-bit bands.
std::uint8_t at(const PXIBandBuffer& b, std::uint16_t band, std::uint32_t c, std::uint32_t r) {
    return b.rowData(band, r)[c];
}

TEST(BandBuffer, OwnedPlanesAndStride) {
    PXIBandBuffer packed(rgb8(), 10, 4);
    // With no stride given, the row stride is the width, and sampleCount is width times height for
    // one band, 10 x 4 = 40, not multiplied by the three bands.
    EXPECT_EQ(packed.rowStride(), 10u);
    EXPECT_TRUE(packed.ownsPlanes());
    EXPECT_EQ(packed.sampleCount(), 40u);

    // Stride 16: only the first 10 samples of each row are touched by zero and fill.
    PXIBandBuffer padded(gray(PXSampleTypeUInt8), 10, 3, nullptr, 16);
    EXPECT_EQ(padded.rowStride(), 16u);
    // Marks every byte of the plane, padding included, so any write past the first 10 samples of a
    // row would show.
    std::memset(padded.bandData(0), 0xEE, 16 * 3);
    PXIPixel value = gray(PXSampleTypeUInt8);
    value.sample(0).setUInt8Value(7);
    ASSERT_EQ(padded.fill(value), 0);
    for (std::uint32_t r = 0; r < 3; ++r) {
        for (std::uint32_t c = 0; c < 16; ++c)
            EXPECT_EQ(padded.bandData(0)[r * 16 + c], c < 10 ? 7 : 0xEE) << c << "," << r;
    }
    padded.zero();
    // Zero clears the same 10 samples per row: index 9 ends the first row's samples and index 10
    // begins its padding.
    EXPECT_EQ(padded.bandData(0)[9], 0);
    EXPECT_EQ(padded.bandData(0)[10], 0xEE);
}

TEST(BandBuffer, WindowsAddressTheOuterPlanes) {
    PXIBandBuffer outer(rgb8(), 10, 10);
    PXIBandBuffer window(outer, 3, 2, 4, 4);
    EXPECT_FALSE(window.ownsPlanes());
    // The window's origin is column 3, row 2 of the outer buffer, so its band data starts 3
    // samples into the outer row 2.
    EXPECT_EQ(window.bandData(1), outer.rowData(1, 2) + 3);

    PXIPixel value = rgb8();
    value.setAllValues(9);
    // The fill reaches the outer buffer only in rows 2 to 5 and columns 3 to 6, and every other
    // outer sample stays 0.
    ASSERT_EQ(window.fill(value), 0);
    for (std::uint32_t r = 0; r < 10; ++r) {
        for (std::uint32_t c = 0; c < 10; ++c) {
            const bool inside = r >= 2 && r <= 5 && c >= 3 && c <= 6;
            EXPECT_EQ(at(outer, 2, c, r), inside ? 9 : 0) << c << "," << r;
        }
    }

    // A window asked to reach past the outer buffer is cut to it.
    PXIBandBuffer cut(outer, 8, 9, 5, 5);
    // From column 8 and row 9 of a 10 x 10 buffer, only 10 - 8 = 2 columns and 10 - 9 = 1 row
    // remain.
    EXPECT_EQ(cut.width(), 2u);
    EXPECT_EQ(cut.height(), 1u);

    // A window over caller-owned planes of stride 6.
    std::vector<std::uint16_t> plane(6 * 4);
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<std::uint16_t>(i);
    void* planes[] = {plane.data()};
    // A 3 x 2 window at column 2, row 1 of a 6 x 4 plane: its first sample is 1 x 6 + 2 = 8, and
    // its row 1, column 2 is 2 x 6 + 2 + 2 = 16.
    PXIBandBuffer caller(gray(PXSampleTypeUInt16), 6, 4, 2, 1, 3, 2, planes);
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(caller.bandData(0))[0], 8);
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(caller.rowData(0, 1))[2], 16);
}

TEST(BandBuffer, CopyBandOverCommonSizeAndMaskedSpans) {
    PXIBandBuffer source(gray(PXSampleTypeUInt8), 10, 5);
    for (std::uint32_t r = 0; r < 5; ++r)
        for (std::uint32_t c = 0; c < 10; ++c)
            source.rowData(0, r)[c] = static_cast<std::uint8_t>(1 + c + 10 * r);

    PXIBandBuffer target(gray(PXSampleTypeUInt8), 8, 7);
    ASSERT_EQ(target.copyBand(0, source, 0), 0);
    int copied = 0;
    for (std::uint32_t r = 0; r < 7; ++r)
        for (std::uint32_t c = 0; c < 8; ++c)
            copied += at(target, 0, c, r) != 0;
    // Only the common size is copied: min(8, 10) columns by min(7, 5) rows gives 40 samples.
    EXPECT_EQ(copied, 8 * 5);

    struct Case {
        std::vector<PXColumnSpan> spans; // for row 0
        std::vector<std::uint32_t> columns;
    };
    // Span ends are inclusive and clipped to the target's 8 columns: -3..2 keeps 0 to 2, 7..20
    // keeps 7, 9..12 keeps nothing, and an empty span list copies nothing.
    const Case cases[] = {
        {{{-3, 2}}, {0, 1, 2}},        {{{7, 20}}, {7}}, {{{9, 12}}, {}},
        {{{1, 1}, {4, 5}}, {1, 4, 5}}, {{}, {}},
    };
    for (const Case& c : cases) {
        PXIRowSpanMask mask;
        // The mask gets one row per target row, 7 in all, and its rows start with no spans.
        ASSERT_EQ(mask.reset(7), 0);
        if (!c.spans.empty())
            mask.setRow(0, PXIRowSpans::create(c.spans));
        PXIBandBuffer masked(gray(PXSampleTypeUInt8), 8, 7);
        ASSERT_EQ(masked.copyBandMasked(0, source, 0, &mask), 0);
        std::vector<std::uint32_t> got;
        for (std::uint32_t col = 0; col < 8; ++col) {
            if (at(masked, 0, col, 0) != 0) {
                // A copied sample holds the source's row 0 value at the same column.
                EXPECT_EQ(at(masked, 0, col, 0), 1 + col);
                got.push_back(col);
            }
        }
        EXPECT_EQ(got, c.columns);
        for (std::uint32_t r = 1; r < 7; ++r) // rows without spans copy nothing
            for (std::uint32_t col = 0; col < 8; ++col)
                EXPECT_EQ(at(masked, 0, col, r), 0);
    }
}

TEST(BandBuffer, CopyBetweenDifferentSampleSizesIsRefused) {
    // Rows are copied at the target band's sample size, so a narrower source plane would be read
    // past its end (and a wider one cut apart); the target must stay as it was.
    struct Case {
        PXSampleType target;
        PXSampleType source;
    };
    const Case cases[] = {{PXSampleTypeUInt16, PXSampleTypeUInt8},
                          {PXSampleTypeFloat64, PXSampleTypeUInt16},
                          {PXSampleTypeUInt8, PXSampleTypeFloat32}};
    for (const Case& c : cases) {
        PXIBandBuffer source(gray(c.source), 6, 3);
        // The source is filled with a non-zero pattern, so any bytes copied in spite of the
        // refusal would show in the zeroed target.
        std::memset(source.bandData(0), 0x5A, std::size_t(6) * 3 * source.sampleBytes(0));
        PXIBandBuffer target(gray(c.target), 6, 3);
        EXPECT_EQ(target.copyBand(0, source, 0), Status::SampleTypesDiffer);
        EXPECT_EQ(target.copyBandMasked(0, source, 0, nullptr), Status::SampleTypesDiffer);
        const std::uint8_t* bytes = target.bandData(0);
        EXPECT_TRUE(std::all_of(bytes, bytes + std::size_t(6) * 3 * target.sampleBytes(0),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(BandBuffer, CopyOfABandEitherBufferLacksIsRefused) {
    PXIBandBuffer source(gray(PXSampleTypeUInt8), 6, 3);
    PXIBandBuffer target(gray(PXSampleTypeUInt8), 6, 3);
    // Gray buffers have only band 0, so the pairs lack the source band, the target band, and both
    // bands in turn.
    const std::pair<std::uint16_t, std::uint16_t> bands[] = {{0, 3}, {3, 0}, {1, 1}};
    for (const auto& [to, from] : bands) {
        EXPECT_EQ(target.copyBand(to, source, from), Status::InvalidArgument) << to << from;
        EXPECT_EQ(target.copyBandMasked(to, source, from, nullptr), Status::InvalidArgument);
    }
}

TEST(BandBuffer, ImportAndExportInterleaved) {
    PXIBandBuffer buffer(rgb8(), 2, 1, nullptr, 5);
    const std::uint8_t r[] = {1, 2}, g[] = {3, 4}, b[] = {5, 6};
    const void* sources[] = {r, g, b};
    // Each source pointer gives the buffer's width of samples for its band, here two, and the
    // stride of 5 leaves padding the export skips.
    buffer.importPlanes(sources);
    std::vector<std::uint8_t> out(6);
    ASSERT_EQ(buffer.exportInterleaved(out.data()), 0);
    // Output is pixel by pixel with the bands in order: R, G, B of pixel 0, then those of pixel 1.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 3, 5, 2, 4, 6}));

    std::unique_ptr<std::uint8_t[]> allocated;
    // The overload that allocates gives the same six bytes in a buffer of its own.
    ASSERT_EQ(buffer.exportInterleaved(allocated), 0);
    EXPECT_EQ(std::memcmp(allocated.get(), out.data(), 6), 0);

    PXIBandBuffer wide(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16), 3, 2);
    for (std::uint16_t i = 0; i < 3; ++i)
        for (std::uint32_t p = 0; p < 6; ++p)
            reinterpret_cast<std::uint16_t*>(wide.bandData(i))[p] =
                static_cast<std::uint16_t>(1000 * i + p);
    std::vector<std::uint16_t> out16(18);
    ASSERT_EQ(wide.exportInterleaved(out16.data()), 0);
    // Index 3 x 4 + 2 is band 2 of pixel 4 (row 1, column 1), set to 1000 x 2 + 4.
    EXPECT_EQ(out16[3 * 4 + 2], 2004);

    PXIBandBuffer doubles(gray(PXSampleTypeFloat64), 2, 2);
    // 8-byte samples are refused by the interleaved export.
    EXPECT_EQ(doubles.exportInterleaved(allocated), Status::UnsupportedSampleSize);

    // Bands of different sizes are refused rather than read or written past their end.
    PXISample mixed[] = {PXISample(0, PXChannelBand, PXSampleTypeUInt8, nullptr),
                         PXISample(1, PXChannelBand, PXSampleTypeUInt16, nullptr)};
    PXIBandBuffer uneven(PXIPixel(PXColorSchemeMultispectral, 2, PXSampleTypeNone, mixed), 2, 2);
    EXPECT_EQ(uneven.exportInterleaved(allocated), Status::UnsupportedSampleSize);
}

TEST(BandBuffer, FillPicksTheSelectedBandsOfAFullPixel) {
    const std::uint16_t selection[] = {2, 0};
    // The selection maps buffer band 0 to pixel band 2 and buffer band 1 to pixel band 0, so a
    // fill picks 30 and 10 from the full value.
    PXIPixel selected(rgb8(), selection, 2);
    PXIBandBuffer buffer(selected, 3, 2);
    PXIPixel value = rgb8();
    value.sample(0).setUInt8Value(10);
    value.sample(1).setUInt8Value(20);
    value.sample(2).setUInt8Value(30);
    ASSERT_EQ(buffer.fill(value), 0);
    EXPECT_EQ(at(buffer, 0, 2, 1), 30);
    EXPECT_EQ(at(buffer, 1, 2, 1), 10);

    // The fill value must match the full pixel the selection was taken from, both in band count
    // and in sample type.
    EXPECT_EQ(buffer.fill(gray(PXSampleTypeUInt8)), Status::BandCountsDiffer);
    EXPECT_EQ(buffer.fill(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16)),
              Status::SampleTypesDiffer);

    PXIBandBuffer floats(gray(PXSampleTypeFloat64), 2, 2);
    PXIPixel half = gray(PXSampleTypeFloat64);
    half.setAllValues(0.5);
    ASSERT_EQ(floats.fill(half), 0);
    EXPECT_EQ(reinterpret_cast<double*>(floats.rowData(0, 1))[1], 0.5);
}

TEST(BandBuffer, RowTablesAndRounding) {
    PXIBandBuffer buffer(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16), 60, 5, nullptr, 100);
    BandRowTable table(buffer);
    // Builds, for each band, an array of row pointers that step by the stride: 100 samples of 2
    // bytes gives 200 bytes.
    ASSERT_EQ(table.build16(), 0);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(table.rows16(1)[1]) -
                  reinterpret_cast<std::uint8_t*>(table.rows16(1)[0]),
              200);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(table.rows16(2)[4]), buffer.rowData(2, 4));
    table.release();

    EXPECT_EQ(roundUpToMultiple(10, 4), 12u);
    EXPECT_EQ(roundUpToMultiple(12, 4), 12u);
    EXPECT_EQ(roundUpToMultiple(10, 1), 10u);
    EXPECT_EQ(roundUpToMultiple(10, 0), 10u);
    // Rounding 0xFFFFFFFF up would pass 32 bits, so the expected result is the multiple of 4 just
    // below it, and a multiple of 0 or 1 leaves the value as it is.
    EXPECT_EQ(roundUpToMultiple(0xFFFFFFFFu, 4), 0xFFFFFFFCu);
}

} // namespace
} // namespace Parvix
