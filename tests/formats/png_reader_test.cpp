#include "core/PXStatus.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/png/GdalLibrary_internal.h"
#include "formats/png/PNGImageReader.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/FileOpenWatch.h"
#include "support/fixtures/GdalReference.h"
#include "support/path/PXFilePath.h"

#include "ReaderScenes.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::GdalSamples;
using formats_test::fileBytes;
using formats_test::pathOf;
using formats_test::readScene;
using formats_test::readWhole;

StageRef<PNGImageReader> openPng(const std::string& path, int expected = Status::Ok) {
    auto reader = PNGImageReader::create();
    EXPECT_EQ(reader->initialize(pathOf(path), true), expected) << path;
    return reader;
}

// A palette whose entries are not their own index, so an unexpanded index shows.
std::vector<std::array<short, 4>> colourPalette(int entries) {
    std::vector<std::array<short, 4>> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back(
            {short((i * 37 + 11) % 256), short((i * 91) % 256), short(255 - (i * 13) % 256), 255});
    return palette;
}

// The colours GDAL's indexes stand for, band after band, as our reader delivers a palette file.
GdalSamples expandedThrough(const GdalSamples& indexes,
                            const std::vector<std::array<short, 4>>& palette) {
    GdalSamples out{indexes.width, indexes.height, 3, GDT_Byte, {}};
    out.samples.resize(std::size_t(out.width) * out.height * 3);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.at(x, y, b) = palette[std::size_t(indexes.at(x, y, 0))][b];
    return out;
}

struct PngCase {
    const char* name;
    int bands;
    int gdalType;
    int bits;        // 0: the type's own
    int paletteSize; // 0: no palette
    bool greyRamp;   // the palette is the identity ramp
    PXColorScheme scheme;
    std::uint16_t readerBands;
};

const PngCase kCases[] = {
    {"grey1", 1, GDT_Byte, 1, 0, false, PXColorSchemeGray, 1},
    {"grey2", 1, GDT_Byte, 2, 0, false, PXColorSchemeGray, 1},
    {"grey4", 1, GDT_Byte, 4, 0, false, PXColorSchemeGray, 1},
    {"grey8", 1, GDT_Byte, 0, 0, false, PXColorSchemeGray, 1},
    {"grey16", 1, GDT_UInt16, 0, 0, false, PXColorSchemeGray, 1},
    {"greyalpha8", 2, GDT_Byte, 0, 0, false, PXColorSchemeGray | PXColorSchemeAlpha, 2},
    {"rgb8", 3, GDT_Byte, 0, 0, false, PXColorSchemeRGB, 3},
    {"rgb16", 3, GDT_UInt16, 0, 0, false, PXColorSchemeRGB, 3},
    {"rgba8", 4, GDT_Byte, 0, 0, false, PXColorSchemeRGB | PXColorSchemeAlpha, 4},
    {"rgba16", 4, GDT_UInt16, 0, 0, false, PXColorSchemeRGB | PXColorSchemeAlpha, 4},
    {"palette4", 1, GDT_Byte, 4, 16, false, PXColorSchemeRGB, 3},
    {"palette8", 1, GDT_Byte, 8, 200, false, PXColorSchemeRGB, 3},
    {"greyramp", 1, GDT_Byte, 8, 256, true, PXColorSchemeGray, 1},
};

struct Made {
    std::string path;
    std::vector<std::array<short, 4>> palette;
};

Made makePng(GdalFiles& files, const PngCase& c, int width, int height) {
    GdalPicture picture{
        fixtures::syntheticSamples(width, height, c.bands, c.gdalType, c.bits), {}, {}};
    std::vector<std::string> options;
    if (c.bits != 0 && c.bits < 8)
        options.push_back("NBITS=" + std::to_string(c.bits));
    if (c.paletteSize > 0) {
        for (double& v : picture.image.samples)
            v = double(int(v) % c.paletteSize);
        if (c.greyRamp) {
            for (short i = 0; i < c.paletteSize; ++i)
                picture.palette.push_back({i, i, i, 255});
        } else {
            picture.palette = colourPalette(c.paletteSize);
        }
    }
    return {files.make(std::string(c.name) + ".png", "PNG", picture, options), picture.palette};
}

GdalSamples expectedOf(const Made& made, const PngCase& c, const GdalSamples& gdal) {
    return c.paletteSize > 0 && !c.greyRamp ? expandedThrough(gdal, made.palette) : gdal;
}

