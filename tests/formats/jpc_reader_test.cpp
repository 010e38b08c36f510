/*
 * Tests JPCReader, the JPEG 2000 reader that opens over a Jpeg2000ReaderStreamSource, by comparing
 * what it reads with OpenJPEG's opj_decompress and with GDAL. Test files come from opj_compress
 * over pattern images, from gdal_translate, or from codestreams wrapped by hand in JP2 boxes that
 * carry chosen channel, palette and mapping definitions. Some files are edited byte by byte to
 * damage them. openReader opens the source and then initializes a reader on it, keeping the first
 * status that fails. Each test checks that status, the layout the reader reports, or the samples
 * of scenes read at several strip heights and levels.
 */
#include "Jp2Wrap.h"
#include "ReaderScenes.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "platform/jp2kit/DecodeMemory.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIOFileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::RawImage;
using formats_test::fileBytes;
using formats_test::pathOf;

// The size and sample format of a pattern image given to opj_compress.
struct Shape {
    int width, height, components, precision;
    bool isSigned;
};

struct ReaderFixture {
    const char* name;
    Shape shape;
    const char* options;
    const char* extension;
};

// options goes to opj_compress as written, and name becomes the test's name. A "-d 3,5" in options
// is read back later as an image origin of (3, 5).
const ReaderFixture kFixtures[] = {
    {"grey", {61, 47, 1, 8, false}, "-n 4", ".j2k"},
    {"rgb_jp2", {53, 41, 3, 8, false}, "-n 3", ".jp2"},
    {"signed12", {45, 38, 1, 12, true}, "-n 3", ".j2k"},
    {"uint16", {40, 33, 2, 16, false}, "-n 3", ".j2k"},
    {"tiles_origin", {70, 58, 3, 8, false}, "-d 3,5 -t 16,16 -n 3 -I", ".j2k"},
    {"tall_one_tile", {30, 600, 1, 8, false}, "-n 3 -r 20,1", ".j2k"},
};

// 8-bit signed samples are read here from the raw row byte as std::int8_t; every other type goes
// through formats_test::sampleAt.
double sampleOf(const PXIBandBuffer& buffer, std::uint16_t band, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* row = buffer.rowData(band, y);
    switch (buffer.pixelProps().sample(band).sampleType()) {
    case PXSampleTypeSInt8:
        return std::int8_t(row[x]);
    default:
        return formats_test::sampleAt(buffer, band, x, y);
    }
}

// A whole source and reader over a file.
struct Opened {
    // Declared before reader, so the reader is destroyed first, since members are destroyed in
    // reverse order.
    Jpeg2000ReaderStreamSource source;
    StageRef<JPCReader> reader;
    // Stays −1 until openReader sets it.
    int status = -1;
};

// The reader is created only if the source opens, so a failed openFile leaves reader null.
// persistent is passed through to initialize; a reader made with false refuses a second decode.
void openReader(Opened& o, const std::string& path, bool persistent = true) {
    o.status = o.source.openFile(pathOf(path), false);
    if (o.status != Status::Ok)
        return;
    o.reader = JPCReader::create();
    o.status = o.reader->initialize(nullptr, o.source, 0, persistent, -1.0f, nullptr);
}

