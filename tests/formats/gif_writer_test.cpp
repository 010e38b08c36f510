/*
 * Tests GIFImageWriter by writing scenes to GIF and reading them back through GDAL, with each
 * palette index replaced by its colour so the result can be compared sample by sample with the
 * source. stageOf writes given samples as a GeoTIFF through the GDAL fixtures and opens it with
 * TIFFImageReader, so the writer reads from a real reader stage. The other tests use the synthetic
 * scenes of the writer test helpers. The cases cover exact round trips of at most 256 colours at
 * several strip heights, quantisation past that, refused layouts, scenes refused for their size
 * before any read, failing output, and world files.
 */
#include "WriterScenes.h"
#include "core/PXStatus.h"
#include "formats/tiff/TIFFImageReader.h"
#include "formats/writers/GIFImageWriter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace Parvix {
namespace {

using namespace writers_test;
using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::GdalSamples;

// The GIF as GDAL reads it, each index replaced by its table entry: 3 bands, or 1 band when
// every entry is grey.
GdalSamples expanded(const std::string& path) {
    GdalSamples out;
    // The file is opened here as well as in gdalRead because the colour table is needed beside the
    // raw indices that gdalRead returns.
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_TRUE(dataset) << path;
    if (!dataset)
        return out;
    GDALColorTableH table = GDALGetRasterColorTable(GDALGetRasterBand(dataset, 1));
    const GdalSamples indices = fixtures::gdalRead(path);
    // grey decides the band count of the result: if every entry has c1 == c2 == c3 the result has
    // 1 band, matching a grey source; one coloured entry makes it 3.
    bool grey = true;
    for (int i = 0; table && i < GDALGetColorEntryCount(table); ++i) {
        const GDALColorEntry* e = GDALGetColorEntry(table, i);
        grey = grey && e->c1 == e->c2 && e->c2 == e->c3;
    }
    out = GdalSamples{indices.width, indices.height, grey ? 1 : 3, 1, {}};
    // The size is computed in std::size_t so the product of the three ints cannot overflow int,
    // and it is set before at() writes into the vector.
    out.samples.resize(std::size_t(out.width) * out.height * out.bands);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const GDALColorEntry* e = GDALGetColorEntry(table, int(indices.at(x, y, 0)));
            // For a 1-band result only channels[0] is copied, which equals the other two because
            // every entry is grey.
            const short channels[] = {e->c1, e->c2, e->c3};
            for (int b = 0; b < out.bands; ++b)
                out.at(x, y, b) = channels[b];
        }
    GDALClose(dataset);
    return out;
}

// The initialize status is only recorded as a test failure; the reader is returned either way, so
// a caller's later initialize of the writer is what stops the test.
StageRef<TIFFImageReader> stageOf(GdalFiles& files, const std::string& name,
                                  const GdalSamples& samples) {
    GdalPicture picture;
    picture.image = samples;
    const std::string path = files.make(name, "GTiff", picture);
    auto reader = TIFFImageReader::create();
    EXPECT_EQ(reader->initialize(pathOf(path), false), 0);
    return reader;
}

// A full grey ramp (256 greys) and a scene of few colours keep every colour exactly, and the
// strip height changes no byte.
TEST(GifWriter, AtMost256ColoursAreKeptExactly) {
    GdalFiles files;
    // 64 x 8 = 512 pixels of value (y * 64 + x) % 256, so each grey 0 to 255 appears twice; for
    // example, pixel (0, 4) gives 256 % 256 = 0.
    GdalSamples ramp{64, 8, 1, 1, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.samples.push_back((y * 64 + x) % 256);
    // c runs over 0 to 199, so the scene has at most 200 colours, all with blue 201, well within
    // one 256-entry table and never grey.
    GdalSamples few{40, 30, 3, 1, {}};
    few.samples.resize(40 * 30 * 3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const int c = (x * 7 + y * 3) % 200;
            few.at(x, y, 0) = (c * 37) % 256;
            few.at(x, y, 1) = (c * 101) % 256;
            few.at(x, y, 2) = 201;
        }
    // Pixel (0, 0) gets the only colour whose blue is not 201, so the scene still holds at most
    // 201 colours.
    few.at(0, 0, 0) = 201;
    few.at(0, 0, 1) = 13;
    few.at(0, 0, 2) = 3;
    for (const auto& [name, samples] : {std::pair{"ramp", ramp}, std::pair{"few", few}}) {
        SCOPED_TRACE(name);
        auto stage = stageOf(files, std::string(name) + ".tif", samples);
        // first keeps the bytes written at the first strip height; each later height must write
        // the very same bytes.
        std::vector<std::uint8_t> first;
        for (const int stripHeight : {1, 7, 64}) {
            GIFImageWriter writer;
            ASSERT_EQ(writer.initialize(stage.get()), 0);
            // Every strip height writes to the same path, overwriting the previous file.
            const std::string path = files.path("out.gif");
            ASSERT_EQ(writeTo(writer, path, stripHeight), 0);
            const GdalSamples read = expanded(path);
            // The band count shows the table's kind: the grey ramp must come back as a grey-only
            // table (1 band) and the coloured scene as 3 bands.
            EXPECT_EQ(read.bands, samples.bands);
            EXPECT_EQ(read.samples, samples.samples);
            const auto bytes = fileBytes(path);
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first) << "strip height " << stripHeight;
        }
        // The first six bytes of the file are its signature.
        EXPECT_EQ(std::string(first.begin(), first.begin() + 6), "GIF87a");
    }
}