TEST(PngReader, EveryLayoutEqualsGdalsReadAtEveryStripHeight) {
    GdalFiles files;
    for (const PngCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Made made = makePng(files, c, 29, 70);
        auto reader = openPng(made.path);
        ASSERT_EQ(reader->numBands(), c.readerBands);
        EXPECT_EQ(reader->colorScheme(), c.scheme);
        EXPECT_EQ(reader->sampleType(),
                  c.gdalType == GDT_Byte ? PXSampleTypeUInt8 : PXSampleTypeUInt16);
        EXPECT_EQ(reader->expandsPalette(), c.paletteSize > 0 && !c.greyRamp);
        EXPECT_EQ(reader->noDataPixel(), nullptr);
        const GdalSamples expected = expectedOf(made, c, fixtures::gdalRead(made.path));
        for (const int strip : {1, 7, 64}) {
            SCOPED_TRACE(strip);
            const auto got = readWhole(*reader, strip);
            ASSERT_EQ(got.status, Status::Ok);
            EXPECT_EQ(got.samples.samples, expected.samples);
        }
    }
}

// A scene at reduced magnification m is GDAL's decimation of the file window it covers: output
// (r, c) of the image at m stands for the file's block starting at (r / m, c / m). An output whose
// block the file's edge cuts takes the sample under its centre, clamped to the file: the same
// whatever the strip height.
TEST(PngReader, ReducedMagnificationsEqualGdalsDecimatedRead) {
    struct Piece {
        int fileX, fileY, fileW, fileH, outX, outY, outW, outH;
    };
    struct Window {
        double x, y, w, h, m;
        std::vector<Piece> pieces;
    };
    // A 40 x 30 file: 20 x 15 at 1/2, 10 x 8 at 1/4 (the last row's block cut), 5 x 4 at 1/8.
    const Window windows[] = {
        {0, 0, 20, 15, 0.5, {{0, 0, 40, 30, 0, 0, 20, 15}}},
        {3, 2, 7, 5, 0.25, {{12, 8, 28, 20, 0, 0, 7, 5}}},
        {1, 5, 6, 3, 0.25, {{4, 20, 24, 8, 0, 0, 6, 2}, {4, 29, 24, 1, 0, 2, 6, 1}}},
        {1, 1, 4, 3, 0.125, {{8, 8, 32, 16, 0, 0, 4, 2}, {8, 28, 32, 1, 0, 2, 4, 1}}},
    };
    GdalFiles files;
    for (const PngCase& c : {kCases[4], kCases[8], kCases[11]}) {
        SCOPED_TRACE(c.name);
        const Made made = makePng(files, c, 40, 30);
        auto reader = openPng(made.path);
        for (const Window& w : windows) {
            SCOPED_TRACE(w.m);
            GdalSamples expected{int(w.w), int(w.h), reader->numBands(), 0, {}};
            expected.samples.resize(std::size_t(w.w * w.h) * reader->numBands());
            for (const Piece& p : w.pieces) {
                const GdalSamples part =
                    expectedOf(made, c,
                               fixtures::gdalRead(made.path, p.fileX, p.fileY, p.fileW, p.fileH,
                                                  p.outW, p.outH));
                for (int b = 0; b < expected.bands; ++b)
                    for (int y = 0; y < p.outH; ++y)
                        for (int x = 0; x < p.outW; ++x)
                            expected.at(p.outX + x, p.outY + y, b) = part.at(x, y, b);
            }
            for (const int strip : {1, 7, 64}) {
                SCOPED_TRACE(strip);
                const auto got = readScene(*reader, PXISceneRect(w.x, w.y, w.w, w.h, w.m), strip);
                ASSERT_EQ(got.status, Status::Ok);
                EXPECT_EQ(got.samples.samples, expected.samples);
            }
        }
    }
}

// The reader picks the requested bands itself; from a palette file each one is its own plane of
// the palette, whichever band comes first.
TEST(PngReader, RequestedBandsInAnyOrder) {
    GdalFiles files;
    for (const PngCase& c : {kCases[6], kCases[11]}) {
        SCOPED_TRACE(c.name);
        const Made made = makePng(files, c, 13, 9);
        auto reader = openPng(made.path);
        const GdalSamples all = expectedOf(made, c, fixtures::gdalRead(made.path));
        const std::uint16_t picks[] = {2, 0};
        const PXIPixel requested(*reader->pixelProps(), picks, 2);
        PXIBandBuffer buffer(requested, 13, 9);
        ASSERT_EQ(reader->read(PXISceneRect(0, 0, 13, 9, 1.0), buffer), Status::Ok);
        for (int i = 0; i < 2; ++i)
            for (std::uint32_t y = 0; y < 9; ++y)
                for (std::uint32_t x = 0; x < 13; ++x)
                    ASSERT_EQ(formats_test::sampleAt(buffer, std::uint16_t(i), x, y),
                              all.at(int(x), int(y), picks[i]));
    }
}

