/*
 * Tests the plain and GeoTIFF writers by writing generated scenes into a temporary folder and
 * reading the files back through GDAL, libtiff, command-line tools and the project's own TIFF
 * reader. The libtiff helpers at the top open a file into a handle that closes itself, and read
 * single tags into optionals, so an absent tag compares as empty rather than as zero. Each test
 * builds a stage with scene and initializes a writer on it before writing. It then checks pixels,
 * tags, GDAL's geotransform or what the folder holds.
 */
#include "GeoTransforms.h"
#include "WriterScenes.h"
#include "core/PXStatus.h"
#include "formats/tiff/TIFFImageReader.h"
#include "formats/writers/GeoTIFFImageWriter.h"
#include "formats/writers/TIFFImageWriter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/pixel/PXISample.h"
#include "support/fixtures/DecimalCommaLocale.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/MetadataEntries.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <tiffio.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using namespace writers_test;
using fixtures::TempDir;

// Deleter for the Tiff handle: the file is closed when the handle leaves scope, including when an
// ASSERT returns early from a test.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// Records a non-fatal failure naming the path when libtiff cannot open the file, and still returns
// the handle, which is then empty.
Tiff openTiff(const std::string& path) {
    Tiff tiff(TIFFOpen(path.c_str(), "r"));
    EXPECT_TRUE(tiff) << path;
    return tiff;
}

bool hasTag(TIFF* tiff, ttag_t tag) {
    std::uint32_t count = 0;
    void* data = nullptr;
    // TIFFFindField is asked first, so TIFFGetField is only called for a tag this handle knows;
    // the count-and-pointer form suits array tags such as the GeoTIFF ones checked by number
    // below.
    return TIFFFindField(tiff, tag, TIFF_ANY) && TIFFGetField(tiff, tag, &count, &data);
}

// Empty when the tag is absent, so EXPECT_EQ against a number fails instead of matching a default
// 0.
std::optional<std::uint16_t> shortTag(TIFF* tiff, ttag_t tag) {
    std::uint16_t value = 0;
    if (!TIFFGetField(tiff, tag, &value))
        return std::nullopt;
    return value;
}

// T is float for the resolution tags, which libtiff hands out as floats, and double for the sample
// value tags 340 and 341.
template <class T = double>
std::optional<T> doubleTag(TIFF* tiff, ttag_t tag) {
    T value = 0;
    if (!TIFFGetField(tiff, tag, &value))
        return std::nullopt;
    return value;
}

// Reads the GDAL_NODATA text, whichever way the tag is registered on this handle; empty when the
// tag is unknown, missing or has no text.
std::optional<std::string> noDataTag(TIFF* tiff) {
    const char* text = nullptr;
    const TIFFField* field = TIFFFieldWithTag(tiff, TIFFTAG_GDAL_NODATA);
    if (!field)
        return std::nullopt;
    // A field that passes its count must be read with a count argument ahead of the text pointer;
    // reading it the other way would take the count as the pointer.
    if (TIFFFieldPassCount(field)) {
        std::uint32_t count = 0;
        if (!TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &count, &text))
            return std::nullopt;
    } else if (!TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &text)) {
        return std::nullopt;
    }
    return text ? std::optional<std::string>(text) : std::nullopt;
}

struct Layout {
    const char* name;
    PXColorScheme scheme;
    std::uint16_t bands;
};

// Six layouts times the eight types of kTypes give 48 scenes, each written at three strip heights.
constexpr Layout kLayouts[] = {
    {"grey", PXColorSchemeGray, 1},
    {"RGB", PXColorSchemeRGB, 3},
    {"RGBA", PXColorSchemeRGB | PXColorSchemeAlpha, 4},
    {"premultiplied RGBA", PXColorSchemeRGB | PXColorSchemePremultipliedAlpha, 4},
    {"CMYK", PXColorSchemeCMYK, 4},
    {"5 bands", PXColorSchemeMultispectral, 5},
};

