#include "image/geo/PXIGeoCoordinates.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/scene/PXISceneRect.h"

namespace Parvix {

PXIGeoCoordinates::PXIGeoCoordinates(double x, double y, double xResolution, double yResolution,
                                     double xRotation, double yRotation, const char* wkt)
    : m_x(x), m_y(y), m_xResolution(xResolution), m_yResolution(yResolution),
      m_xRotation(xRotation), m_yRotation(yRotation) {
    setWKT(wkt);
}

void PXIGeoCoordinates::setValues(double x, double y, double xResolution, double yResolution,
                                  double xRotation, double yRotation) {
    m_x = x;
    m_y = y;
    m_xResolution = xResolution;
    m_yResolution = yResolution;
    m_xRotation = xRotation;
    m_yRotation = yRotation;
}

void PXIGeoCoordinates::setWKT(const char* wkt) {
    if (!wkt) {
        m_wkt.reset();
        return;
    }
    // Copied before the old text goes, so setWKT(wkt()) is safe.
    const int status = statusOfVoid([&] {
        std::string copy(wkt);
        m_wkt = std::move(copy);
    });
    if (status != Status::Ok) {
        m_wkt.reset();
        throw PXUtilException(status);
    }
}

int PXIGeoCoordinates::pixelToGeo(double column, double row, double m, double& mapX,
                                  double& mapY) const {
    const double scale = 1.0 / m;
    mapX = (m_xResolution * column + m_xRotation * row) * scale + m_x;
    mapY = (m_yRotation * column + m_yResolution * row) * scale + m_y;
    return Status::Ok;
}

int PXIGeoCoordinates::geoToPixel(double mapX, double mapY, double m, double& column,
                                  double& row) const {
    const double det = m_xResolution * m_yResolution - m_yRotation * m_xRotation;
    if (det == 0)
        return Status::Failure;
    const double dx = mapX - m_x;
    const double dy = mapY - m_y;
    const double f = m / det;
    column = f * (m_yResolution * dx - m_xRotation * dy);
    row = f * (m_xResolution * dy - m_yRotation * dx);
    return Status::Ok;
}

PXIGeoCoordinates PXIGeoCoordinates::forScene(const PXISceneRect& scene) const {
    const double m = scene.magnification();
    PXIGeoCoordinates out(*this);
    // The resamplers take pixel (c, r) at magnification m from full-resolution position
    // (c / m, r / m), corner-aligned, and the readers' levels sit on the same grid (a wavelet's
    // low-pass sample k on full pixel k / m). Shrunk, the pixel is that full pixel itself, whose
    // centre pixelToGeo gives for column c. Enlarged, the m pixels from one full pixel share its
    // area, so each is centred on its part of it, (m - 1) / 2 of its own width before that.
    const double toCentre = m > 1.0 ? 0.5 * (1.0 - m) : 0.0;
    double x = 0, y = 0;
    (void)pixelToGeo(scene.leftColumn() + toCentre, scene.topRow() + toCentre, m, x, y);
    const double scale = 1.0 / m;
    out.setValues(x, y, m_xResolution * scale, m_yResolution * scale, m_xRotation * scale,
                  m_yRotation * scale);
    return out;
}

} // namespace Parvix
