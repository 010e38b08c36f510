// Samples of fewer bits than their type, in every reader and depth, opened as tellura-view opens a
// file: the dynamic range the reader reports, and the 8-bit grey that the display and Save As (and
// Print, which shares its chain) make of the file's black, a middle value and its white. White is
// the largest value of the file's own depth (2^n - 1, or 2^(n-1) - 1 signed), never of the type
// that holds it; files that fill their type stay as they were, and a file's own claim of a
// narrower range still wins.

#include "host/ImageFileOpener.h"
#include "image/pixel/PXIPixel.h"
#include "plugin/controller/ExportPipeline.h"
#include "support/fixtures/DirectViewChain.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/OpenJpegTools.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::GdalSamples;

// Three blocks of 8 x 8 samples side by side, so that JPEG keeps each block's one value: the
// depth's black, a middle value and its white.
constexpr int kBlock = 8;
constexpr int kBlocks = 3;
constexpr int kWidth = kBlock * kBlocks;
constexpr int kHeight = kBlock;

// The values a depth of `bits` holds: lowest, middle, highest.
struct Depth {
    double low, middle, high;
};

Depth depthOf(int bits, bool isSigned) {
    const double values = std::ldexp(1.0, bits);
    const double low = isSigned ? -values / 2 : 0;
    return {low, low + std::floor(values / 2), low + values - 1};
}

// A file written in the folder, as a person gets it from a common tool: its path.
using Maker = std::function<std::string(GdalFiles&, const Depth&)>;

std::vector<double> blocks(const Depth& depth) {
    std::vector<double> samples(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int block = x / kBlock;
            samples[std::size_t(y) * kWidth + x] = block == 0   ? depth.low
                                                   : block == 1 ? depth.middle
                                                                : depth.high;
        }
    return samples;
}

// Through GDAL's `driver`, of `gdalType`, with its creation options (NBITS among them).
Maker gdalFile(const char* name, const char* driver, int gdalType,
               std::vector<std::string> options = {}) {
    return [=](GdalFiles& files, const Depth& depth) {
        GdalPicture picture;
        picture.image = GdalSamples{kWidth, kHeight, 1, gdalType, blocks(depth)};
        return files.make(name, driver, picture, options);
    };
}

// Entry `index` of a palette of `bits` bits: greys from white down to black, so that no entry is
// its own index.
double paletteGrey(int bits, double index) {
    return 255 - index * (255 / (std::ldexp(1.0, bits) - 1));
}

// The samples as indices of a paletteGrey palette, through GDAL's `driver` with NBITS.
Maker paletteFile(const char* name, const char* driver, int bits) {
    return [=](GdalFiles& files, const Depth& depth) {
        GdalPicture picture;
        picture.image = GdalSamples{kWidth, kHeight, 1, GDT_Byte, blocks(depth)};
        for (int i = 0; i < (1 << bits); ++i) {
            const auto grey = short(paletteGrey(bits, i));
            picture.palette.push_back({grey, grey, grey, 255});
        }
        return files.make(name, driver, picture, {"NBITS=" + std::to_string(bits)});
    };
}

// A TIFF `made` with GDAL's band statistics set to `low` and `high` afterwards, in its metadata
// tag, as gdalinfo -stats leaves them.
Maker withStatistics(Maker made, double low, double high) {
    return [=](GdalFiles& files, const Depth& depth) {
        const std::string path = made(files, depth);
        GDALAllRegister();
        GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
        EXPECT_NE(dataset, nullptr) << path;
        if (dataset) {
            EXPECT_EQ(GDALSetRasterStatistics(GDALGetRasterBand(dataset, 1), low, high,
                                              (low + high) / 2, 1.0),
                      CE_None);
            GDALClose(dataset);
        }
        return path;
    };
}