// The reader's scene at level d, compared with opj_decompress of the same area.
void expectSceneEqualsReference(JPCReader& reader, const std::string& path, int level, int col,
                                int row, int width, int height, int x0, int y0, const Shape& shape,
                                const std::string& what) {
    // m = 2^−level, and f = 2^level is the step of the full-resolution grid at that level. oxAt(o)
    // rounds o / f up to give the level's origin.
    const double m = 1.0 / double(1 << level);
    const PXISceneRect scene(col, row, width, height, m);
    const int f = 1 << level;
    const auto oxAt = [&](int o) { return (o + f - 1) / f; };
    // The reference region is in full-resolution grid coordinates. For example, with x0 = 3 at
    // level 1, oxAt(3) = (3 + 1) / 2 = 2, so column 0 starts at grid x 4. The right and bottom
    // edges are clipped to the image's end at x0 + width and y0 + height.
    const int rx0 = (col + oxAt(x0)) * f, ry0 = (row + oxAt(y0)) * f;
    const int rx1 = std::min((col + oxAt(x0) + width) * f, x0 + shape.width);
    const int ry1 = std::min((row + oxAt(y0) + height) * f, y0 + shape.height);
    const auto ref = fixtures::opjDecompress(
        path, "-r " + std::to_string(level) + " -d " + std::to_string(rx0) + "," +
                  std::to_string(ry0) + "," + std::to_string(rx1) + "," + std::to_string(ry1));
    ASSERT_TRUE(ref.has_value()) << what;
    // The same scene read at each strip height must equal the reference; the buffer is rebuilt
    // each time because the layout of its strips may change.
    for (const int strip : {1, 7, 64}) {
        ASSERT_EQ(reader.setStripHeight(strip), Status::Ok);
        PXIBandBuffer buffer(*reader.pixelProps(), std::uint32_t(width), std::uint32_t(height));
        ASSERT_EQ(reader.read(scene, buffer), Status::Ok) << what << " strip " << strip;
        for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
            // Band b is compared with the reference's component b, whose size must match the scene
            // exactly.
            const RawImage::Component& comp = ref->components[b];
            ASSERT_EQ(comp.width, width) << what;
            ASSERT_EQ(comp.height, height) << what;
            std::vector<std::int32_t> got;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    got.push_back(
                        std::int32_t(sampleOf(buffer, b, std::uint32_t(x), std::uint32_t(y))));
            ASSERT_EQ(got, comp.samples) << what << " band " << b << " strip " << strip;
        }
    }
}

class ReaderScenes : public ::testing::TestWithParam<ReaderFixture> {
protected:
    fixtures::TempDir dir;
};

