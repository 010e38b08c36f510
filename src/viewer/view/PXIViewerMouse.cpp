// The mouse gestures of the viewer and the overlays that see mouse events first.
#include "viewer/view/PXIViewer.h"

#include "viewer/control/PXIControl.h"
#include "viewer/view/PXMouseFlags.h"

#include <algorithm>
#include <cstdlib>

namespace Parvix {

// Overlays are asked in the order overlays() gives, and only those whose mask holds the event. The
// first handler that returns true takes the event, so later overlays never see it.
bool PXIViewer::offerToOverlays(std::uint32_t event,
                                bool (Overlay::*handler)(PXPoint, std::uint32_t), PXPoint point,
                                std::uint32_t flags) {
    for (Overlay* overlay : overlays())
        if ((overlay->eventMask() & event) && (overlay->*handler)(point, flags))
            return true;
    return false;
}

bool PXIViewer::mouseDown(PXPoint point, std::uint32_t flags) {
    if (!hasImage())
        return false;
    if (offerToOverlays(Overlay::kMouseDown, &Overlay::onMouseDown, point, flags))
        return true;
    // The flags must be the left button alone: Shift, Control or a second button held starts no
    // gesture.
    if (flags != PXMouseLeftButton)
        return false;
    m_dragging = true;
    m_start = point;
    m_last = point;
    // A true result makes the window repaint.
    return m_mouseMode != PXMouseModeNone;
}

bool PXIViewer::mouseDrag(PXPoint point, std::uint32_t flags) {
    PXIControl* control = m_control.load();
    if (!hasImage() || !control)
        return false;
    if (offerToOverlays(Overlay::kMouseDrag, &Overlay::onMouseDrag, point, flags))
        return true;
    if (flags != PXMouseLeftButton)
        return false;
    // A drag that did not begin with a left press here changes nothing.
    if (!m_dragging)
        return m_mouseMode != PXMouseModeNone;
    const double m = m_magnification;
    switch (m_mouseMode) {
    case PXMouseModePan:
        // Moves the centre by the pointer's last step, in image fractions, so the image follows
        // the pointer: dragging 100 pixels right at m 2 on an image 1000 wide lowers centre.x by
        // 0.05.
        setView({m_centre.x + (m_last.x - point.x) / (m * imageWidth()),
                 m_centre.y + (m_last.y - point.y) / (m * imageHeight())},
                m);
        break;
    case PXMouseModeZoomBox: {
        // Normalised so that x0, y0 is the top-left whichever way the box is dragged.
        const IntRect box{std::min(m_start.x, point.x), std::min(m_start.y, point.y),
                          std::max(m_start.x, point.x), std::max(m_start.y, point.y)};
        control->setSelectionRect(&box);
        break;
    }
    case PXMouseModeContinuousZoom:
        // Moving down by half the control's height doubles the magnification: 300 pixels on a
        // 600-high control gives a factor of 2.
        setView(m_centre, m * (1 + (point.y - m_last.y) / (control->size().height * 0.5)));
        break;
    default:
        break;
    }
    // Steps are measured from the last event, so each call applies only its own movement.
    m_last = point;
    return m_mouseMode != PXMouseModeNone;
}

bool PXIViewer::mouseUp(PXPoint point, std::uint32_t flags) {
    PXIControl* control = m_control.load();
    if (!hasImage() || !control)
        return false;
    if (offerToOverlays(Overlay::kMouseUp, &Overlay::onMouseUp, point, flags))
        return true;
    if (flags != PXMouseLeftButton)
        return false;
    if (!m_dragging)
        return m_mouseMode != PXMouseModeNone;
    const PXSize size = control->size();
    const int hw = size.width / 2;
    const int hh = size.height / 2;
    double dx = 0;
    double dy = 0;
    double factor = 1;
    switch (m_mouseMode) {
    case PXMouseModePan:
        // Only the movement since the last drag event is still to apply; mouseDrag applied the
        // earlier steps.
        dx = m_last.x - point.x;
        dy = m_last.y - point.y;
        break;
    case PXMouseModeZoomBox: {
        control->setSelectionRect(nullptr);
        const int ax = std::abs(m_start.x - point.x);
        const int ay = std::abs(m_start.y - point.y);
        // A box over 3 pixels in either axis is fitted to the control, centred on its middle: an
        // 800 by 600 control and a 199 by 99 box give min(800/200, 600/100) = 4. A smaller box
        // counts as a click and doubles the magnification around that point.
        if (ax > 3 || ay > 3) {
            factor = std::min(double(size.width) / (ax + 1), double(size.height) / (ay + 1));
            dx = (m_start.x + point.x) * 0.5 - hw;
            dy = (m_start.y + point.y) * 0.5 - hh;
        } else {
            factor = 2;
            dx = point.x - hw;
            dy = point.y - hh;
        }
        break;
    }
    case PXMouseModeZoomOut:
        factor = 0.5;
        dx = point.x - hw;
        dy = point.y - hh;
        break;
    case PXMouseModeContinuousZoom:
        // The centre is kept; only the last step's zoom is applied.
        factor = 1 + (point.y - m_last.y) / (size.height * 0.5);
        break;
    default:
        // Any other mode, measuring included, leaves the view unchanged.
        return false;
    }
    const double m = m_magnification;
    // dx and dy are pixel offsets from the control's centre, turned into image fractions at the
    // old magnification before it changes.
    setView({m_centre.x + dx / (m * imageWidth()), m_centre.y + dy / (m * imageHeight())},
            m * factor);
    endDrag();
    return true;
}

bool PXIViewer::mouseHover(PXPoint point, std::uint32_t flags) {
    // Hover, enter and leave have no gesture of their own; only overlays act on them.
    return hasImage() &&
           offerToOverlays(Overlay::kMouseHover, &Overlay::onMouseHover, point, flags);
}

bool PXIViewer::mouseEnter(PXPoint point, std::uint32_t flags) {
    return hasImage() &&
           offerToOverlays(Overlay::kMouseEnter, &Overlay::onMouseEnter, point, flags);
}

bool PXIViewer::mouseLeave(PXPoint point, std::uint32_t flags) {
    return hasImage() &&
           offerToOverlays(Overlay::kMouseLeave, &Overlay::onMouseLeave, point, flags);
}

// Follows the same first-taker rule as offerToOverlays, passing three integers through untouched.
bool PXIViewer::offerCustomEvent(std::uint32_t event,
                                 bool (Overlay::*handler)(std::intptr_t, std::intptr_t,
                                                          std::intptr_t),
                                 std::intptr_t a, std::intptr_t b, std::intptr_t c) {
    if (!hasImage())
        return false;
    for (Overlay* overlay : overlays())
        if ((overlay->eventMask() & event) && (overlay->*handler)(a, b, c))
            return true;
    return false;
}

bool PXIViewer::customEvent1(std::intptr_t a, std::intptr_t b, std::intptr_t c) {
    return offerCustomEvent(Overlay::kCustomEvent1, &Overlay::onCustomEvent1, a, b, c);
}

bool PXIViewer::customEvent2(std::intptr_t a, std::intptr_t b, std::intptr_t c) {
    return offerCustomEvent(Overlay::kCustomEvent2, &Overlay::onCustomEvent2, a, b, c);
}

void PXIViewer::endDrag() {
    m_dragging = false;
    m_start = {};
    m_last = {};
}

// Also clears any zoom box the control draws; the view is not changed.
void PXIViewer::cancelMouseGesture() {
    endDrag();
    if (PXIControl* control = m_control.load())
        control->setSelectionRect(nullptr);
}

} // namespace Parvix
