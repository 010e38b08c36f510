#include "image/georef/PXGeoTiffWkt.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXGeoLibraryScope_internal.h"
#include "image/georef/PXGeoTiffMethods_internal.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/georef/PXSpatialReference.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <ogr_spatialref.h>

#include <climits>
#include <cstring>

// GDAL's bridge between libgeotiff definitions and WKT; libgdal exports it, no header declares
// it.
extern "C" {
char* GTIFGetOGISDefn(GTIF* gtif, GTIFDefn* definition);
int GTIFSetFromOGISDefn(GTIF* gtif, const char* wkt);
}

namespace Parvix {

namespace {

struct DefnFree {
    void operator()(GTIFDefn* definition) const { GTIFFreeDefn(definition); }
};

// What libgeotiff's definition of no system becomes: GDAL 3 adds the axes.
bool isUnnamedLocal(const char* wkt) {
    return std::strcmp(wkt, "LOCAL_CS[\"unnamed\",UNIT[\"unknown\",1]]") == 0 ||
           std::strcmp(wkt, "LOCAL_CS[\"unnamed\",UNIT[\"unknown\",1],AXIS[\"Easting\",EAST],"
                            "AXIS[\"Northing\",NORTH]]") == 0;
}

// The WKT again without its root's EPSG code when the code's definition is another system.
std::string exactlyItsCode(const char* wkt) {
    OGRSpatialReference reference;
    if (reference.importFromWkt(wkt) != OGRERR_NONE)
        return wkt;
    const char* authority = reference.GetAuthorityName(nullptr);
    const char* code = reference.GetAuthorityCode(nullptr);
    if (!authority || !code || std::strcmp(authority, "EPSG") != 0)
        return wkt;
    OGRSpatialReference definition;
    if (definition.importFromEPSG(std::atoi(code)) != OGRERR_NONE || reference.IsSame(&definition))
        return wkt;
    OGR_SRSNode* root = reference.GetRoot();
    const int child = root ? root->FindChild("AUTHORITY") : -1;
    if (child < 0)
        return wkt;
    root->DestroyChild(child);
    char* text = nullptr;
    const bool exported = reference.exportToWkt(&text) == OGRERR_NONE && text;
    const georef::CplText owned(text);
    return exported ? std::string(text) : std::string(wkt);
}

} // namespace

int wktFromGeoTiffDirectory(const PXITiffDirectory& directory, std::optional<std::string>& wkt) {
    if (const int rc = checkGdalDataOption(); rc != Status::Ok)
        return rc;
    // Under the "C" numeric locale like every other GDAL call: libgeotiff and GDAL print and
    // parse the numbers of the definition.
    const georef::GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    return statusOf([&] {
        const georef::GeoTiffHandle gtif = georef::openGeoTiff(directory);
        if (!gtif)
            return Status::Failure;
        const std::unique_ptr<GTIFDefn, DefnFree> definition(GTIFAllocDefn());
        if (!definition || !GTIFGetDefn(gtif.get(), definition.get()))
            return Status::Failure;
        const georef::CplText text(GTIFGetOGISDefn(gtif.get(), definition.get()));
        if (!text || !*text)
            return Status::Failure;
        if (isUnnamedLocal(text.get()))
            return Status::Ok;
        wkt = exactlyItsCode(text.get());
        return Status::Ok;
    });
}

int geoTiffKeysFromWkt(const char* wkt, PXITiffDirectory& directory) {
    if (const int rc = checkGdalDataOption(); rc != Status::Ok)
        return rc;
    if (!wkt)
        return Status::Failure;
    const georef::GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    const georef::GeoTiffHandle gtif = georef::openGeoTiff(directory);
    if (!gtif)
        return Status::Failure;
    return GTIFSetFromOGISDefn(gtif.get(), wkt) && GTIFWriteKeys(gtif.get()) ? Status::Ok
                                                                             : Status::Failure;
}

} // namespace Parvix