TEST_P(ReaderScenes, EveryLevelAndSceneEqualsOpenJpegsTool) {
    const ReaderFixture& f = GetParam();
    const std::string path = dir.file(std::string(f.name) + f.extension);
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(f.shape.width, f.shape.height,
                                                             f.shape.components, f.shape.precision,
                                                             f.shape.isSigned),
                                      path, f.options));
    Opened o;
    openReader(o, path);
    ASSERT_EQ(o.status, Status::Ok);
    JPCReader& reader = *o.reader;
    // Only the tiles_origin fixture sets an origin, and it is (3, 5).
    const int x0 = std::string(f.options).find("-d 3,5") != std::string::npos ? 3 : 0;
    const int y0 = x0 == 3 ? 5 : 0;
    // Precision up to 8 bits gives 8-bit samples and more gives 16-bit, signed or not as the
    // fixture says; for example, signed12 reads as SInt16.
    EXPECT_EQ(reader.sampleType(),
              f.shape.precision <= 8
                  ? (f.shape.isSigned ? PXSampleTypeSInt8 : PXSampleTypeUInt8)
                  : (f.shape.isSigned ? PXSampleTypeSInt16 : PXSampleTypeUInt16));
    // Levels run from full size down to the reader's smallest magnification, each level halving
    // the size.
    for (int level = 0; 1.0 / double(1 << level) >= reader.minMagnification(); ++level) {
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(reader.dimensionsAtMagnification(1.0 / double(1 << level), w, h), Status::Ok);
        const std::string what = std::string(f.name) + " level " + std::to_string(level);
        expectSceneEqualsReference(reader, path, level, 0, 0, int(w), int(h), x0, y0, f.shape,
                                   what + " whole");
        // Across tile edges in the middle, and at the far corner.
        const int sw = int(w) / 2, sh = int(h) / 2;
        // The middle scene starts a quarter of the way across and a third of the way down and
        // covers half of each side; the far-corner scene ends at the level's last column and row.
        expectSceneEqualsReference(reader, path, level, int(w) / 4, int(h) / 3, sw, sh, x0, y0,
                                   f.shape, what + " middle");
        expectSceneEqualsReference(reader, path, level, int(w) - sw, int(h) - sh, sw, sh, x0, y0,
                                   f.shape, what + " far corner");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderScenes, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JPCReader, GdalWrittenJp2WithItsGeoBoxesReadsAsOpenJpegDecodesIt) {
    fixtures::TempDir dir;
    const RawImage image = fixtures::patternImage(57, 43, 1, 8, false);
    // A binary PGM with maxval 255 holds one byte per sample, so each pattern value is pushed as a
    // char.
    std::string pgm = "P5 57 43 255\n";
    for (const std::int32_t v : image.components[0].samples)
        pgm.push_back(char(v));
    const std::string in =
        dir.writeFile("in.pgm", std::vector<std::uint8_t>(pgm.begin(), pgm.end()));
    const std::string path = dir.file("gdal.jp2");
    ASSERT_TRUE(fixtures::commandOutput(
        "gdal_translate -q -of JP2OpenJPEG -a_srs EPSG:32633 -a_ullr 500000 5000000 500570 4999570 "
        "-co REVERSIBLE=YES -co QUALITY=100 -co RESOLUTIONS=3 " +
        fixtures::shellQuoted(in) + " " + fixtures::shellQuoted(path)));
    Opened o;
    openReader(o, path);
    ASSERT_EQ(o.status, Status::Ok);
    // A non-null jpxSource shows that the file was read through its JP2 boxes rather than as a raw
    // codestream.
    EXPECT_NE(o.source.jpxSource(), nullptr);
    EXPECT_EQ(o.reader->colorScheme(), PXColorSchemeGray);
    const Shape shape{57, 43, 1, 8, false};
    expectSceneEqualsReference(*o.reader, path, 0, 0, 0, 57, 43, 0, 0, shape, "gdal level 0");
    expectSceneEqualsReference(*o.reader, path, 1, 3, 2, 20, 15, 0, 0, shape, "gdal level 1");
}

TEST(JPCReader, EightBitSignedSamplesReadAsTheirTrueValues) {
    fixtures::TempDir dir;
    const std::string path = dir.file("s8.j2k");
    const RawImage image = fixtures::patternImage(33, 20, 2, 8, true);
    // The scene is compared with the pattern values themselves rather than with a reference
    // decode, so a sign lost on the 8-bit samples would show.
    ASSERT_TRUE(fixtures::opjCompress(image, path, "-n 2"));
    Opened o;
    openReader(o, path);
    ASSERT_EQ(o.status, Status::Ok);
    ASSERT_EQ(o.reader->sampleType(), PXSampleTypeSInt8);
    PXIBandBuffer buffer(*o.reader->pixelProps(), 33, 20);
    ASSERT_EQ(o.reader->read(PXISceneRect(0, 0, 33, 20, 1.0), buffer), Status::Ok);
    for (std::uint16_t b = 0; b < 2; ++b)
        for (std::uint32_t y = 0; y < 20; ++y)
            for (std::uint32_t x = 0; x < 33; ++x)
                ASSERT_EQ(sampleOf(buffer, b, x, y), image.components[b].samples[y * 33 + x]);
}

