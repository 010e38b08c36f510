#pragma once

#include "platform/ui/Ui.h"
#include "platform/ui/WindowHandler.h"
#include "plugin/controller/ViewSettle.h"
#include "plugin/controller/WinController.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Parvix {

// How long a headless draw or print of either face waits for the open and the view, unless the
// container's deadline comes first: a picture of the logo is better than a container that never
// finishes. Both faces wait as long, so that a host's one deadline for its run holds whichever it
// drives.
inline constexpr std::chrono::seconds kHeadlessDrawLimit{120};

// One plug-in instance as a container embeds it: the control's window in the container's window
// and the controller over it. Both faces (the COM-style control and the NPAPI shell) hold one.
// UI thread only.
class ControlHost final : private platform::ui::WindowHandler {
public:
    explicit ControlHost(platform::ui::Ui& ui);
    // The controller (and its windows and workers) goes before the control's window.
    ~ControlHost() override;
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    WinController& controller() { return *m_controller; }

    // Makes the control's window at `rect` in the container's window `parent` (an X11 window id;
    // 0 where the container has none: a window of its own), then the controller's windows in it.
    // Status::NoMemory when memory ran out for the window's picture, Status::PluginNoViewer when
    // it cannot be made otherwise; else createWindows' status.
    [[nodiscard]] int createWindow(std::uint64_t parent, platform::ui::Rect rect);
    bool hasWindow() const { return m_window != nullptr; }
    void setRect(platform::ui::Rect rect);

    // Told at every paint of the control's window, `first` at the first; posted after the paint,
    // so that what it does (an open, a password prompt) never runs inside one.
    void onPaintDone(std::function<void(bool first)> hook) { m_paintHook = std::move(hook); }

    // Waits, without running the UI loop, until the tiles being fetched or decoded are in (their
    // results then wait in the loop), or `limit` passed.
    void waitForTiles(std::chrono::milliseconds limit) const;
    // What a container's draw or print of the control waits for first. Headless, the draw is the
    // snapshot: the view settles (settleView, its open included) until `end`, which a face takes
    // from drawWaitEnd. With a display no loop runs inside the container's call, where anything
    // could run, the container destroying this instance among it: only the tiles under way are
    // waited for, and the picture is read again with them.
    void settleForDraw(WaitEnd end);
    // The end of the wait of a headless draw that starts now: kHeadlessDrawLimit from now, or the
    // container's deadline when that comes first.
    WaitEnd drawWaitEnd() const;
    // The container's deadline for every later settleForDraw, `limit` from now: a host whose run
    // must end by then, however many draws it makes. None at first.
    void setSettleLimit(std::chrono::seconds limit) {
        m_deadline = std::chrono::steady_clock::now() + limit;
    }
    // What the view lacked at the last settleForDraw (viewLacks), which a container that took
    // its picture then tells.
    DrawnView drawnView() const { return m_drawnView; }
    // The control's current picture at `at` in `target`, its own size; before the first picture,
    // the background over `size`.
    void drawTo(platform::ui::DrawContext& target, platform::ui::Point at,
                platform::ui::Size size) const;

private:
    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override;
    void onSize(platform::ui::Size size) override;

    platform::ui::Ui& m_ui;
    std::unique_ptr<platform::ui::Window> m_window;
    std::unique_ptr<WinController> m_controller;
    std::function<void(bool)> m_paintHook;
    bool m_painted = false;
    DrawnView m_drawnView = DrawnView::Whole;
    std::optional<WaitEnd> m_deadline;
};

} // namespace Parvix
