/*
 * Checks the TIFF reader against GDAL, sample for sample and coordinate for coordinate. A table of
 * GTiff files is written through the GdalFiles fixture, with many layouts, compressions, depths
 * and palettes. Each is read by openTiff and by a stream reader, and compared with GDAL's own read
 * of the same file. `mapped` derives the expected samples where the reader's view differs from
 * GDAL's. The single tests cover world files, GeoTIFF keys and resolution tags for georeferencing,
 * and statistics for the dynamic range. They also cover selectivity, block reuse on row reads,
 * WhiteIsZero inversion, no-data and the compression name.
 */
#include "core/PXStatus.h"
#include "formats/tiff/TIFFImageReader.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEntry.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/pixel/PXISample.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/RecordingStream.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOSubStream.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::gdalRead;
using fixtures::GdalSamples;
using fixtures::syntheticSamples;

PXFilePath pathOf(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

// A reader over the file, or null with a failure naming the status.
StageRef<TIFFImageReader> openTiff(const std::string& path, int expected = Status::Ok,
                                   bool useWorldFile = true) {
    // The status check is non-fatal, so the caller keeps the returned reader and carries on with
    // later checks.
    auto reader = TIFFImageReader::create();
    EXPECT_EQ(reader->initialize(pathOf(path), useWorldFile), expected) << path;
    return reader;
}

// GDAL's read with each sample passed through `map` (palette expansion, bit widening).
GdalSamples mapped(const GdalSamples& in, int bands,
                   const std::function<double(const GdalSamples&, int, int, int)>& map) {
    // The output band count comes from the caller and may differ from the input's: 3 when a
    // palette index becomes RGB, 1 for a grey lookup.
    GdalSamples out{in.width, in.height, bands, 0, {}};
    // Sized up front because `at` only addresses existing samples.
    out.samples.resize(std::size_t(in.width) * in.height * bands);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                out.at(x, y, b) = map(in, x, y, b);
    return out;
}

// Every entry has equal red, green and blue from `grey(i)` and full alpha, so the palette as a
// whole is grey.
std::vector<std::array<short, 4>> greyRamp(int entries, int (*grey)(int)) {
    std::vector<std::array<short, 4>> palette;
    for (int i = 0; i < entries; ++i) {
        const auto g = short(grey(i));
        palette.push_back({g, g, g, 255});
    }
    return palette;
}

// One table row: the written file's GDAL type, band count, bit depth, creation options and
// optional palette, plus the colour scheme and sample type the reader must report.
struct FileCase {
    const char* name;
    int gdalType;
    int bands;
    int bits; // 0: the type's
    std::vector<std::string> options;
    PXColorScheme scheme;
    PXSampleType type;
    // How our samples follow from GDAL's read; none: equal.
    std::function<GdalSamples(const GdalSamples&, const GdalPicture&)> expect;
    // Non-empty makes the file paletted; the picture's samples are then folded into indexes into
    // it.
    std::vector<std::array<short, 4>> palette = {};
};

// With the 37 x 29 test image, 16 x 16 tiles leave partial tiles on both edges: 37 is 2 x 16 + 5
// and 29 is 16 + 13.
const std::vector<std::string> kTiles = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};

