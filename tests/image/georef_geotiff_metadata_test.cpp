/*
 * Tests the conversion between GeoTIFF tags and the metadata database in both directions.
 * metadataFromGeoTiffDirectory turns the pixel scale, tie point, transformation and keys into geo
 * coordinates and GEOTIFF_NUM/GEOTIFF_CHAR entries, and geoTiffDirectoryFromMetadata rebuilds the
 * tags from them. Directories are built by hand with insertDoubles and insertRasterType, and the
 * geo coordinates are read back through PXIMetadataView. The last test checks the results against
 * gdalinfo on files made by gdal_create. Every test skips when GDAL data or PROJ cannot be
 * configured.
 */
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXGeoTiffMetadata.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/MetadataEntries.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOFileStream.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>

namespace Parvix {
namespace {

void insertDoubles(PXITiffDirectory& directory, std::uint16_t tag, std::vector<double> values) {
    (void)directory.insert(
        std::make_unique<PXITiffEntry>(tag, PXTiffDouble, values.size(), values.data()));
}

// Returns an empty vector when the tag is absent, which compares unequal to any non-empty expected
// list.
std::vector<double> doublesOf(const PXITiffDirectory& directory, std::uint16_t tag) {
    const PXITiffEntry* entry = directory.find(tag);
    std::vector<double> values;
    for (std::uint64_t i = 0; entry && i < entry->count(); ++i)
        values.push_back(entry->valueAsDouble(i));
    return values;
}

// Key 1025 (raster type) alone, or no keys.
void insertRasterType(PXITiffDirectory& directory, std::optional<std::uint16_t> rasterType) {
    if (!rasterType)
        return;
    // A header declaring one key, then key 1025 stored in place (location 0, count 1).
    const std::uint16_t keys[] = {1, 1, 0, 1, 1025, 0, 1, *rasterType};
    (void)directory.insert(
        std::make_unique<PXITiffEntry>(kTiffGeoKeyDirectory, PXTiffShort, 8, keys));
}

// A failed read records only a non-fatal failure and returns default-constructed coordinates.
PXIGeoCoordinates geoOf(const PXIMetadataDatabase& database) {
    PXIGeoCoordinates geo;
    EXPECT_EQ(PXIMetadataView(database).geoCoordinates(geo), Status::Ok);
    return geo;
}

class GeoTiffMetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL data or PROJ not installed";
    }
};

// Geo coordinates name pixel centres; a pixel-is-area tie point is the corner.
TEST_F(GeoTiffMetadataTest, ScaleAndTiePointBothWays) {
    const struct {
        const char* name;
        std::optional<std::uint16_t> rasterType;
        double x, y;
    } cases[] = {
        {"no raster type", std::nullopt, 101, 199},
        {"pixel is area", 1, 101, 199},
        {"pixel is point", 2, 100, 200},
    };
    for (const auto& c : cases) {
        PXITiffDirectory directory;
        insertDoubles(directory, kTiffModelPixelScale, {2, 2, 0});
        insertDoubles(directory, kTiffModelTiePoint, {0, 0, 0, 100, 200, 0});
        insertRasterType(directory, c.rasterType);
        PXIMetadataDatabase database;
        ASSERT_EQ(metadataFromGeoTiffDirectory(directory, database), Status::Ok) << c.name;
        const PXIGeoCoordinates geo = geoOf(database);
        EXPECT_EQ(geo.x(), c.x) << c.name;
        EXPECT_EQ(geo.y(), c.y) << c.name;
        EXPECT_EQ(geo.xResolution(), 2) << c.name;
        EXPECT_EQ(geo.yResolution(), -2) << c.name;

        PXITiffDirectory back;
        // Going back must restore the corner tie point for every raster type and must write no
        // transformation.
        ASSERT_EQ(geoTiffDirectoryFromMetadata(database, back), Status::Ok) << c.name;
        EXPECT_EQ(doublesOf(back, kTiffModelPixelScale), (std::vector<double>{2, 2, 0}));
        EXPECT_EQ(doublesOf(back, kTiffModelTiePoint), (std::vector<double>{0, 0, 0, 100, 200, 0}))
            << c.name;
        EXPECT_EQ(back.find(kTiffModelTransformation), nullptr);
    }
}

