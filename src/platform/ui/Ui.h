#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TextWindow.h"
#include "platform/ui/UiGeometry.h"
#include "platform/ui/WindowHandler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::platform::ui {

class PrintDevice;
class Ui;
struct WindowRecord;

// One type of file a save chooser offers: what it is called and its extension, without the dot.
struct FileTypeRow {
    std::string description;
    std::string extension;
};

// What the user chose in a save chooser: the path in UTF-8, of any length, and the index of the
// type row that was selected.
struct SaveFileChoice {
    std::string path;
    int row = 0;
    friend bool operator==(const SaveFileChoice&, const SaveFileChoice&) = default;
};

// Names a window across threads. Ids are never reused, so a stale one names nothing.
using WindowId = std::uint64_t;
inline constexpr WindowId NoWindow = 0;

// Where a new window goes: a top-level window, a child of another window of the same Ui, or
// (GTK only) embedded into a foreign X11 window through XEmbed, or into an area of a window the
// back end made itself (a dialog's preview), by the id the back end gave that area.
struct WindowParent {
    enum class Kind { TopLevel, Child, Foreign, Holder };
    Kind kind = Kind::TopLevel;
    std::uint64_t value = 0;

    static WindowParent topLevel() { return {}; }
    static WindowParent child(WindowId id) { return {Kind::Child, id}; }
    static WindowParent foreign(unsigned long x11Window) { return {Kind::Foreign, x11Window}; }
    static WindowParent holder(std::uint64_t id) { return {Kind::Holder, id}; }
};

// A window of the layer; destroying the object destroys the window. Only the UI thread uses it;
// other threads reach the window through Ui::post with its id.
class Window {
public:
    // Only a Ui makes windows, so no other object can destroy one it does not own.
    class Made {
        friend class Ui;
        Made() = default;
    };

    Window(Made, Ui& ui, WindowId id) : m_ui(ui), m_id(id) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    Ui& ui() const { return m_ui; }
    WindowId id() const { return m_id; }

    // The position in the parent (the screen for a top-level window) and the client size.
    Point position() const;
    Size size() const;
    // Changes both; the handler hears onMove and onSize for what changed before this returns.
    void setGeometry(Point position, Size size);
    // Whether memory ran out for the picture of the size last given: the window then keeps its
    // size and picture from before, and shows only what of a paint falls in them.
    bool lacksMemory() const;
    // The client area's top-left in screen coordinates.
    Point screenOrigin() const;

    // Marks (a part of) the window for painting; the paint comes at update() or from the loop.
    void invalidate();
    void invalidate(Rect rect);
    // Paints what is invalid now: the handler's onPaint has run before this returns.
    void update();

    // A repeating timer: onTimer(id) every `milliseconds` until killed; setting it again
    // restarts it.
    void setTimer(int id, std::uint32_t milliseconds);
    void killTimer(int id);

    // While captured, every mouse event goes to this window, wherever the pointer is.
    void capturePointer();
    void releasePointer();

    // Keys typed from now on go to this window, wherever the pointer is, until another window
    // of its top-level window takes them.
    void takeFocus();

    // A hint shown while the pointer rests over the window; an empty text shows none.
    void setTooltip(std::string text);
    std::string tooltip() const;

    // A window that acts as a push button (a tool button) is one to a screen reader too, by
    // this name; an empty name leaves it a picture.
    void setButtonName(std::string name);
    std::string buttonName() const;

    // The title a top-level window shows in its frame; other windows keep it without showing it.
    void setTitle(std::string text);
    std::string title() const;

private:
    Ui& m_ui;
    WindowId m_id;
};

// The UI loop and its windows. One thread (the one that made it) runs the loop and touches
// windows; post() is the only call other threads may make. The back end is chosen by makeUi.
class Ui {
public:
    Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;
    virtual ~Ui();

    virtual bool headless() const = 0;

    // Null when the window cannot be made (an unknown parent, a parent this back end cannot
    // take, a size that cannot be kept). A top-level window is shown at once. The handler must
    // outlive the window, and every window must go before its Ui.
    std::unique_ptr<Window> createWindow(WindowParent parent, Point position, Size size,
                                         WindowHandler& handler);
    // Whether the last createWindow that answered null did so because memory ran out for the
    // window's picture.
    bool lastWindowLackedMemory() const { return m_lastWindowLackedMemory; }