constexpr PXSampleType kTypes[] = {
    PXSampleTypeUInt8,  PXSampleTypeSInt8,  PXSampleTypeUInt16,  PXSampleTypeSInt16,
    PXSampleTypeUInt32, PXSampleTypeSInt32, PXSampleTypeFloat32, PXSampleTypeFloat64,
};

// Every type in every layout: GDAL reads back the source, and the strip height never changes a
// byte of the file.
TEST(TiffWriter, RoundTripsEveryTypeAndLayoutWhateverTheStripHeight) {
    TempDir dir;
    for (const Layout& layout : kLayouts) {
        for (const PXSampleType type : kTypes) {
            SCOPED_TRACE(std::string(layout.name) + " type " + std::to_string(type));
            auto stage = scene(13, 71, layout.scheme, layout.bands, type);
            const fixtures::GdalSamples source = sourceSamples(*stage);
            std::vector<std::uint8_t> first;
            // The first height's file is kept in `first`, and the files for the other heights must
            // match it byte for byte.
            for (const int stripHeight : {1, 7, 64}) {
                TIFFImageWriter writer(false);
                ASSERT_EQ(writer.initialize(stage.get()), 0);
                // One file name per strip height; the names repeat for every layout and type, so
                // each new scene overwrites the last one's files.
                const std::string path = dir.file("rt" + std::to_string(stripHeight) + ".tif");
                ASSERT_EQ(writeTo(writer, path, stripHeight), 0);
                // GDAL would turn 8-bit CMYK into RGBA.
                const std::string raw = layout.scheme == PXColorSchemeCMYK ? "GTIFF_RAW:" : "";
                EXPECT_TRUE(sameSamples(fixtures::gdalRead(raw + path), source)) << stripHeight;
                const auto bytes = fileBytes(path);
                // Only the first height fills `first`, so its own comparison is trivially equal
                // and the real checks are for heights 7 and 64.
                if (first.empty())
                    first = bytes;
                EXPECT_EQ(bytes, first) << "strip height " << stripHeight;
            }
        }
    }
}