// A grey TIFF of signed samples of `bits` bits, packed as libtiff stores depths that are not
// whole bytes (GDAL writes no signed ones).
Maker signedTiff(const char* name, int bits) {
    return [=](GdalFiles& files, const Depth& depth) {
        const std::string path = files.path(name);
        const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), &TIFFClose);
        EXPECT_NE(tiff, nullptr);
        if (!tiff)
            return std::string();
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, kHeight);
        const std::vector<double> samples = blocks(depth);
        for (int y = 0; y < kHeight; ++y) {
            std::vector<std::uint8_t> row(std::size_t(kWidth * bits + 7) / 8, 0);
            for (int x = 0; x < kWidth; ++x) {
                const auto value =
                    std::uint32_t(std::int32_t(samples[std::size_t(y) * kWidth + x]));
                for (int k = 0; k < bits; ++k)
                    if ((value >> (bits - 1 - k)) & 1u) {
                        const int at = x * bits + k;
                        row[std::size_t(at / 8)] |= std::uint8_t(0x80u >> (at % 8));
                    }
            }
            EXPECT_EQ(TIFFWriteScanline(tiff.get(), row.data(), std::uint32_t(y), 0), 1);
        }
        return path;
    };
}

// A lossless codestream from OpenJPEG's own encoder.
Maker jpeg2000(const char* name, int bits, bool isSigned) {
    return [=](GdalFiles& files, const Depth& depth) {
        fixtures::RawImage image;
        fixtures::RawImage::Component component{kWidth, kHeight, bits, isSigned, {}};
        for (const double v : blocks(depth))
            component.samples.push_back(std::int32_t(v));
        image.components.push_back(component);
        const std::string path = files.path(name);
        EXPECT_TRUE(fixtures::opjCompress(image, path, "-n 3")) << name;
        return path;
    };
}

// A range of sample values.
struct Range {
    double low, high;
};

