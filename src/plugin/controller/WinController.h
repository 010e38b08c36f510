#pragma once

#include "platform/ui/Ui.h"
#include "plugin/controller/BaseController.h"
#include "plugin/ui/CNimbraToolBar.h"
#include "plugin/ui/LogoWindow.h"

#include <memory>

namespace Parvix {

class PXIHWNDControl;

// The controller with its windows: the logo and the viewer's window control as children of the
// window the host gives the instance, and the prompts shown over it. UI thread only.
class WinController : public BaseController, private PluginPrompts {
public:
    // Hands the georeferencing library the install folder's data once per process; a failure
    // there is only kept as the last status.
    explicit WinController(platform::ui::Ui& ui);
    ~WinController() override;

    // Makes the logo and the window control in `parent` (the host's window for the instance),
    // and the viewer. Status::NoMemory, Status::PluginNoViewer (no window, or the viewer could
    // not be set up); kept as the last status.
    [[nodiscard]] int createWindows(platform::ui::Window& parent);
    // The logo stays up until the image is shown; a failed open leaves it.
    [[nodiscard]] int open() override;
    [[nodiscard]] int showStage(PXIImageStage& stage) override;

    // Places the windows in a parent area of that size.
    void layoutWindows(int width, int height);
    void onSize(int width, int height) { layoutWindows(width, height); }

    // Opens the help page: the install folder's doc/index.html when there is one, else the help
    // URL. Only file, http and https pages are opened.
    int showHelp() override;
    int showAbout() override;
    int toggleFullScreen() override;
    int showImageProperties() override;
    int showServerOptions() override;
    int showCoordinateInfo() override;
    int showCoordinateOptions() override;
    [[nodiscard]] int saveAsDialog(std::string& path, int& writerIndex) override;
    [[nodiscard]] int print(PXIImageStage& stage, const PXISceneRect& scene, bool fit) override;
    void updateReadout(const ReadoutValues& values) override;
    void drawSegments(std::span<const PXPointD> points) override;

    PXIHWNDControl* windowControl() const { return m_windowControl; }
    bool logoVisible() const { return m_logo && m_logo->visible(); }
    platform::ui::Ui& ui() const { return m_ui; }
    CNimbraToolBar* toolBar() const { return m_toolBar.get(); }
    // The part of the parent the logo covers, shown or not.
    platform::ui::Rect logoArea() const { return m_logo ? m_logo->area() : platform::ui::Rect{}; }

protected:
    PluginPrompts& prompts() override { return *this; }

private:
    // The end of a successful open: the image shows, in zoom-in mode.
    void imageShown();
    void showMessage(std::string_view title, std::string_view text) override;
    std::optional<std::string> askPassword(bool again) override;
    platform::ui::WindowId ownerWindow() const;

    platform::ui::Ui& m_ui;
    platform::ui::Window* m_parent = nullptr;
    std::unique_ptr<LogoWindow> m_logo;
    // An observer of the viewer: removed from it before the base destroys the viewer.
    std::unique_ptr<CNimbraToolBar> m_toolBar;
    // The viewer's control, owned by the base as its control.
    PXIHWNDControl* m_windowControl = nullptr;
};

} // namespace Parvix
