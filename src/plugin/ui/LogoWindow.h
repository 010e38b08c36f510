#pragma once

#include "platform/ui/Ui.h"
#include "platform/ui/WindowHandler.h"

#include <memory>

namespace Parvix {

// The plug-in's logo over the image area: shown while no image is open or the open failed.
// Hiding it removes its window, so the window control under it shows through.
class LogoWindow final : public platform::ui::WindowHandler {
public:
    LogoWindow(platform::ui::Ui& ui, platform::ui::WindowId parent);
    ~LogoWindow() override;
    LogoWindow(const LogoWindow&) = delete;
    LogoWindow& operator=(const LogoWindow&) = delete;

    // False when the window could not be made.
    bool show();
    void hide();
    bool visible() const { return m_window != nullptr; }
    // The area the logo covers in its parent; kept while it is hidden.
    void place(platform::ui::Rect area);
    platform::ui::Rect area() const { return m_area; }

    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override;

private:
    platform::ui::Ui& m_ui;
    platform::ui::WindowId m_parent;
    platform::ui::Rect m_area{0, 0, 1, 1};
    std::unique_ptr<platform::ui::Window> m_window;
};

} // namespace Parvix
