#pragma once

#include "core/PXStatusText.h"
#include "host/LoadFailures.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowHandler.h"
#include "plugin/controller/WinController.h"
#include "viewer/view/PXIOverviewViewer.h"
#include "viewer/window/PXIHWNDControl.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Parvix::host {

// The program as the plug-in's host: a top-level window that holds the plug-in's controller and
// its windows, and an overview whose red box shows and moves the main view. Keys in either
// window: p pan, z zoom box, c continuous zoom, o zoom out, f fit.
class ViewerSession final : private platform::ui::WindowHandler {
public:
    ViewerSession(platform::ui::Ui& ui, PXSize size);
    ~ViewerSession() override;
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // Makes the plug-in's windows: Status::NoMemory when memory ran out for a window's picture,
    // Status::PaintFailed without a window otherwise, else the controller's.
    [[nodiscard]] int start();
    // The end of a headless run's waits, the open's and the view's, counted from the run's start.
    // None at first: they are not bounded.
    void setDeadline(std::chrono::steady_clock::time_point end) { m_deadline = end; }
    // Opens a source the controller routes (a URL; `mimeType` may be empty). Headless, the fetches
    // of its open (a whole download, a streamed source's first exchanges) are awaited until the
    // deadline, which stops them (awaitOpen: Status::PluginOpenWaitRanOut); with a display its
    // open goes on while the loop runs (Status::PluginOpenPending), and its end is told to the
    // open-ended hook.
    [[nodiscard]] int openSource(const std::string& url, const std::string& mimeType);
    // Told on the UI thread, with its status, when an open that answered
    // Status::PluginOpenPending ended.
    void setOpenEndedHook(std::function<void(int status)> hook) {
        m_openEndedHook = std::move(hook);
    }
    // Shows a stage opened by the program itself.
    [[nodiscard]] int showStage(PXIImageStage& image);
    // Opens what a person named: a URL, or a local file by the kind its first bytes say
    // (Status::ImageFileMissing and the like when it cannot be read at all). What the file's
    // library said of a failure, when it says anything, goes to `libraryText`.
    [[nodiscard]] int openFile(const std::string& fileOrUrl, std::string* libraryText = nullptr);
    // The view's wait before a headless output takes it (settleView, until the deadline): a wait
    // that ran out stops the loads and downloads for good and paints what came, since Save As and
    // Print read the image the loads read and what they write is what the view holds. Answers
    // whether the view settled.
    bool settle();
    // Writes the plug-in area's picture (the image, or the logo) as a PNG; empty when it was
    // written, else why not, in words (replaceSnapshotFile; out of memory also when memory ran
    // out for the window's own picture).
    [[nodiscard]] std::string writeSnapshot(const std::string& path) const;
    // The first status of a tile that could not be read or downloaded (0 while none failed),
    // whether it was a download's, and how many failed: the picture then shows less than the
    // image holds. The first failure is also shown in a message over the windows.
    int loadFailure() const { return m_loadFailures.firstStatus(); }
    bool loadFailureWasDownload() const { return m_loadFailures.firstWasDownload(); }
    int failedLoads() const { return m_loadFailures.count(); }
    // Whether the main view's picture is whole: all the image holds there at the view's detail.
    // A failure that a later load or download mended leaves it whole.
    bool viewComplete() const;
    // Whether loads or downloads are still queued or under way.
    bool loading() const;
    // Where the bytes of what openFile opened come from, for the words of its failures.
    PXStatusOrigin sourceOrigin() const { return m_sourceOrigin; }
    // Tells in a message over the windows why the open failed, `text` in words; nothing when
    // the open showed a message of its own that tells it.
    void showOpenFailure(const std::string& text);
    // The same for an image that opened but shows only in part (without its coordinate system,
    // say), in the host's words for it.
    void showShownInPart(const std::string& text);
    // Runs the loop until a window is closed.
    void run();
    // Titles the windows after what they show (see displayName); empty names nothing yet.
    void setTitles(const std::string& name);

    WinController& controller() { return *m_controller; }
    const PXIOverviewViewer& overview() const { return m_overview; }
    const PXIHWNDControl& overviewWindow() const { return m_overviewWindow; }

private:
    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override;
    void onSize(platform::ui::Size size) override;
    void onKey(const platform::ui::KeyEvent& event) override;
    void onClose() override;
    // The overview follows the plug-in's viewer once it shows an image.
    [[nodiscard]] int followView();
    // On the UI thread. Its words are built in m_failureText without allocating: a decode that
    // ran out of memory may leave none to spare for them.
    void showLoadFailure(int status, bool download);
    // showOpenFailure and showShownInPart: `title` a plug-in string's id.
    void showOpenMessage(int title, const std::string& text);
    // What follows an open, once it ended: the overview follows the image shown.
    void openEnded(int status);

    platform::ui::Ui& m_ui;
    PXSize m_size;
    std::unique_ptr<platform::ui::Window> m_frame;
    // Told by the viewer's workers, which stop before the controller goes.
    LoadFailures m_loadFailures;
    std::unique_ptr<WinController> m_controller;
    PXIOverviewViewer m_overview;
    PXIHWNDControl m_overviewWindow;
    // The overview's window was not made for want of memory.
    bool m_overviewLackedMemory = false;
    // The controller's count of messages when the last open began.
    int m_messagesBeforeOpen = 0;
    std::array<char, 1024> m_failureText{};
    int m_openStatus = 0;
    PXStatusOrigin m_sourceOrigin = PXStatusOrigin::Any;
    std::function<void(int)> m_openEndedHook;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

} // namespace Parvix::host
