/*
 * Tests BMPImageWriter: GDAL round trips at widths that cover every row padding, the exact bytes
 * of the headers, palette and rows, refusal of schemes and sample types it cannot store, and
 * writing into a caller's stream. It also covers refusing files of 4 GiB or more, keeping the old
 * files when output fails at any byte, and writing world files. Every check writes through the
 * helpers shared by the writers' tests.
 */
#include "WriterScenes.h"
#include "core/PXStatus.h"
#include "formats/writers/BMPImageWriter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIODynamicMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using namespace writers_test;
using fixtures::TempDir;

// Reads a little-endian 32-bit field.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

// Grey and colour of widths 1 to 5 (every padding): GDAL reads back the source, and the strip
// height changes no byte of the file.
TEST(BmpWriter, RoundTripsGreyAndColourOfEveryPadding) {
    TempDir dir;
    for (const PXColorScheme scheme : {PXColorSchemeGray, PXColorSchemeRGB}) {
        const std::uint16_t bands = scheme == PXColorSchemeGray ? 1 : 3;
        // Grey rows of 1 to 4 bytes need 3, 2, 1 and 0 padding bytes; colour rows of 3 to 15 bytes
        // need 1, 2, 3, 0 and 1.
        for (std::uint32_t width = 1; width <= 5; ++width) {
            SCOPED_TRACE("bands " + std::to_string(bands) + " width " + std::to_string(width));
            auto stage = scene(width, 70, scheme, bands, PXSampleTypeUInt8);
            const fixtures::GdalSamples source = sourceSamples(*stage);
            std::vector<std::uint8_t> first;
            for (const int stripHeight : {1, 7, 64}) {
                BMPImageWriter writer;
                ASSERT_EQ(writer.initialize(stage.get()), 0);
                const std::string path = dir.file("rt.bmp");
                ASSERT_EQ(writeTo(writer, path, stripHeight), 0);
                EXPECT_TRUE(sameSamples(fixtures::gdalRead(path), source)) << stripHeight;
                const auto bytes = fileBytes(path);
                // The first strip height's file becomes the reference that the other heights must
                // match byte for byte.
                if (first.empty())
                    first = bytes;
                EXPECT_EQ(bytes, first) << "strip height " << stripHeight;
            }
        }
    }
}

