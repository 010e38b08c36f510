/*
 * Builds WKT coordinate-system text from image metadata, either from IMG projection tags or from
 * geo-key tags. wktFromImgMetadata gathers the IMG tags into a PXImgMapInfo and, when tag 404 is
 * present, a PXImgProjection; wktFromImgProjection fills a GDAL/OGR spatial reference from them
 * inside a GeoLibraryScope and exports it. That reference gets a local or projected system, a GCTP
 * projection through setProjection, linear units, and a geographic system built from the spheroid.
 * wktFromGeoKeyMetadata reads three geo keys and passes the projected-system code to
 * wktFromEpsgCode.
 */
#include "image/georef/PXImgProjection.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXGeoAngles_internal.h"
#include "image/georef/PXGeoLibraryScope_internal.h"
#include "image/georef/PXImgTables_internal.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Parvix {

namespace {

// IMG tags.
constexpr int kUnitsTag = 401;
constexpr int kProjectionNameTag = 403;
constexpr int kProjectionTypeTag = 404;
constexpr int kParametersTag = 405;
constexpr int kSpheroidNameTag = 406;
constexpr int kSemiMajorTag = 408;
constexpr int kSemiMinorTag = 409;
constexpr int kEccentricityTag = 410;
constexpr int kRadiusTag = 411;
constexpr int kProjectionNumberTag = 416;
constexpr int kZoneTag = 417;
// Geo-key tags.
constexpr int kProjectedCsTag = 203;
constexpr int kDatumTag = 201;
constexpr int kHorizontalUnitsTag = 131;

using georef::kDegreesPerRadian;
// Used in place of a record's axis when that axis reads as 0.
constexpr double kWgs84SemiMajor = 6378137.0;
constexpr double kWgs84SemiMinor = 6356752.3;

// textOf, intOf and doubleOf turn a missing or unreadable tag into "" or 0, so an absent tag looks
// the same as a zero value.
std::string textOf(const PXIMetadataView& view, int tag) {
    const char* text = nullptr;
    return view.stringByTag(tag, text) == Status::Ok && text ? text : "";
}

int intOf(const PXIMetadataView& view, int tag) {
    int value = 0;
    return view.intByTag(tag, value) == Status::Ok ? value : 0;
}

double doubleOf(const PXIMetadataView& view, int tag) {
    double value = 0;
    return view.float64ByTag(tag, value) == Status::Ok ? value : 0;
}

// The GCTP projection of the record on the reference (none for geographic, or for an oblique
// Mercator without its parameters).
void setProjection(OGRSpatialReferenceH h, const PXImgProjection& p, double a) {
    // The indices follow GCTP's 15-parameter layout, and deg turns its radians into the degrees
    // OSR expects. In the OSRSet calls, deg(5) is the centre latitude, deg(4) the centre
    // longitude, and q[6] and q[7] are false easting and northing, passed unchanged.
    const auto& q = p.parameters;
    const auto deg = [&](int i) { return q[i] * kDegreesPerRadian; };
    switch (p.number) {
    case 0:
        break;
    case 1:
        // The zone's sign is dropped, and the hemisphere is north when q[3] >= 0.
        OSRSetUTM(h, std::abs(p.zone), q[3] >= 0);
        break;
    case 2: {
        char* units = nullptr;
        // The units already set on the reference are passed on. The system counts as NAD83 when
        // the semi-major axis is within 1 m of 6378137.
        const double metres = OSRGetLinearUnits(h, &units);
        const std::string unitsName = units ? units : "";
        OSRSetStatePlaneWithUnits(h, georef::imgStatePlaneUsgsZone(p.zone),
                                  std::abs(a - kWgs84SemiMajor) < 1, unitsName.c_str(), metres);
        break;
    }
    case 3:
        OSRSetACEA(h, deg(2), deg(3), deg(5), deg(4), q[6], q[7]);
        break;
    case 4:
        OSRSetLCC(h, deg(2), deg(3), deg(5), deg(4), q[6], q[7]);
        break;
    case 5:
        OSRSetMercator(h, deg(5), deg(4), 1.0, q[6], q[7]);
        break;
    case 6:
        OSRSetPS(h, deg(5), deg(4), 1.0, q[6], q[7]);
        break;
    case 7:
        OSRSetPolyconic(h, deg(5), deg(4), q[6], q[7]);
        break;
    case 8:
        // The equidistant conic has a second standard parallel only when q[8] is nonzero;
        // otherwise deg(2) serves as both.
        OSRSetEC(h, deg(2), q[8] != 0 ? deg(3) : deg(2), deg(5), deg(4), q[6], q[7]);
        break;
    case 9:
        OSRSetTM(h, deg(5), deg(4), q[2], q[6], q[7]);
        break;
    case 10:
        OSRSetStereographic(h, deg(5), deg(4), 1.0, q[6], q[7]);
        break;
    case 11:
        OSRSetLAEA(h, deg(5), deg(4), q[6], q[7]);
        break;
    case 12:
        OSRSetAE(h, deg(5), deg(4), q[6], q[7]);
        break;
    case 13:
        OSRSetGnomonic(h, deg(5), deg(4), q[6], q[7]);
        break;
    case 14:
        OSRSetOrthographic(h, deg(5), deg(4), q[6], q[7]);
        break;
    case 16:
        OSRSetSinusoidal(h, deg(4), q[6], q[7]);
        break;
    case 17:
        OSRSetEquirectangular(h, deg(5), deg(4), q[6], q[7]);
        break;
    case 18:
        OSRSetMC(h, 0, deg(4), q[6], q[7]);
        break;
    case 19:
        OSRSetVDG(h, deg(4), q[6], q[7]);
        break;
    case 20:
        // Without a positive q[12], the oblique Mercator is left unset.
        if (q[12] > 0)
            OSRSetHOM(h, deg(5), deg(4), deg(3), 0, q[2], q[6], q[7]);
        break;
    default:
        // Any other projection number becomes a local system named by the record.
        OSRSetLocalCS(h, p.name.c_str());
        break;
    }
}

} // namespace

