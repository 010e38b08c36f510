#include "image/georef/PXGeoTiffWkt.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen.h"
#include "image/georef/PXCoordinateSystemScreen_internal.h"
#include "image/georef/PXGeoLibraryScope_internal.h"
#include "image/georef/PXGeoTiffMethods_internal.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/georef/PXSpatialReference.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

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
    if (!georef::importWkt(reference, wkt))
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

// The texts of the directory's GeoTIFF keys, all of them.
std::string_view geoKeyTexts(const PXITiffDirectory& directory) {
    const PXITiffEntry* entry = directory.find(kTiffGeoAsciiParams);
    if (!entry)
        return {};
    return std::string_view(reinterpret_cast<const char*>(entry->data()), entry->dataSize());
}

// The text of the directory's GeoTIFF keys that names a file to open, if any. GDAL imports the
// text after "ESRI PE String = " in a citation as WKT while it makes the definition; the rest of
// a citation is a name. Keys this reading cannot take apart are screened whole, as one text,
// since a key's text may then be any part of them. A copy: the keys read here go with the call.
std::optional<std::string> textNamingFile(const PXITiffDirectory& directory) {
    PXIGeoKeyList keys;
    if (keys.readKeys(directory) != Status::Ok) {
        const std::string_view texts = geoKeyTexts(directory);
        if (screenCoordinateSystem(texts) != Status::Ok)
            return std::string(texts);
        return std::nullopt;
    }
    constexpr std::string_view kMarker = "ESRI PE String = ";
    for (const auto& key : keys.keys()) {
        if (key->type != PXTiffAscii)
            continue;
        std::string_view text(reinterpret_cast<const char*>(key->values.data()),
                              key->values.size());
        text = text.substr(0, text.find('\0'));
        for (std::size_t at = georef::findAsciiCase(text, kMarker); at != std::string_view::npos;
             at = georef::findAsciiCase(text, kMarker, at + 1)) {
            if (const std::string_view wkt = text.substr(at + kMarker.size());
                screenCoordinateSystem(wkt) != Status::Ok)
                return std::string(wkt);
        }
    }
    return std::nullopt;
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
        if (std::optional<std::string> refused = textNamingFile(directory)) {
            // Kept unread, for whoever shows the image to tell; the keys' texts end in zero bytes.
            std::string kept = std::move(*refused);
            std::replace(kept.begin(), kept.end(), '\0', '|');
            wkt = std::move(kept);
            return Status::Ok;
        }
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
    if (const int rc = screenCoordinateSystem(wkt); rc != Status::Ok)
        return rc;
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