TEST(JPCReader, MagnificationRangeStopsAboveFifteenPixels) {
    fixtures::TempDir dir;
    const std::string path = dir.file("m.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(64, 64, 1, 8, false), path, "-n 6"));
    Opened o;
    openReader(o, path);
    ASSERT_EQ(o.status, Status::Ok);
    // 64 × 0.25 = 16 pixels is the last level above fifteen pixels; 64 × 0.125 = 8 is not offered
    // even though the file has 6 resolutions.
    EXPECT_EQ(o.reader->minMagnification(), 0.25);
    EXPECT_EQ(o.reader->maxMagnification(), 1.0);
}

TEST(JPCReader, OriginMovesTheRegionAtEachLevel) {
    fixtures::TempDir dir;
    const std::string path = dir.file("o.j2k");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(50, 40, 1, 8, false), path, "-d 3,5 -n 3"));
    Opened o;
    openReader(o, path);
    ASSERT_EQ(o.status, Status::Ok);
    std::uint32_t w = 0, h = 0;
    ASSERT_EQ(o.reader->dimensionsAtMagnification(0.5, w, h), Status::Ok);
    // The image spans 3 to 53 and 5 to 45 on the grid: 2 to 27 and 3 to 23 at level 1.
    EXPECT_EQ(w, 25u);
    EXPECT_EQ(h, 20u);
    // The region 4..6 by 6..8 at -r 1 is the single pixel at the level's origin, given x0 = 3 and
    // y0 = 5.
    const auto ref = fixtures::opjDecompress(path, "-r 1 -d 4,6,6,8");
    ASSERT_TRUE(ref.has_value());
    PXIBandBuffer buffer(*o.reader->pixelProps(), 1, 1);
    ASSERT_EQ(o.reader->read(PXISceneRect(0, 0, 1, 1, 0.5), buffer), Status::Ok);
    EXPECT_EQ(sampleOf(buffer, 0, 0, 0), ref->components[0].samples[0]);
}

// Each triple of channels goes into the channel definition that wrapInJp2 writes, and scheme is
// the colour scheme expected from it.
struct SchemeCase {
    const char* name;
    std::vector<std::array<unsigned, 3>> channels;
    PXColorScheme scheme;
};

TEST(JPCReader, ColourSchemeFollowsTheChannelDefinition) {
    fixtures::TempDir dir;
    const std::string raw = dir.file("rgba.j2k");
    // With -mct 0 no colour transform links the components, so any four of them can be described
    // freely.
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(20, 18, 4, 8, false), raw, "-n 2 -mct 0"));
    const SchemeCase cases[] = {
        {"opacity", {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}}, 0x10301},
        {"premultiplied", {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 2, 0}}, 0x30301},
        {"no channel definition", {}, 0xFF01},
        {"opacity of one colour", {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 2}}, 0xFF01},
    };
    // The same codestream is wrapped with each channel definition, so only the boxes differ
    // between files; the band count stays 4 in every case.
    for (const SchemeCase& c : cases) {
        const std::string path =
            dir.writeFile(std::string(c.name) + ".jp2",
                          formats_test::wrapInJp2(fileBytes(raw), 20, 18, 4, 16, c.channels));
        Opened o;
        openReader(o, path);
        ASSERT_EQ(o.status, Status::Ok) << c.name;
        EXPECT_EQ(o.reader->colorScheme(), c.scheme) << c.name;
        EXPECT_EQ(o.reader->numBands(), 4) << c.name;
    }
    // A raw codestream has no description: the component count decides.
    Opened o;
    openReader(o, raw);
    ASSERT_EQ(o.status, Status::Ok);
    EXPECT_EQ(o.reader->colorScheme(), PXColorSchemeMultispectral);
    EXPECT_EQ(o.source.jpxSource(), nullptr);
    EXPECT_EQ(o.source.codestreamCount(), 1);
}

TEST(JPCReader, TilePartBeyondTheGridIsAKitError) {
    fixtures::TempDir dir;
    const std::string path = dir.file("t.j2k");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(32, 32, 1, 8, false), path, "-t 16,16 -n 2"));
    std::vector<std::uint8_t> bytes = fileBytes(path);
    // The last tile-part's SOT names tile 4 of a 2 x 2 grid.
    const std::uint8_t sot[] = {0xFF, 0x90, 0x00, 0x0A};
    // std::find_end finds the last occurrence, which is the last tile-part.
    auto last = std::find_end(bytes.begin(), bytes.end(), std::begin(sot), std::end(sot));
    ASSERT_NE(last, bytes.end());
    // Offsets 4 and 5 from the marker hold the tile index, here set to 4, one past the last of
    // tiles 0 to 3. The file is refused at open.
    last[4] = 0;
    last[5] = 4;
    Opened o;
    openReader(o, dir.writeFile("beyond.j2k", bytes));
    EXPECT_EQ(o.status, Status::JP2KitError);
}

