// Faults of the end-to-end suite's stand-ins (stand_in.py), loaded into tellura-view or
// tellura-host with LD_PRELOAD; TELLURA_E2E_FAULT names the one shown:
//   second_message  every message the program runs comes with a second one, shown with it and
//                   from the same program, as when one failure is reported twice;
//   frozen_window   once the program's first window has drawn its first frame, its UI thread
//                   stops for good, as in a program that hangs there: nothing is drawn or
//                   answered again. It stops between events, never inside a grab of the X
//                   server, which would stop every other program on the screen too.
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
    // What the window drew reaches the X server before the program stops.
    gdk_display_flush(gdk_display_get_default());
    for (;;)
        pause();
}

// A person's first look at the window is its first frame: the program stops right after it,
// however fast a case goes on (one can read and click a window within half a second of its
// start). Run at the default priority once the frame is drawn, since a loop that is never idle
// would never run an idle one.
gboolean hangAfterFirstFrame(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    // GTK emits the signal for the widgets inside a window, not for the window itself.
    if (!gtk_widget_get_mapped(GTK_WIDGET(g_value_get_object(&values[0]))))
        return TRUE;
    g_idle_add_full(G_PRIORITY_DEFAULT, hang, nullptr, nullptr);
    return FALSE;
}

// Installed as GTK starts, before any window is made, so that no frame goes by unseen.
void hangAfterTheFirstFrame() {
    static bool hooked = false;
    if (hooked)
        return;
    hooked = true;
    g_signal_add_emission_hook(g_signal_lookup("draw", GTK_TYPE_WIDGET), 0, hangAfterFirstFrame,
                               nullptr, nullptr);
}

} // namespace

extern "C" gboolean gtk_init_check(int* argc, char*** argv) {
    using InitCheck = gboolean (*)(int*, char***);
    static const auto next = reinterpret_cast<InitCheck>(dlsym(RTLD_NEXT, "gtk_init_check"));
    const gboolean started = next(argc, argv);
    if (started && faultIs("frozen_window"))
        hangAfterTheFirstFrame();
    return started;
}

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
