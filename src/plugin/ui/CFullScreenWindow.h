#pragma once

#include "platform/ui/Ui.h"
#include "platform/ui/WindowHandler.h"

#include <functional>
#include <memory>

namespace Parvix {

// The full-screen frame: a top-level window over the whole monitor of the page, into which the
// controller moves the window control. Its keys and the user's close go to the controller.
class CFullScreenWindow final : public platform::ui::WindowHandler {
public:
    CFullScreenWindow(platform::ui::Ui& ui,
                      std::function<void(const platform::ui::KeyEvent&)> onKey,
                      std::function<void()> onClose);
    ~CFullScreenWindow() override;
    CFullScreenWindow(const CFullScreenWindow&) = delete;
    CFullScreenWindow& operator=(const CFullScreenWindow&) = delete;

    // Makes the frame on the monitor `near` is on. Status::NoMemory when it cannot be made.
    [[nodiscard]] int show(platform::ui::WindowId near);
    void hide() {
        m_window.reset();
        m_covered = {};
    }
    platform::ui::Window* window() const { return m_window.get(); }
    // The rectangle the frame covers on the screen (empty while hidden).
    platform::ui::Rect covered() const { return m_covered; }

    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override;
    void onKey(const platform::ui::KeyEvent& event) override;
    void onClose() override;

private:
    platform::ui::Ui& m_ui;
    std::function<void(const platform::ui::KeyEvent&)> m_onKey;
    std::function<void()> m_onClose;
    std::unique_ptr<platform::ui::Window> m_window;
    platform::ui::Rect m_covered;
};

} // namespace Parvix