    // Runs `work` on the UI thread, in order with other posts and queued input; nothing happens
    // when the window is gone by then. Callable from any thread.
    void post(WindowId window, std::function<void()> work);

    // The pointer in screen coordinates.
    virtual Point cursorPosition() const = 0;
    WindowId capturedWindow() const { return m_captured; }
    // The window that last took the keyboard focus, while it exists.
    WindowId focusedWindow() const { return m_focused; }

    // The longest time one handler (paint, input, timer or posted work) took since the last
    // reset. Readable from any thread.
    std::chrono::nanoseconds longestHandler() const {
        return std::chrono::nanoseconds(m_longestNs.load(std::memory_order_relaxed));
    }
    void resetLongestHandler() { m_longestNs.store(0, std::memory_order_relaxed); }

    // Shows the dialog modally over the top-level window of `owner` (over none when that is
    // NoWindow or gone) and answers once it closes. UI thread only; may be called from a handler
    // or posted work. While a user answers, posted work, other input and timers keep running
    // (a timer whose own handler opened the dialog waits until it closes).
    virtual DialogResult runModal(const DialogDescription& dialog, WindowId owner) = 0;
    // A modal message box; answers the id of the button pressed (ButtonOk, ButtonCancel,
    // ButtonYes or ButtonNo).
    int messageBox(WindowId owner, std::string_view title, std::string_view text,
                   MessageButtons buttons);
    // Opens a file, http or https URL with the user's application for it; any other URL answers
    // false and nothing is run.
    bool openUrl(WindowId owner, std::string_view url);

    // A modal save-file chooser over the top-level window of `owner`, one filter per row with the
    // first selected; nothing when the user cancels. An existing file is not asked about here:
    // the caller checks the final name. UI thread only.
    virtual std::optional<SaveFileChoice> saveFileDialog(WindowId owner, std::string_view title,
                                                         const std::vector<FileTypeRow>& rows) = 0;
    // The device a print job started over `owner` prints on; its dialog chooses the printer.
    virtual std::unique_ptr<PrintDevice> makePrintDevice(WindowId owner) = 0;
    // Shows or ends the wait cursor over the top-level window of `owner` (see WaitCursor).
    virtual void setWaitCursor(WindowId owner, bool on) = 0;

    // Runs the loop until `done` answers true (checked whenever the loop is idle) or `limit`
    // of real time passed; answers what `done` last said.
    virtual bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;
    // Runs the loop until quit().
    virtual void run() = 0;
    virtual void quit() = 0;

    // A status bar in `parent` with one pane for each sample text, each as wide as its sample;
    // every pane starts empty. Null when `parent` is gone.
    virtual std::unique_ptr<StatusBar> createStatusBar(WindowId parent,
                                                       const std::vector<std::string>& samples) = 0;
    // Shows the menu at the screen point over `owner` and answers the id of the item chosen, 0
    // when the menu was dismissed. A separator or a disabled item cannot be chosen. UI thread;
    // posted work, input and timers keep running while the menu is up.
    virtual int trackPopupMenu(WindowId owner, Point screen,
                               const std::vector<MenuItem>& items) = 0;
    // A hidden text window kept above the top-level window of `owner`. Null when it cannot be
    // made.
    virtual std::unique_ptr<TextWindow> createTextWindow(WindowId owner, std::string_view title,
                                                         std::string_view text) = 0;
    // A top-level window covering the whole monitor that `near` is on (the first monitor for
    // NoWindow). Null when it cannot be made.
    std::unique_ptr<Window> createFullScreenWindow(WindowId near, WindowHandler& handler);
    // The screen area of that monitor, for placing top-level windows; none without a monitor.
    std::optional<Rect> screenArea(WindowId near) const { return monitorArea(near); }
    // Moves a child window, with its children, into another window of this Ui, keeping its
    // position and size. False (and nothing moved) when either is gone, `child` is a top-level
    // window, or `parent` is `child` or inside it.
    bool reparent(WindowId child, WindowId parent);

protected:
    friend class Window;

