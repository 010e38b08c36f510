#pragma once

#include <array>
#include <optional>
#include <string>

namespace Parvix {

class PXIMetadataDatabase;

// The map information of an IMG source: projection name and map units name.
struct PXImgMapInfo {
    std::string projectionName;
    std::string unitsName;
};

// An IMG projection record: the USGS GCTP projection number and its 15 parameters (angles in
// radians), and the spheroid.
struct PXImgProjection {
    bool external = false;
    int number = 0;
    std::string name;
    int zone = 0;
    std::array<double, 15> parameters{};
    std::string spheroidName;
    double semiMajorAxis = 0;
    double semiMinorAxis = 0;
};

// Tags 403 and 401, or all of the projection tags 404, 416, 417, 405, 406, 408, 409, 410, 411.
bool hasImgProjectionMetadata(const PXIMetadataDatabase& database);
// The coordinate system of the IMG tags (the projection record only when tag 404 is present).
[[nodiscard]] int wktFromImgMetadata(const PXIMetadataDatabase& database,
                                     std::optional<std::string>& wkt);
// Status::Failure when neither record gives a system; Status::GeoGdalDataNotSet,
// Status::NoMemory or the locale switch's status.
[[nodiscard]] int wktFromImgProjection(const PXImgProjection* projection,
                                       const PXImgMapInfo& mapInfo,
                                       std::optional<std::string>& wkt);

// Any of tags 203, 201 and 131.
bool hasGeoKeyMetadata(const PXIMetadataDatabase& database);
// The EPSG system of tag 203 when tags 203, 201 and 131 are all uint16 scalars (the first
// failing read's status otherwise); Status::GeoEpsgCodeInvalid for a code without definition.
[[nodiscard]] int wktFromGeoKeyMetadata(const PXIMetadataDatabase& database,
                                        std::optional<std::string>& wkt);

} // namespace Parvix
