// Faults of the end-to-end suite's stand-ins (stand_in.py), loaded into tellura-view or
// tellura-host with LD_PRELOAD; TELLURA_E2E_FAULT names the one shown:
//   second_message    every message the program shows comes with a second one, shown with it and
//                     from the same program, as when one failure is reported twice;
//   late_second_message, late_second_message_5s
//                     every message, once dismissed, is told again 2.5 s (5 s) later, with the
//                     same title and words: one failure reported twice, the second time late.
//                     The program goes on meanwhile, but what it does after the message (such
//                     as ending) waits for the second one;
//   frozen_window     once the program's first window has drawn its first frame, its UI thread
//                     stops for good, as in a program that hangs there: nothing is drawn or
//                     answered again. It stops between events, never inside a grab of the X
//                     server, which would stop every other program on the screen too;
//   shifted_1px       every picture the program shows in its windows, and the picture it writes
//                     (a snapshot), lies one pixel to the right of its place, as after an error
//                     of one in placing a view (the column left open repeats its neighbour, as
//                     the image's own next column would mostly look);
//   swapped_colours   the same pictures with red and blue swapped, as after reading blue-green-red
//                     bytes as red-green-blue;
//   nameless_message  every message the program shows leaves out what comes before its first
//                     ": ", the name of the source it tells of, as when a message is worded
//                     without the source;
//   wrong_way_pan     the arrow keys reach the program reversed (Left as Right, Up as Down and so
//                     on), so that each pans the view the wrong way, as after a sign error;
//   still_after_pan   once a pan begins (an arrow key pressed, or the pointer moved with the left
//                     button held), the windows keep showing the pictures they showed before it,
//                     as when a view that moved is never drawn again. The rest of the program
//                     (its read-out, its magnification) goes on as the view moves;
//   readout_1px_off   the pointer's moves reach the program one screen pixel to the right of
//                     where the pointer is, so that its read-out names the position beside the
//                     one under the pointer, as after an error of one in placing the pointer.
// The pictures are the program's own: the RGB24 image surfaces it paints its windows from and
// writes its snapshots from.
#include <cairo.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool faultIs(const char* name) {
    const char* fault = std::getenv("TELLURA_E2E_FAULT");
    return fault != nullptr && std::strcmp(fault, name) == 0;
}

// The looked-up next definition of a function this library stands in front of.
template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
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

// Marks the messages this library shows, which carry no fault of their own.
constexpr const char* kOwnMessage = "tellura-e2e-own-message";

bool isProgramsMessage(GtkWidget* widget) {
    return GTK_IS_MESSAGE_DIALOG(widget) &&
           g_object_get_data(G_OBJECT(widget), kOwnMessage) == nullptr;
}

GtkWidget* ownMessage(GtkWindow* parent, const char* title, const char* text) {
    GtkWidget* message = gtk_message_dialog_new(parent, GtkDialogFlags(0), GTK_MESSAGE_OTHER,
                                                GTK_BUTTONS_OK, "%s", text);
    g_object_set_data(G_OBJECT(message), kOwnMessage, message);
    gtk_window_set_title(GTK_WINDOW(message), title);
    return message;
}

void showSecondMessage(GtkWidget* first) {
    GtkWidget* second = ownMessage(
        gtk_window_get_transient_for(GTK_WINDOW(first)), "Tellura",
        "Parts of the image could not be read and are not shown: the image data cannot be read "
        "(status 2011)");
    g_signal_connect(second, "response", G_CALLBACK(dismiss), nullptr);
    gtk_widget_show(second);
}

// How long after a message is dismissed it is told again; 0 when no such fault is shown.
int lateMessageMilliseconds() {
    if (faultIs("late_second_message"))
        return 2500;
    if (faultIs("late_second_message_5s"))
        return 5000;
    return 0;
}

// Lets the program run on (draw, load, answer) for `milliseconds`.
void runOnFor(int milliseconds) {
    const gint64 end = g_get_monotonic_time() + gint64(milliseconds) * 1000;
    while (g_get_monotonic_time() < end) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        g_usleep(10000);
    }
}

// The message told again, late: hidden as if gone, then the same title and words once more,
// after which the program goes on.
void tellAgainLate(GtkWidget* message, int milliseconds) {
    gchar* text = nullptr;
    g_object_get(message, "text", &text, nullptr);
    const gchar* shownTitle = gtk_window_get_title(GTK_WINDOW(message));
    gchar* title = g_strdup(shownTitle != nullptr ? shownTitle : "");
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(message));
    gtk_widget_hide(message);
    runOnFor(milliseconds);
    GtkWidget* again = ownMessage(parent, title, text != nullptr ? text : "");
    gtk_window_set_modal(GTK_WINDOW(again), TRUE);
    gtk_dialog_run(GTK_DIALOG(again));
    gtk_widget_destroy(again);
    g_free(title);
    g_free(text);
}