bool hasImgProjectionMetadata(const PXIMetadataDatabase& database) {
    // Name and units alone are enough; otherwise all nine projection tags must be present.
    if (database.hasTag(kProjectionNameTag) && database.hasTag(kUnitsTag))
        return true;
    for (const int tag :
         {kProjectionTypeTag, kProjectionNumberTag, kZoneTag, kParametersTag, kSpheroidNameTag,
          kSemiMajorTag, kSemiMinorTag, kEccentricityTag, kRadiusTag})
        if (!database.hasTag(tag))
            return false;
    return true;
}

int wktFromImgMetadata(const PXIMetadataDatabase& database, std::optional<std::string>& wkt) {
    return statusOf([&] {
        const PXIMetadataView view(database);
        PXImgMapInfo mapInfo{textOf(view, kProjectionNameTag), textOf(view, kUnitsTag)};
        // Without tag 404 only the map info is used, which gives a local system or Failure.
        if (!database.hasTag(kProjectionTypeTag))
            return wktFromImgProjection(nullptr, mapInfo, wkt);
        PXImgProjection projection;
        // Any text other than "Internal" counts as external.
        projection.external = textOf(view, kProjectionTypeTag) != "Internal";
        projection.number = intOf(view, kProjectionNumberTag);
        projection.name = mapInfo.projectionName;
        projection.zone = intOf(view, kZoneTag);
        const double* values = nullptr;
        int length = 0;
        // At most 15 values are copied, and missing parameters stay 0. The eccentricity and radius
        // tags are not read.
        if (view.float64VectorByTag(kParametersTag, values, length) == Status::Ok && values)
            std::copy_n(values, std::min<int>(length, projection.parameters.size()),
                        projection.parameters.begin());
        projection.spheroidName = textOf(view, kSpheroidNameTag);
        projection.semiMajorAxis = doubleOf(view, kSemiMajorTag);
        projection.semiMinorAxis = doubleOf(view, kSemiMinorTag);
        return wktFromImgProjection(&projection, mapInfo, wkt);
    });
}

