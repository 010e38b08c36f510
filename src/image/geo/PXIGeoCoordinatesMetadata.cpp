#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataEditor.h"

#include <optional>
#include <string>

namespace Parvix {

int PXIGeoCoordinates::readFromMetadata(const PXIMetadataDatabase& database, bool& found) {
    PXIGeoCoordinates read;
    const int status = PXIMetadataView(database).geoCoordinates(read);
    if (status == Status::MetadataNotFound) {
        found = false;
        return Status::Ok;
    }
    if (status != Status::Ok)
        return status;
    // A system the metadata gives as PROJJSON or a PROJ string is read as an image server's is,
    // to the WKT every import takes; one that names a file stays as written, to be told.
    std::optional<std::string> wkt;
    if (wktOfImageSystem(read.wkt(), wkt) == Status::NoMemory)
        return Status::NoMemory;
    try {
        read.setWKT(wkt ? wkt->c_str() : nullptr);
    } catch (const PXUtilException& e) {
        return e.status();
    }
    *this = std::move(read);
    found = true;
    return Status::Ok;
}

int PXIGeoCoordinates::writeToMetadata(PXIMetadataDatabase& database) const {
    return PXIMetadataEditor(database).setGeoCoordinates(*this);
}

} // namespace Parvix
