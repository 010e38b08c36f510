/*
 * Draws one cell of the tool bar's bitmap in its own child window between raised or sunk edges,
 * and turns left-button presses into a command sent through the handler given at construction. A
 * press is tracked with pointer capture from down to up. The pressed and checked flags together
 * choose the sunk look, and each state change repaints at once through redrawNow.
 */
#include "plugin/ui/CToolButton.h"

#include "plugin/resources/ToolBarBitmap.h"

#include <algorithm>
#include <utility>

namespace Parvix {

namespace ui = platform::ui;

namespace {
// The edges of the button, fixed whatever the desktop's theme: the pictures must be the same in
// every back end.
constexpr ui::Colour kButtonShadow{0x80, 0x80, 0x80};
constexpr ui::Colour kButtonHighlight{0xFF, 0xFF, 0xFF};
} // namespace

CToolButton::CToolButton(int command, int cell, CommandHandler clicked)
    : m_command(command), m_cell(cell), m_clicked(std::move(clicked)) {}

CToolButton::~CToolButton() = default;

bool CToolButton::create(ui::Ui& ui, ui::WindowId parent, ui::Rect bounds) {
    m_window = ui.createWindow(ui::WindowParent::child(parent), {bounds.left, bounds.top},
                               {bounds.width(), bounds.height()}, *this);
    return m_window != nullptr;
}

// Does nothing before create has made a window; after that it paints now rather than at the next
// paint pass.
void CToolButton::redrawNow() {
    if (m_window) {
        m_window->invalidate();
        m_window->update();
    }
}

void CToolButton::setState(bool pressed) {
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    redrawNow();
}

void CToolButton::setCheck(bool checked) {
    if (checked == m_checked)
        return;
    m_checked = checked;
    m_pressed = false;
    redrawNow();
}

// m_pressed is read before it is cleared, so a release checks a latching button only while the
// press is still shown, that is, when the pointer was last over it.
void CToolButton::leftButtonUp() {
    if (m_pressed && m_latching)
        m_checked = true;
    m_pressed = false;
    redrawNow();
}

void CToolButton::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Disabling during a press ends the tracking and gives back the captured pointer, because
    // onMouse ignores a disabled button and would never see the Up that releases it.
    if (!enabled && m_tracking) {
        m_tracking = false;
        m_pressed = false;
        if (m_window)
            m_window->releasePointer();
    }
    if (m_window)
        m_window->invalidate();
}

void CToolButton::setTooltip(std::string text) {
    if (m_window) {
        m_window->setButtonName(text);
        m_window->setTooltip(std::move(text));
    }
}

void CToolButton::place(ui::Rect bounds) {
    if (!m_window)
        return;
    m_window->invalidate();
    m_window->setGeometry({bounds.left, bounds.top},
                          {std::max(0, bounds.width()), std::max(0, bounds.height())});
}

void CToolButton::onMouse(const ui::MouseEvent& event) {
    if (!m_enabled || !m_window)
        return;
    const bool inside = ui::Rect::of({}, m_window->size()).contains(event.point);
    switch (event.action) {
    case ui::MouseAction::Down:
        if (event.button != ui::MouseFlag::Left)
            return;
        m_tracking = true;
        m_window->capturePointer();
        setState(true);
        return;
    case ui::MouseAction::Move:
        // Like a push button, it looks pushed only while the pointer is over it.
        if (m_tracking)
            setState(inside);
        return;
    case ui::MouseAction::Up:
        if (event.button != ui::MouseFlag::Left || !m_tracking)
            return;
        m_tracking = false;
        m_window->releasePointer();
        // leftButtonUp runs before the handler, so the button is already checked and repainted
        // when its command acts. A release outside the button clears the press and sends nothing.
        leftButtonUp();
        if (inside && m_clicked)
            m_clicked(m_command);
        return;
    }
}

void CToolButton::onPaint(ui::DrawContext& dc, ui::Rect) {
    const ui::Size size = dc.size();
    const ui::Rect client = ui::Rect::of({}, size);
    // Either flag sinks the button: the edge colours swap and the image area moves one pixel right
    // and down.
    const bool sunk = m_pressed || m_checked;
    // The face under the cell: a disabled cell is merged into it.
    dc.fillRect(client, kToolFace);
    const int right = size.width - 1;
    const int bottom = size.height - 1;
    dc.setRasterOp(ui::RasterOp::Copy);
    dc.setPen({sunk ? kButtonShadow : kButtonHighlight});
    dc.line({0, 0}, {size.width, 0});
    dc.line({0, 0}, {0, size.height});
    dc.setPen({sunk ? kButtonHighlight : kButtonShadow});
    dc.line({0, bottom}, {size.width, bottom});
    dc.line({right, 0}, {right, size.height});

    ui::Rect image{1, 1, size.width - 1, size.height - 1};
    if (sunk)
        image = {image.left + 1, image.top + 1, image.right + 1, image.bottom + 1};
    const int left = image.left + (image.width() - kToolCellSize) / 2;
    const int top = image.top + (image.height() - kToolCellSize) / 2;
    const ui::Rect cell{left, top, left + kToolCellSize, top + kToolCellSize};
    // The source column is m_cell times kToolCellSize in the bitmap. A disabled button ORs the
    // cell onto the face instead of copying it.
    dc.blit(toolBarBitmap(), cell, {m_cell * kToolCellSize, 0},
            m_enabled ? ui::RasterOp::Copy : ui::RasterOp::Or);
}

} // namespace Parvix