struct DepthCase {
    std::string name;
    Maker make;
    // The file's samples: bits and signedness, which give its black, middle and white.
    int bits;
    bool isSigned;
    // The range the reader must report where it is not the depth's own: the file's claim.
    std::optional<Range> claimed = std::nullopt;
    // White is stored as 0: the reader hands the samples out inverted within their depth.
    bool whiteIsZero = false;
    // The samples are indices of a paletteGrey palette: they show as its entries, whose bytes
    // fill their type, whatever the depth of the indices.
    bool palette = false;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DepthCase> depthCases() {
    std::vector<DepthCase> cases;
    // TIFF as GDAL writes it with NBITS, and samples that fill their type beside them.
    for (const int bits : {1, 2, 4, 8})
        cases.push_back({"tiff_u8_" + std::to_string(bits) + "bit",
                         gdalFile("t.tif", "GTiff", GDT_Byte, {"NBITS=" + std::to_string(bits)}),
                         bits, false});
    for (const int bits : {12, 16})
        cases.push_back({"tiff_u16_" + std::to_string(bits) + "bit",
                         gdalFile("t.tif", "GTiff", GDT_UInt16, {"NBITS=" + std::to_string(bits)}),
                         bits, false});
    // White stored as 0: the samples read inverted, over the same depth.
    cases.push_back({"tiff_u8_1bit_white_is_zero",
                     gdalFile("t.tif", "GTiff", GDT_Byte, {"NBITS=1", "PHOTOMETRIC=MINISWHITE"}), 1,
                     false, std::nullopt, true});
    cases.push_back({"tiff_s16_12bit", signedTiff("t.tif", 12), 12, true});
    cases.push_back({"tiff_4bit_palette", paletteFile("t.tif", "GTiff", 4), 4, false, Range{0, 255},
                     false, true});
    cases.push_back({"tiff_s8_4bit", signedTiff("t.tif", 4), 4, true});
    // A file's own statistics: within the depth they win, beyond it only their part within it
    // counts, and beside samples that fill their type they stay as they always did.
    cases.push_back({"tiff_u16_12bit_statistics_within",
                     withStatistics(gdalFile("t.tif", "GTiff", GDT_UInt16, {"NBITS=12"}), 0, 1000),
                     12, false, Range{0, 1000}});
    cases.push_back({"tiff_u16_12bit_statistics_beyond",
                     withStatistics(gdalFile("t.tif", "GTiff", GDT_UInt16, {"NBITS=12"}), 0, 65535),
                     12, false});
    cases.push_back({"tiff_u8_8bit_statistics",
                     withStatistics(gdalFile("t.tif", "GTiff", GDT_Byte), 0, 200), 8, false,
                     Range{0, 200}});
    // PNG: grey of 1, 2 and 4 bits (what ImageMagick writes of a black-and-white picture), 8 and
    // 16 bits.
    for (const int bits : {1, 2, 4, 8})
        cases.push_back({"png_" + std::to_string(bits) + "bit",
                         gdalFile("p.png", "PNG", GDT_Byte, {"NBITS=" + std::to_string(bits)}),
                         bits, false});
    cases.push_back({"png_16bit", gdalFile("p.png", "PNG", GDT_UInt16), 16, false});
    cases.push_back(
        {"png_2bit_palette", paletteFile("p.png", "PNG", 2), 2, false, Range{0, 255}, false, true});
    // JPEG: 12 bits through GDAL's driver, 8 bits beside it.
    cases.push_back(
        {"jpeg_12bit", gdalFile("j.jpg", "JPEG", GDT_UInt16, {"QUALITY=100"}), 12, false});
    cases.push_back({"jpeg_8bit", gdalFile("j.jpg", "JPEG", GDT_Byte, {"QUALITY=100"}), 8, false});
    // JPEG 2000 of every depth it holds, signed or not.
    for (const bool isSigned : {false, true})
        for (int bits = 1; bits <= 16; ++bits)
            cases.push_back(
                {std::string("j2k_") + (isSigned ? "s" : "u") + std::to_string(bits) + "bit",
                 jpeg2000("c.j2k", bits, isSigned), bits, isSigned});
    return cases;
}

// The 8-bit grey a value of `range` shows as: the range stretched onto 0 to 255, half up.
double shownByte(double value, const Range& range) {
    value = std::min(std::max(value, range.low), range.high);
    return std::floor(255.0 * (value - range.low) / (range.high - range.low) + 0.5);
}

// Band 0 of the stage's whole image at 1:1.
GdalSamples samplesOf(PXIImageStage& stage) {
    GdalSamples read;
    EXPECT_EQ(fixtures::stageSamples(stage, kHeight, read), 0);
    return read;
}

class SampleDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(SampleDepth, ShowsOverItsOwnDepthInTheDisplayAndSaveAs) {
    const DepthCase& c = GetParam();
    const Depth depth = depthOf(c.bits, c.isSigned);
    const Range range = c.claimed.value_or(Range{depth.low, depth.high});
    GdalFiles files;
    const std::string path = c.make(files, depth);
    ASSERT_FALSE(path.empty());
    StageRef<PXIImageStage> image;
    ASSERT_EQ(host::openImageFile(path, image), 0);

    const PXIPixel* low = image->minDynamicRange();
    const PXIPixel* high = image->maxDynamicRange();
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->sample(0).valueAsDouble(), range.low);
    EXPECT_EQ(high->sample(0).valueAsDouble(), range.high);

    const StageRef<PXIImageStage> display = fixtures::directViewChain(image.get());
    PXIPixel target;
    chooseOutputPixel(*image, target, true);
    StageRef<PXIImageStage> saved;
    ASSERT_EQ(buildOutputPipeline(image.get(), target, {0, 1, 2}, true, saved), 0);
    const double stored[kBlocks] = {depth.low, depth.middle, depth.high};
    for (const auto& [output, stage] :
         {std::pair{"display", display}, std::pair{"Save As", saved}}) {
        const GdalSamples shown = samplesOf(*stage);
        ASSERT_GE(shown.bands, 1) << output;
        for (int block = 0; block < kBlocks; ++block) {
            const double value = c.palette       ? paletteGrey(c.bits, stored[block])
                                 : c.whiteIsZero ? depth.high + depth.low - stored[block]
                                                 : stored[block];
            EXPECT_EQ(shown.at(block * kBlock + 3, 4, 0), shownByte(value, range))
                << output << ", the block of " << stored[block];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReaderAndDepth, SampleDepth, testing::ValuesIn(depthCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace Parvix