bool pictureFault() {
    return faultIs("shifted_1px") || faultIs("swapped_colours");
}

bool isPicture(cairo_surface_t* surface) {
    return surface != nullptr && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
           cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
}

// A copy of an RGB24 picture with the fault in it: its pixels one to the right (the first column
// twice), or red and blue swapped. The caller destroys it.
cairo_surface_t* faulted(cairo_surface_t* picture) {
    cairo_surface_flush(picture);
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(copy);
    const unsigned char* from = cairo_image_surface_get_data(picture);
    unsigned char* to = cairo_image_surface_get_data(copy);
    const int fromStride = cairo_image_surface_get_stride(picture);
    const int toStride = cairo_image_surface_get_stride(copy);
    const bool shift = faultIs("shifted_1px");
    for (int y = 0; y < height && from != nullptr && to != nullptr; ++y) {
        const auto* in =
            reinterpret_cast<const std::uint32_t*>(from + std::ptrdiff_t(y) * fromStride);
        auto* out = reinterpret_cast<std::uint32_t*>(to + std::ptrdiff_t(y) * toStride);
        for (int x = 0; x < width; ++x) {
            if (shift) {
                out[x] = in[x == 0 ? 0 : x - 1];
            } else {
                const std::uint32_t p = in[x];
                out[x] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            }
        }
    }
    cairo_surface_mark_dirty(copy);
    return copy;
}

// The message's words without the name before their first ": ".
void leaveOutName(GtkWidget* message) {
    gchar* text = nullptr;
    g_object_get(message, "text", &text, nullptr);
    const char* rest = text != nullptr ? std::strstr(text, ": ") : nullptr;
    if (rest != nullptr)
        g_object_set(message, "text", rest + 2, nullptr);
    g_free(text);
}

// The arrow key that pans the other way.
guint reversedArrow(guint key) {
    switch (key) {
    case GDK_KEY_Left:
        return GDK_KEY_Right;
    case GDK_KEY_Right:
        return GDK_KEY_Left;
    case GDK_KEY_Up:
        return GDK_KEY_Down;
    case GDK_KEY_Down:
        return GDK_KEY_Up;
    case GDK_KEY_KP_Left:
        return GDK_KEY_KP_Right;
    case GDK_KEY_KP_Right:
        return GDK_KEY_KP_Left;
    case GDK_KEY_KP_Up:
        return GDK_KEY_KP_Down;
    case GDK_KEY_KP_Down:
        return GDK_KEY_KP_Up;
    default:
        return key;
    }
}

// GTK's own handler of every event, which the arrow keys reach reversed.
GdkEventFunc programsHandler = nullptr;
gpointer programsHandlerData = nullptr;

// Whether a pan has begun, from which on the windows show what they showed before it.
bool panBegun = false;

bool beginsPan(const GdkEvent* event) {
    if (event->type == GDK_KEY_PRESS)
        return reversedArrow(event->key.keyval) != event->key.keyval;
    return event->type == GDK_MOTION_NOTIFY && (event->motion.state & GDK_BUTTON1_MASK) != 0;
}

void withPanFaults(GdkEvent* event, gpointer) {
    if (faultIs("wrong_way_pan") &&
        (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE))
        event->key.keyval = reversedArrow(event->key.keyval);
    if (faultIs("still_after_pan") && beginsPan(event))
        panBegun = true;
    if (faultIs("readout_1px_off") && event->type == GDK_MOTION_NOTIFY) {
        event->motion.x += 1;
        event->motion.x_root += 1;
    }
    if (faultIs("readout_1px_off") &&
        (event->type == GDK_ENTER_NOTIFY || event->type == GDK_LEAVE_NOTIFY)) {
        event->crossing.x += 1;
        event->crossing.x_root += 1;
    }
    programsHandler(event, programsHandlerData);
}

// The last picture of each size painted before the pan began (a window's picture area, the
// overview, a preview: each its own size), shown in its place from then on. Never freed: the
// program ends with them.
struct KeptPicture {
    int width;
    int height;
    cairo_surface_t* copy;
};
KeptPicture keptPictures[8];

