#include "host/HostWindow.h"

#include "host/SnapshotFile.h"
#include "platform/ui/MessageText.h"
#include "support/util/PXShownText.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace Parvix::host {

struct HostWindow::Widgets {
    GtkWidget* window = nullptr;
};

HostWindow::HostWindow(int width, int height, const std::string& title)
    : m_widgets(std::make_unique<Widgets>()) {
    m_widgets->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_widgets->window), shownText(title).c_str());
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

namespace {

// How often the loop asks whether the open failed.
constexpr guint kFailureWatchMs = 100;

// A message is told over the window once the plug-in's own dialogs are gone, so that it neither
// covers a prompt still waiting for an answer nor comes between two of them.
bool modalDialogShown() {
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* w = windows; w != nullptr && !shown; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        shown = gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_modal(window);
    }
    g_list_free(windows);
    return shown;
}

struct FailureWatch {
    const std::function<std::optional<HostWindow::Message>()>& failed;
    GtkWidget* window;
    bool told = false;
};

gboolean watchFailure(gpointer data) {
    auto* watch = static_cast<FailureWatch*>(data);
    if (modalDialogShown())
        return G_SOURCE_CONTINUE;
    const std::optional<HostWindow::Message> told = watch->failed();
    if (!told)
        return G_SOURCE_CONTINUE;
    watch->told = true;
    // "%s": the words are shown as they are, never read as a format or as markup; a name or a
    // server's words in them cannot break or reorder the lines, nor make the window wider than
    // the screen.
    GtkWidget* message = gtk_message_dialog_new(
        GTK_WINDOW(watch->window),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
        GTK_BUTTONS_OK, "%s", platform::ui::shortenedMessageText(shownText(told->text)).c_str());
    gtk_window_set_title(GTK_WINDOW(message), shownText(told->title).c_str());
    g_signal_connect(message, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer ends) {
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                         if (GPOINTER_TO_INT(ends) != 0)
                             gtk_main_quit();
                     }),
                     GINT_TO_POINTER(told->ends ? 1 : 0));
    gtk_widget_show_all(message);
    return G_SOURCE_REMOVE;
}

} // namespace

void HostWindow::run(const std::function<std::optional<Message>()>& failed) {
    FailureWatch watch{failed, m_widgets->window};
    const guint source = g_timeout_add(kFailureWatchMs, &watchFailure, &watch);
    gtk_main();
    if (!watch.told)
        g_source_remove(source);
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
    // Out of time (the condition may wait for tiles that keep loading): the screen shows at least
    // what the last look put in the picture.
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending())
        gtk_main_iteration();
}

} // namespace

std::string HostWindow::capture(const std::string& path, int width, int height,
                                const std::function<bool()>& ready) {
    settleDisplay(ready);
    GdkWindow* shown = gtk_widget_get_window(m_widgets->window);
    if (!shown)
        return "the window is not shown";
    const std::unique_ptr<GdkPixbuf, void (*)(gpointer)> pixels(
        gdk_pixbuf_get_from_window(shown, 0, 0, width, height), &g_object_unref);
    if (!pixels)
        return "the window's picture could not be read from the screen";
    return replaceSnapshotFile(path, [&pixels](SnapshotOutput& output) {
        const auto toOutput = [](const gchar* data, gsize count, GError**, gpointer closure) {
            return gboolean(static_cast<SnapshotOutput*>(closure)->put(data, count));
        };
        GError* raw = nullptr;
        const bool saved = gdk_pixbuf_save_to_callback(pixels.get(), toOutput, &output, "png", &raw,
                                                       nullptr) != FALSE;
        const std::unique_ptr<GError, void (*)(GError*)> error(raw, &g_error_free);
        if (saved)
            return SnapshotEncoded::Whole;
        return error && error->domain == GDK_PIXBUF_ERROR &&
                       error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                   ? SnapshotEncoded::OutOfMemory
                   : SnapshotEncoded::Failed;
    });
}

} // namespace Parvix::host