    WindowRecord* find(WindowId id) const;
    std::shared_ptr<WindowRecord> hold(WindowId id) const;

    // Queues a mouse or key event of a window, as input arrives in the loop.
    void enqueueMouse(WindowId window, const MouseEvent& event);
    void enqueueKey(WindowId window, const KeyEvent& event);
    // Runs what was queued when this was called; answers whether anything was.
    bool runQueued();
    // Answers whether anything is queued, waiting up to `until` for something to arrive.
    bool waitForQueued(std::chrono::steady_clock::time_point until);

    // Paints the window's invalid part into its kept surface, when it has one.
    void paintNow(WindowRecord& record);
    // Paints every window with an invalid part; answers whether any was.
    bool paintPending();
    void sizeChanged(WindowRecord& record, Size size);
    void moved(WindowRecord& record, Point position);
    void fireTimer(WindowId window, int id);

    // Times one handler call for longestHandler().
    template <class F>
    void timed(F&& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        noteHandlerTime(std::chrono::steady_clock::now() - start);
    }

    // Back-end hooks. createNative answers false when the window cannot be made.
    virtual bool createNative(WindowRecord& record, const WindowParent& parent) = 0;
    virtual void destroyNative(WindowRecord& record) = 0;
    virtual void applyGeometry(WindowRecord& record) = 0;
    virtual Point screenOrigin(const WindowRecord& record) const = 0;
    // The kept surface changed over `rect`; show it when the window next draws.
    virtual void present(WindowRecord& record, Rect rect) = 0;
    // The window has an invalid part that the loop should paint.
    virtual void paintLater(WindowRecord& record) = 0;
    virtual void startTimer(WindowRecord& record, int id, std::uint32_t milliseconds) = 0;
    virtual void stopTimer(WindowRecord& record, int id) = 0;
    virtual void grabPointer(WindowRecord& record) = 0;
    virtual void ungrabPointer() = 0;
    // The record's window takes the keyboard focus; the headless back end only keeps the id.
    virtual void focusNative(WindowRecord&) {}
    // Something was queued (from any thread): the loop should wake and run it.
    virtual void wakeLoop() = 0;
    // A message box: `box` holds the title, the text as its one line and the buttons.
    virtual int showMessage(WindowId owner, const DialogDescription& box) = 0;
    // `url` has passed openableUrl.
    virtual bool showUrl(WindowId owner, const std::string& url) = 0;
    // The screen area of the monitor `near` is on; none when there is no monitor to fill.
    virtual std::optional<Rect> monitorArea(WindowId near) const = 0;
    // Turns a new top-level window into a full-screen one; false when it cannot be.
    virtual bool makeFullScreen(WindowRecord& record) = 0;
    // Moves the child's native window into the parent's; false when it cannot be.
    virtual bool moveNative(WindowRecord& child, WindowRecord& parent) = 0;
    // The record's tooltip changed; the headless back end only keeps the record.
    virtual void applyTooltip(WindowRecord&) {}
    // The record's button name changed; the headless back end only keeps the record.
    virtual void applyButtonName(WindowRecord&) {}
    // The record's title changed; the headless back end only keeps the record.
    virtual void applyTitle(WindowRecord&) {}

private:
    struct Queued {
        WindowId window = NoWindow;
        std::function<void()> work;
        std::optional<MouseEvent> mouse;
        std::optional<KeyEvent> key;
    };

    void enqueue(Queued item);
    void destroy(WindowId id);
    void dispatch(Queued& item);
    void noteHandlerTime(std::chrono::steady_clock::duration took);
    void resizeSurface(WindowRecord& record, Size size);

    // UI thread only.
    std::map<WindowId, std::shared_ptr<WindowRecord>> m_windows;
    WindowId m_nextId = 1;
    bool m_lastWindowLackedMemory = false;
    WindowId m_captured = NoWindow;
    WindowId m_focused = NoWindow;

    // Guards m_queue; taken alone, and nothing is called while it is held.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<Queued> m_queue;

    std::atomic<std::int64_t> m_longestNs{0};
};

enum class UiChoice { Auto, Headless };

// Auto gives the GTK back end when a display can be opened, else the headless one.
std::unique_ptr<Ui> makeUi(UiChoice choice);

} // namespace Parvix::platform::ui
