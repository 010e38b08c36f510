/*
 * Tests that PXIGeoCoordinates round-trips through a PXIMetadataDatabase and how readFromMetadata
 * treats missing or malformed tags. writeToMetadata stores the coordinates, WKT included, as tags.
 * readFromMetadata reports through `found` whether the group was present, and leaves the object
 * unchanged when the group is absent or malformed.
 */
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "support/fixtures/MetadataEntries.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::putEntry;
namespace Tag = MetadataTag;

TEST(GeoCoordinatesMetadata, WriteThenRead) {
    PXIMetadataDatabase db;
    const PXIGeoCoordinates written(-120.5, 38.25, 0.001, -0.002, 0.0003, 0.0004,
                                    "GEOGCS[\"WGS 84\"]");
    ASSERT_EQ(written.writeToMetadata(db), 0);
    PXIGeoCoordinates read;
    bool found = false;
    ASSERT_EQ(read.readFromMetadata(db, found), 0);
    EXPECT_TRUE(found);
    // Equality covers all six numbers and the WKT.
    EXPECT_EQ(read, written);
}

TEST(GeoCoordinatesMetadata, AbsentAndMalformedTags) {
    const PXIGeoCoordinates before(1, 2, 3, -4, 5, 6, "kept");
    PXIMetadataDatabase db;
    PXIGeoCoordinates geo(before);
    bool found = true;
    // On an empty database the read succeeds with found false, and geo keeps every value it had.
    ASSERT_EQ(geo.readFromMetadata(db, found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(geo, before);

    // Any absent tag of the group counts as no georeferencing.
    putEntry(db, Tag::XYOrigin, PXMetadataFloat64, {1, 2});
    // XYOrigin alone, without the resolution tags, still reads as absent.
    found = true;
    ASSERT_EQ(geo.readFromMetadata(db, found), 0);
    EXPECT_FALSE(found);

    // XYOrigin gets three values where two are read; with both resolutions present the group is
    // complete, so the wrong count is an error, not absence.
    putEntry(db, Tag::XYOrigin, PXMetadataFloat64, {1, 2, 3});
    putEntry(db, Tag::XResolution, PXMetadataFloat64, {1});
    putEntry(db, Tag::YResolution, PXMetadataFloat64, {1});
    found = true;
    EXPECT_EQ(geo.readFromMetadata(db, found), Status::MetadataWrongDimensions);
    EXPECT_TRUE(found); // not written on failure
    EXPECT_EQ(geo, before);
}

} // namespace
} // namespace Parvix
