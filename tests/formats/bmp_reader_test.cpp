/*
 * Tests BMPImageReader with bitmaps built by hand, bitmaps written by GDAL, and deliberately
 * damaged files. Bitmap builds a file's bytes from a few fields and also computes the samples the
 * reader must give. expectScenes reads a stage at several strip heights and compares the result
 * with those samples. HandMadeBitmaps checks a file against GDAL where the case allows it, then
 * reads it from a path and from an oversized stream window. DamagedBitmaps checks that opening
 * from a path and from memory give the same expected status.
 */
#include "core/PXStatus.h"
#include "formats/bmp/BMPImageReader.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOSubStream.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::GdalSamples;

using Rgb = std::array<std::uint8_t, 3>;

// Appends the low `bytes` bytes of value, least significant first; put(out, 0x1234, 2) pushes
// 0x34, then 0x12.
void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// A bitmap made by hand: `index` gives each pixel's palette index (up to 8 bits) and `colour`
// its colour (24 and 32 bits).
struct Bitmap {
    int width = 7;
    int height = 5;
    int bits = 8;
    std::vector<Rgb> palette;
    // Stores the height as a negative number and writes the scene's rows first to last.
    bool topDown = false;
    // Writes the 12-byte core header, with 16-bit sizes and 3-byte palette entries, instead of the
    // 40-byte header.
    bool coreHeader = false;
    // When false, the bytes start directly at the info header, without "BM" or a pixel offset.
    bool fileHeader = true;

    // Cycles through the palette, so every entry in a small palette is used; with 16 entries, (2,
    // 1) gives (10 + 3) % 16 = 13. The 24- and 32-bit paths never call it, so their empty palette
    // is never divided by.
    int index(int x, int y) const { return (x * 5 + y * 3) % int(palette.size()); }
    Rgb colour(int x, int y) const {
        if (bits <= 8)
            return palette[std::size_t(index(x, y))];
        // Direct colours come from the coordinates and wrap at 256; (2, 3) gives 63, 249, 127.
        return {std::uint8_t(x * 30 + y), std::uint8_t(255 - x * y), std::uint8_t(y * 40 + 7)};
    }

    Bytes bytes() const {
        // Rows are padded to a multiple of 4 bytes; 24 bits at width 7 gives (168 + 31) / 32 * 4 =
        // 24 bytes, which is 21 pixel bytes plus 3 zeros.
        const std::size_t stride = (std::size_t(bits) * width + 31) / 32 * 4;
        Bytes rows;
        for (int r = 0; r < height; ++r) {
            // In a bottom-up file, the first stored row is the last row of the scene.
            const int y = topDown ? r : height - 1 - r;
            Bytes row(stride, 0);
            for (int x = 0; x < width; ++x) {
                const Rgb c = colour(x, y);
                if (bits == 1)
                    row[std::size_t(x / 8)] |= std::uint8_t(index(x, y) << (7 - x % 8));
                else if (bits == 4)
                    row[std::size_t(x / 2)] |= std::uint8_t(index(x, y) << (x % 2 ? 0 : 4));
                else if (bits == 8)
                    row[std::size_t(x)] = std::uint8_t(index(x, y));
                else
                    for (int k = 0; k < 3; ++k)
                        row[std::size_t(x) * std::size_t(bits / 8) + std::size_t(k)] = c[2 - k];
            }
            rows.insert(rows.end(), row.begin(), row.end());
        }
        Bytes header;
        if (coreHeader) {
            // Core header fields: size 12, 16-bit width and height, 1 plane, and the bit count.
            put(header, 12, 4);
            put(header, std::uint64_t(width), 2);
            put(header, std::uint64_t(height), 2);
            put(header, 1, 2);
            put(header, std::uint64_t(bits), 2);
        } else {
            put(header, 40, 4);
            put(header, std::uint64_t(width), 4);
            // A top-down height goes into the field as the two's complement of its negative.
            put(header, std::uint64_t(std::uint32_t(topDown ? -height : height)), 4);
            put(header, 1, 2);
            put(header, std::uint64_t(bits), 2);
            // No compression, then the size of the pixel data, then a resolution of 2835 pixels
            // per metre on each axis.
            put(header, 0, 4);
            put(header, rows.size(), 4);
            put(header, 2835, 4);
            put(header, 2835, 4);
            // The colours-used count is the palette's size; the important-colours count that
            // follows is 0.
            put(header, palette.size(), 4);
            put(header, 0, 4);
        }
        // Palette entries follow the header in blue, green, red order, each with a zero fourth
        // byte unless the header is the core one.
        for (const Rgb& c : palette) {
            header.push_back(c[2]);
            header.push_back(c[1]);
            header.push_back(c[0]);
            if (!coreHeader)
                header.push_back(0);
        }
        Bytes out;
        if (fileHeader) {
            out = {'B', 'M'};
            // The total file size, a zero reserved field, and the offset of the pixel data, which
            // is the 14-byte file header plus the header and palette.
            put(out, 14 + header.size() + rows.size(), 4);
            put(out, 0, 4);
            put(out, 14 + header.size(), 4);
        }
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), rows.begin(), rows.end());
        return out;
    }

    // What the reader must give: one grey band when every palette entry is grey.
    GdalSamples expected() const {
        // An empty palette means direct colour, which always gives three bands; a palette counts
        // as grey only if every entry has equal components.
        bool grey = !palette.empty();
        for (const Rgb& c : palette)
            grey = grey && c[0] == c[1] && c[1] == c[2];
        const int bands = grey ? 1 : 3;
        GdalSamples out{width, height, bands, 0, {}};
        out.samples.resize(std::size_t(width) * height * bands);
        for (int b = 0; b < bands; ++b)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    out.at(x, y, b) = colour(x, y)[std::size_t(b)];
        return out;
    }
};

