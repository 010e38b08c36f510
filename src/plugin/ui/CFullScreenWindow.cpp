/*
 * Owns the frame window and passes itself as that window's handler, so the Ui calls onPaint, onKey
 * and onClose here. Keys and the close go on to the callbacks given at construction, and an empty
 * callback drops the event.
 */
#include "plugin/ui/CFullScreenWindow.h"

#include "core/PXStatus.h"

namespace Parvix {

namespace ui = platform::ui;

namespace {

// The window colour, seen only where the control does not cover the frame.
constexpr ui::Colour kFrameBackground{255, 255, 255};

} // namespace

CFullScreenWindow::CFullScreenWindow(ui::Ui& ui, std::function<void(const ui::KeyEvent&)> onKey,
                                     std::function<void()> onClose)
    : m_ui(ui), m_onKey(std::move(onKey)), m_onClose(std::move(onClose)) {}

CFullScreenWindow::~CFullScreenWindow() = default;

int CFullScreenWindow::show(ui::WindowId near) {
    if (!m_window)
        m_window = m_ui.createFullScreenWindow(near, *this);
    // A failed show leaves covered() empty rather than holding the last frame's rectangle.
    if (!m_window) {
        m_covered = {};
        return Status::NoMemory;
    }
    // The covered rectangle is taken only here, from the frame's position and size when shown.
    m_covered = ui::Rect::of(m_window->position(), m_window->size());
    return Status::Ok;
}

void CFullScreenWindow::onPaint(ui::DrawContext& dc, ui::Rect update) {
    dc.fillRect(update, kFrameBackground);
}

void CFullScreenWindow::onKey(const ui::KeyEvent& event) {
    if (m_onKey)
        m_onKey(event);
}

void CFullScreenWindow::onClose() {
    if (m_onClose)
        m_onClose();
}

} // namespace Parvix
