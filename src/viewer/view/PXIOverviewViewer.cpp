#include "viewer/view/PXIOverviewViewer.h"

#include "viewer/control/PXIControl.h"
#include "viewer/view/PXMouseFlags.h"

#include <algorithm>
#include <cmath>

namespace Parvix {

namespace {
// An edge of the view box in window pixels. A main view far larger than the overview's own view
// (a huge image the main window has fitted before the overview has) puts the edges billions of
// pixels out, past what an int holds. Edges outside the window are never seen, so each is held
// within one window size of it: the box near the window keeps its exact edges, and the
// rectangle drawn stays short.
int overviewBoxEdge(double edge, int windowSize) {
    const double limit = std::max(windowSize, 1);
    if (!(edge > -limit)) // also a NaN from a zero magnification
        return -int(limit);
    return int(std::min(edge, 2 * limit));
}
} // namespace

PXIOverviewViewer::PXIOverviewViewer() : PXIObserverViewer(kObservedEvents) {}

PXIOverviewViewer::~PXIOverviewViewer() = default;

void PXIOverviewViewer::fitToWindow() {
    PXIControl* shown = control();
    if (!shown || !hasImage() || imageWidth() == 0 || imageHeight() == 0)
        return;
    const PXSize size = shown->size();
    setView({0.5, 0.5},
            std::min(double(size.width) / imageWidth(), double(size.height) / imageHeight()));
}

void PXIOverviewViewer::setView(PXPointD centre, double magnification) {
    PXIViewer::setView(centre, magnification);
    updateViewBoxFromObserved();
}

int PXIOverviewViewer::setWindowGeometry(PXPoint position, PXSize size) {
    const int status = PXIViewer::setWindowGeometry(position, size);
    if (hasImage()) {
        fitToWindow();
        updateViewBoxFromObserved();
    }
    return status;
}

bool PXIOverviewViewer::mouseDown(PXPoint point, std::uint32_t flags) {
    (void)PXIViewer::mouseDown(point, flags);
    // A drag starts only when no overlay took the press.
    return hasImage() && flags == PXMouseLeftButton && dragging();
}

bool PXIOverviewViewer::mouseDrag(PXPoint point, std::uint32_t flags) {
    const PXPoint last = lastDragPoint();
    return panAfter(PXIViewer::mouseDrag(point, flags), last, point, flags);
}

bool PXIOverviewViewer::mouseUp(PXPoint point, std::uint32_t flags) {
    const PXPoint last = lastDragPoint();
    return panAfter(PXIViewer::mouseUp(point, flags), last, point, flags);
}

// The base answers true with no mouse mode set only when an overlay consumed the event.
bool PXIOverviewViewer::panAfter(bool baseAnswer, PXPoint last, PXPoint point,
                                 std::uint32_t flags) {
    if (baseAnswer && mouseMode() == PXMouseModeNone)
        return true;
    if (!hasImage() || flags != PXMouseLeftButton)
        return false;
    return panObserved(last, point);
}

bool PXIOverviewViewer::panObserved(PXPoint last, PXPoint point) {
    PXIViewer* observed = observedViewer();
    if (!observed)
        return false;
    const double m = magnification();
    observed->panBy((point.x - last.x) / (m * imageWidth()),
                    (point.y - last.y) / (m * imageHeight()));
    if (PXIControl* observedControl = observed->control())
        (void)observedControl->invalidateRect(nullptr);
    if (PXIControl* shown = control())
        (void)shown->invalidateRect(nullptr);
    return true;
}

void PXIOverviewViewer::onStageChanged(const void*) {
    followObservedImage();
    PXIControl* shown = control();
    if (shown)
        shown->invalidateContent();
    fitToWindow();
    updateViewBoxFromObserved();
    if (shown)
        (void)shown->invalidateRect(nullptr);
}

void PXIOverviewViewer::onViewChanged(PXPointD centre, double magnification) {
    PXIControl* shown = control();
    if (!shown)
        return;
    updateViewBox(centre, magnification);
    (void)shown->invalidateRect(nullptr);
}

// The observed window's size sets the box's: a resize moves it as a pan does, and shows at once.
void PXIOverviewViewer::onWindowGeometryChanged(PXPoint, PXSize) {
    PXIControl* shown = control();
    if (!shown)
        return;
    updateViewBoxFromObserved();
    (void)shown->invalidateRect(nullptr);
}

void PXIOverviewViewer::updateViewBoxFromObserved() {
    if (PXIViewer* observed = observedViewer())
        updateViewBox(observed->centre(), observed->magnification());
}

void PXIOverviewViewer::updateViewBox(PXPointD observedCentre, double observedMagnification) {
    PXIControl* shown = control();
    if (!shown)
        return;
    PXIViewer* observed = observedViewer();
    PXIControl* observedControl = observed ? observed->control() : nullptr;
    const double width = imageWidth();
    const double height = imageHeight();
    if (!observedControl || width == 0 || height == 0) {
        shown->setSelectionRect(nullptr);
        return;
    }
    const PXSize size = shown->size();
    const double m = magnification();
    const PXPointD centre = this->centre();
    const double bx = (observedCentre.x - centre.x) * (m * width) + size.width / 2;
    const double by = (observedCentre.y - centre.y) * (m * height) + size.height / 2;
    const PXSize observedSize = observedControl->size();
    const double hx = observedSize.width * m / observedMagnification * 0.5;
    const double hy = observedSize.height * m / observedMagnification * 0.5;
    const IntRect box{overviewBoxEdge(std::floor(bx - hx), size.width),
                      overviewBoxEdge(std::floor(by - hy), size.height),
                      overviewBoxEdge(std::ceil(bx + hx), size.width),
                      overviewBoxEdge(std::ceil(by + hy), size.height)};
    shown->setSelectionRect(&box);
}

} // namespace Parvix
