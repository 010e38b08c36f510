#pragma once

#include "platform/ui/Ui.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace Parvix::platform::ui {

// The back end over GTK 3: each window is a drawing area (in a top-level window, in a plug
// embedded into a foreign X11 window, or over its parent window) that shows the kept surface.
// One per process, made by makeUi after GTK is initialised.
class GtkUi final : public Ui {
public:
    GtkUi();
    ~GtkUi() override;

    bool headless() const override { return false; }
    Point cursorPosition() const override;
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override;
    void run() override;
    void quit() override;
    DialogResult runModal(const DialogDescription& dialog, WindowId owner) override;
    std::optional<SaveFileChoice> saveFileDialog(WindowId owner, std::string_view title,
                                                 const std::vector<FileTypeRow>& rows) override;
    std::unique_ptr<PrintDevice> makePrintDevice(WindowId owner) override;
    void setWaitCursor(WindowId owner, bool on) override;

    // The GDK window that shows a window's picture; null before it is realised.
    GdkWindow* gdkWindow(WindowId window) const;
    std::unique_ptr<StatusBar> createStatusBar(WindowId parent,
                                               const std::vector<std::string>& samples) override;
    int trackPopupMenu(WindowId owner, Point screen, const std::vector<MenuItem>& items) override;
    std::unique_ptr<TextWindow> createTextWindow(WindowId owner, std::string_view title,
                                                 std::string_view text) override;
    // The overlay that holds a window's picture and its children, and the drawing area that
    // shows the picture; null for a window that is gone.
    GtkWidget* overlayOf(WindowId window) const;
    GtkWidget* areaOf(WindowId window) const;
    // An empty container of this process that a window can be made in (WindowParent::holder
    // with the id answered), without an X11 window of its own: GTK never repaints the contents
    // of a native window that is not a top-level one, and naming one by its X11 id makes it one.
    // Dropped before the container goes; a window made in it goes first.
    std::uint64_t addHolder(GtkWidget* container);
    void dropHolder(std::uint64_t id);

    // What the GLib sources of this Ui reach it through: cleared when the Ui goes, so a
    // source that fires later does nothing. Read and written on the UI thread only.
    struct Liveness {
        GtkUi* ui = nullptr;
    };

    // Called from the GLib sources and signals of this back end.
    void onWake();
    void onTimer(WindowId window, int id) { fireTimer(window, id); }
    void onDraw(WindowId window, cairo_t* cr);
    void onAllocate(WindowId window, Size size);
    void onConfigure(WindowId window, Point position);
    void onMouse(WindowId window, const MouseEvent& event) { enqueueMouse(window, event); }
    void onKey(WindowId window, const KeyEvent& event) { enqueueKey(window, event); }
    void onCloseRequest(WindowId window);

protected:
    bool createNative(WindowRecord& record, const WindowParent& parent) override;
    void destroyNative(WindowRecord& record) override;
    void applyGeometry(WindowRecord& record) override;
    Point screenOrigin(const WindowRecord& record) const override;
    void present(WindowRecord& record, Rect rect) override;
    void paintLater(WindowRecord& record) override;
    void startTimer(WindowRecord& record, int id, std::uint32_t milliseconds) override;
    void stopTimer(WindowRecord& record, int id) override;
    void grabPointer(WindowRecord& record) override;
    void ungrabPointer() override;
    void focusNative(WindowRecord& record) override;
    void wakeLoop() override;
    int showMessage(WindowId owner, const DialogDescription& box) override;
    bool showUrl(WindowId owner, const std::string& url) override;
    std::optional<Rect> monitorArea(WindowId near) const override;
    bool makeFullScreen(WindowRecord& record) override;
    bool moveNative(WindowRecord& child, WindowRecord& parent) override;
    void applyTooltip(WindowRecord& record) override;
    void applyButtonName(WindowRecord& record) override;
    void applyTitle(WindowRecord& record) override;

private:
    // The GTK window that holds `owner`, which its dialogs are transient for; null when there is
    // none.
    GtkWindow* topLevelOf(WindowId owner) const;

    std::shared_ptr<Liveness> m_live;
    std::map<std::uint64_t, GtkWidget*> m_holders;
    std::uint64_t m_nextHolder = 1;
    // Set while a wake-up is queued in GLib, so a burst of posts queues one.
    std::atomic<bool> m_wakeQueued{false};
};

} // namespace Parvix::platform::ui
