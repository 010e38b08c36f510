/*
 * Checks how band buffers become 8-bit display pictures: chooseDisplayPixelLayout narrows any
 * sample type, band count and scheme to 8-bit grey or RGB, pictureRowBytes gives each row's length
 * rounded up to four bytes, and copyBufferToPicture writes pixels as blue, green, red or as band 0
 * alone, refusing what it cannot hold or show. Buffers come from numbered(), so each expected byte
 * traces back to its band, row and column.
 */
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "viewer/control/PXDisplayPicture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Parvix {
namespace {

TEST(DisplayPixel, EveryLayoutBecomesEightBitGreyOrRgb) {
    const struct {
        PXSampleType type;
        std::uint16_t bands;
        PXColorScheme scheme;
        std::uint16_t shownBands;
        PXColorScheme shownScheme;
    } cases[] = {
        {PXSampleTypeUInt16, 1, PXColorSchemeGray, 1, PXColorSchemeGray},
        {PXSampleTypeFloat32, 3, PXColorSchemeRGB, 3, PXColorSchemeRGB},
        // The scheme decides before the band count does.
        {PXSampleTypeUInt8, 4, PXColorSchemeRGB, 3, PXColorSchemeRGB},
        {PXSampleTypeUInt8, 4, PXColorSchemeCMYK, 3, PXColorSchemeRGB},
        {PXSampleTypeUInt8, 3, PXColorSchemeMultispectral, 3, PXColorSchemeRGB},
        {PXSampleTypeUInt16, 2, PXColorSchemeMultispectral, 1, PXColorSchemeGray},
        {PXSampleTypeUInt8, 1, PXColorSchemePalette, 1, PXColorSchemeGray},
        // Alpha bits make it another scheme.
        {PXSampleTypeUInt8, 2, PXColorSchemeGray | PXColorSchemeAlpha, 1, PXColorSchemeGray},
        {PXSampleTypeUInt8, 4, PXColorSchemeRGB | PXColorSchemeAlpha, 3, PXColorSchemeRGB},
    };
    for (const auto& c : cases) {
        PXSampleType type = c.type;
        std::uint16_t bands = c.bands;
        PXColorScheme scheme = c.scheme;
        // The three arguments are rewritten in place; the sample type always ends as UInt8.
        chooseDisplayPixelLayout(type, bands, scheme);
        EXPECT_EQ(type, PXSampleTypeUInt8) << c.scheme;
        EXPECT_EQ(bands, c.shownBands) << c.scheme << " " << c.bands;
        EXPECT_EQ(scheme, c.shownScheme) << c.scheme << " " << c.bands;
    }
}

// A buffer whose sample (c, r) of band b is 10 b + 3 r + c + 1.
std::unique_ptr<PXIBandBuffer> numbered(PXColorScheme scheme, std::uint16_t bands,
                                        std::uint32_t width, std::uint32_t height) {
    auto buffer =
        std::make_unique<PXIBandBuffer>(PXIPixel(scheme, bands, PXSampleTypeUInt8), width, height);
    // For the sizes used here 3 r + c + 1 stays below 10, so the 10 b term keeps every band's
    // values apart.
    for (std::uint16_t b = 0; b < bands; ++b)
        for (std::uint32_t r = 0; r < height; ++r)
            for (std::uint32_t c = 0; c < width; ++c)
                buffer->rowData(b, r)[c] = std::uint8_t(10 * b + 3 * r + c + 1);
    return buffer;
}

TEST(DisplayPicture, RgbRowsAreBlueGreenRedPaddedToFourBytes) {
    const auto buffer = numbered(PXColorSchemeRGB, 3, 3, 2);
    // Three RGB pixels take 9 bytes, rounded up to 12.
    EXPECT_EQ(pictureRowBytes(3, 3), 12u);
    std::vector<std::uint8_t> picture(24, 0xEE);
    ASSERT_EQ(copyBufferToPicture(*buffer, picture), Status::Ok);
    // Band 2 comes first in each pixel: (0, 0) gives 21, 11, 1, and row 1 starts at 10 × 2 + 3 + 1
    // = 24; padding keeps the 0xEE it had.
    const std::vector<std::uint8_t> expected = {
        21, 11, 1, 22, 12, 2, 23, 13, 3, 0xEE, 0xEE, 0xEE,
        24, 14, 4, 25, 15, 5, 26, 16, 6, 0xEE, 0xEE, 0xEE,
    };
    EXPECT_EQ(picture, expected);
}

TEST(DisplayPicture, GreyRowsAreBand0PaddedToFourBytes) {
    const auto buffer = numbered(PXColorSchemeGray, 1, 5, 2);
    // Five grey pixels take 5 bytes, rounded up to 8; row 1 starts at 3 + 1 = 4.
    EXPECT_EQ(pictureRowBytes(5, 1), 8u);
    std::vector<std::uint8_t> picture(16, 0);
    ASSERT_EQ(copyBufferToPicture(*buffer, picture), Status::Ok);
    const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 0, 0, 0, 4, 5, 6, 7, 8, 0, 0, 0};
    EXPECT_EQ(picture, expected);
}

TEST(DisplayPicture, RefusesWhatItCannotHoldOrShow) {
    std::vector<std::uint8_t> picture(23, 0xEE);
    // 23 bytes is one short of the 2 × 12 needed, and the picture is left untouched.
    EXPECT_EQ(copyBufferToPicture(*numbered(PXColorSchemeRGB, 3, 3, 2), picture),
              Status::BufferTooSmall);
    EXPECT_EQ(picture, std::vector<std::uint8_t>(23, 0xEE));
    std::vector<std::uint8_t> large(256, 0);
    // Two multispectral bands are refused here, though chooseDisplayPixelLayout would show such a
    // layout as grey.
    EXPECT_EQ(copyBufferToPicture(*numbered(PXColorSchemeMultispectral, 2, 3, 2), large),
              Status::InvalidArgument);
    // 16-bit samples are refused: only 8-bit buffers are copied.
    PXIBandBuffer wide(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16), 3, 2);
    EXPECT_EQ(copyBufferToPicture(wide, large), Status::InvalidArgument);
}

} // namespace
} // namespace Parvix