TEST(TiffWriter, DeflateRoundTrips) {
    TempDir dir;
    auto stage = scene(40, 30, PXColorSchemeRGB, 3, PXSampleTypeUInt16);
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    ASSERT_EQ(writer.setCompression(COMPRESSION_ADOBE_DEFLATE), 0);
    // The rejected value must leave the deflate setting in place, which the COMPRESSION tag read
    // below confirms.
    EXPECT_EQ(writer.setCompression(7), Status::InvalidArgument);
    const std::string path = dir.file("deflate.tif");
    ASSERT_EQ(writeTo(writer, path), 0);
    EXPECT_TRUE(sameSamples(fixtures::gdalRead(path), sourceSamples(*stage)));
    Tiff tiff = openTiff(path);
    EXPECT_EQ(shortTag(tiff.get(), TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
}

TEST(TiffWriter, RefusesWhatItCannotStore) {
    auto palette = scene(4, 4, PXColorSchemePalette, 1, PXSampleTypeUInt8);
    TIFFImageWriter writer(false);
    EXPECT_EQ(writer.initialize(palette.get()), Status::WriterColorUnsupported);
}

TEST(TiffWriter, AlphaBecomesOneExtraSampleOfItsKind) {
    TempDir dir;
    // Straight alpha must be marked unassociated and premultiplied alpha associated, with
    // PHOTOMETRIC_RGB in both cases.
    const struct {
        PXColorScheme scheme;
        std::uint16_t kind;
    } cases[] = {{PXColorSchemeRGB | PXColorSchemeAlpha, EXTRASAMPLE_UNASSALPHA},
                 {PXColorSchemeRGB | PXColorSchemePremultipliedAlpha, EXTRASAMPLE_ASSOCALPHA}};
    for (const auto& c : cases) {
        auto stage = scene(5, 3, c.scheme, 4, PXSampleTypeUInt8);
        TIFFImageWriter writer(false);
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        const std::string path = dir.file("alpha.tif");
        ASSERT_EQ(writeTo(writer, path), 0);
        Tiff tiff = openTiff(path);
        EXPECT_EQ(shortTag(tiff.get(), TIFFTAG_SAMPLESPERPIXEL), 4);
        EXPECT_EQ(shortTag(tiff.get(), TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
        std::uint16_t count = 0;
        const std::uint16_t* kinds = nullptr;
        ASSERT_TRUE(TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &kinds));
        // The alpha is the only extra sample: the three colour samples are counted by the
        // photometric interpretation, not listed here.
        ASSERT_EQ(count, 1);
        EXPECT_EQ(kinds[0], c.kind);
    }
}

// 280 and 281 are SHORT: only unsigned 8- and 16-bit ranges go there; the others keep their own
// type in 340 and 341 instead of being cut to 16 bits.
TEST(TiffWriter, SampleRangeKeepsItsType) {
    TempDir dir;
    // shortTags marks the cases whose range must land in tags 280 and 281; every other case
    // expects 340 and 341.
    const struct {
        PXSampleType type;
        double low;
        double high;
        bool shortTags;
    } cases[] = {
        {PXSampleTypeUInt8, 10, 200, true},       {PXSampleTypeUInt16, 0, 4095, true},
        {PXSampleTypeUInt32, 0, 70000, false},    {PXSampleTypeSInt16, -300, 300, false},
        {PXSampleTypeFloat32, 0.25, 0.75, false}, {PXSampleTypeFloat64, -1.5, 2.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto stage = scene(3, 2, PXColorSchemeGray, 1, c.type);
        PXIPixel low(PXColorSchemeGray, 1, c.type);
        PXIPixel high(PXColorSchemeGray, 1, c.type);
        low.sample(0).setValueFromDouble(c.low);
        high.sample(0).setValueFromDouble(c.high);
        // The range is set on the stage before the writer is initialized, so the writer sees it
        // when it builds its tags.
        ASSERT_EQ(stage->setDynamicRange(low, high), 0);
        TIFFImageWriter writer(false);
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        const std::string path = dir.file("range.tif");
        ASSERT_EQ(writeTo(writer, path), 0);
        Tiff tiff = openTiff(path);
        if (c.shortTags) {
            EXPECT_EQ(shortTag(tiff.get(), TIFFTAG_MINSAMPLEVALUE), c.low);
            EXPECT_EQ(shortTag(tiff.get(), TIFFTAG_MAXSAMPLEVALUE), c.high);
            // A range stored in the SHORT tags must not appear in the typed tags as well, and the
            // else branch checks the reverse.
            EXPECT_FALSE(doubleTag(tiff.get(), TIFFTAG_SMAXSAMPLEVALUE));
        } else {
            EXPECT_EQ(doubleTag(tiff.get(), TIFFTAG_SMINSAMPLEVALUE), c.low);
            EXPECT_EQ(doubleTag(tiff.get(), TIFFTAG_SMAXSAMPLEVALUE), c.high);
            EXPECT_FALSE(shortTag(tiff.get(), TIFFTAG_MAXSAMPLEVALUE));
        }
    }
    // A scene with no dynamic range set gets neither SHORT tag.
    auto full = scene(3, 2, PXColorSchemeGray, 1, PXSampleTypeUInt8);
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(full.get()), 0);
    ASSERT_EQ(writeTo(writer, dir.file("full.tif")), 0);
    Tiff tiff = openTiff(dir.file("full.tif"));
    EXPECT_FALSE(shortTag(tiff.get(), TIFFTAG_MINSAMPLEVALUE));
    EXPECT_FALSE(shortTag(tiff.get(), TIFFTAG_MAXSAMPLEVALUE));
}

TEST(TiffWriter, IccProfileAndPhotoshopEntriesBecomeTags) {
    TempDir dir;
    auto stage = scene(3, 2, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    PXIMetadataDatabase metadata;
    // Entry 500's bytes must come back as the ICC profile tag and entry 501's as the Photoshop
    // tag, unchanged and in order.
    fixtures::putEntry(metadata, 500, 1, {1, 2, 3, 4, 5});
    fixtures::putEntry(metadata, 501, 1, {9, 8, 7});
    ASSERT_EQ(stage->setMetadata(&metadata), 0);
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    const std::string path = dir.file("icc.tif");
    ASSERT_EQ(writeTo(writer, path), 0);
    Tiff tiff = openTiff(path);
    std::uint32_t count = 0;
    const std::uint8_t* data = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &count, &data));
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + count),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(TIFFGetField(tiff.get(), TIFFTAG_PHOTOSHOP, &count, &data));
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + count), (std::vector<std::uint8_t>{9, 8, 7}));

    PXIMetadataDatabase shaped;
    // The same four bytes given a two-by-two shape are no longer a vector, and the write must fail
    // with WriterTiffMetadataNotVector.
    fixtures::putEntry(shaped, 500, 1, {1, 2, 3, 4}, {2, 2});
    ASSERT_EQ(stage->setMetadata(&shaped), 0);
    TIFFImageWriter refused(false);
    ASSERT_EQ(refused.initialize(stage.get()), 0);
    EXPECT_EQ(writeTo(refused, dir.file("shaped.tif")), Status::WriterTiffMetadataNotVector);
    // The failed write leaves no shaped.tif behind: only the earlier file is in the folder.
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"icc.tif"}));
}