TEST(BmpWriter, LaysOutHeadersPaletteAndPaddedRows) {
    TempDir dir;
    auto grey = scene(3, 5, PXColorSchemeGray, 1, PXSampleTypeUInt8);
    BMPImageWriter greyWriter;
    ASSERT_EQ(greyWriter.initialize(grey.get()), 0);
    ASSERT_EQ(writeTo(greyWriter, dir.file("grey.bmp")), 0);
    const auto g = fileBytes(dir.file("grey.bmp"));
    // Grey 3 x 5 gives 4-byte rows, so 20 pixel bytes follow 14 + 40 + 256 * 4 = 1078 header and
    // palette bytes.
    ASSERT_EQ(g.size(), 5u * 4 + 1078);
    EXPECT_EQ(g[0], 'B');
    EXPECT_EQ(g[1], 'M');
    EXPECT_EQ(u32At(g, 2), 5u * 4 + 1078);
    EXPECT_EQ(u32At(g, 10), 1078u);
    EXPECT_EQ(u32At(g, 14), 40u);
    EXPECT_EQ(u32At(g, 18), 3u);
    EXPECT_EQ(u32At(g, 22), 5u);
    EXPECT_EQ(g[28], 8);
    EXPECT_EQ(u32At(g, 34), 5u * 4);
    // Entry 200 is 0xC8 in blue, green and red with a zero fourth byte, consistent with a grey
    // ramp palette.
    EXPECT_EQ(u32At(g, 54 + 4 * 200), 0x00C8C8C8u);
    // The top row of the scene is the last row of the file; one zero byte pads each row.
    for (std::uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(g[1078 + 4 * 4 + x], fixtures::SyntheticStage::value(x, 0, 0, 0));
    EXPECT_EQ(g[1078 + 4 * 4 + 3], 0);

    auto colour = scene(5, 2, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    BMPImageWriter colourWriter;
    ASSERT_EQ(colourWriter.initialize(colour.get()), 0);
    ASSERT_EQ(writeTo(colourWriter, dir.file("colour.bmp")), 0);
    const auto c = fileBytes(dir.file("colour.bmp"));
    // Five RGB pixels take 15 bytes, padded to 16; two rows follow the 54-byte header, with no
    // palette.
    ASSERT_EQ(c.size(), 2u * 16 + 54);
    EXPECT_EQ(u32At(c, 10), 54u);
    EXPECT_EQ(c[28], 24);
    EXPECT_EQ(u32At(c, 34), 0u);
    // Blue, green, red of the top row's first pixel at the start of the last stored row.
    for (int band = 0; band < 3; ++band)
        EXPECT_EQ(c[54 + 16 + 2 - band], fixtures::SyntheticStage::value(0, 0, band, 0));
    EXPECT_EQ(c[54 + 16 + 15], 0);
}

TEST(BmpWriter, RefusesWhatItCannotStore) {
    const struct {
        PXColorScheme scheme;
        std::uint16_t bands;
        PXSampleType type;
        int status;
    } cases[] = {
        {PXColorSchemeRGB | PXColorSchemeAlpha, 4, PXSampleTypeUInt8,
         Status::WriterColorUnsupported},
        {PXColorSchemeCMYK, 4, PXSampleTypeUInt8, Status::WriterColorUnsupported},
        {PXColorSchemeGray, 1, PXSampleTypeUInt16, Status::WriterSampleUnsupported},
    };
    for (const auto& c : cases) {
        auto stage = scene(4, 4, c.scheme, c.bands, c.type);
        BMPImageWriter writer;
        EXPECT_EQ(writer.initialize(stage.get()), c.status);
    }
}

// The strips' places count from the pixel rows, not from the stream's end.
TEST(BmpWriter, ALongerCallerStreamGetsTheSameFileAtItsStart) {
    TempDir dir;
    auto stage = scene(7, 20, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    BMPImageWriter toFile;
    ASSERT_EQ(toFile.initialize(stage.get()), 0);
    ASSERT_EQ(writeTo(toFile, dir.file("file.bmp"), 7), 0);
    const auto expected = fileBytes(dir.file("file.bmp"));

    PXIODynamicMemStream stream;
    ASSERT_EQ(stream.setUp(1024, 2.0f), 0);
    ASSERT_EQ(stream.open(), 0);
    // The 5000 filler bytes make the stream longer than the 534-byte file (20 rows of 24 bytes
    // plus 54), so strips placed from the stream's end would land past the file's bytes.
    const std::vector<std::uint8_t> earlier(5000, 0xEE);
    ASSERT_EQ(stream.write(earlier.data(), std::uint32_t(earlier.size())), earlier.size());
    BMPImageWriter toStream;
    ASSERT_EQ(toStream.initialize(stage.get()), 0);
    ASSERT_EQ(toStream.setOutputStream(&stream), 0);
    ASSERT_EQ(toStream.setStripHeight(7), 0);
    ASSERT_EQ(toStream.write(wholeScene(*stage)), 0);
    std::vector<std::uint8_t> written(expected.size());
    ASSERT_EQ(stream.seek(0, PXSeekBegin), 0);
    ASSERT_EQ(stream.read(written.data(), std::uint32_t(written.size())), written.size());
    EXPECT_EQ(written, expected);
}

TEST(BmpWriter, AFileOf4GiBMakesNoFile) {
    TempDir dir;
    // 70000 one-byte rows of 70000 bytes need no padding and total 4.9e9 bytes, beyond what a
    // 32-bit size field holds; the write must fail and leave the folder empty.
    auto stage = scene(70000, 70000, PXColorSchemeGray, 1, PXSampleTypeUInt8);
    BMPImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    EXPECT_EQ(writeTo(writer, dir.file("huge.bmp")), Status::WriterSceneTooLarge);
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

TEST(BmpWriter, AFailingOutputKeepsTheOldFiles) {
    TempDir dir;
    auto stage = scene(37, 29, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    BMPImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    writer.setWriteWorldFile(true);
    ASSERT_EQ(writer.setStripHeight(7), 0);
    // The file is 29 rows of 112 bytes plus 54, 3302 bytes, so every limit below 3300 falls inside
    // it.
    expectFailuresKeepOldFiles(writer, dir.path(), dir.file("out.bmp"), sweep(3300, 89));
}

TEST(BmpWriter, WorldFileGivesGdalTheGeotransform) {
    TempDir dir;
    auto stage = geoScene();
    BMPImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    expectWorldFileGivesGdalTheGeotransform(writer, dir.file("geo.bmp"));
}

} // namespace
} // namespace Parvix
