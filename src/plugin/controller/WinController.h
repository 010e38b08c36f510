#pragma once

#include "platform/ui/Ui.h"
#include "plugin/controller/BaseController.h"
#include "plugin/controller/OpenFetch.h"
#include "plugin/ui/CFeedbackPane.h"
#include "plugin/ui/CFullScreenWindow.h"
#include "plugin/ui/CImagePropDialog.h"
#include "plugin/ui/CNimbraToolBar.h"
#include "plugin/ui/LogoWindow.h"
#include "viewer/window/PXIHWNDControl.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {

// The status bar's height at the bottom of the plug-in's area.
inline constexpr int kStatusBarHeight = 16;

namespace Status {
// Not a failure: the open goes on while its source downloads; its end is told later.
inline constexpr int PluginOpenPending = 52100;
} // namespace Status

// The controller with its windows: the logo and the viewer's window control as children of the
// window the host gives the instance, and the prompts shown over it. UI thread only.
class WinController : public BaseController,
                      private PluginPrompts,
                      private PXIHWNDControl::Listener {
public:
    // Hands the georeferencing library the install folder's data once per process; a failure
    // there is only kept as the last status.
    explicit WinController(platform::ui::Ui& ui);
    ~WinController() override;

    // Makes the logo and the window control in `parent` (the host's window for the instance),
    // and the viewer. Status::NoMemory, Status::PluginNoViewer (no window, or the viewer could
    // not be set up); kept as the last status.
    [[nodiscard]] int createWindows(platform::ui::Window& parent);
    // The logo stays up until the image is shown; a failed open leaves it. A source that must
    // be downloaded whole first downloads on a worker thread, and a source streamed from a
    // server (Wvxlet, imagelets, JPIP) has its context made and opened there, within the user's
    // limits (DownloadSettings), while the status bar tells how much has come: open then answers
    // Status::PluginOpenPending, and the open goes on, on the UI thread, once the fetches end. A
    // new open or the controller's end stops fetches still running.
    [[nodiscard]] int open() override;
    // The fetches of the open are running.
    bool opening() const { return m_fetch != nullptr; }
    // Ends an open whose fetches still run, for a host that can wait no longer: the fetches stop
    // (their downloads cancelled, the worker joined, so no thread is left waiting on a server)
    // and the open ends with `status`, told to the open-ended hook, the logo left up. Nothing
    // when no fetch runs.
    void stopOpen(int status);
    // Told on the UI thread, with its status, at the end of an open that answered
    // Status::PluginOpenPending.
    void setOpenEndedHook(std::function<void(int status)> hook) { m_openEnded = std::move(hook); }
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
    // How many messages the format contexts have shown (a LiDAR file, an image opened without
    // its password; shown at the end of the open, over what it opened): a host tells of a failed
    // open only when the open did not tell of it itself.
    int messagesShown() const { return m_messagesShown; }
    // The Image Properties dialog once it was made (it is kept, hidden when closed).
    CImagePropDialog* imageProperties() const { return m_imageProperties.get(); }
    // Makes the Image Properties dialog anew over the window that now holds the image (a
    // full-screen switch gives it another owner) and shows it; its status, kept as the last
    // status.
    int remakeImageProperties();

    // Asks every window to draw again: the control, the tool bar (laid out again) and the status
    // bar.
    void refreshAll();
    // The view keys, by their virtual-key codes: Esc cancels a gesture, the arrows pan by a
    // screen pixel (5 times with Ctrl, twice with Shift), keypad plus and minus zoom by 2.
    void onKeyDown(int virtualKey, bool control, bool shift);
    // The context menu at a point on the screen; the command chosen runs.
    void showContextMenu(platform::ui::Point screen);
    bool fullScreen() const { return m_isFullScreen; }
    // The area the logo covers in the page, also while it is hidden.
    platform::ui::Rect logoArea() const { return m_logo ? m_logo->area() : platform::ui::Rect{}; }
    const platform::ui::StatusBar* statusBar() const { return m_statusBar.get(); }
    // Null until the pane is first shown.
    const CFeedbackPane* feedbackPane() const { return m_feedbackPane.get(); }
    CFullScreenWindow* fullScreenWindow() const { return m_fullScreenWindow.get(); }
    CNimbraToolBar* toolBar() const { return m_toolBar.get(); }

protected:
    PluginPrompts& prompts() override { return *this; }

private:
    // The end of a successful open: the image shows, in zoom-in mode.
    void imageShown();
    // A download of the shown image failed, so the view sharpens no further: kept as the last
    // status and told in the status bar. On the UI thread.
    void viewDownloadFailed(int status);
    // A notice in the status bar's first pane, until the read-out replaces it.
    void showStatusNotice(const std::string& text);
    // The open's fetches on a worker: started (Status::PluginOpenPending) for a whole download
    // from `download`, which the worker opens as `type` too, or, without it, for a streamed
    // context of `type`; their progress told; their end.
    [[nodiscard]] int startOpenFetch(FormatContextType type, std::optional<PXUrl> download);
    void showDownloadProgress();
    void openFetchEnded();
    // The end of an open, with what it answered: the image shown, or the logo left.
    int endOpen(int status);
    void showMessage(std::string_view title, std::string_view text) override;
    std::optional<std::string> askPassword(bool again) override;
    std::string sourceName() const override;
    platform::ui::WindowId ownerWindow() const;

    // The window control's events.
    void onControlKey(const platform::ui::KeyEvent& event) override;
    void onContextMenu(platform::ui::Point screen) override;
    void createStatusBar();
    // Puts the status bar at the bottom of the image area and takes its height from it.
    void placeStatusBar(platform::ui::Rect& area);
    // The control back in the page, before the windows go.
    void closeWindows();
    [[nodiscard]] int enterFullScreen();
    [[nodiscard]] int leaveFullScreen();
    // The coordinate pane and the image-properties dialog are made again over the control's new
    // top-level window, shown when they were.
    void remakeFloatingWindows();
    // The window the coordinate pane is kept above: the frame in full screen, else the control.
    platform::ui::WindowId paneOwner() const;

    platform::ui::Ui& m_ui;
    platform::ui::Window* m_parent = nullptr;
    // What the fetches of an open made, for the UI thread once they ended: the context opened
    // over the downloaded file or the stream, the person not yet asked. Shared with the worker's
    // job.
    struct Fetched {
        std::unique_ptr<ImageFormatContext> context;
    };
    // The running fetches of an open, stopped first when the controller goes; which fetches the
    // notes posted to the UI loop belong to (a note of ones stopped by a new open does nothing).
    std::unique_ptr<OpenFetch> m_fetch;
    std::shared_ptr<Fetched> m_fetched;
    unsigned m_fetchGeneration = 0;
    std::function<void(int)> m_openEnded;
    std::unique_ptr<LogoWindow> m_logo;
    // An observer of the viewer: removed from it before the base destroys the viewer.
    std::unique_ptr<CNimbraToolBar> m_toolBar;
    // The viewer's control, owned by the base as its control.
    PXIHWNDControl* m_windowControl = nullptr;
    std::unique_ptr<platform::ui::StatusBar> m_statusBar;
    std::unique_ptr<CFeedbackPane> m_feedbackPane;
    std::unique_ptr<CFullScreenWindow> m_fullScreenWindow;
    bool m_isFullScreen = false;
    // Whether the logo showed in the page before full screen covered it.
    bool m_logoBeforeFullScreen = false;
    int m_messagesShown = 0;
    // While an open runs, the messages of its context (an image opened without its password,
    // say) wait, title and text, until what it opened shows: they tell of the image behind them.
    bool m_holdMessages = false;
    std::vector<std::pair<std::string, std::string>> m_heldMessages;
    // Goes before the viewer it is attached to (the base's).
    std::unique_ptr<CImagePropDialog> m_imageProperties;
};

} // namespace Parvix
