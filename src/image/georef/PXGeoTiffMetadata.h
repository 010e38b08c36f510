#pragma once

#include <optional>
#include <string>

namespace Parvix {

class PXIMetadataDatabase;
class PXITiffDirectory;

// GeoTIFF georeferencing in metadata: key entries "GEOTIFF_NUM::<id>::<key name>" (a SHORT key
// as a uint16 vector, a DOUBLE key as a float64 vector, an ASCII key as text) with readable
// "GEOTIFF_CHAR::<key name>" companions for one-value SHORT keys, and the image's geo
// coordinates. Geo coordinates name the centre of the upper-left pixel; a pixel-is-area GeoTIFF
// (raster type 1, also when the raster type is missing) ties its corner, half a pixel away along
// both pixel axes.

// The keys and geo coordinates of the directory into the database. Entries written before a
// failure stay.
[[nodiscard]] int metadataFromGeoTiffDirectory(const PXITiffDirectory& directory,
                                               PXIMetadataDatabase& database);
// The geo coordinates (tags 33550 and 33922, or 34264 when rotated or when the rows run north)
// and the keys of the database into the directory; the WKT gives the keys only when no key entry
// does.
// Status::Failure for a key entry of a value type no key has.
[[nodiscard]] int geoTiffDirectoryFromMetadata(const PXIMetadataDatabase& database,
                                               PXITiffDirectory& directory);
[[nodiscard]] int wktFromGeoTiffMetadata(const PXIMetadataDatabase& database,
                                         std::optional<std::string>& wkt);
// Adds the key entries of the WKT (no geo coordinates).
[[nodiscard]] int geoTiffMetadataFromWkt(const char* wkt, PXIMetadataDatabase& database);
bool hasGeoTiffTags(const PXITiffDirectory& directory);
bool hasGeoTiffKeyEntries(const PXIMetadataDatabase& database);

} // namespace Parvix