TEST_F(GeoTiffMetadataTest, RotatedImagesUseTheTransformation) {
    PXITiffDirectory directory;
    // The 4 x 4 matrix is row-major: x = 2*column + 0.5*row + 100 and y = 0.25*column - 2*row +
    // 200. The off-diagonal terms 0.5 and 0.25 are the rotations. Pixel-is-point adds no
    // half-pixel shift, so the origin is 100, 200.
    insertDoubles(directory, kTiffModelTransformation,
                  {2, 0.5, 0, 100, 0.25, -2, 0, 200, 0, 0, 0, 0, 0, 0, 0, 1});
    insertRasterType(directory, 2);
    PXIMetadataDatabase database;
    ASSERT_EQ(metadataFromGeoTiffDirectory(directory, database), Status::Ok);
    const PXIGeoCoordinates geo = geoOf(database);
    EXPECT_EQ(geo.xRotation(), 0.5);
    EXPECT_EQ(geo.yRotation(), 0.25);
    EXPECT_EQ(geo.x(), 100);
    EXPECT_EQ(geo.y(), 200);

    PXITiffDirectory back;
    ASSERT_EQ(geoTiffDirectoryFromMetadata(database, back), Status::Ok);
    // A rotated grid cannot be written as a scale, so only the transformation comes back, with all
    // 16 values equal.
    EXPECT_EQ(back.find(kTiffModelPixelScale), nullptr);
    EXPECT_EQ(doublesOf(back, kTiffModelTransformation),
              doublesOf(directory, kTiffModelTransformation));
}

TEST_F(GeoTiffMetadataTest, ScaleWithAZeroFallsBackToTheTransformation) {
    for (const bool withMatrix : {false, true}) {
        PXITiffDirectory directory;
        // The zero y scale makes scale plus tie point unusable. Without a matrix no origin is set,
        // though the keys still become entries; with the matrix, the origin 10 and resolution 3
        // are taken from it instead.
        insertDoubles(directory, kTiffModelPixelScale, {2, 0, 0});
        insertDoubles(directory, kTiffModelTiePoint, {0, 0, 0, 100, 200, 0});
        if (withMatrix)
            insertDoubles(directory, kTiffModelTransformation,
                          {3, 0, 0, 10, 0, -3, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1});
        insertRasterType(directory, 2);
        PXIMetadataDatabase database;
        ASSERT_EQ(metadataFromGeoTiffDirectory(directory, database), Status::Ok);
        EXPECT_TRUE(database.hasName("GEOTIFF_NUM::1025::GTRasterTypeGeoKey"));
        EXPECT_EQ(database.hasTag(MetadataTag::XYOrigin), withMatrix);
        if (withMatrix) {
            EXPECT_EQ(geoOf(database).x(), 10);
            EXPECT_EQ(geoOf(database).xResolution(), 3);
        }
    }
}