// Returns an empty text when the EPSG import or the WKT export fails, which the caller's
// ASSERT_FALSE catches; the text and the handle are released on both paths.
std::string utm33nWkt() {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    char* wkt = nullptr;
    std::string text;
    if (OSRImportFromEPSG(srs, 32633) == OGRERR_NONE && OSRExportToWkt(srs, &wkt) == OGRERR_NONE)
        text = wkt;
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

TEST(TiffWriter, GeoTiffOfAUtmSceneAtHalfMagnification) {
    ASSERT_TRUE(fixtures::configureGeoLibraries());
    const std::string wkt = utm33nWkt();
    ASSERT_FALSE(wkt.empty());
    TempDir dir;
    auto stage = scene(64, 40, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    stage->setMagnificationRange(0.5, 1.0);
    const PXIGeoCoordinates geo(500000.5, 4650000.5, 2, -2, 0, 0, wkt.c_str());
    ASSERT_EQ(stage->setGeoCoordinates(geo), 0);
    const PXISceneRect half(2, 4, 30, 16, 0.5);
    // The coordinates the written window should carry, derived from the stage's coordinates for
    // the 0.5 magnification rect.
    const PXIGeoCoordinates expected = geo.forScene(half);

    GeoTIFFImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    const std::string path = dir.file("utm.tif");
    ASSERT_EQ(writer.setOutputFile(pathOf(path)), 0);
    ASSERT_EQ(writer.write(half), 0);

    const auto transform = fixtures::gdalGeoTransform(path);
    ASSERT_TRUE(transform);
    // GDAL's transform ties the corner of the upper-left pixel; ours its centre.
    EXPECT_DOUBLE_EQ((*transform)[0], expected.x() - expected.xResolution() / 2);
    EXPECT_DOUBLE_EQ((*transform)[1], expected.xResolution());
    EXPECT_DOUBLE_EQ((*transform)[3], expected.y() - expected.yResolution() / 2);
    EXPECT_DOUBLE_EQ((*transform)[5], expected.yResolution());
    const auto info = fixtures::commandOutput("gdalinfo " + fixtures::shellQuoted(path));
    ASSERT_TRUE(info);
    // gdalinfo must name EPSG 32633 in the CRS it reads from the file.
    EXPECT_NE(info->find("ID[\"EPSG\",32633]]"), std::string::npos) << *info;

    Tiff tiff = openTiff(path);
    // Three GeoTIFF tags, checked by number, must be present in the GeoTIFF writer's file.
    EXPECT_TRUE(hasTag(tiff.get(), 33550));
    EXPECT_TRUE(hasTag(tiff.get(), 33922));
    EXPECT_TRUE(hasTag(tiff.get(), 34735));
    // The GeoTIFF writer writes no XResolution tag, while the plain writer below writes 0.5 in
    // both directions.
    EXPECT_FALSE(doubleTag<float>(tiff.get(), TIFFTAG_XRESOLUTION));
    const auto listgeo = fixtures::commandOutput("listgeo " + fixtures::shellQuoted(path));
    ASSERT_TRUE(listgeo);
    // listgeo must report the raster type as pixel-is-area.
    EXPECT_NE(listgeo->find("GTRasterTypeGeoKey (Short,1): RasterPixelIsArea"), std::string::npos)
        << *listgeo;

    TIFFImageWriter plain(false);
    ASSERT_EQ(plain.initialize(stage.get()), 0);
    const std::string plainPath = dir.file("plain.tif");
    ASSERT_EQ(writeTo(plain, plainPath), 0);
    Tiff plainTiff = openTiff(plainPath);
    // The plain writer is given the same geo-referenced stage but must write none of the GeoTIFF
    // tags.
    EXPECT_FALSE(hasTag(plainTiff.get(), 33550));
    EXPECT_FALSE(hasTag(plainTiff.get(), 34735));
    // libtiff hands the resolutions out as floats.
    EXPECT_EQ(doubleTag<float>(plainTiff.get(), TIFFTAG_XRESOLUTION), 0.5f);
    EXPECT_EQ(doubleTag<float>(plainTiff.get(), TIFFTAG_YRESOLUTION), 0.5f);
}

// GDAL and the TIFF reader read the grid the GeoTIFF writer stores, rotated or not, to a
// billionth of a pixel.
TEST(TiffWriter, GeoTiffGridsReadBackInGdal) {
    TempDir dir;
    // Each named grid in kGeoTransforms, rotated or not, is written by the GeoTIFF writer and read
    // back both by GDAL and by TIFFImageReader.
    for (const auto& grid : formats_test::kGeoTransforms) {
        auto stage = scene(16, 12, PXColorSchemeGray, 1, PXSampleTypeUInt8);
        ASSERT_EQ(stage->setGeoCoordinates(formats_test::centredGeo(grid.transform)), 0);
        GeoTIFFImageWriter writer;
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        const std::string path = dir.file(std::string(grid.name) + ".tif");
        ASSERT_EQ(writeTo(writer, path), 0) << grid.name;
        const auto transform = fixtures::gdalGeoTransform(path);
        ASSERT_TRUE(transform) << grid.name;
        // Both transforms are moved to the centre convention before their terms are compared,
        // because GDAL ties the pixel corner.
        formats_test::expectSameTerms(formats_test::centred(*transform),
                                      formats_test::centred(grid.transform), grid.name);
        auto reader = TIFFImageReader::create();
        ASSERT_EQ(reader->initialize(pathOf(path), false), 0) << grid.name;
        formats_test::expectGeo(*reader, formats_test::centred(grid.transform), grid.name);
    }
}

TEST(TiffWriter, NoDataOnlyInTheGeoTiff) {
    TempDir dir;
    auto stage = scene(3, 2, PXColorSchemeGray, 1, PXSampleTypeUInt8);
    PXIPixel zero(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    // GDAL_NODATA must be written as the text "0" by the GeoTIFF writer and not written at all by
    // the plain writer.
    ASSERT_EQ(stage->setNoDataPixel(&zero), 0);
    GeoTIFFImageWriter geo;
    ASSERT_EQ(geo.initialize(stage.get()), 0);
    ASSERT_EQ(writeTo(geo, dir.file("geo.tif")), 0);
    EXPECT_EQ(noDataTag(openTiff(dir.file("geo.tif")).get()), "0");
    TIFFImageWriter plain(false);
    ASSERT_EQ(plain.initialize(stage.get()), 0);
    ASSERT_EQ(writeTo(plain, dir.file("plain.tif")), 0);
    EXPECT_FALSE(noDataTag(openTiff(dir.file("plain.tif")).get()));
}

// GDAL_NODATA holds one value for every band: a no-data colour whose bands differ marks its
// pixels alone in none of them.
TEST(TiffWriter, NoDataOfOneValueInEveryBandOnly) {
    // Only the first case, with all three bands equal, gets a tag; {0, 0, 255} has two equal bands
    // and still gets none.
    const struct {
        const char* name;
        std::array<double, 3> noData;
        std::optional<std::string> tag;
    } cases[] = {
        {"grey", {200, 200, 200}, "200"},
        {"coloured", {10, 20, 30}, std::nullopt},
        {"two bands alike", {0, 0, 255}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto stage = scene(3, 2, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
        PXIPixel noData(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
        for (std::uint16_t b = 0; b < 3; ++b)
            noData.sample(b).setValueFromDouble(c.noData[b]);
        ASSERT_EQ(stage->setNoDataPixel(&noData), 0) << c.name;
        GeoTIFFImageWriter geo;
        ASSERT_EQ(geo.initialize(stage.get()), 0) << c.name;
        ASSERT_EQ(writeTo(geo, dir.file("geo.tif")), 0) << c.name;
        EXPECT_EQ(noDataTag(openTiff(dir.file("geo.tif")).get()), c.tag) << c.name;
    }
}

using TiffWriterDecimalComma = fixtures::DecimalCommaLocaleTest;

// The user's locale writes "-9999,5", which a C reader takes as -9999.
TEST_F(TiffWriterDecimalComma, NoDataKeepsItsDecimalPoint) {
    TempDir dir;
    auto stage = scene(3, 2, PXColorSchemeGray, 1, PXSampleTypeFloat32);
    PXIPixel noData(PXColorSchemeGray, 1, PXSampleTypeFloat32);
    noData.sample(0).setValueFromDouble(-9999.5);
    ASSERT_EQ(stage->setNoDataPixel(&noData), 0);
    GeoTIFFImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    const std::string path = dir.file("nodata.tif");
    ASSERT_EQ(writeTo(writer, path), 0);
    // The tag text keeps the decimal point even under the comma locale the fixture sets.
    EXPECT_EQ(noDataTag(openTiff(path).get()), "-9999.5");
    // Run alone, no earlier test has registered GDAL's drivers.
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_TRUE(dataset);
    int has = 0;
    // -9999.5 is exact in a float, so GDAL must parse back the same value, and `has` confirms the
    // tag was found.
    EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(dataset, 1), &has), -9999.5);
    EXPECT_TRUE(has);
    GDALClose(dataset);
}

TEST(TiffWriter, ASceneTooLargeForClassicTiffMakesNoFile) {
    TempDir dir;
    // 70000 by 70000 pixels of three bytes each is 14,700,000,000 bytes, more than the
    // 4,294,967,296 that the 32-bit offsets of classic TIFF can address.
    auto stage = scene(70000, 70000, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    GeoTIFFImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    EXPECT_EQ(writeTo(writer, dir.file("huge.tif")), Status::WriterSceneTooLarge);
    // The refused write must not leave even a partial or empty file.
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

// A directory lost to a full disk used to answer 0.
TEST(TiffWriter, AFailingOutputKeepsTheOldFiles) {
    TempDir dir;
    auto stage = scene(37, 29, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    // With the world file turned on, the writer produces it as well as the TIFF on each write in
    // the failure sweep.
    writer.setWriteWorldFile(true);
    const std::string path = dir.file("out.tif");
    expectFailuresKeepOldFiles(writer, dir.path(), path, sweep(3600, 97));
}

TEST(TiffWriter, WorldFileOfThePlainTiffGivesGdalTheGeotransform) {
    fixtures::TempDir dir;
    auto stage = geoScene();
    TIFFImageWriter writer(false);
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    expectWorldFileGivesGdalTheGeotransform(writer, dir.file("geo.tif"));
}

} // namespace
} // namespace Parvix