// More colours than a table holds go to giflib's quantiser: a table of at most 256 colours, each
// close to the pixels it stands for.
TEST(GifWriter, MoreColoursAreQuantised) {
    fixtures::TempDir dir;
    auto stage = scene(64, 40, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    GIFImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    ASSERT_EQ(writeTo(writer, dir.file("many.gif")), 0);
    const GdalSamples read = expanded(dir.file("many.gif"));
    const GdalSamples source = sourceSamples(*stage);
    ASSERT_EQ(read.samples.size(), source.samples.size());
    // colours collects the distinct colours read back; a GIF table holds at most 256 of them.
    std::set<std::tuple<double, double, double>> colours;
    // worst ends as the largest absolute difference of any band at any pixel between the GIF and
    // the source, bounded at 64 below.
    double worst = 0;
    for (int y = 0; y < read.height; ++y)
        for (int x = 0; x < read.width; ++x) {
            colours.insert({read.at(x, y, 0), read.at(x, y, 1), read.at(x, y, 2)});
            for (int b = 0; b < 3; ++b)
                worst = std::max(worst, std::abs(read.at(x, y, b) - source.at(x, y, b)));
        }
    EXPECT_LE(colours.size(), 256u);
    EXPECT_LE(worst, 64);
}

// Each layout is refused by initialize itself, with a status that names what is missing: the alpha
// band for the RGB case and the 16-bit sample type for the grey case.
TEST(GifWriter, RefusesWhatItCannotStore) {
    const struct {
        PXColorScheme scheme;
        std::uint16_t bands;
        PXSampleType type;
        int status;
    } cases[] = {
        {PXColorSchemeRGB | PXColorSchemeAlpha, 4, PXSampleTypeUInt8,
         Status::WriterColorUnsupported},
        {PXColorSchemeGray, 1, PXSampleTypeUInt16, Status::WriterSampleUnsupported},
    };
    for (const auto& c : cases) {
        auto stage = scene(4, 4, c.scheme, c.bands, c.type);
        GIFImageWriter writer;
        EXPECT_EQ(writer.initialize(stage.get()), c.status);
    }
}

// Checked before the scene is read: a read would fail with the stage's own status here.
TEST(GifWriter, TooLargeASceneIsRefusedBeforeItIsRead) {
    fixtures::TempDir dir;
    const struct {
        std::uint32_t width;
        std::uint32_t height;
    } cases[] = {{65536, 1}, {1, 65536}, {65535, 32769}};
    for (const auto& c : cases) {
        auto stage = scene(c.width, c.height, PXColorSchemeGray, 1, PXSampleTypeUInt8);
        // Reading strip 0 fails with Failure, so a result of WriterSceneTooLarge shows that the
        // size check came before any read.
        stage->failStrip(0, Status::Failure);
        GIFImageWriter writer;
        // initialize accepts these sizes; the refusal comes only when writing.
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        EXPECT_EQ(writeTo(writer, dir.file("big.gif")), Status::WriterSceneTooLarge);
        // No file is left behind, not even a partly written one.
        EXPECT_TRUE(folderNames(dir.path()).empty());
    }
}

TEST(GifWriter, AFailingOutputKeepsTheOldFiles) {
    fixtures::TempDir dir;
    auto stage = scene(61, 47, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    GIFImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    // With the world file on, the check covers the GIF and its world file together.
    writer.setWriteWorldFile(true);
    expectFailuresKeepOldFiles(writer, dir.path(), dir.file("out.gif"), sweep(4000, 149));
}

TEST(GifWriter, WorldFileGivesGdalTheGeotransform) {
    fixtures::TempDir dir;
    auto stage = geoScene();
    GIFImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    // Compares the geotransform that GDAL reads from the world file with the scene's geo
    // coordinates.
    expectWorldFileGivesGdalTheGeotransform(writer, dir.file("geo.gif"));
}

} // namespace
} // namespace Parvix