TEST_F(GeoTiffMetadataTest, ShortKeyGetsItsReadableName) {
    PXITiffDirectory directory;
    // One key, 3072, held in place with value 32633.
    const std::uint16_t keys[] = {1, 1, 0, 1, 3072, 0, 1, 32633};
    (void)directory.insert(
        std::make_unique<PXITiffEntry>(kTiffGeoKeyDirectory, PXTiffShort, 8, keys));
    PXIMetadataDatabase database;
    ASSERT_EQ(metadataFromGeoTiffDirectory(directory, database), Status::Ok);
    const PXIMetadataEntry* entry = nullptr;
    // Numeric entries are named GEOTIFF_NUM::id::keyname and hold a one-item UInt16 vector; the
    // readable name is stored under GEOTIFF_CHAR::keyname.
    ASSERT_EQ(database.findByName("GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey", entry), Status::Ok);
    EXPECT_EQ(entry->valueType(), PXMetadataUInt16);
    int length = 0;
    ASSERT_NE(entry->vectorData(length), nullptr);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(*static_cast<const std::uint16_t*>(entry->vectorData(length)), 32633);
    ASSERT_EQ(database.findByName("GEOTIFF_CHAR::ProjectedCSTypeGeoKey", entry), Status::Ok);
    EXPECT_STREQ(*static_cast<const char* const*>(entry->scalarData()), "PCS_WGS84_UTM_zone_33N");
    // Keys alone give no origin when there is no scale, tie point or matrix.
    EXPECT_FALSE(database.hasTag(MetadataTag::XYOrigin));
    EXPECT_TRUE(hasGeoTiffKeyEntries(database));
    EXPECT_TRUE(hasGeoTiffTags(directory));
    EXPECT_FALSE(hasGeoTiffTags(PXITiffDirectory()));
    EXPECT_FALSE(hasGeoTiffKeyEntries(PXIMetadataDatabase()));
}

// Returns 0 when key 3072 is absent.
std::uint16_t pcsKeyOf(const PXITiffDirectory& directory) {
    PXIGeoKeyList keys;
    EXPECT_EQ(keys.readKeys(directory), Status::Ok);
    const PXIGeoKey* key = keys.find(3072);
    std::uint16_t value = 0;
    if (key)
        std::memcpy(&value, key->values.data(), 2);
    return value;
}

TEST_F(GeoTiffMetadataTest, KeyEntriesWinOverTheWkt) {
    std::optional<std::string> utm17;
    ASSERT_EQ(wktFromEpsgCode(32617, utm17), Status::Ok);
    PXIMetadataDatabase both;
    // Entry 203 carries 32633 while the WKT describes 32617. With both present, the written key
    // and the WKT built from the metadata both follow 32633.
    fixtures::putEntry(both, 203, PXMetadataUInt16, {32633});
    fixtures::putTexts(both, MetadataTag::Wkt, {utm17->c_str()});
    PXITiffDirectory fromBoth;
    ASSERT_EQ(geoTiffDirectoryFromMetadata(both, fromBoth), Status::Ok);
    EXPECT_EQ(pcsKeyOf(fromBoth), 32633);

    PXIMetadataDatabase wktOnly;
    fixtures::putTexts(wktOnly, MetadataTag::Wkt, {utm17->c_str()});
    PXITiffDirectory fromWkt;
    ASSERT_EQ(geoTiffDirectoryFromMetadata(wktOnly, fromWkt), Status::Ok);
    EXPECT_EQ(pcsKeyOf(fromWkt), 32617);

    std::optional<std::string> wkt;
    ASSERT_EQ(wktFromGeoTiffMetadata(both, wkt), Status::Ok);
    int code = 0;
    ASSERT_TRUE(wkt);
    EXPECT_EQ(exactEpsgFromWkt(wkt->c_str(), code), Status::Ok);
    EXPECT_EQ(code, 32633);

    PXIMetadataDatabase keyEntries;
    // A WKT alone yields key entries but no origin.
    ASSERT_EQ(geoTiffMetadataFromWkt(utm17->c_str(), keyEntries), Status::Ok);
    EXPECT_TRUE(keyEntries.hasName("GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey"));
    EXPECT_FALSE(keyEntries.hasTag(MetadataTag::XYOrigin));
}

