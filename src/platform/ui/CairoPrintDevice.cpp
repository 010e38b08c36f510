#include "platform/ui/CairoPrintDevice.h"

namespace Parvix::platform::ui {

bool CairoPrintDevice::failed() const {
    return !m_cr || cairo_status(m_cr.get()) != CAIRO_STATUS_SUCCESS ||
           cairo_surface_status(cairo_get_target(m_cr.get())) != CAIRO_STATUS_SUCCESS;
}

bool CairoPrintDevice::startPage() {
    if (m_inPage || failed()) {
        return false;
    }
    m_inPage = true;
    return true;
}

bool CairoPrintDevice::drawImage(Point at, const Picture& picture) {
    return m_inPage && !failed() && paintPicture(m_cr.get(), at, picture) && !failed();
}

bool CairoPrintDevice::endPage() {
    if (!m_inPage) {
        return false;
    }
    m_inPage = false;
    cairo_show_page(m_cr.get());
    return !failed();
}

void CairoPrintDevice::endPages() {
    m_cr.reset();
    m_inPage = false;
}

} // namespace Parvix::platform::ui
