/*
 * Keeps page state over a cairo context that a subclass supplies: startPage opens a page,
 * drawImage paints into it and endPage emits it, each first checking cairo's error state. An
 * out-of-memory error is latched in m_lacksMemory before failure is reported, so lacksMemory still
 * answers after endPages has dropped the context.
 */
#include "platform/ui/CairoPrintDevice.h"

namespace Parvix::platform::ui {

bool CairoPrintDevice::failed() const {
    return !m_cr || cairo_status(m_cr.get()) != CAIRO_STATUS_SUCCESS ||
           cairo_surface_status(cairo_get_target(m_cr.get())) != CAIRO_STATUS_SUCCESS;
}

void CairoPrintDevice::noteMemory() {
    m_lacksMemory =
        m_lacksMemory ||
        (m_cr && (cairo_status(m_cr.get()) == CAIRO_STATUS_NO_MEMORY ||
                  cairo_surface_status(cairo_get_target(m_cr.get())) == CAIRO_STATUS_NO_MEMORY));
}

bool CairoPrintDevice::startPage() {
    // A second start without an end, or a failed context, is refused.
    if (m_inPage || failed()) {
        noteMemory();
        return false;
    }
    m_inPage = true;
    return true;
}

bool CairoPrintDevice::drawImage(Point at, const Picture& picture) {
    if (!m_inPage || failed()) {
        noteMemory();
        return false;
    }
    // The page is ended right after its picture is drawn: the room is had for both.
    if (!roomToPrint(picture)) {
        // Too little room for the picture counts as lacking memory, without asking cairo.
        m_lacksMemory = true;
        return false;
    }
    const bool drawn = paintPicture(m_cr.get(), at, picture) && !failed();
    noteMemory();
    return drawn;
}

bool CairoPrintDevice::endPage() {
    if (!m_inPage) {
        return false;
    }
    m_inPage = false;
    // cairo_show_page emits the page, and later drawing goes to a fresh page of the same surface.
    cairo_show_page(m_cr.get());
    noteMemory();
    return !failed();
}

void CairoPrintDevice::endPages() {
    m_cr.reset();
    m_inPage = false;
}

} // namespace Parvix::platform::ui
