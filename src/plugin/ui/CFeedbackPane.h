#pragma once

#include "platform/ui/Ui.h"

#include <memory>
#include <string>
#include <string_view>

namespace Parvix {

// The coordinate pane: a small window over the page (or the full-screen frame) that shows the
// read-out's text. Made hidden; the user's close hides it.
class CFeedbackPane {
public:
    CFeedbackPane(platform::ui::Ui& ui, platform::ui::WindowId owner);
    CFeedbackPane(const CFeedbackPane&) = delete;
    CFeedbackPane& operator=(const CFeedbackPane&) = delete;

    // Status::NoMemory when the window cannot be made.
    [[nodiscard]] int create();
    void show();
    bool visible() const { return m_window && m_window->visible(); }
    // Replaces the text and shows it at once.
    void setText(std::string_view text);
    std::string text() const { return m_window ? m_window->text() : std::string(); }
    platform::ui::WindowId owner() const { return m_owner; }
    platform::ui::TextWindow* window() const { return m_window.get(); }

private:
    platform::ui::Ui& m_ui;
    platform::ui::WindowId m_owner;
    std::unique_ptr<platform::ui::TextWindow> m_window;
};

} // namespace Parvix