// A file holds a tile-part of 14 bytes at the least for every tile. A header that claims more
// tiles than its bytes can hold is refused at open, before OpenJPEG would size state for every
// tile on every decode; raw and in a JP2 box, a byte short and exactly enough.
TEST(JPCReader, GridOfMoreTilesThanTheBytesHoldIsRefused) {
    fixtures::TempDir dir;
    const std::string path = dir.file("t.j2k");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(32, 32, 1, 8, false), path, "-t 16,16 -n 2"));
    std::vector<std::uint8_t> bytes = fileBytes(path);
    // Ysiz, 8 bytes into SIZ: 2 x 16 384 tiles of 16 x 16.
    constexpr std::uint32_t kTiles = 2 * 16384;
    // The codestream must open with its SIZ marker right after the start marker, so the Ysiz field
    // sits at bytes 12 to 15.
    ASSERT_EQ(bytes[2], 0xFF);
    ASSERT_EQ(bytes[3], 0x51);
    const std::uint32_t height = 16 * 16384;
    // Ysiz is written big-endian as 16 × 16384 = 262144 rows, giving 16384 tile rows by 2 columns
    // = 32768 tiles, which need at least 32768 × 14 = 458752 bytes.
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(12 + i)] = std::uint8_t(height >> (24 - 8 * i));
    ASSERT_LT(bytes.size(), std::size_t(kTiles) * 14);
    const auto jp2 = [&](const std::vector<std::uint8_t>& codestream) {
        return formats_test::wrapInJp2(codestream, 32, height, 1, 17, {});
    };
    // Zero bytes are appended to reach the given size, so the header stays as edited and only the
    // length changes.
    const auto padded = [&](std::size_t size) {
        std::vector<std::uint8_t> out = bytes;
        out.resize(size, 0);
        return out;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int status;
    } cases[] = {
        {"short.j2k", bytes, Status::JP2KitError},
        {"short.jp2", jp2(bytes), Status::JP2KitError},
        {"byte_short.j2k", padded(std::size_t(kTiles) * 14 - 1), Status::JP2KitError},
        {"enough.j2k", padded(std::size_t(kTiles) * 14), Status::Ok},
        {"enough.jp2", jp2(padded(std::size_t(kTiles) * 14)), Status::Ok},
    };
    for (const auto& c : cases) {
        Opened o;
        openReader(o, dir.writeFile(c.name, c.file));
        EXPECT_EQ(o.status, c.status) << c.name;
    }
}

// A decode that needs more memory than the decodes may take is refused with a status of its own,
// whose words say so and name the setting, not as a damaged codestream; with more memory allowed
// the same file reads.
TEST(JPCReader, ADecodeNeedingMoreThanTheDecodesMayTakeSaysSoInWords) {
    fixtures::TempDir dir;
    const std::string path = dir.file("m.j2k");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(512, 512, 3, 8, false), path, "-n 3 -b 4,4"));
    const struct {
        std::uint64_t memory;
        int status;
    } cases[] = {
        {std::uint64_t(4) << 20, Status::JP2DecodeOverBudget},
        {std::uint64_t(256) << 20, Status::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        // The memory limit is global, so it goes back to 0 right after the read, before any check
        // that could end the test.
        jp2kit::setDecodeMemory(c.memory);
        Opened o;
        openReader(o, path);
        ASSERT_EQ(o.status, Status::Ok);
        PXIBandBuffer buffer(*o.reader->pixelProps(), 512, 512);
        const int status = o.reader->read(PXISceneRect(0, 0, 512, 512, 1.0), buffer);
        jp2kit::setDecodeMemory(0);
        EXPECT_EQ(status, c.status);
    }
    // The status text must say what went wrong and name the setting that controls the limit.
    const std::string words = statusText(Status::JP2DecodeOverBudget);
    EXPECT_NE(words.find("needs more memory to decode"), std::string::npos) << words;
    EXPECT_NE(words.find("DecodeMemoryLimitMB"), std::string::npos) << words;
}

