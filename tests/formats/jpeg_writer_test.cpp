/*
 * Checks the JPEG writer end to end. Each test builds a sample grid, has GDAL write it as a
 * GeoTIFF, and reads that file back through TIFFImageReader as the stage the writer consumes. The
 * written file is then decoded with GDAL and checked against gdal_translate's output, a PSNR
 * floor, the frame header's precision, or a clamp value. Other tests drive the writer straight
 * from synthetic scenes to check refusals, failing outputs and world files.
 */
#include "WriterScenes.h"
#include "core/PXStatus.h"
#include "formats/tiff/TIFFImageReader.h"
#include "formats/writers/JpegImageWriter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using namespace writers_test;
using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::GdalSamples;

// A smooth picture (gentle waves), as photographs mostly are: JPEG's case.
GdalSamples smoothSamples(int width, int height, int bands, int gdalType, double peak) {
    // samples starts empty, so it is sized to width*height*bands before at() writes into it; the
    // size_t cast keeps the product out of int arithmetic.
    GdalSamples out{width, height, bands, gdalType, {}};
    out.samples.resize(std::size_t(width) * height * bands);
    // Each value is peak*(0.5 + 0.4*sin*cos), so it stays within 0.1*peak to 0.9*peak; for peak
    // 255 that is 25.5 to 229.5 before rounding, so nothing clips at 0 or at peak. The 0.7*b and
    // -b offsets make the bands differ.
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.at(x, y, b) = std::round(
                    peak * (0.5 + 0.4 * std::sin(0.05 * x + 0.7 * b) * std::cos(0.04 * y - b)));
    return out;
}

// The picture as a TIFF made by GDAL, read back as our stage.
StageRef<TIFFImageReader> stageOf(GdalFiles& files, const std::string& name,
                                  const GdalSamples& samples) {
    GdalPicture picture;
    picture.image = samples;
    // The picture is written with GDAL's GTiff driver, and the returned path is what the reader
    // opens.
    const std::string path = files.make(name, "GTiff", picture);
    auto reader = TIFFImageReader::create();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a failed open is recorded and the reader is still returned.
    EXPECT_EQ(reader->initialize(pathOf(path), false), 0);
    return reader;
}

// The sample precision of the file's first frame header (SOF0 to SOF3), or 0.
int framePrecision(const std::vector<std::uint8_t>& bytes) {
    // The scan starts past the two-byte SOI marker and needs at+4 in range to read a precision
    // byte; any byte that does not start a marker ends the scan with 0.
    for (std::size_t at = 2; at + 4 < bytes.size();) {
        if (bytes[at] != 0xFF)
            return 0;
        const std::uint8_t marker = bytes[at + 1];
        // Markers C0 to C3 are the baseline, extended, progressive and lossless frame headers; the
        // byte after their two-byte length is the sample precision.
        if (marker >= 0xC0 && marker <= 0xC3)
            return bytes[at + 4];
        // The big-endian segment length counts itself but not the marker, hence the added 2; an
        // APP0 of length 16 moves the scan 18 bytes.
        at += 2 + (std::size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
    }
    return 0;
}

// Returns 10*log10(peak²/MSE) in decibels; b must hold at least as many samples as a, which
// callers check first. Identical pictures return 1000 instead of dividing by zero.
double psnr(const GdalSamples& a, const GdalSamples& b, double peak) {
    double sum = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        sum += (a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
    const double mse = sum / double(a.samples.size());
    return mse == 0 ? 1000 : 10 * std::log10(peak * peak / mse);
}

// Our 8-bit JPEG decodes pixel for pixel as GDAL's of the same source does at the same
// quality; qualities outside 1 to 100 leave libjpeg's default, 75.
TEST(JpegWriter, EightBitMatchesGdalTranslatePixelForPixel) {
    GdalFiles files;
    for (const int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        const std::string source = "src" + std::to_string(bands) + ".tif";
        auto stage = stageOf(files, source, smoothSamples(61, 45, bands, GDT_Byte, 255));
        const struct {
            int ours;
            int gdal;
        } cases[] = {{0, 75}, {101, 75}, {90, 90}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ours);
            const std::string theirs = "gdal" + std::to_string(c.gdal) + ".jpg";
            // The path that run returns for theirs is decoded as the reference.
            const std::string expected =
                files.run("gdal_translate -q -of JPEG -co QUALITY=" + std::to_string(c.gdal) + " " +
                              source + " " + theirs,
                          theirs);
            JpegImageWriter writer;
            ASSERT_EQ(writer.initialize(stage.get(), c.ours, 0), 0);
            EXPECT_TRUE(writer.eightBit());
            const std::string ours = files.path("ours.jpg");
            ASSERT_EQ(writeTo(writer, ours, 7), 0);
            // Decoded samples are compared, not file bytes.
            EXPECT_TRUE(sameSamples(fixtures::gdalRead(ours), fixtures::gdalRead(expected)));
        }
    }
}

TEST(JpegWriter, EightBitKeepsASmoothPictureAbove35Decibels) {
    GdalFiles files;
    const GdalSamples samples = smoothSamples(128, 96, 3, GDT_Byte, 255);
    auto stage = stageOf(files, "smooth.tif", samples);
    JpegImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get(), 0, 0), 0);
    ASSERT_EQ(writeTo(writer, files.path("smooth.jpg"), 64), 0);
    const GdalSamples decoded = fixtures::gdalRead(files.path("smooth.jpg"));
    // The sizes must match first, since psnr indexes b as far as a reaches.
    ASSERT_EQ(decoded.samples.size(), samples.samples.size());
    // At peak 255, 35 dB allows an MSE up to 65025/3162.3 ≈ 20.6, an RMS error of about 4.5
    // levels.
    EXPECT_GE(psnr(decoded, samples, 255), 35);
}