int wktFromImgProjection(const PXImgProjection* projection, const PXImgMapInfo& mapInfo,
                         std::optional<std::string>& wkt) {
    // The GDAL data check comes before the scope, and the first failing status is returned.
    if (const int rc = checkGdalDataOption(); rc != Status::Ok)
        return rc;
    const georef::GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    return statusOf([&] {
        const georef::SpatialReference reference = georef::newSpatialReference();
        if (!reference)
            return Status::Failure;
        OGRSpatialReferenceH h = reference.get();
        // With no record, the map info's name becomes a local system; an external record's name
        // becomes a local one. An internal record with number 0 names nothing, so it ends up
        // geographic only.
        if (!projection)
            OSRSetLocalCS(h, mapInfo.projectionName.c_str());
        else if (projection->external)
            OSRSetLocalCS(h, projection->name.c_str());
        else if (projection->number != 0)
            OSRSetProjCS(h, projection->name.c_str());

        // Units apply only to projected or local systems. An empty name means metres; an unlisted
        // name gets factor 1.0.
        if (OSRIsProjected(h) || OSRIsLocal(h)) {
            if (mapInfo.unitsName.empty())
                OSRSetLinearUnits(h, "Meter", 1.0);
            else
                OSRSetLinearUnits(h, mapInfo.unitsName.c_str(),
                                  georef::imgLinearUnitsMetres(mapInfo.unitsName));
        }
        if (!projection && !OSRIsLocal(h))
            return Status::Failure;
        if (projection && !projection->external) {
            // With the defaults, b / a = 0.99664719, so the inverse flattening is 1 / 0.00335281 ≈
            // 298.257.
            const double a =
                projection->semiMajorAxis == 0 ? kWgs84SemiMajor : projection->semiMajorAxis;
            const double b =
                projection->semiMinorAxis == 0 ? kWgs84SemiMinor : projection->semiMinorAxis;
            // A sphere is written with inverse flattening 0, not infinity.
            const double inverseFlattening = a == b ? 0.0 : 1.0 / (1.0 - b / a);
            setProjection(h, *projection, a);
            // A geographic system is added only when the projection did not already bring one,
            // with the spheroid name used for all three names. Local systems get none.
            if (!OSRGetAttrValue(h, "GEOGCS", 0) && !OSRIsLocal(h)) {
                const char* spheroid = projection->spheroidName.c_str();
                OSRSetGeogCS(h, spheroid, spheroid, spheroid, a, inverseFlattening, nullptr, 0,
                             nullptr, 0);
            }
        }
        const georef::CplText text = georef::exportedWkt(h);
        // A null or empty export is Failure; wkt stays as it was.
        if (!text || !*text)
            return Status::Failure;
        wkt = std::string(text.get());
        return Status::Ok;
    });
}

bool hasGeoKeyMetadata(const PXIMetadataDatabase& database) {
    return database.hasTag(kProjectedCsTag) || database.hasTag(kDatumTag) ||
           database.hasTag(kHorizontalUnitsTag);
}

int wktFromGeoKeyMetadata(const PXIMetadataDatabase& database, std::optional<std::string>& wkt) {
    const PXIMetadataView view(database);
    std::uint16_t code = 0;
    std::uint16_t datum = 0;
    std::uint16_t units = 0;
    // Each of the three reads must succeed, and the first failing status is returned; only the
    // projected-system code then chooses the EPSG system.
    if (const int rc = view.projectedCSTypeGeoKey(code))
        return rc;
    if (const int rc = view.horizontalDatum(datum))
        return rc;
    if (const int rc = view.horizontalUnits(units))
        return rc;
    return wktFromEpsgCode(code, wkt);
}

} // namespace Parvix