// The picture to paint in place of `picture`: itself before the pan, kept as it was; after it,
// what was kept of its size.
cairo_surface_t* stillPicture(cairo_surface_t* picture) {
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    KeptPicture* slot = nullptr;
    for (KeptPicture& kept : keptPictures) {
        if (kept.copy != nullptr && kept.width == width && kept.height == height) {
            slot = &kept;
            break;
        }
        if (kept.copy == nullptr && slot == nullptr)
            slot = &kept;
    }
    if (slot == nullptr)
        return picture;
    if (panBegun)
        return slot->copy != nullptr ? slot->copy : picture;
    if (slot->copy == nullptr) {
        slot->copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        slot->width = width;
        slot->height = height;
    }
    cairo_surface_flush(picture);
    // Row by row: the copy's own painting would come back through this library.
    cairo_surface_flush(slot->copy);
    const unsigned char* from = cairo_image_surface_get_data(picture);
    unsigned char* to = cairo_image_surface_get_data(slot->copy);
    const int fromStride = cairo_image_surface_get_stride(picture);
    const int toStride = cairo_image_surface_get_stride(slot->copy);
    for (int y = 0; y < height && from != nullptr && to != nullptr; ++y)
        std::memcpy(to + std::ptrdiff_t(y) * toStride, from + std::ptrdiff_t(y) * fromStride,
                    std::size_t(width) * 4);
    cairo_surface_mark_dirty(slot->copy);
    return picture;
}

} // namespace

// GTK hands GDK its handler of every event as it starts.
extern "C" void gdk_event_handler_set(GdkEventFunc handler, gpointer data, GDestroyNotify notify) {
    static const auto set =
        next<void (*)(GdkEventFunc, gpointer, GDestroyNotify)>("gdk_event_handler_set");
    if ((!faultIs("wrong_way_pan") && !faultIs("still_after_pan") && !faultIs("readout_1px_off")) ||
        handler == nullptr) {
        set(handler, data, notify);
        return;
    }
    programsHandler = handler;
    programsHandlerData = data;
    set(withPanFaults, nullptr, nullptr);
}

extern "C" gboolean gtk_init_check(int* argc, char*** argv) {
    static const auto initCheck = next<gboolean (*)(int*, char***)>("gtk_init_check");
    const gboolean started = initCheck(argc, argv);
    if (started && faultIs("frozen_window"))
        hangAfterTheFirstFrame();
    return started;
}

extern "C" gint gtk_dialog_run(GtkDialog* dialog) {
    static const auto run = next<gint (*)(GtkDialog*)>("gtk_dialog_run");
    if (faultIs("second_message") && isProgramsMessage(GTK_WIDGET(dialog)))
        showSecondMessage(GTK_WIDGET(dialog));
    if (faultIs("nameless_message") && isProgramsMessage(GTK_WIDGET(dialog)))
        leaveOutName(GTK_WIDGET(dialog));
    return run(dialog);
}

// The host tells a failed open in a message it shows without running it. The second message
// shows first, as with a message run: the program's own comes on top, where its OK is pressed.
extern "C" void gtk_widget_show_all(GtkWidget* widget) {
    static const auto show = next<void (*)(GtkWidget*)>("gtk_widget_show_all");
    if (faultIs("second_message") && isProgramsMessage(widget))
        showSecondMessage(widget);
    if (faultIs("nameless_message") && isProgramsMessage(widget))
        leaveOutName(widget);
    show(widget);
}

extern "C" void gtk_widget_destroy(GtkWidget* widget) {
    static const auto destroy = next<void (*)(GtkWidget*)>("gtk_widget_destroy");
    const int late = lateMessageMilliseconds();
    if (late > 0 && isProgramsMessage(widget) && gtk_widget_get_mapped(widget))
        tellAgainLate(widget, late);
    destroy(widget);
}

extern "C" void cairo_set_source_surface(cairo_t* cr, cairo_surface_t* surface, double x,
                                         double y) {
    static const auto set =
        next<void (*)(cairo_t*, cairo_surface_t*, double, double)>("cairo_set_source_surface");
    if (faultIs("still_after_pan") && isPicture(surface)) {
        set(cr, stillPicture(surface), x, y);
        return;
    }
    if (!pictureFault() || !isPicture(surface)) {
        set(cr, surface, x, y);
        return;
    }
    cairo_surface_t* copy = faulted(surface);
    set(cr, copy, x, y);
    cairo_surface_destroy(copy);
}

extern "C" cairo_status_t cairo_surface_write_to_png_stream(cairo_surface_t* surface,
                                                            cairo_write_func_t write,
                                                            void* closure) {
    static const auto writePng =
        next<cairo_status_t (*)(cairo_surface_t*, cairo_write_func_t, void*)>(
            "cairo_surface_write_to_png_stream");
    if (!pictureFault() || !isPicture(surface))
        return writePng(surface, write, closure);
    cairo_surface_t* copy = faulted(surface);
    const cairo_status_t status = writePng(copy, write, closure);
    cairo_surface_destroy(copy);
    return status;
}
