/*
 * Joins one NPAPI instance's ControlHost to its controller: the size kept by createControlWindow
 * and resize lets the first paint, reported through onDraw, size the controller and show the full
 * image.
 */
#include "plugin/npapi/CNSNimbraPlugin.h"

#include <chrono>

namespace Parvix {

namespace ui = platform::ui;

CNSNimbraPlugin::CNSNimbraPlugin(ui::Ui& ui) : m_host(ui) {
    m_host.onPaintDone([this](bool first) { onDraw(first); });
}

int CNSNimbraPlugin::createControlWindow(std::uint64_t parent, ui::Size size) {
    m_size = size;
    return m_host.createWindow(parent, ui::Rect::of({0, 0}, size));
}

void CNSNimbraPlugin::resize(ui::Size size) {
    m_size = size;
    m_host.setRect(ui::Rect::of({0, 0}, size));
    controller().layoutWindows(size.width, size.height);
}

void CNSNimbraPlugin::print(ui::DrawContext& target, ui::Point at, ui::Size size) {
    // The wait, bounded by printWaitEnd, comes before the copy so that drawTo takes the settled
    // picture.
    m_host.settleForDraw(printWaitEnd());
    m_host.drawTo(target, at, size);
}

void CNSNimbraPlugin::onDraw(bool first) {
    WinController& shown = controller();
    if (first) {
        shown.onSize(m_size.width, m_size.height);
        shown.showFullImage();
    }
    shown.refreshAll();
}

} // namespace Parvix
