#pragma once

#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen.h"
#include "image/georef/PXProjFileGuard.h"
#include "image/georef/PXQuietGdalErrors.h"
#include "support/lock/PXLocaleGuard.h"
#include "support/lock/PXMutex.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <clocale>
#include <memory>

namespace Parvix::georef {

struct SpatialReferenceDeleter {
    void operator()(OGRSpatialReferenceH h) const { OSRDestroySpatialReference(h); }
};
using SpatialReference =
    std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SpatialReferenceDeleter>;

// Texts GDAL allocates (exported WKT and the like).
struct CplFree {
    void operator()(char* text) const { CPLFree(text); }
};
using CplText = std::unique_ptr<char, CplFree>;

// Every import of coordinate-system text goes through these two: the text is screened first
// (screenCoordinateSystem), since it may come from a file or a server. Null, or false, when the
// screen refuses it or GDAL cannot read it.
inline SpatialReference newSpatialReference(const char* wkt = nullptr) {
    if (wkt && screenCoordinateSystem(wkt) != Status::Ok)
        return nullptr;
    return SpatialReference(OSRNewSpatialReference(wkt));
}
inline bool importWkt(OGRSpatialReference& reference, const char* wkt) {
    return wkt && screenCoordinateSystem(wkt) == Status::Ok &&
           reference.importFromWkt(wkt) == OGRERR_NONE;
}

// The exported WKT of a reference, or null.
inline CplText exportedWkt(OGRSpatialReferenceH reference) {
    char* text = nullptr;
    if (OSRExportToWkt(reference, &text) != OGRERR_NONE) {
        CPLFree(text);
        return nullptr;
    }
    return CplText(text);
}

// The georeferencing mutex, then the numeric locale "C" on this thread; PROJ is kept to its data
// folders (guardProjFiles) before the first of them is made. Members are destroyed
// in reverse order: the locale is restored before the mutex is released.
class GeoLibraryScope {
public:
    GeoLibraryScope();
    GeoLibraryScope(const GeoLibraryScope&) = delete;
    GeoLibraryScope& operator=(const GeoLibraryScope&) = delete;

    // 0, or the locale guard's status when the switch failed.
    int status() const { return m_status; }

private:
    PXMutexLock m_lock;
    PXLocaleGuard m_locale;
    QuietGdalErrors m_quiet;
    int m_status;
};

// The numeric locale alone, for the position converter, which takes no mutex.
class CLocaleScope {
public:
    CLocaleScope() : m_status(m_locale.set(LC_NUMERIC, "C")) { guardProjFiles(); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
    int status() const { return m_status; }

private:
    PXLocaleGuard m_locale;
    QuietGdalErrors m_quiet;
    int m_status;
};

} // namespace Parvix::georef