TEST(JpegWriter, SixteenBitSamplesBecomeTwelveBitJpeg) {
    GdalFiles files;
    // Peak 4095 keeps every sample between about 410 and 3686, inside twelve bits.
    const GdalSamples samples = smoothSamples(96, 64, 1, GDT_UInt16, 4095);
    auto stage = stageOf(files, "twelve.tif", samples);
    JpegImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get(), 90, 0), 0);
    EXPECT_FALSE(writer.eightBit());
    const std::string path = files.path("twelve.jpg");
    ASSERT_EQ(writeTo(writer, path, 7), 0);
    const auto bytes = fileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    // FF D8 is JPEG's start-of-image marker.
    EXPECT_EQ(bytes[1], 0xD8);
    const GdalSamples decoded = fixtures::gdalRead(path);
    EXPECT_EQ(decoded.gdalType, GDT_UInt16);
    ASSERT_EQ(decoded.samples.size(), samples.samples.size());
    // At peak 4095, 50 dB allows an MSE up to 16769025/100000 ≈ 167.7, an RMS error of about 13
    // levels.
    EXPECT_GE(psnr(decoded, samples, 4095), 50);
    EXPECT_EQ(framePrecision(bytes), 12);
    // GDAL wrote to memory: nothing of its own beside the file.
    EXPECT_EQ(folderNames(files.dir().path()),
              (std::vector<std::string>{"twelve.jpg", "twelve.tif"}));
}

// Samples above 4095 are clamped before the coder sees them: it indexes its tables with them.
TEST(JpegWriter, TwelveBitClampsWhatLiesAbove4095) {
    GdalFiles files;
    // 256 samples, all 65535, far above the twelve-bit range.
    GdalSamples samples{16, 16, 1, GDT_UInt16, std::vector<double>(256, 65535)};
    auto stage = stageOf(files, "bright.tif", samples);
    JpegImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get(), 0, 0), 0);
    ASSERT_EQ(writeTo(writer, files.path("bright.jpg")), 0);
    const GdalSamples decoded = fixtures::gdalRead(files.path("bright.jpg"));
    ASSERT_EQ(decoded.samples.size(), 256u);
    for (const double value : decoded.samples)
        EXPECT_NEAR(value, 4095, 8);
}

TEST(JpegWriter, RefusesWhatItCannotStore) {
    const struct {
        PXColorScheme scheme;
        std::uint16_t bands;
        PXSampleType type;
        int status;
    } cases[] = {
        {PXColorSchemeRGB | PXColorSchemeAlpha, 4, PXSampleTypeUInt8,
         Status::WriterColorUnsupported},
        {PXColorSchemeCMYK, 4, PXSampleTypeUInt8, Status::WriterColorUnsupported},
        {PXColorSchemeGray, 1, PXSampleTypeSInt16, Status::WriterSampleUnsupported},
    };
    // Two refusals are by colour (RGB with alpha, and CMYK) and one by sample type (signed
    // 16-bit); initialize returns the status itself.
    for (const auto& c : cases) {
        auto stage = scene(4, 4, c.scheme, c.bands, c.type);
        JpegImageWriter writer;
        EXPECT_EQ(writer.initialize(stage.get(), 0, 0), c.status);
    }
}

// After libjpeg's error the compressor is destroyed once and the output still closed.
TEST(JpegWriter, AFailingOutputKeepsTheOldFiles) {
    // UInt8 and UInt16 scenes take the eight-bit and the twelve-bit coding paths.
    for (const PXSampleType type : {PXSampleTypeUInt8, PXSampleTypeUInt16}) {
        SCOPED_TRACE(type);
        fixtures::TempDir dir;
        auto stage = scene(61, 47, PXColorSchemeRGB, 3, type);
        JpegImageWriter writer;
        ASSERT_EQ(writer.initialize(stage.get(), 90, 0), 0);
        // With the world file on, a failed write must leave that old file in place as well.
        writer.setWriteWorldFile(true);
        // 47 rows in strips of 7 give six whole strips and a last one of 5.
        ASSERT_EQ(writer.setStripHeight(7), 0);
        expectFailuresKeepOldFiles(writer, dir.path(), dir.file("out.jpg"), sweep(6000, 211));
    }
}

TEST(JpegWriter, WorldFileGivesGdalTheGeotransform) {
    fixtures::TempDir dir;
    auto stage = geoScene();
    JpegImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get(), 0, 0), 0);
    expectWorldFileGivesGdalTheGeotransform(writer, dir.file("geo.jpg"));
}

} // namespace
} // namespace Parvix