TEST_F(GeoTiffMetadataTest, KeyEntriesOfTheWrongType) {
    const struct {
        const char* name;
        int valueType;
        int status;
    } cases[] = {
        {"GEOTIFF_NUM::1024", PXMetadataUInt32, Status::Failure},
        {"GEOTIFF_NUM::1024", PXMetadataFloat32, Status::Failure},
        {"GEOTIFF_NUM::1024::GTModelTypeGeoKey", PXMetadataInt16, Status::Ok},
        {"GEOTIFF_NUMBERS", PXMetadataUInt32, Status::Ok},
    };
    for (const auto& c : cases) {
        PXIMetadataDatabase database;
        const std::uint32_t value = 1;
        // value supplies four bytes, enough for every type tried here.
        const PXIMetadataEntry entry(c.name, c.valueType, &value);
        ASSERT_EQ(database.add(entry), Status::Ok);
        PXITiffDirectory directory;
        EXPECT_EQ(geoTiffDirectoryFromMetadata(database, directory), c.status) << c.name;
    }
    PXIMetadataDatabase badWkt;
    // A WKT entry that is not text gives the distinct MetadataWrongValueType status rather than
    // Failure.
    fixtures::putEntry(badWkt, MetadataTag::Wkt, PXMetadataUInt16, {1});
    PXITiffDirectory directory;
    EXPECT_EQ(geoTiffDirectoryFromMetadata(badWkt, directory), Status::MetadataWrongValueType);
}

// gdalinfo's geotransform is corner based; geo coordinates are the first pixel's centre.
TEST_F(GeoTiffMetadataTest, GeoCoordinatesAgreeWithGdalinfo) {
    if (!fixtures::haveCommand("gdal_create") || !fixtures::haveCommand("gdalinfo"))
        GTEST_SKIP() << "gdal-bin is not installed";
    const fixtures::TempDir dir;
    const struct {
        const char* name;
        const char* options;
    } files[] = {
        {"area.tif", "-a_srs EPSG:32633 -a_ullr 500000 5800000 500120 5799910"},
        {"point.tif", "-a_srs EPSG:32633 -a_ullr 500000 5800000 500120 5799910 "
                      "-mo AREA_OR_POINT=Point"},
        {"geographic.tif", "-a_srs EPSG:4326 -a_ullr 14.5 52.25 14.75 52.0625"},
    };
    for (const auto& f : files) {
        const std::string path = dir.file(f.name);
        ASSERT_TRUE(fixtures::commandOutput("gdal_create -q -of GTiff -outsize 4 3 -bands 1 " +
                                            std::string(f.options) + " " +
                                            fixtures::shellQuoted(path)));
        const auto info = fixtures::commandOutput("gdalinfo -json " + fixtures::shellQuoted(path));
        ASSERT_TRUE(info);
        const std::size_t key = info->find("\"geoTransform\"");
        ASSERT_NE(key, std::string::npos);
        double gt[6] = {};
        // The six numbers are read after the '[' that follows "geoTransform", skipping the spaces,
        // newlines and commas between them.
        const char* p = info->data() + info->find('[', key) + 1;
        for (double& v : gt) {
            while (*p == ' ' || *p == '\n' || *p == ',')
                ++p;
            p = std::from_chars(p, info->data() + info->size(), v).ptr;
        }
        auto stream = openFileStream(PXFilePath(path.c_str(), 1), "rb");
        ASSERT_TRUE(stream);
        PXITiffDirectory directory;
        ASSERT_EQ(directory.read(*stream), Status::Ok);
        PXIMetadataDatabase database;
        ASSERT_EQ(metadataFromGeoTiffDirectory(directory, database), Status::Ok) << f.name;
        const PXIGeoCoordinates geo = geoOf(database);
        // Adding half a pixel to the corner gives the centre; gt[5] is negative, so the y centre
        // lies below the top edge.
        EXPECT_DOUBLE_EQ(geo.x(), gt[0] + gt[1] / 2) << f.name;
        EXPECT_DOUBLE_EQ(geo.y(), gt[3] + gt[5] / 2) << f.name;
        EXPECT_DOUBLE_EQ(geo.xResolution(), gt[1]) << f.name;
        EXPECT_DOUBLE_EQ(geo.yResolution(), gt[5]) << f.name;
        ASSERT_NE(geo.wkt(), nullptr) << f.name;
        int code = 0;
        EXPECT_EQ(exactEpsgFromWkt(geo.wkt(), code), Status::Ok);
        EXPECT_EQ(code, std::string(f.name) == "geographic.tif" ? 4326 : 32633) << f.name;
    }
}

} // namespace
} // namespace Parvix
