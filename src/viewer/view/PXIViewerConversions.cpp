// Conversions between window, image and map positions, and the view scenes they rest on.
#include "viewer/view/PXIViewer.h"

#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/stage/PXIImageStage.h"
#include "viewer/control/PXIControl.h"

#include <cmath>

namespace Parvix {

namespace {

// The resolution of georeferencing taken over a scene of magnification m, as the scene's own
// georeferencing has it.
double sceneResolution(double resolution, double m) {
    // Gives map units per scene pixel: a scene at magnification 0.5 has each of its pixels span
    // two image pixels, so a resolution of 2 becomes 4.
    return resolution * (1.0 / m);
}

} // namespace

// Compares, on each axis, the view's map units per scene pixel with the tile's. The tile is
// refused only when both ratios are under 0.5, that is when the view is more than twice as fine as
// the tile on both axes at once.
bool PXIViewer::tileResolutionUseful(const PXISceneRect& tileScene,
                                     const PXIImageStage& stage) const {
    PXIControl* control = m_control.load();
    PXViewSnapshot view;
    PXISceneRect viewScene;
    if (control) {
        view = control->viewSnapshot();
        const double m = view.magnification;
        // The top-left is the centre, given in fractions of the image, scaled to magnified pixels,
        // less half the control: centre.x 0.5, m 2, image 1000 wide and control 800 wide give 0.5
        // × 2000 − 400 = 600.
        viewScene = PXISceneRect(
            std::floor(view.centre.x * (m * view.imageWidth) - view.controlSize.width * 0.5),
            std::floor(view.centre.y * (m * view.imageHeight) - view.controlSize.height * 0.5),
            view.controlSize.width, view.controlSize.height, m);
    }
    PXIGeoCoordinates tileGeo;
    // Only the stage's georeferencing values are copied; a stage without georeferencing leaves
    // tileGeo as it was default-built.
    if (const PXIGeoCoordinates* geo = stage.geoCoordinates())
        tileGeo.setValues(geo->x(), geo->y(), geo->xResolution(), geo->yResolution(),
                          geo->xRotation(), geo->yRotation());
    const double viewM = viewScene.magnification();
    const double tileM = tileScene.magnification();
    const double ratioX = sceneResolution(view.geo.xResolution(), viewM) /
                          sceneResolution(tileGeo.xResolution(), tileM);
    const double ratioY = sceneResolution(view.geo.yResolution(), viewM) /
                          sceneResolution(tileGeo.yResolution(), tileM);
    return !(ratioX < 0.5 && ratioY < 0.5);
}

// Uses the same origin formula as viewOrigin, but for a size the caller gives, so a scene can be
// had for a control size that is not yet applied.
PXISceneRect PXIViewer::viewSceneForSize(int width, int height) const {
    const double m = m_magnification;
    return PXISceneRect(std::floor(m_centre.x * (m * imageWidth()) - width * 0.5),
                        std::floor(m_centre.y * (m * imageHeight()) - height * 0.5), width, height,
                        m);
}

PXISceneRect PXIViewer::currentViewScene() const {
    PXIControl* control = m_control.load();
    if (!control)
        return PXISceneRect();
    const PXSize size = control->size();
    return viewSceneForSize(size.width, size.height);
}

PXPoint PXIViewer::viewOrigin() const {
    const double m = m_magnification;
    // Flooring before the cast makes a negative origin such as -12.5 become -13 rather than -12.
    return {int(std::floor(m_centre.x * (m * imageWidth()) - m_windowSize.width * 0.5)),
            int(std::floor(m_centre.y * (m * imageHeight()) - m_windowSize.height * 0.5))};
}

IntRect PXIViewer::visibleImageRect() const {
    const PXPoint origin = viewOrigin();
    // Bounds are inclusive: a window 800 wide at origin 600 covers columns 600 to 1399.
    return {origin.x, origin.y, origin.x + m_windowSize.width - 1,
            origin.y + m_windowSize.height - 1};
}

PXPoint PXIViewer::windowToImagePoint(PXPoint point) const {
    const PXPoint origin = viewOrigin();
    // The result is in image pixels at the view's magnification, not at full resolution.
    return {point.x + origin.x, point.y + origin.y};
}

PXPointD PXIViewer::windowToGeoPoint(PXPoint point) const {
    PXPointD geo;
    // The result stays (0, 0) without georeferencing; the magnification is passed because the
    // image point is in magnified pixels.
    if (const PXIGeoCoordinates* coordinates = geoCoordinates()) {
        const PXPoint image = windowToImagePoint(point);
        (void)coordinates->pixelToGeo(image.x, image.y, m_magnification, geo.x, geo.y);
    }
    return geo;
}

PXPoint PXIViewer::geoToImagePoint(PXPointD geo, bool roundXDown, bool roundYDown) const {
    const PXIGeoCoordinates* coordinates = geoCoordinates();
    double column = 0;
    double row = 0;
    if (!coordinates ||
        coordinates->geoToPixel(geo.x, geo.y, m_magnification, column, row) != Status::Ok)
        return {};
    // Each axis rounds as the caller asks: a column of 12.3 gives 12 rounded down and 13 rounded
    // up; missing georeferencing or a failed conversion gives (0, 0).
    return {int(roundXDown ? std::floor(column) : std::ceil(column)),
            int(roundYDown ? std::floor(row) : std::ceil(row))};
}

PXPoint PXIViewer::geoToWindowPoint(PXPointD geo, bool roundXDown, bool roundYDown) const {
    const PXPoint image = geoToImagePoint(geo, roundXDown, roundYDown);
    const PXPoint origin = viewOrigin();
    return {image.x - origin.x, image.y - origin.y};
}

// Works at full resolution: the half window is divided by the magnification, so an 800 by 600
// window at m 2 spans 200 and 150 image pixels each side of the centre. The lower-left takes the
// larger row, since rows grow downward.
void PXIViewer::visibleGeoBounds(PXPointD& lowerLeft, PXPointD& upperRight) const {
    lowerLeft = {};
    upperRight = {};
    const PXIGeoCoordinates* geo = geoCoordinates();
    if (!geo)
        return;
    const double m = m_magnification;
    const double cx = m_centre.x * imageWidth();
    const double cy = m_centre.y * imageHeight();
    const double halfW = m_windowSize.width / (2 * m);
    const double halfH = m_windowSize.height / (2 * m);
    (void)geo->pixelToGeo(cx - halfW, cy + halfH, 1.0, lowerLeft.x, lowerLeft.y);
    (void)geo->pixelToGeo(cx + halfW, cy - halfH, 1.0, upperRight.x, upperRight.y);
}

} // namespace Parvix
