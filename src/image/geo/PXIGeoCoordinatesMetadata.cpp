#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataEditor.h"

namespace Parvix {

int PXIGeoCoordinates::readFromMetadata(const PXIMetadataDatabase& database, bool& found) {
    const int status = PXIMetadataView(database).geoCoordinates(*this);
    if (status == Status::MetadataNotFound) {
        found = false;
        return Status::Ok;
    }
    if (status == Status::Ok)
        found = true;
    return status;
}

int PXIGeoCoordinates::writeToMetadata(PXIMetadataDatabase& database) const {
    return PXIMetadataEditor(database).setGeoCoordinates(*this);
}

} // namespace Parvix
