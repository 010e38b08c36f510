#include "host/HostWindow.h"

#include "formats/writers/WriterOutput.h"
#include "host/SnapshotFile.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>

namespace Parvix::host {

struct HostWindow::Widgets {
    GtkWidget* window = nullptr;
};

HostWindow::HostWindow(int width, int height, const std::string& title)
    : m_widgets(std::make_unique<Widgets>()) {
    m_widgets->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_widgets->window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_widgets->window), width, height);
    // Closing the window ends the loop; the window itself goes with this object.
    g_signal_connect(m_widgets->window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         gtk_main_quit();
                         return TRUE;
                     }),
                     nullptr);
    gtk_widget_show_all(m_widgets->window);
}

HostWindow::~HostWindow() {
    gtk_widget_destroy(m_widgets->window);
}

std::uint64_t HostWindow::socketId() const {
    return gdk_x11_window_get_xid(gtk_widget_get_window(m_widgets->window));
}

void HostWindow::run() {
    gtk_main();
}

namespace {

// An empty queue is not a settled screen: the plug-in's repaints and the tool bar's new state
// reach the X server, and come back as events, some time after the draw that asked for them (long
// after, on a loaded machine). So wait until the caller's condition holds and nothing has arrived
// for a while, with a round trip to the server before each look.
void settleDisplay(const std::function<bool()>& ready) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kQuiet = std::chrono::milliseconds(150);
    const auto end = Clock::now() + std::chrono::seconds(10);
    auto quietSince = Clock::now();
    while (Clock::now() < end) {
        gdk_display_sync(gdk_display_get_default());
        if (gtk_events_pending()) {
            while (gtk_events_pending())
                gtk_main_iteration();
            quietSince = Clock::now();
            continue;
        }
        if (!ready()) {
            quietSince = Clock::now();
        } else {
            // The condition may have waited for work whose results came in meanwhile.
            gdk_display_sync(gdk_display_get_default());
            if (gtk_events_pending())
                continue;
            if (Clock::now() - quietSince >= kQuiet)
                return;
        }
        g_usleep(5000);
    }
}

} // namespace

bool HostWindow::capture(const std::string& path, int width, int height,
                         const std::function<bool()>& ready) {
    settleDisplay(ready);
    GdkWindow* shown = gtk_widget_get_window(m_widgets->window);
    if (!shown)
        return false;
    const std::unique_ptr<GdkPixbuf, void (*)(gpointer)> pixels(
        gdk_pixbuf_get_from_window(shown, 0, 0, width, height), &g_object_unref);
    if (!pixels)
        return false;
    return replaceSnapshotFile(path, [&pixels](PXIOStreamInf& stream) {
               const auto toStream = [](const gchar* data, gsize count, GError**, gpointer out) {
                   return gboolean(
                       writeWholeTo(out, reinterpret_cast<const std::uint8_t*>(data), count));
               };
               return gdk_pixbuf_save_to_callback(pixels.get(), toStream, &stream, "png", nullptr,
                                                  nullptr) != FALSE;
           }) == 0; // X11's headers hide the status names here
}

} // namespace Parvix::host