// A grey or RGB PNG's transparent colour (tRNS) reads as an alpha band after its colour bands, as
// an RGBA PNG's stored alpha does: its samples are GDAL's own mask of the colour (0 where the
// colour stands, the type's maximum elsewhere), and no no-data pixel is left to fill with.
TEST(PngReader, TransparentColourIsAlphaAsGdalMasksIt) {
    GdalFiles files;
    for (const PngCase& c : {kCases[3], kCases[4], kCases[6]}) {
        SCOPED_TRACE(c.name);
        // Every band 7 in a tenth of the pixels: the colour the key names.
        GdalPicture picture{fixtures::syntheticSamples(16, 12, c.bands, c.gdalType), {}, {}};
        for (int b = 0; b < c.bands; ++b)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x)
                    picture.image.at(x, y, b) = double((x + 3 * y) % 10 + 3 * b * ((x + y) % 2));
        const std::string name = std::string(c.name);
        files.make(name + ".png", "PNG", picture);
        const std::string keyed =
            files.run("gdal_translate -q -a_nodata 7 " + name + ".png keyed-" + name + ".png",
                      "keyed-" + name + ".png");
        std::string bands;
        for (int b = 1; b <= c.bands; ++b)
            bands += " -b " + std::to_string(b);
        const std::string masked = files.run("gdal_translate -q" + bands + " -b mask keyed-" +
                                                 name + ".png masked-" + name + ".tif",
                                             "masked-" + name + ".tif");
        auto reader = openPng(keyed);
        ASSERT_EQ(reader->numBands(), c.readerBands + 1);
        EXPECT_EQ(reader->colorScheme(), c.scheme | PXColorSchemeAlpha);
        EXPECT_EQ(reader->noDataPixel(), nullptr);
        GdalSamples expected = fixtures::gdalRead(masked);
        ASSERT_EQ(expected.bands, c.bands + 1);
        const double opaque = c.gdalType == GDT_Byte ? 255 : 65535;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                double& alpha = expected.at(x, y, c.bands);
                alpha = alpha != 0 ? opaque : 0;
            }
        const auto got = readWhole(*reader, 5);
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.samples.samples, expected.samples);
    }
}

// A palette whose entries carry alpha (tRNS) keeps it, as an RGBA PNG keeps its own: its colours
// and alpha are what GDAL's own expansion of the same file to RGBA holds.
TEST(PngReader, PaletteAlphaIsKeptAsGdalExpandsIt) {
    GdalFiles files;
    GdalPicture picture{fixtures::syntheticSamples(23, 17, 1, GDT_Byte), {}, {}};
    for (double& v : picture.image.samples)
        v = double(int(v) % 40);
    picture.palette = colourPalette(40);
    for (std::size_t i = 0; i < picture.palette.size(); ++i)
        picture.palette[i][3] = short(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : i * 6);
    files.make("alpha.png", "PNG", picture);
    const std::string expanded =
        files.run("gdal_translate -q -expand rgba alpha.png rgba.png", "rgba.png");
    auto reader = openPng(files.path("alpha.png"));
    ASSERT_EQ(reader->numBands(), 4);
    EXPECT_EQ(reader->colorScheme(), PXColorSchemeRGB | PXColorSchemeAlpha);
    const GdalSamples expected = fixtures::gdalRead(expanded);
    ASSERT_EQ(expected.bands, 4);
    for (const int strip : {1, 7, 64}) {
        SCOPED_TRACE(strip);
        const auto got = readWhole(*reader, strip);
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.samples.samples, expected.samples);
    }
}

TEST(PngReader, GeoCoordinatesAreGdalsPixelCentres) {
    GdalFiles files;
    const Made made = makePng(files, kCases[3], 20, 10);
    auto plain = openPng(made.path);
    EXPECT_TRUE(plain->isGeoCoordinatesImplicit());
    EXPECT_EQ(*plain->geoCoordinates(), PXIGeoCoordinates(0, 9, 1, -1, 0, 0));

    const std::string world = "2.5\n0\n0\n-0.5\n1000.25\n5000.75\n";
    files.dir().writeFile("grey8.pgw", std::vector<std::uint8_t>(world.begin(), world.end()));
    const auto gt = fixtures::gdalGeoTransform(made.path);
    ASSERT_TRUE(gt);
    auto geo = openPng(made.path);
    const PXIGeoCoordinates* g = geo->geoCoordinates();
    EXPECT_EQ(g->x(), (*gt)[0] + 0.5 * (*gt)[1]);
    EXPECT_EQ(g->y(), (*gt)[3] + 0.5 * (*gt)[5]);
    EXPECT_EQ(g->xResolution(), (*gt)[1]);
    EXPECT_EQ(g->yResolution(), (*gt)[5]);
    EXPECT_FALSE(geo->isGeoCoordinatesImplicit());
}

