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
    // Pixel (c, r) of the image at magnification m stands for the block of full-resolution pixels
    // from corner (c / m, r / m) to corner ((c + 1) / m, (r + 1) / m), as the resamplers and the
    // readers' levels make it. Its centre lies (1 / m - 1) / 2 full pixels past the centre of the
    // block's first pixel, which is where pixelToGeo puts column c.
    const double toCentre = 0.5 * (1.0 - m);
    double x = 0, y = 0;
    (void)pixelToGeo(scene.leftColumn() + toCentre, scene.topRow() + toCentre, m, x, y);
    const double scale = 1.0 / m;
    out.setValues(x, y, m_xResolution * scale, m_yResolution * scale, m_xRotation * scale,
                  m_yRotation * scale);
    return out;
}

} // namespace Parvix
