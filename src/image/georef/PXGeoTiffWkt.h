#pragma once

#include <optional>
#include <string>

namespace Parvix {

class PXITiffDirectory;

// The WKT of the directory's GeoTIFF definition. A WKT that names an EPSG code is exactly that
// code's definition (the code is dropped otherwise). The unnamed local system is no system: 0
// with `wkt` untouched. A citation's ESRI PE string (which GDAL reads as WKT) that names a file to
// open (screenCoordinateSystem) is not made into a definition: it is `wkt` as it is, which every
// import refuses, so that whoever shows the image can tell why its coordinate system is not used.
// The rest of a citation is a name, read by no one as a file. Status::GeoGdalDataNotSet,
// Status::Failure without a GeoTIFF definition or WKT, Status::NoMemory or the locale switch's
// status.
[[nodiscard]] int wktFromGeoTiffDirectory(const PXITiffDirectory& directory,
                                          std::optional<std::string>& wkt);
// Writes the GeoTIFF keys of the WKT into the directory. Status::GeoGdalDataNotSet;
// Status::GeoSystemNamesFile; Status::Failure when the WKT cannot be expressed as keys.
[[nodiscard]] int geoTiffKeysFromWkt(const char* wkt, PXITiffDirectory& directory);

} // namespace Parvix
