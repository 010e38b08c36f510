#pragma once

#include "platform/ui/Ui.h"
#include "platform/ui/WindowHandler.h"

#include <functional>
#include <memory>
#include <string>

namespace Parvix {

// An owner-drawn tool button: one cell of the tool bar's bitmap between 1-pixel edges that look
// raised, or sunk while the button is pressed or checked. A latching button stays checked once
// clicked until its owner unchecks it. A click (the left button down and up over it) sends its
// command to the owner. UI thread only.
class CToolButton final : public platform::ui::WindowHandler {
public:
    using CommandHandler = std::function<void(int command)>;

    CToolButton(int command, int cell, CommandHandler clicked);
    ~CToolButton() override;
    CToolButton(const CToolButton&) = delete;
    CToolButton& operator=(const CToolButton&) = delete;

    // Makes the button's window in `parent`; false when it cannot be made.
    bool create(platform::ui::Ui& ui, platform::ui::WindowId parent, platform::ui::Rect bounds);

    // The pushed look; a change repaints the button at once.
    void setState(bool pressed);
    // Checked, which also ends a press; a change repaints the button at once.
    void setCheck(bool checked);
    // The left button released over a pressed latching button: it stays checked.
    void leftButtonUp();
    // A disabled button takes no input and shows its cell merged into the face.
    void setEnabled(bool enabled);
    // The hint, which also names the button to a screen reader.
    void setTooltip(std::string text);
    // Repaints, then moves the button within its parent.
    void place(platform::ui::Rect bounds);

    int command() const { return m_command; }
    int cell() const { return m_cell; }
    bool latching() const { return m_latching; }
    bool pressed() const { return m_pressed; }
    bool checked() const { return m_checked; }
    bool enabled() const { return m_enabled; }
    platform::ui::Window* window() const { return m_window.get(); }

    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override;
    void onMouse(const platform::ui::MouseEvent& event) override;

private:
    void redrawNow();

    int m_command;
    int m_cell;
    CommandHandler m_clicked;
    bool m_latching = true;
    bool m_pressed = false;
    bool m_checked = false;
    bool m_enabled = true;
    // The left button went down here and has not come up yet.
    bool m_tracking = false;
    std::unique_ptr<platform::ui::Window> m_window;
};

} // namespace Parvix