// Palette entries whose components grow at different rates from i, wrapping at 256.
std::vector<Rgb> colours(int count) {
    std::vector<Rgb> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back({std::uint8_t(i * 13), std::uint8_t(200 - i), std::uint8_t(i * 7 + 1)});
    return palette;
}
std::vector<Rgb> greys(int count) {
    std::vector<Rgb> palette;
    for (int i = 0; i < count; ++i) {
        // The % binds before the minus, so i = 10 gives 220 and i = 84 gives 250 - 2 = 248; the
        // values repeat.
        const auto g = std::uint8_t(250 - i * 3 % 250);
        palette.push_back({g, g, g});
    }
    return palette;
}

// GDAL's read of the same file, palette indices turned into the palette's colours.
GdalSamples gdalColours(const std::string& path, const Bitmap& bitmap, int bands) {
    const GdalSamples g = fixtures::gdalRead(path);
    // Direct-colour files, and reads where GDAL already returns several bands, are compared as
    // they come.
    if (bitmap.palette.empty() || g.bands != 1)
        return g;
    GdalSamples out{g.width, g.height, bands, 0, {}};
    out.samples.resize(std::size_t(g.width) * g.height * bands);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                out.at(x, y, b) = bitmap.palette[std::size_t(g.at(x, y, 0))][std::size_t(b)];
    return out;
}

StageRef<BMPImageReader> openBmp(const std::string& path) {
    auto reader = BMPImageReader::create();
    EXPECT_EQ(reader->initialize(PXFilePath(path.c_str(), PXPathUtf8), true), 0) << path;
    return reader;
}

void expectScenes(PXIImageStage& reader, const GdalSamples& expected) {
    // One row per strip, a height that divides neither 5 nor 29, and a height taller than either
    // image.
    for (const int stripHeight : {1, 7, 64}) {
        SCOPED_TRACE(stripHeight);
        GdalSamples ours;
        // A failed read returns from expectScenes at once, skipping the remaining strip heights.
        ASSERT_EQ(fixtures::stageSamples(reader, stripHeight, ours), 0);
        EXPECT_EQ(ours.bands, expected.bands);
        EXPECT_EQ(ours.samples, expected.samples);
    }
}

struct BitmapCase {
    const char* name;
    Bitmap bitmap;
    // False for the variants whose picture is not checked against GDAL's read.
    bool gdalReadsIt;
};

Bitmap bitmap(int bits, std::vector<Rgb> palette) {
    Bitmap b;
    b.bits = bits;
    b.palette = std::move(palette);
    return b;
}