TEST(JPCReader, SecondDecodeOfANonPersistentCodestreamIsRefused) {
    fixtures::TempDir dir;
    const std::string path = dir.file("p.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(20, 20, 1, 8, false), path, "-n 2"));
    Opened o;
    openReader(o, path, false);
    ASSERT_EQ(o.status, Status::Ok);
    PXIBandBuffer buffer(*o.reader->pixelProps(), 20, 20);
    EXPECT_EQ(o.reader->read(PXISceneRect(0, 0, 20, 20, 1.0), buffer), Status::Ok);
    // The first read of a reader opened with persistent false succeeds; a second read of the same
    // scene is refused.
    EXPECT_EQ(o.reader->read(PXISceneRect(0, 0, 20, 20, 1.0), buffer), Status::JP2SecondDecode);
}

} // namespace
} // namespace Parvix

namespace Parvix {
namespace {

// Every band of the reader's whole image equals the reference's first bands.
void expectBandsEqual(JPCReader& reader, const fixtures::GdalSamples& reference,
                      const std::string& what) {
    // The scene is read with strip height 7. The reader may have fewer bands than the reference,
    // and only its own bands are compared, so an RGB reader can be checked against an RGBA
    // expansion.
    fixtures::GdalSamples got;
    ASSERT_EQ(fixtures::stageSamples(reader, 7, got), Status::Ok) << what;
    ASSERT_LE(got.bands, reference.bands) << what;
    ASSERT_EQ(got.width, reference.width) << what;
    ASSERT_EQ(got.height, reference.height) << what;
    for (int b = 0; b < got.bands; ++b)
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x)
                ASSERT_EQ(got.at(x, y, b), reference.at(x, y, b))
                    << what << " band " << b << " at " << x << "," << y;
}

struct GdalPaletteCase {
    const char* name;
    int entries;
    bool alpha;
    PXColorScheme scheme;
};

TEST(JPCReader, PaletteJp2OfGdalShowsTheColoursGdalAndOpenJpegGive) {
    const GdalPaletteCase cases[] = {
        {"three entries", 3, false, PXColorSchemeRGB},
        {"256 entries", 256, false, PXColorSchemeRGB},
        {"256 entries with alpha", 256, true, PXColorSchemeRGB | PXColorSchemeAlpha},
    };
    for (const GdalPaletteCase& c : cases) {
        fixtures::GdalFiles files;
        // The synthetic samples are reduced modulo the entry count so that every index has an
        // entry.
        fixtures::GdalPicture picture{fixtures::syntheticSamples(64, 48, 1, 1), {}, {}};
        for (double& v : picture.image.samples)
            v = double(int(v) % c.entries);
        // Each entry's colour follows from its index. With alpha, every fifth entry is half
        // transparent (128), so the reader must report and show an alpha band.
        for (int i = 0; i < c.entries; ++i)
            picture.palette.push_back({short(i * 7 % 256), short(255 - i), short(i * i % 251),
                                       short(c.alpha && i % 5 == 0 ? 128 : 255)});
        ASSERT_FALSE(files.make("p.png", "PNG", picture).empty()) << c.name;
        const std::string path =
            files.run("gdal_translate -q -of JP2OpenJPEG -co RESOLUTIONS=3 p.png p.jp2", "p.jp2");
        ASSERT_FALSE(path.empty()) << c.name;
        // GDAL's expansion of the JP2 to RGBA is the reference; the reader matches its first 3 or
        // 4 bands.
        const std::string expanded =
            files.run("gdal_translate -q -expand rgba p.jp2 expanded.tif", "expanded.tif");
        ASSERT_FALSE(expanded.empty()) << c.name;

        Opened o;
        openReader(o, path);
        ASSERT_EQ(o.status, Status::Ok) << c.name;
        EXPECT_EQ(o.reader->colorScheme(), c.scheme) << c.name;
        EXPECT_EQ(o.reader->numBands(), c.alpha ? 4 : 3) << c.name;
        EXPECT_EQ(o.reader->sampleType(), PXSampleTypeUInt8) << c.name;
        expectBandsEqual(*o.reader, fixtures::gdalRead(expanded), c.name);
        // OpenJPEG's tool applies the palette at each level it decodes, as the reader does.
        const Shape shape{64, 48, 1, 8, false};
        expectSceneEqualsReference(*o.reader, path, 0, 0, 0, 64, 48, 0, 0, shape,
                                   std::string(c.name) + " level 0");
        expectSceneEqualsReference(*o.reader, path, 1, 5, 3, 20, 15, 0, 0, shape,
                                   std::string(c.name) + " level 1");
    }
}

using Bytes = std::vector<std::uint8_t>;

// A hand-written palette: `entries` rows of 3 columns of `depth` bits (the sign in its top bit),
// entry e of column c holding value(e, c); and the image's bands, each a component through a
// column or (column -1) as it is.
struct HandPalette {
    const char* name;
    int entries;
    std::uint8_t depth;
    unsigned (*value)(int entry, int column);
    std::vector<std::array<int, 2>> bands;
    int status;
    PXSampleType type;
};

// The palette box and the component mapping box of a hand-written palette.
Bytes paletteBoxes(const HandPalette& p) {
    // The palette header is the entry count in two big-endian bytes, the column count 3, and one
    // depth byte per column; the entries follow, each written big-endian.
    Bytes pclr = {
        std::uint8_t(p.entries >> 8), std::uint8_t(p.entries), 3, p.depth, p.depth, p.depth};
    // The depth byte holds bits − 1 in its low 7 bits, and each entry takes enough bytes for its
    // bits. Depth 7 gives (7 + 8) / 8 = 1 byte, 11 gives 2, 0x8F gives (15 + 8) / 8 = 2 and 16
    // gives 3.
    const int bytes = ((p.depth & 0x7F) + 8) / 8;
    for (int e = 0; e < p.entries; ++e)
        for (int c = 0; c < 3; ++c)
            for (int b = bytes - 1; b >= 0; --b)
                pclr.push_back(std::uint8_t(p.value(e, c) >> (8 * b)));
    Bytes cmap;
    // Each band adds four bytes to the mapping: its component in two bytes, then 1 and the column
    // for a palette lookup, or 0 and 0 for a component taken as it is.
    for (const auto& [component, column] : p.bands)
        cmap.insert(cmap.end(), {0, std::uint8_t(component), std::uint8_t(column >= 0 ? 1 : 0),
                                 std::uint8_t(column >= 0 ? column : 0)});
    Bytes out = formats_test::jp2Box("pclr", pclr);
    const Bytes cmapBox = formats_test::jp2Box("cmap", cmap);
    out.insert(out.end(), cmapBox.begin(), cmapBox.end());
    return out;
}

unsigned twelveBits(int e, int c) {
    // Masked to 12 bits, which fits depth 11.
    return unsigned(e * 13 + c * 1000) & 0xFFF;
}

unsigned eightBits(int e, int c) {
    // Masked to 8 bits, which fits depth 7; the same values serve the 17-bit case, which is
    // refused before any sample is read.
    return unsigned(e * 37 + c * 80) & 0xFF;
}

// Positive: OpenJPEG's tool holds signed entries as their unsigned bits.
unsigned signedSixteen(int e, int c) {
    return unsigned(e * 127 + c * 99) & 0x7FFF;
}

TEST(JPCReader, HandWrittenPalettesLookTheComponentsUpAsTheBoxesSay) {
    fixtures::TempDir dir;
    constexpr int kWidth = 40, kHeight = 34;
    const std::string codestream = dir.file("two.j2k");
    // Samples over 0..255, past a short palette's end.
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(kWidth, kHeight, 2, 8, false),
                                      codestream, "-n 2 -mct 0"));
    // The three bands are component 0 through columns 0, 1 and 2, an ordinary palette.
    const std::vector<std::array<int, 2>> rgb = {{0, 0}, {0, 1}, {0, 2}};
    // The entry depth decides the sample type: 12 bits gives UInt16 and signed 16 bits gives
    // SInt16. A mapping from component 2, which the two-component codestream lacks, and entries of
    // 17 bits are both refused at open.
    const HandPalette cases[] = {
        {"12-bit entries", 256, 11, twelveBits, rgb, Status::Ok, PXSampleTypeUInt16},
        {"signed 16-bit entries", 256, 0x8F, signedSixteen, rgb, Status::Ok, PXSampleTypeSInt16},
        {"indices past a short palette take its last entry", 7, 7, eightBits, rgb, Status::Ok,
         PXSampleTypeUInt8},
        {"columns in another order and a component as it is",
         256,
         7,
         eightBits,
         {{0, 2}, {1, 0}, {0, 0}},
         Status::Ok,
         PXSampleTypeUInt8},
        {"a mapping from a component the codestream lacks",
         256,
         7,
         eightBits,
         {{0, 0}, {0, 1}, {2, 2}},
         Status::JP2NotJpeg2000,
         PXSampleTypeNone},
        {"entries of 17 bits", 4, 16, eightBits, rgb, Status::JP2TooManyBits, PXSampleTypeNone},
    };
    for (const HandPalette& c : cases) {
        const std::string path =
            dir.writeFile(std::string(c.name) + ".jp2",
                          formats_test::wrapInJp2(fileBytes(codestream), kWidth, kHeight, 2, 16, {},
                                                  true, paletteBoxes(c)));
        Opened o;
        openReader(o, path);
        ASSERT_EQ(o.status, c.status) << c.name;
        if (c.status != Status::Ok)
            continue;
        EXPECT_EQ(o.reader->sampleType(), c.type) << c.name;
        ASSERT_EQ(o.reader->numBands(), 3) << c.name;
        // OpenJPEG's decode of the components, looked up as the boxes say.
        for (const int level : {0, 1}) {
            // The raw codestream decoded at each level gives the components' samples and that
            // level's size, and the reader is read over the same whole area.
            const auto decoded = fixtures::opjDecompress(codestream, "-r " + std::to_string(level));
            ASSERT_TRUE(decoded.has_value()) << c.name;
            const int width = decoded->components[0].width;
            const int height = decoded->components[0].height;
            PXIBandBuffer buffer(*o.reader->pixelProps(), std::uint32_t(width),
                                 std::uint32_t(height));
            ASSERT_EQ(o.reader->read(PXISceneRect(0, 0, width, height, 1.0 / (1 << level)), buffer),
                      Status::Ok)
                << c.name;
            for (std::uint16_t b = 0; b < 3; ++b) {
                const auto [component, column] = c.bands[b];
                const std::vector<std::int32_t>& samples =
                    decoded->components[std::size_t(component)].samples;
                for (int i = 0; i < width * height; ++i) {
                    // An index past the palette takes its last entry; for example, with 7 entries,
                    // index 200 uses entry 6.
                    const int entry = std::min(samples[std::size_t(i)], c.entries - 1);
                    // A column of −1 means the component is taken as it is, so the expected value
                    // is the index itself.
                    const double expected = column >= 0 ? c.value(entry, column) : entry;
                    ASSERT_EQ(
                        sampleOf(buffer, b, std::uint32_t(i % width), std::uint32_t(i / width)),
                        expected)
                        << c.name << " level " << level << " band " << b << " sample " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace Parvix