// `a` is taken by value, so shared lists such as kTiles stay unchanged while the copy is extended.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<FileCase> fileCases() {
    // The casts read each unsigned byte GDAL returns as two's complement, so a stored 200 is
    // expected as -56.
    const auto signedBytes = [](const GdalSamples& g, const GdalPicture&) {
        return mapped(g, g.bands, [](const GdalSamples& s, int x, int y, int b) {
            return double(std::int8_t(std::uint8_t(s.at(x, y, b))));
        });
    };
    // The single index band becomes three bands: index 10 is expected as colours[10], that is 10,
    // 245 and (10 x 37) % 256 = 114.
    const auto expandPalette = [](const GdalSamples& g, const GdalPicture& p) {
        return mapped(g, 3, [&p](const GdalSamples& s, int x, int y, int b) {
            return double(p.palette[std::size_t(s.at(x, y, 0))][std::size_t(b)]);
        });
    };
    // One band holding the entry's grey rather than the index: with the ramp 255 - i / 2, index 10
    // is expected as 250.
    const auto greyLookup = [](const GdalSamples& g, const GdalPicture& p) {
        return mapped(g, 1, [&p](const GdalSamples& s, int x, int y, int) {
            return double(p.palette[std::size_t(s.at(x, y, 0))][0]);
        });
    };
    // Red i and green 255 - i never match, since 255 is odd, so no entry is grey and the reader
    // must expand to RGB.
    const auto rgbColours = [](int i) -> std::array<short, 4> {
        return {short(i), short(255 - i), short((i * 37) % 256), 255};
    };
    std::vector<std::array<short, 4>> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(rgbColours(i));
    // clang-format off
    return {
        {"grey8-strips", GDT_Byte, 1, 0, {"BLOCKYSIZE=5"}, PXColorSchemeGray, PXSampleTypeUInt8, nullptr},
        {"rgb8-tiles", GDT_Byte, 3, 0, kTiles, PXColorSchemeRGB, PXSampleTypeUInt8, nullptr},
        {"rgb8-planar-strips", GDT_Byte, 3, 0, {"INTERLEAVE=BAND", "BLOCKYSIZE=3"}, PXColorSchemeRGB, PXSampleTypeUInt8, nullptr},
        {"rgba8-lzw", GDT_Byte, 4, 0, {"ALPHA=YES", "COMPRESS=LZW", "BLOCKYSIZE=6"}, PXColorSchemeRGB | PXColorSchemeAlpha, PXSampleTypeUInt8, nullptr},
        {"s8-signed", GDT_Byte, 1, 0, {"PIXELTYPE=SIGNEDBYTE"}, PXColorSchemeGray, PXSampleTypeSInt8, signedBytes},
        {"u16-planar-tiles-lzw", GDT_UInt16, 2, 0, with(kTiles, {"INTERLEAVE=BAND", "COMPRESS=LZW"}), PXColorSchemeMultispectral, PXSampleTypeUInt16, nullptr},
        {"s16-deflate", GDT_Int16, 1, 0, {"COMPRESS=DEFLATE", "BLOCKYSIZE=4"}, PXColorSchemeGray, PXSampleTypeSInt16, nullptr},
        {"u32-packbits", GDT_UInt32, 1, 0, {"COMPRESS=PACKBITS", "BLOCKYSIZE=9"}, PXColorSchemeGray, PXSampleTypeUInt32, nullptr},
        {"s32-big-endian", GDT_Int32, 3, 0, {"ENDIANNESS=BIG", "BLOCKYSIZE=2"}, PXColorSchemeMultispectral, PXSampleTypeSInt32, nullptr},
        {"f32-lzw-predictor", GDT_Float32, 1, 0, {"COMPRESS=LZW", "PREDICTOR=3"}, PXColorSchemeGray, PXSampleTypeFloat32, nullptr},
        {"f64-big-endian-tiles", GDT_Float64, 2, 0, with(kTiles, {"ENDIANNESS=BIG"}), PXColorSchemeMultispectral, PXSampleTypeFloat64, nullptr},
        {"bigtiff-deflate", GDT_UInt16, 3, 0, {"BIGTIFF=YES", "COMPRESS=DEFLATE", "PHOTOMETRIC=RGB"}, PXColorSchemeRGB, PXSampleTypeUInt16, nullptr},
        {"bits1", GDT_Byte, 1, 1, {"NBITS=1", "BLOCKYSIZE=3"}, PXColorSchemeGray, PXSampleTypeUInt8, nullptr},
        {"bits2", GDT_Byte, 1, 2, {"NBITS=2"}, PXColorSchemeGray, PXSampleTypeUInt8, nullptr},
        {"bits4-tiles", GDT_Byte, 1, 4, with(kTiles, {"NBITS=4"}), PXColorSchemeGray, PXSampleTypeUInt8, nullptr},
        {"bits12-rgb", GDT_UInt16, 3, 12, {"NBITS=12", "BLOCKYSIZE=5", "PHOTOMETRIC=RGB"}, PXColorSchemeRGB, PXSampleTypeUInt16, nullptr},
        {"bits12-planar-tiles", GDT_UInt16, 2, 12, with(kTiles, {"NBITS=12", "INTERLEAVE=BAND"}), PXColorSchemeMultispectral, PXSampleTypeUInt16, nullptr},
        {"cmyk", GDT_Byte, 4, 0, {"PHOTOMETRIC=CMYK"}, PXColorSchemeCMYK, PXSampleTypeUInt8, nullptr},
        {"jpeg-ycbcr", GDT_Byte, 3, 0, {"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "BLOCKYSIZE=16"}, PXColorSchemeRGB, PXSampleTypeUInt8, nullptr},
        {"jpeg-ycbcr-tiles", GDT_Byte, 3, 0, with(kTiles, {"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR"}), PXColorSchemeRGB, PXSampleTypeUInt8, nullptr},
        {"palette-colour", GDT_Byte, 1, 0, {"BLOCKYSIZE=4"}, PXColorSchemeRGB, PXSampleTypeUInt8, expandPalette, colours},
        {"palette-grey-identity", GDT_Byte, 1, 0, {}, PXColorSchemeGray, PXSampleTypeUInt8, nullptr, greyRamp(256, [](int i) { return i; })},
        // All grey but not the identity: the grey of the entry, not the index.
        {"palette-grey-ramp", GDT_Byte, 1, 0, {}, PXColorSchemeGray, PXSampleTypeUInt8, greyLookup, greyRamp(256, [](int i) { return 255 - i / 2; })},
    };
    // clang-format on
}

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class TiffFiles : public testing::TestWithParam<FileCase> {};

// Each file is read at several strip heights, from its path and through a stream window that
// claims more than the file holds, and must give GDAL's samples of the same file.
TEST_P(TiffFiles, ScenesEqualGdalsRead) {
    const FileCase& c = GetParam();
    GdalFiles files;
    // 37 x 29 is a multiple of none of the block sizes used, so the last strip or tile is always
    // partial.
    GdalPicture picture{syntheticSamples(37, 29, c.bands, c.gdalType, c.bits), c.palette, {}};
    // Folds each sample into [0, palette size) so that every index has an entry.
    if (!c.palette.empty())
        for (double& v : picture.image.samples)
            v = double(int(v) % int(c.palette.size()));
    const std::string path = files.make("f.tif", "GTiff", picture, c.options);
    ASSERT_FALSE(path.empty());
    // GDAL turns CMYK into RGBA unless asked for the stored samples.
    const GdalSamples reference =
        gdalRead(c.scheme == PXColorSchemeCMYK ? "GTIFF_RAW:" + path : path);
    // Cases without `expect` must match GDAL's read unchanged.
    const GdalSamples expected = c.expect ? c.expect(reference, picture) : reference;

    auto reader = openTiff(path);
    ASSERT_EQ(reader->pixelProps()->colorScheme(), c.scheme);
    ASSERT_EQ(reader->pixelProps()->sampleType(), c.type);
    // Only non-palette cases state a depth to check; palette cases leave the depth at the type's.
    if (c.bits && c.palette.empty()) {
        EXPECT_EQ(reader->pixelProps()->sample(0).bits(), std::uint32_t(c.bits));
    }
    // One row at a time, 7 rows (29 = 4 x 7 + 1, so the last strip is a single row), and 64,
    // taller than the image, so a single strip.
    for (const int stripHeight : {1, 7, 64}) {
        SCOPED_TRACE(stripHeight);
        GdalSamples ours;
        ASSERT_EQ(fixtures::stageSamples(*reader, stripHeight, ours), 0);
        EXPECT_EQ(ours.bands, expected.bands);
        EXPECT_EQ(ours.samples, expected.samples);
    }

    // The window starts at offset 0 and claims 2^31 bytes, far more than the file, and the read
    // through it must still give the same samples.
    auto sub = std::make_unique<PXIOSubStream>();
    ASSERT_EQ(sub->setUp(fixtures::memoryStreamWith(files.dir().readFile("f.tif")), 0,
                         std::int64_t(1) << 31),
              0);
    auto fromStream = TIFFImageReader::create();
    ASSERT_EQ(fromStream->initializeStream(std::move(sub), "memory"), 0);
    GdalSamples ours;
    ASSERT_EQ(fixtures::stageSamples(*fromStream, 7, ours), 0);
    EXPECT_EQ(ours.samples, expected.samples);
}

// Test names may only hold letters, digits and underscores, so the dashes of the case names are
// replaced.
INSTANTIATE_TEST_SUITE_P(Table, TiffFiles, testing::ValuesIn(fileCases()),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace Parvix

namespace Parvix {
namespace {

// Absence of metadata, a failed lookup, or an empty entry all come back as "(none)", so tests can
// compare presence and value as one string.
std::string metadataText(const PXIImage& image, const char* name) {
    const PXIMetadataEntry* entry = nullptr;
    if (!image.metadata() || image.metadata()->findByName(name, entry) != 0 || !entry)
        return "(none)";
    // A text entry holds one pointer per text.
    int length = 0;
    const auto* texts = static_cast<const char* const*>(entry->vectorData(length));
    return texts && length > 0 && texts[0] ? texts[0] : "(none)";
}

void writeText(const fixtures::TempDir& dir, const char* name, const std::string& text) {
    dir.writeFile(name, Bytes(text.begin(), text.end()));
}

// Our geo coordinates name the centre of pixel (0, 0); GDAL's transform its outer corner.
void expectSameGeoreference(const PXIGeoCoordinates& ours, const std::array<double, 6>& gdal) {
    // Half a pixel step along both axes moves GDAL's corner to the pixel centre: with the first
    // world file, GDAL's corner x is -70.75 and -70.75 + 0.5 / 2 gives back -70.5.
    EXPECT_DOUBLE_EQ(ours.x(), gdal[0] + gdal[1] / 2 + gdal[2] / 2);
    EXPECT_DOUBLE_EQ(ours.y(), gdal[3] + gdal[4] / 2 + gdal[5] / 2);
    EXPECT_DOUBLE_EQ(ours.xResolution(), gdal[1]);
    EXPECT_DOUBLE_EQ(ours.yResolution(), gdal[5]);
    EXPECT_DOUBLE_EQ(ours.xRotation(), gdal[2]);
    EXPECT_DOUBLE_EQ(ours.yRotation(), gdal[4]);
}

// A `.tifw` world file is used alone first; then a `.tfw` file beside it must take over, for the
// reader as for GDAL.
TEST(TiffGeoreference, WorldFilesGiveGdalsCoordinatesTfwFirst) {
    GdalFiles files;
    const std::string path =
        files.make("w.tif", "GTiff", {syntheticSamples(20, 10, 1, GDT_Byte), {}, {}});
    writeText(files.dir(), "w.tifw", "0.5\n0\n0\n-0.25\n-70.5\n41.25\n");
    {
        auto reader = openTiff(path);
        const auto gdal = fixtures::gdalGeoTransform(path);
        ASSERT_TRUE(gdal);
        expectSameGeoreference(*reader->geoCoordinates(), *gdal);
        EXPECT_EQ(metadataText(*reader, "IMAGE::INPUT_FORMAT"), "TIFF w/ World File");
    }
    writeText(files.dir(), "w.tfw", "2\n0.125\n-0.5\n-3\n1000\n5000\n");
    {
        auto reader = openTiff(path);
        const auto gdal = fixtures::gdalGeoTransform(path);
        ASSERT_TRUE(gdal);
        // Confirms GDAL also picked the `.tfw` file, whose x resolution is 2, so both sides agree
        // on which file wins.
        EXPECT_EQ((*gdal)[1], 2);
        expectSameGeoreference(*reader->geoCoordinates(), *gdal);
    }
    // With world files refused, coordinates are pixel units with the y axis pointing up: the
    // centre of the top row of a 10-row image is at y = 9.
    auto without = openTiff(path, Status::Ok, false);
    EXPECT_EQ(*without->geoCoordinates(), PXIGeoCoordinates(0, 9, 1, -1, 0, 0, nullptr));
    EXPECT_EQ(metadataText(*without, "IMAGE::INPUT_FORMAT"), "TIFF");
}

// GeoTIFFs GDAL makes in projected, geographic and polar systems, without world files: the
// position is GDAL's and the WKT is exactly the same EPSG system. A world file beside the file
// still gives the position; the GeoTIFF's system stays.
TEST(TiffGeoreference, GeoTiffTagsGiveGdalsCoordinatesAndSystem) {
    // Each corner pair spans 32 x 24 pixels of 20 units: 640 / 32 and 480 / 24, or 0.64 / 32 =
    // 0.02 degrees for EPSG 4326.
    ASSERT_TRUE(fixtures::configureGeoLibraries());
    const struct {
        int epsg;
        const char* corners;
    } cases[] = {
        {32633, "500000 5600000 500640 5599520"},
        {32723, "300000 7500000 300320 7499760"},
        {4326, "10 50 10.64 49.52"},
        {2227, "6000000 2100000 6000640 2099520"},
        {3031, "-1000000 1000000 -999360 999520"},
        {3413, "-500000 -500000 -499360 -500480"},
    };
    GdalFiles files;
    files.make("in.tif", "GTiff", {syntheticSamples(32, 24, 1, GDT_Byte), {}, {}});
    for (const auto& c : cases) {
        const std::string code = std::to_string(c.epsg);
        const std::string name = "epsg" + code + ".tif";
        const std::string path = files.run("gdal_translate -q -a_srs EPSG:" + code + " -a_ullr " +
                                               c.corners + " in.tif " + name,
                                           name);
        ASSERT_FALSE(path.empty()) << name;
        const auto gdal = fixtures::gdalGeoTransform(path);
        ASSERT_TRUE(gdal) << name;
        auto reader = openTiff(path);
        SCOPED_TRACE(name);
        expectSameGeoreference(*reader->geoCoordinates(), *gdal);
        int epsg = 0;
        ASSERT_NE(reader->geoCoordinates()->wkt(), nullptr);
        // Requires the WKT to name exactly the EPSG code written, not merely an equivalent system.
        ASSERT_EQ(exactEpsgFromWkt(reader->geoCoordinates()->wkt(), epsg), 0);
        EXPECT_EQ(epsg, c.epsg);
        // The GeoTIFF keys are also exposed as metadata entries named by key number and name.
        EXPECT_TRUE(reader->metadata()->hasName("GEOTIFF_NUM::1025::GTRasterTypeGeoKey"));

        // The world file's origin is taken as the pixel centre as it stands, with no half-pixel
        // shift, while the WKT stays the GeoTIFF's.
        writeText(files.dir(), ("epsg" + code + ".tfw").c_str(), "2\n0\n0\n-3\n100.5\n200.5\n");
        auto withWorldFile = openTiff(path);
        EXPECT_EQ(*withWorldFile->geoCoordinates(),
                  PXIGeoCoordinates(100.5, 200.5, 2, -3, 0, 0, reader->geoCoordinates()->wkt()));
        EXPECT_FALSE(withWorldFile->metadata()->hasTag(MetadataTag::XYOrigin));
    }
}

// GDAL's statistics of a 16-bit elevation model (in its metadata tag, not in sample-range tags)
// become the dynamic range.
TEST(TiffReader, GdalStatisticsGiveTheDynamicRange) {
    GdalFiles files;
    // 16 x 8 gives 128 samples, and i x 2800 / 127 runs from 0 to 2800, so the heights span
    // exactly 100 to 2900.
    GdalSamples heights = syntheticSamples(16, 8, 1, GDT_UInt16);
    for (std::size_t i = 0; i < heights.samples.size(); ++i)
        heights.samples[i] = 100 + double(i * 2800 / (heights.samples.size() - 1));
    files.make("h.tif", "GTiff", {heights, {}, {}});
    // `-stats` makes GDAL compute the statistics and store them in its metadata, which the reader
    // must pick up.
    const std::string path = files.run("gdal_translate -q -stats h.tif s.tif", "s.tif");
    auto reader = openTiff(path);
    ASSERT_NE(reader->minDynamicRange(), nullptr);
    EXPECT_EQ(reader->minDynamicRange()->sample(0).valueAsDouble(), 100);
    EXPECT_EQ(reader->maxDynamicRange()->sample(0).valueAsDouble(), 2900);
}

TEST(TiffGeoreference, ResolutionTagsGiveThePixelSize) {
    GdalFiles files;
    files.make("r.tif", "GTiff", {syntheticSamples(8, 31, 1, GDT_Byte), {}, {}});
    // Tags 282 and 283 are the TIFF XResolution and YResolution, set here to 300 and 150 pixels
    // per unit.
    const std::string path =
        files.run("tiffset -s 282 300 r.tif && tiffset -s 283 150 r.tif", "r.tif");
    auto reader = openTiff(path);
    // The pixel size is the inverse of each resolution; the top of the 31 rows is row 30, at 30 /
    // 150 = 0.2.
    EXPECT_EQ(*reader->geoCoordinates(),
              PXIGeoCoordinates(0, 30.0 / 150, 1.0 / 300, -1.0 / 150, 0, 0, nullptr));
}

TEST(TiffReader, OnlyUncompressedFilesOfSeveralBlockRowsAreSelective) {
    struct Case {
        std::vector<std::string> options;
        bool selective;
    };
    // 16 rows in strips of 4 give four uncompressed strips; LZW or a single strip of all 16 rows
    // must not be selective.
    const Case cases[] = {
        {{"BLOCKYSIZE=4"}, true},
        {{"BLOCKYSIZE=4", "COMPRESS=LZW"}, false},
        {{"BLOCKYSIZE=16"}, false},
    };
    for (const Case& c : cases) {
        GdalFiles files;
        auto reader = openTiff(files.make(
            "s.tif", "GTiff", {syntheticSamples(8, 16, 1, GDT_Byte), {}, {}}, c.options));
        EXPECT_EQ(reader->isSelective(), c.selective) << c.options[0];
    }
}

// A filter shrinking an uncompressed image a lot reads it one row at a time, each row a read of
// its own: the rows of one block row cost that block row's bytes once, not once per row, and
// give the samples a whole read gives.
TEST(TiffReader, ReadsOfSingleRowsDecodeEachBlockOnce) {
    GdalFiles files;
    const std::string path =
        files.make("t.tif", "GTiff", {syntheticSamples(64, 32, 3, GDT_Byte), {}, {}},
                   {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"});
    // A whole-image read of the same file gives the reference rows.
    auto whole = openTiff(path);
    PXIBandBuffer expected(*whole->pixelProps(), 64, 32);
    ASSERT_EQ(whole->read(PXISceneRect(0, 0, 64, 32, 1.0), expected), 0);

    const auto inner = fixtures::memoryStreamWith(files.dir().readFile("t.tif"));
    // The recording stream wraps an in-memory copy; a reference is kept because ownership passes
    // to the reader.
    auto recording = std::make_unique<fixtures::RecordingStream>(*inner);
    const fixtures::RecordingStream& stream = *recording;
    auto reader = TIFFImageReader::create();
    ASSERT_EQ(reader->initializeStream(std::move(recording), "memory"), 0);
    // Reads made while opening are excluded from the byte count.
    const std::size_t opening = stream.reads().size();
    PXIBandBuffer row(*reader->pixelProps(), 64, 1);
    // Rows 0 to 15 are exactly the first row of 16-high tiles.
    for (std::uint32_t y = 0; y < 16; ++y) {
        ASSERT_EQ(reader->read(PXISceneRect(0, y, 64, 1, 1.0), row), 0);
        for (std::uint16_t b = 0; b < 3; ++b)
            EXPECT_EQ(std::memcmp(row.rowData(b, 0), expected.rowData(b, y), 64), 0) << y;
    }
    std::uint64_t bytes = 0;
    for (std::size_t k = opening; k < stream.reads().size(); ++k)
        bytes += stream.reads()[k].count;
    // The first block row: four blocks of 16 x 16 RGB samples.
    EXPECT_EQ(bytes, 4u * 16 * 16 * 3);
}

// Inverted within the samples' own depth, so that white stays the depth's white.
TEST(TiffReader, WhiteIsZeroSwapsBlackAndWhite) {
    // Depths of 12 bits need a 16-bit GDAL type; lower ones fit in bytes.
    for (const int bits : {1, 4, 8, 12}) {
        SCOPED_TRACE(bits);
        GdalFiles files;
        const GdalPicture picture{
            syntheticSamples(13, 5, 1, bits > 8 ? GDT_UInt16 : GDT_Byte, bits), {}, {}};
        auto reader =
            openTiff(files.make("b.tif", "GTiff", picture,
                                {"NBITS=" + std::to_string(bits), "PHOTOMETRIC=MINISWHITE"}));
        GdalSamples ours;
        ASSERT_EQ(fixtures::stageSamples(*reader, 2, ours), 0);
        // White at each depth is 2^bits - 1: at 4 bits a stored 3 must read as 15 - 3 = 12.
        const double white = std::ldexp(1.0, bits) - 1;
        for (std::size_t i = 0; i < ours.samples.size(); ++i)
            ASSERT_EQ(ours.samples[i], white - picture.image.samples[i]) << i;
        // An uncompressed file carries no compression format entry.
        EXPECT_EQ(metadataText(*reader, "IMAGE::INPUT_COMPRESSION_FORMAT"), "(none)");
    }
}

// The size checks weigh a block's stored bytes against the file, not its unpacked bytes.
TEST(TiffReader, ASingleStripOfFewBitsOpens) {
    // A 1-bit strip of 400 x 300 stores 50 bytes per row, 15000 in all, against 120000 samples
    // once unpacked.
    for (const int bits : {1, 4, 12}) {
        GdalFiles files;
        const GdalPicture picture{
            syntheticSamples(400, 300, 1, bits > 8 ? GDT_UInt16 : GDT_Byte, bits), {}, {}};
        const std::string path = files.make("one.tif", "GTiff", picture,
                                            {"NBITS=" + std::to_string(bits), "BLOCKYSIZE=300"});
        auto reader = openTiff(path);
        GdalSamples ours;
        ASSERT_EQ(fixtures::stageSamples(*reader, 64, ours), 0) << bits;
        EXPECT_EQ(ours.samples.size(), picture.image.samples.size());
    }
}

TEST(TiffReader, GdalsNoDataValueBecomesTheNoDataPixel) {
    GdalFiles files;
    files.make("n.tif", "GTiff", {syntheticSamples(8, 8, 2, GDT_Int16), {}, {}});
    // One no-data value of -32 is given for both bands.
    auto reader = openTiff(files.run("gdal_translate -q -a_nodata -32 n.tif d.tif", "d.tif"));
    ASSERT_NE(reader->noDataPixel(), nullptr);
    for (std::uint16_t b = 0; b < 2; ++b)
        EXPECT_EQ(reader->noDataPixel()->sample(b).valueAsDouble(), -32);
}

TEST(TiffReader, NamesItsCompressionAndRefusesAMissingFile) {
    GdalFiles files;
    auto reader = openTiff(files.make(
        "c.tif", "GTiff", {syntheticSamples(8, 8, 1, GDT_Byte), {}, {}}, {"COMPRESS=LZW"}));
    EXPECT_EQ(metadataText(*reader, "IMAGE::INPUT_COMPRESSION_FORMAT"), "Limpel-Ziv-Welsh (LZW)");
    // The failure status is checked inside openTiff; the returned reader is unused.
    openTiff(files.path("missing.tif"), Status::ReaderFileNotOpened);
}

} // namespace
} // namespace Parvix
