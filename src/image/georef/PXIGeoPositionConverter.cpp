/*
 * Converts positions given in an image's coordinate system, as WKT, to WGS 84 longitude and
 * latitude, to UTM easting and northing, and to MGRS text, using GDAL reprojection transformers.
 * setUp must run first: it screens the WKT, keeps it and builds the transformer to WGS 84. Each
 * conversion first goes to WGS 84 to find the position's UTM zone. It then uses a transformer for
 * that zone, built from the kept WKT and reused while positions stay in the same zone. GDAL calls
 * run under a C numeric locale scope.
 */
#include "image/georef/PXIGeoPositionConverter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen.h"
#include "image/georef/PXGeoLibraryScope_internal.h"
#include "image/georef/PXMgrs.h"
#include "image/georef/PXSpatialReference.h"

#include <gdal_alg.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdlib>

namespace Parvix {

namespace {

// Pi divided by 180.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The WKT of EPSG 4326 as GDAL writes WGS 84.
constexpr const char* kWgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.01745329251994328,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

// GDAL 3 orders axes as the authority does (latitude first for EPSG 4326); positions here are
// always x = easting or longitude, y = northing or latitude.
void* newTransformer(const char* from, const char* to) {
    // A missing WKT, or one that fails to import, yields no transformer; callers report this as
    // Status::GeoNoTransformer.
    if (!from || !to)
        return nullptr;
    OGRSpatialReference source;
    OGRSpatialReference target;
    if (!georef::importWkt(source, from) || !georef::importWkt(target, to))
        return nullptr;
    // Traditional GIS order keeps x as easting or longitude whatever axis order the authority
    // uses.
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return GDALCreateReprojectionTransformerEx(OGRSpatialReference::ToHandle(&source),
                                               OGRSpatialReference::ToHandle(&target), nullptr);
}

bool transformPoint(void* transformer, double& x, double& y) {
    double z = 0;
    int success = 0;
    // Transforms one point forward, from source to target, with z at 0. It succeeds only when the
    // call succeeds, the point's success flag is set and both results are finite; a null
    // transformer fails.
    return transformer && GDALReprojectionTransform(transformer, FALSE, 1, &x, &y, &z, &success) &&
           success && std::isfinite(x) && std::isfinite(y);
}

} // namespace

void PXIGeoPositionConverter::TransformerDeleter::operator()(void* transformer) const {
    GDALDestroyReprojectionTransformer(transformer);
}

PXIGeoPositionConverter::PXIGeoPositionConverter() = default;

// Goes through release, so the GDAL transformers are destroyed under the C locale scope.
PXIGeoPositionConverter::~PXIGeoPositionConverter() {
    release();
}

int PXIGeoPositionConverter::setUp(const char* wkt) {
    if (const int rc = checkProjectionOptions(); rc != Status::Ok)
        return rc;
    if (wkt) {
        // A WKT the screen refuses also drops any earlier system and transformers, so nothing from
        // before stays usable.
        if (const int rc = screenCoordinateSystem(wkt); rc != Status::Ok) {
            release();
            return rc;
        }
    }
    const georef::CLocaleScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    return statusOf([&] {
        // The WKT is kept for the UTM transformers that selectUtmZone builds later. A null WKT
        // keeps none and makes newTransformer return null.
        if (wkt)
            m_wkt = std::string(wkt);
        else
            m_wkt.reset();
        m_toWgs84.reset(newTransformer(wkt, kWgs84Wkt));
        if (!m_toWgs84)
            return Status::GeoNoTransformer;
        OGRSpatialReference reference;
        // The WKT is imported again to read the system's properties; if this fails, the WGS 84
        // transformer built above stays set.
        if (!georef::importWkt(reference, wkt))
            return Status::GeoUserInputInvalid;
        m_isUtm = reference.GetUTMZone() != 0;
        // Only the units that match the system's kind are updated; the other member keeps its
        // previous value.
        if (reference.IsGeographic())
            m_angularUnits = reference.GetAngularUnits();
        else
            m_linearUnits = reference.GetLinearUnits();
        return Status::Ok;
    });
}

// Also runs under the C locale scope, since destroying the transformers calls GDAL. m_isUtm and
// the units are left unchanged.
void PXIGeoPositionConverter::release() {
    const georef::CLocaleScope scope;
    m_wkt.reset();
    m_toWgs84.reset();
    m_toUtm.reset();
    m_utmZone = 0;
}

int PXIGeoPositionConverter::selectUtmZone(int zone) {
    // The zone is signed, and a negative zone means the southern hemisphere: -33 builds UTM zone
    // 33 south. Asking for the current zone again reuses the transformer already built.
    if (zone == m_utmZone && m_toUtm)
        return Status::Ok;
    // Both are cleared before rebuilding, so any failure below leaves no zone selected and m_toUtm
    // null.
    m_toUtm.reset();
    m_utmZone = 0;
    OGRSpatialReference utm;
    // Without a geographic system GDAL 3 cannot say what the UTM grid is laid on.
    utm.SetWellKnownGeogCS("WGS84");
    utm.SetUTM(std::abs(zone), zone >= 0);
    char* text = nullptr;
    const bool exported = utm.exportToWkt(&text) == OGRERR_NONE && text;
    const georef::CplText owned(text);
    if (!exported || !m_wkt)
        return Status::GeoNoTransformer;
    m_toUtm.reset(newTransformer(m_wkt->c_str(), text));
    if (!m_toUtm)
        return Status::GeoNoTransformer;
    m_utmZone = zone;
    return Status::Ok;
}

// Leaves longitude and latitude in WGS 84 and turns x and y in place into easting and northing. It
// sets no locale itself; both callers here run it under the C locale scope.
int PXIGeoPositionConverter::toLongitudeLatitudeAndUtm(double& x, double& y, double& longitude,
                                                       double& latitude) {
    longitude = x;
    latitude = y;
    if (!m_toWgs84)
        return Status::GeoNoTransformer;
    if (!transformPoint(m_toWgs84.get(), longitude, latitude))
        return Status::GeoTransformFailed;
    const int zone = utmZoneAt(latitude, longitude);
    // The zone comes from the WGS 84 position and is made negative south of the equator, the sign
    // selectUtmZone expects.
    if (const int rc = selectUtmZone(latitude < 0 ? -zone : zone); rc != Status::Ok)
        return rc;
    if (!transformPoint(m_toUtm.get(), x, y))
        return Status::GeoTransformFailed;
    return Status::Ok;
}

int PXIGeoPositionConverter::toMgrs(double x, double y, double& longitude, double& latitude,
                                    std::string& text) {
    const georef::CLocaleScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    return statusOf([&] {
        // x and y are copies here, so the UTM easting and northing feed the MGRS text without
        // reaching the caller; the latitude is passed on in radians.
        if (const int rc = toLongitudeLatitudeAndUtm(x, y, longitude, latitude))
            return rc;
        // A polar position has no MGRS text; the previous position's must not stay.
        if (utmToMgrs(std::abs(m_utmZone), latitude * kRadiansPerDegree, x, y, 5, text) !=
            Status::Ok)
            text.clear();
        // A failed MGRS conversion still returns Ok: the longitude and latitude are valid, and
        // only the text is empty.
        return Status::Ok;
    });
}

int PXIGeoPositionConverter::toUtm(double& x, double& y) {
    const georef::CLocaleScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    double longitude = 0;
    double latitude = 0;
    // Working on copies means x and y change only when every step succeeds.
    double easting = x;
    double northing = y;
    if (const int rc = toLongitudeLatitudeAndUtm(easting, northing, longitude, latitude))
        return rc;
    x = easting;
    y = northing;
    return Status::Ok;
}

} // namespace Parvix