// GDAL's failures come back as statuses, never as a crash or an exception.
TEST(PngReader, DamagedFilesAnswerTheirStatus) {
    GdalFiles files;
    const Made made = makePng(files, kCases[6], 64, 64);
    openPng(files.path("missing.png"), Status::ReaderFileNotOpened);
    openPng(files.dir().writeFile("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'}),
            Status::ReaderFileNotOpened);
    std::vector<std::uint8_t> bytes = fileBytes(made.path);
    bytes.resize(bytes.size() / 2);
    auto cut = openPng(files.dir().writeFile("cut.png", bytes));
    EXPECT_EQ(readWhole(*cut, 64).status, Status::GdalReadFailed);
}

// The FIFO that the hook puts in the image's place, once, between the reader's check of the file
// and GDAL's open of it: linked under the image's name too, so that the watch, which opens it by
// its own name, still meets a reader that waits on it.
std::string g_swappedIn;
std::string g_swappedOver;

void swapTheFifoIn() {
    if (g_swappedIn.empty())
        return;
    const std::string linked = g_swappedOver + ".fifo";
    EXPECT_EQ(::link(g_swappedIn.c_str(), linked.c_str()), 0) << linked;
    EXPECT_EQ(std::rename(linked.c_str(), g_swappedOver.c_str()), 0) << g_swappedOver;
    g_swappedIn.clear();
}

// GDAL opens files only by name. Each reader that hands a file to it (PNG, 12-bit JPEG) reads the
// file it checked, whatever stands at its name when GDAL opens it: a FIFO that takes the file's
// place in between is never opened (it would hold GDAL until a writer came), and the image reads
// whole. A FIFO named as the image is refused at once; the image left alone reads whole.
TEST(GdalOpen, EachReaderReadsTheFileItCheckedNotWhatTookItsName) {
    GdalFiles files;
    const GdalPicture twelveBit{fixtures::syntheticSamples(37, 70, 1, GDT_UInt16, 12), {}, {}};
    const struct {
        const char* name;
        std::string image;
        std::function<StageRef<PXIImageStage>(const std::string&, int&)> open;
    } readers[] = {
        {"PNG", makePng(files, kCases[6], 40, 30).path,
         [](const std::string& path, int& status) {
             auto reader = PNGImageReader::create();
             status = reader->initialize(pathOf(path), false);
             return StageRef<PXIImageStage>(reader.get());
         }},
        {"12-bit JPEG", files.make("grey12.jpg", "JPEG", twelveBit),
         [](const std::string& path, int& status) {
             auto reader = JpegImageReader::create();
             status = reader->initialize(pathOf(path), false);
             return StageRef<PXIImageStage>(reader.get());
         }},
    };
    enum class Row { LeftAlone, FifoNamed, FifoSwappedIn };
    const std::pair<Row, const char*> rows[] = {{Row::LeftAlone, "left alone"},
                                                {Row::FifoNamed, "a FIFO named"},
                                                {Row::FifoSwappedIn, "a FIFO swapped in"}};
    for (const auto& reader : readers) {
        const GdalSamples expected = fixtures::gdalRead(reader.image);
        for (const auto& [row, rowName] : rows) {
            SCOPED_TRACE(std::string(reader.name) + ", " + rowName);
            const std::string extension = std::strrchr(reader.image.c_str(), '.');
            const std::string stem = extension.substr(1) + "-" + std::to_string(int(row));
            const std::string image = files.path("image-" + stem + extension);
            const std::string fifo = files.path("fifo-" + stem);
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            test::FileOpenWatch watch(fifo);
            const std::string named = row == Row::FifoNamed ? fifo : image;
            if (row != Row::FifoNamed) {
                ASSERT_TRUE(std::filesystem::copy_file(reader.image, image));
            }
            if (row == Row::FifoSwappedIn) {
                g_swappedIn = fifo;
                g_swappedOver = image;
                setBeforeGdalOpenHook(swapTheFifoIn);
            }
            int status = Status::Failure;
            const StageRef<PXIImageStage> stage = reader.open(named, status);
            setBeforeGdalOpenHook(nullptr);
            // The hook ran, and GDAL opened the file after the swap.
            EXPECT_TRUE(g_swappedIn.empty());
            g_swappedIn.clear();
            // Named, the FIFO is looked at (opened without waiting) and refused.
            if (row == Row::FifoNamed) {
                EXPECT_NE(status, Status::Ok);
                continue;
            }
            EXPECT_FALSE(watch.opened());
            EXPECT_EQ(status, Status::Ok);
            if (status != Status::Ok)
                continue;
            const auto got = readWhole(*stage, 7);
            ASSERT_EQ(got.status, Status::Ok);
            EXPECT_EQ(got.samples.samples, expected.samples);
            EXPECT_FALSE(watch.opened());
        }
    }
}

} // namespace
} // namespace Parvix