std::vector<BitmapCase> bitmapCases() {
    Bitmap topDown = bitmap(24, {});
    topDown.topDown = true;
    Bitmap topDownPalette = bitmap(8, colours(256));
    topDownPalette.topDown = true;
    Bitmap core = bitmap(8, greys(256));
    core.coreHeader = true;
    Bitmap bare = bitmap(24, {});
    bare.fileHeader = false;
    // Twenty colours at width 33: the stride is (264 + 31) / 32 * 4 = 36, so each row has 3 bytes
    // of padding.
    Bitmap few = bitmap(8, colours(20));
    few.width = 33;
    return {
        {"bits4-colour", bitmap(4, colours(16)), true},
        {"bits8-colour", bitmap(8, colours(256)), true},
        {"bits8-few-colours-used", few, true},
        {"bits8-grey-ramp", bitmap(8, greys(256)), true},
        {"bits24", bitmap(24, {}), true},
        {"bits32", bitmap(32, {}), true},
        {"top-down-24", topDown, false},
        {"top-down-8", topDownPalette, false},
        {"core-header-grey", core, true},
        {"no-file-header", bare, false},
    };
}

// Makes gtest print a case by its name.
void PrintTo(const BitmapCase& c, std::ostream* os) {
    *os << c.name;
}

class HandMadeBitmaps : public testing::TestWithParam<BitmapCase> {};

// Hand-made files read as their picture, as GDAL reads them where it can, from a file and from a
// stream window that claims more than the file holds.
TEST_P(HandMadeBitmaps, ReadAsTheirPicture) {
    const BitmapCase& c = GetParam();
    fixtures::TempDir dir;
    const Bytes bytes = c.bitmap.bytes();
    const std::string path = dir.writeFile("h.bmp", bytes);
    const GdalSamples expected = c.bitmap.expected();
    if (c.gdalReadsIt) {
        const GdalSamples gdal = gdalColours(path, c.bitmap, expected.bands);
        EXPECT_EQ(gdal.samples, expected.samples) << "the picture is not what GDAL reads";
    }
    auto reader = openBmp(path);
    expectScenes(*reader, expected);

    auto sub = std::make_unique<PXIOSubStream>();
    // The window starts at offset 0 and claims 2^31 bytes, far more than the file holds, yet the
    // read must still give the picture.
    ASSERT_EQ(sub->setUp(fixtures::memoryStreamWith(bytes), 0, std::int64_t(1) << 31), 0);
    ASSERT_EQ(sub->open(), 0);
    auto fromStream = BMPImageReader::create();
    ASSERT_EQ(fromStream->initializeStream(*sub), 0);
    GdalSamples ours;
    ASSERT_EQ(fixtures::stageSamples(*fromStream, 3, ours), 0);
    EXPECT_EQ(ours.samples, expected.samples);
}

