// Faults of the end-to-end suite's stand-ins (stand_in.py), loaded into tellura-view or
// tellura-host with LD_PRELOAD; TELLURA_E2E_FAULT names the one shown:
//   second_message  every message the program runs comes with a second one, shown with it and
//                   from the same program, as when one failure is reported twice;
//   frozen_window   half a second after the program's first window shows, its UI thread stops
//                   for good, as in a program that hangs there: nothing is drawn or answered
//                   again. It stops between events, never inside a grab of the X server, which
//                   would stop every other program on the screen too.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool faultIs(const char* name) {
    const char* fault = std::getenv("TELLURA_E2E_FAULT");
    return fault != nullptr && std::strcmp(fault, name) == 0;
}

void dismiss(GtkDialog* dialog, gint, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean hang(gpointer) {
    for (;;)
        pause();
}

gboolean hangOnceAWindowShows(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* window = windows; window != nullptr; window = window->next)
        shown = shown || gtk_widget_get_mapped(GTK_WIDGET(window->data));
    g_list_free(windows);
    if (!shown)
        return G_SOURCE_CONTINUE;
    g_timeout_add(500, hang, nullptr);
    return G_SOURCE_REMOVE;
}

__attribute__((constructor)) void start() {
    if (faultIs("frozen_window"))
        g_timeout_add(50, hangOnceAWindowShows, nullptr);
}

} // namespace

extern "C" gint gtk_dialog_run(GtkDialog* dialog) {
    using DialogRun = gint (*)(GtkDialog*);
    static const auto next = reinterpret_cast<DialogRun>(dlsym(RTLD_NEXT, "gtk_dialog_run"));
    if (faultIs("second_message") && GTK_IS_MESSAGE_DIALOG(dialog)) {
        GtkWidget* second = gtk_message_dialog_new(
            gtk_window_get_transient_for(GTK_WINDOW(dialog)), GtkDialogFlags(0), GTK_MESSAGE_OTHER,
            GTK_BUTTONS_OK, "%s",
            "Parts of the image could not be read and are not shown: the image data cannot be "
            "read (status 2011)");
        gtk_window_set_title(GTK_WINDOW(second), "Tellura");
        g_signal_connect(second, "response", G_CALLBACK(dismiss), nullptr);
        gtk_widget_show(second);
    }
    return next(dialog);
}
