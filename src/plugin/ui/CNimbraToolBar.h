#pragma once

#include "platform/ui/Slider.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowHandler.h"
#include "plugin/ui/CToolButton.h"
#include "plugin/ui/ToolBarHost.h"
#include "viewer/view/PXIViewer.h"

#include <array>
#include <memory>

namespace Parvix {

// How thick the tool bar is on its side of the plug-in's area.
inline constexpr int kToolBarThickness = 24;

// The strip of tool buttons and the magnification slider on one side of the plug-in's area. The
// four mode buttons follow the viewer's mouse mode and the slider its magnification level: the
// tool bar observes the viewer it is added to, and its commands act on that viewer. UI thread
// only.
class CNimbraToolBar final : public platform::ui::WindowHandler, public PXIViewer::Observer {
public:
    CNimbraToolBar(ToolBarHost& controller, platform::ui::Ui& ui, bool horizontal);
    ~CNimbraToolBar() override;
    CNimbraToolBar(const CNimbraToolBar&) = delete;
    CNimbraToolBar& operator=(const CNimbraToolBar&) = delete;

    // Makes the tool bar's window in `parent`, its buttons, slider and tooltips, and lays them
    // out. Status::Ok, or Status::NoMemory when a window or control could not be made.
    [[nodiscard]] int create(platform::ui::WindowId parent, platform::ui::Rect bounds);

    // Moves the tool bar within its parent and repaints it.
    void place(platform::ui::Rect bounds);
    // Repaints the tool bar and lays its controls out again at its current size.
    void refreshLayout();

    // The slider's range from the image's smallest and largest magnification: from the level of
    // the largest (but no finer than -5) to the level of the smallest, a tick at each level from
    // 0 up to the last. Status::InvalidArgument (the range unchanged) unless both are positive
    // and finite.
    [[nodiscard]] int setSliderRange(double smallest, double largest);
    // Every control enabled or disabled, except Help, which stays enabled.
    void enableControls(bool enabled);

    // What a button click sends: a mode, a fit, the properties or the help.
    void onCommand(int command);

    void onMouseModeChanged(int mode) override;
    void onViewChanged(PXPointD centre, double magnification) override;

    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override;
    void onSize(platform::ui::Size size) override;

    bool horizontal() const { return m_horizontal; }
    platform::ui::Window* window() const { return m_window.get(); }
    platform::ui::Slider* slider() const { return m_slider.get(); }
    // The button that sends `command`; null for a command no button sends.
    CToolButton* button(int command) const;

private:
    void layout(platform::ui::Size size);
    void onSliderMoved(int position);

    ToolBarHost& m_controller;
    platform::ui::Ui& m_ui;
    bool m_horizontal;
    // The level of the view's magnification, kept so that a new range can show it.
    int m_viewLevel = 0;
    std::unique_ptr<platform::ui::Window> m_window;
    // Zoom In, Zoom Out, Pan, Measure, Fit, Properties, Help; they and the slider go before the
    // tool bar's window, which is their parent.
    std::array<std::unique_ptr<CToolButton>, 7> m_buttons;
    std::unique_ptr<platform::ui::Slider> m_slider;
};

} // namespace Parvix
