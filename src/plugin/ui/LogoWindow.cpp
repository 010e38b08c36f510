/*
 * Shows the logo in a child window of the parent. The window is created on the first show and
 * destroyed by hide, and place keeps the area so a later show reopens it there. Every size is
 * clamped to at least one pixel.
 */
#include "plugin/ui/LogoWindow.h"

#include "plugin/resources/PluginLogo.h"

namespace Parvix {

namespace ui = platform::ui;

LogoWindow::LogoWindow(ui::Ui& ui, ui::WindowId parent) : m_ui(ui), m_parent(parent) {}

LogoWindow::~LogoWindow() = default;

bool LogoWindow::show() {
    if (!m_window)
        m_window =
            m_ui.createWindow(ui::WindowParent::child(m_parent), {m_area.left, m_area.top},
                              {std::max(1, m_area.width()), std::max(1, m_area.height())}, *this);
    // A window that already exists is only invalidated, so calling show again repaints the logo.
    if (m_window)
        m_window->invalidate();
    return m_window != nullptr;
}

void LogoWindow::hide() {
    m_window.reset();
}

void LogoWindow::place(ui::Rect area) {
    m_area = area;
    if (m_window)
        m_window->setGeometry({area.left, area.top},
                              {std::max(1, area.width()), std::max(1, area.height())});
}

void LogoWindow::onPaint(ui::DrawContext& dc, ui::Rect update) {
    dc.fillRect(update, kLogoBackground);
    const ui::Picture& logo = pluginLogo();
    const ui::Size size = dc.size();
    // Centred, as a static bitmap control centres its image.
    const int left = (size.width - logo.width) / 2;
    // A logo larger than the window gives negative offsets, which crop it evenly on both sides.
    const int top = (size.height - logo.height) / 2;
    dc.blit(logo, ui::Rect{left, top, left + logo.width, top + logo.height}, {0, 0});
}

} // namespace Parvix