// Test names may not contain '-', so each one becomes '_'.
INSTANTIATE_TEST_SUITE_P(Files, HandMadeBitmaps, testing::ValuesIn(bitmapCases()),
                         [](const testing::TestParamInfo<BitmapCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(BmpReader, GdalsBitmapsReadAsGdalReadsThem) {
    GdalFiles files;
    // A 37 x 29 RGB image that GDAL writes; GDAL's read of that file is the expected answer.
    const GdalPicture rgb{fixtures::syntheticSamples(37, 29, 3, GDT_Byte), {}, {}};
    const std::string rgbPath = files.make("rgb.bmp", "BMP", rgb);
    expectScenes(*openBmp(rgbPath), fixtures::gdalRead(rgbPath));

    GdalPicture indexed{fixtures::syntheticSamples(37, 29, 1, GDT_Byte), {}, {}};
    Bitmap palette = bitmap(8, colours(256));
    // The same 256 colours as the palette Bitmap, each fully opaque, so gdalColours can map GDAL's
    // indices through that Bitmap to three bands.
    for (const Rgb& c : palette.palette)
        indexed.palette.push_back({c[0], c[1], c[2], 255});
    const std::string indexedPath = files.make("p.bmp", "BMP", indexed);
    expectScenes(*openBmp(indexedPath), gdalColours(indexedPath, palette, 3));
}

TEST(BmpReader, WorldFileBesideTheBitmapGivesGdalsCoordinates) {
    GdalFiles files;
    GdalPicture picture{fixtures::syntheticSamples(16, 12, 3, GDT_Byte), {}, {}};
    picture.geoTransform = std::array<double, 6>{500.0, 4.0, 0.0, 800.0, 0.0, -2.0};
    // GDAL writes "wld"; the world file of a bitmap is "bpw", which GDAL reads too.
    const std::string path = files.make("g.bmp", "BMP", picture, {"WORLDFILE=YES"});
    // Renames the world file GDAL wrote to the bitmap's own extension; an empty answer fails the
    // test.
    ASSERT_FALSE(files.run("mv g.wld g.bpw", "g.bpw").empty());
    const auto gdal = fixtures::gdalGeoTransform(path);
    ASSERT_EQ(gdal, picture.geoTransform);
    auto reader = openBmp(path);
    // Ours names the centre of the first pixel, GDAL its corner.
    EXPECT_EQ(*reader->geoCoordinates(), PXIGeoCoordinates(502, 799, 4, -2, 0, 0, nullptr));
}

struct DamagedCase {
    const char* name;
    Bytes file;
    int status;
};

// Takes a copy, so every damaged case starts from the same good bytes, and writes value
// little-endian at `at`.
Bytes withU32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    return bytes;
}

std::vector<DamagedCase> damagedCases() {
    // At 7 x 5 and 24 bits, this is 54 header bytes plus 5 rows of 24, 174 bytes in all; the
    // truncated copy keeps 164.
    const Bytes good = bitmap(24, {}).bytes();
    const Bytes indexed = bitmap(8, colours(256)).bytes();
    Bytes truncated = good;
    truncated.resize(good.size() - 10);
    // Offsets of the 40-byte header behind the 14-byte file header.
    constexpr std::size_t width = 18, height = 22, bitCount = 28, compression = 30,
                          coloursUsed = 46, bitsOffset = 10, headerSize = 14;
    Bytes badBits = good;
    badBits[bitCount] = 7;
    Bytes oneBit = bitmap(1, {{0, 0, 0}, {255, 255, 255}}).bytes();
    return {
        {"rows-missing-at-the-end", truncated, Status::BmpTruncated},
        {"height-beyond-the-file", withU32(good, height, 100000), Status::BmpTruncated},
        {"top-down-height-beyond-the-file", withU32(good, height, std::uint32_t(-100000)),
         Status::BmpTruncated},
        {"row-size-past-4-gib", withU32(withU32(good, width, 0x7FFFFFFF), height, 0x7FFFFFFF),
         Status::BmpTruncated},
        {"width-zero", withU32(good, width, 0), Status::BmpHeaderInvalid},
        {"bits-offset-past-the-end", withU32(good, bitsOffset, 0x7FFFFFF0), Status::BmpTruncated},
        {"bits-offset-inside-the-header", withU32(good, bitsOffset, 5), Status::BmpHeaderInvalid},
        {"more-colours-than-the-bit-count-has", withU32(indexed, coloursUsed, 300),
         Status::BmpHeaderInvalid},
        {"bit-count-7", badBits, Status::BmpHeaderInvalid},
        {"header-size-20", withU32(good, headerSize, 20), Status::BmpHeaderInvalid},
        {"header-cut-short", Bytes(good.begin(), good.begin() + 30), Status::BmpTruncated},
        {"file-header-only", Bytes(good.begin(), good.begin() + 14), Status::BmpTruncated},
        {"palette-cut-short", Bytes(indexed.begin(), indexed.begin() + 54 + 100),
         Status::BmpTruncated},
        {"one-bit", oneBit, Status::BmpOneBit},
        {"run-length", withU32(indexed, compression, 1), Status::BmpLoaderFailed},
    };
}

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedBitmaps : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedBitmaps, AnswerTheirStatus) {
    fixtures::TempDir dir;
    const std::string path = dir.writeFile("d.bmp", GetParam().file);
    auto reader = BMPImageReader::create();
    EXPECT_EQ(reader->initialize(PXFilePath(path.c_str(), PXPathUtf8), false), GetParam().status);
    auto fromMemory = BMPImageReader::create();
    auto stream = fixtures::memoryStreamWith(GetParam().file);
    // Opening from memory must give the same status as opening from a path.
    EXPECT_EQ(fromMemory->initializeStream(*stream), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedBitmaps, testing::ValuesIn(damagedCases()),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(BmpReader, MissingFileIsNotOpened) {
    fixtures::TempDir dir;
    auto reader = BMPImageReader::create();
    EXPECT_EQ(reader->initialize(PXFilePath(dir.file("none.bmp").c_str(), PXPathUtf8), false),
              Status::ReaderFileNotOpened);
}

} // namespace
} // namespace Parvix
