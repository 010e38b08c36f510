#include "platform/ui/GtkUi.h"

#include "platform/ui/Ui_internal.h"

#include <gtk/gtkx.h>

#include <cmath>
#include <map>

namespace Parvix::platform::ui {

namespace {

// The widgets of one window. The outer widget is the one placed in a parent (a top-level
// window, a plug or an overlay child); a reference is held on it so that a parent destroyed
// first leaves these pointers valid.
struct GtkWindowParts final : NativeWindow {
    GtkUi* ui = nullptr;
    WindowId id = NoWindow;
    GtkWidget* outer = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    bool topLevel = false;
    std::map<int, guint> timers;
};

GtkWindowParts& partsOf(const WindowRecord& record) {
    return static_cast<GtkWindowParts&>(*record.native);
}

struct TimerSource {
    std::shared_ptr<GtkUi::Liveness> live;
    WindowId window = NoWindow;
    int id = 0;
};

std::uint32_t flagsOf(guint state) {
    std::uint32_t flags = 0;
    if ((state & GDK_BUTTON1_MASK) != 0) {
        flags |= MouseFlag::Left;
    }
    if ((state & GDK_BUTTON3_MASK) != 0) {
        flags |= MouseFlag::Right;
    }
    if ((state & GDK_BUTTON2_MASK) != 0) {
        flags |= MouseFlag::Middle;
    }
    if ((state & GDK_SHIFT_MASK) != 0) {
        flags |= MouseFlag::Shift;
    }
    if ((state & GDK_CONTROL_MASK) != 0) {
        flags |= MouseFlag::Control;
    }
    return flags;
}

std::uint32_t buttonFlag(guint button) {
    switch (button) {
    case 1:
        return MouseFlag::Left;
    case 2:
        return MouseFlag::Middle;
    case 3:
        return MouseFlag::Right;
    default:
        return 0;
    }
}

// GDK gives fractional positions; a pixel holds the points from its edge up to the next, also
// left of and above the window while the pointer is captured.
Point pixelOf(double x, double y) {
    return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
}

// The empty container of this process whose X11 window `id` is, if any. A container in our own
// process takes the control's widgets as its child, with no plug: GTK makes a plug for a socket of
// its own process a child widget with a native window of its own inside the socket's, and under a
// window manager what is drawn into that window never reaches the screen (the window shows its
// grey background).
GtkWidget* localHolder(unsigned long id) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return nullptr;
    }
    GdkWindow* window = gdk_x11_window_lookup_for_display(GDK_X11_DISPLAY(display), id);
    gpointer owner = nullptr;
    if (window != nullptr) {
        gdk_window_get_user_data(window, &owner);
    }
    if (owner == nullptr || !GTK_IS_BIN(owner) || GTK_IS_SOCKET(owner) ||
        gtk_bin_get_child(GTK_BIN(owner)) != nullptr) {
        return nullptr;
    }
    return GTK_WIDGET(owner);
}

gboolean drawSignal(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    parts->ui->onDraw(parts->id, cr);
    return TRUE;
}

void allocateSignal(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    parts->ui->onAllocate(parts->id, {allocation->width, allocation->height});
}

gboolean configureSignal(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    parts->ui->onConfigure(parts->id, {x, y});
    return FALSE;
}

gboolean buttonSignal(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    const std::uint32_t button = buttonFlag(event->button);
    // Double and triple clicks also come as single presses, which are what we answer.
    if (button == 0 || event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
        return FALSE;
    }
    // GDK gives the state before the event; our flags are the state after it.
    const bool down = event->type == GDK_BUTTON_PRESS;
    std::uint32_t flags = flagsOf(event->state);
    flags = down ? flags | button : flags & ~button;
    parts->ui->onMouse(parts->id, {down ? MouseAction::Down : MouseAction::Up, button, flags,
                                   pixelOf(event->x, event->y)});
    return TRUE;
}

gboolean motionSignal(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    parts->ui->onMouse(parts->id,
                       {MouseAction::Move, 0, flagsOf(event->state), pixelOf(event->x, event->y)});
    return TRUE;
}

// A window gets every key typed while it has the focus, as a child window does on Windows:
// GTK's own bindings for the keys (arrows and Tab move the focus) would take the view keys'
// focus away to the next widget.
gboolean keySignal(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    parts->ui->onKey(parts->id,
                     {event->type == GDK_KEY_PRESS, event->keyval, flagsOf(event->state)});
    return TRUE;
}

// The window manager's close button: the owner destroys its windows, so a click there does
// not take the widgets away under it; the owner hears of it through its handler.
gboolean deleteSignal(GtkWidget*, GdkEvent*, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    parts->ui->onCloseRequest(parts->id);
    return TRUE;
}

gboolean wakeSource(gpointer data) {
    const auto& live = *static_cast<std::shared_ptr<GtkUi::Liveness>*>(data);
    if (live->ui != nullptr) {
        live->ui->onWake();
    }
    return G_SOURCE_REMOVE;
}

void dropLiveness(gpointer data) {
    delete static_cast<std::shared_ptr<GtkUi::Liveness>*>(data);
}

gboolean timerSource(gpointer data) {
    const auto* timer = static_cast<TimerSource*>(data);
    if (timer->live->ui != nullptr) {
        timer->live->ui->onTimer(timer->window, timer->id);
    }
    return G_SOURCE_CONTINUE;
}

void dropTimer(gpointer data) {
    delete static_cast<TimerSource*>(data);
}

gboolean tickSource(gpointer) {
    return G_SOURCE_CONTINUE;
}

} // namespace

GtkUi::GtkUi() : m_live(std::make_shared<Liveness>(Liveness{this})) {}

GtkUi::~GtkUi() {
    m_live->ui = nullptr;
}

void GtkUi::onCloseRequest(WindowId window) {
    post(window, [this, window] {
        if (WindowRecord* record = find(window)) {
            record->handler->onClose();
        }
    });
}

bool GtkUi::createNative(WindowRecord& record, const WindowParent& parent) {
    auto parts = std::make_unique<GtkWindowParts>();
    parts->ui = this;
    parts->id = record.id;
    parts->overlay = gtk_overlay_new();
    parts->area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(parts->overlay), parts->area);
    bool embeddedHere = false;
    switch (parent.kind) {
    case WindowParent::Kind::TopLevel:
        parts->outer = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        parts->topLevel = true;
        break;
    case WindowParent::Kind::Foreign:
        if (GtkWidget* holder = localHolder(parent.value)) {
            parts->outer = parts->overlay;
            gtk_container_add(GTK_CONTAINER(holder), parts->outer);
            embeddedHere = true;
        } else {
            parts->outer = gtk_plug_new(static_cast<::Window>(parent.value));
        }
        break;
    case WindowParent::Kind::Holder: {
        const auto holder = m_holders.find(parent.value);
        if (holder == m_holders.end() || gtk_bin_get_child(GTK_BIN(holder->second)) != nullptr) {
            gtk_widget_destroy(parts->overlay);
            return false;
        }
        parts->outer = parts->overlay;
        gtk_container_add(GTK_CONTAINER(holder->second), parts->outer);
        embeddedHere = true;
        break;
    }
    case WindowParent::Kind::Child: {
        const WindowRecord* above = find(parent.value);
        if (above == nullptr) {
            gtk_widget_destroy(parts->overlay);
            return false;
        }
        parts->outer = parts->overlay;
        gtk_widget_set_halign(parts->outer, GTK_ALIGN_START);
        gtk_widget_set_valign(parts->outer, GTK_ALIGN_START);
        gtk_overlay_add_overlay(GTK_OVERLAY(partsOf(*above).overlay), parts->outer);
        break;
    }
    }
    g_object_ref_sink(parts->outer);
    if (parts->outer != parts->overlay) {
        gtk_container_add(GTK_CONTAINER(parts->outer), parts->overlay);
    }
    GtkWidget* area = parts->area;
    gtk_widget_add_events(area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK);
    gtk_widget_set_can_focus(area, TRUE);
    GtkWindowParts* data = parts.get();
    g_signal_connect(area, "draw", G_CALLBACK(drawSignal), data);
    g_signal_connect(area, "size-allocate", G_CALLBACK(allocateSignal), data);
    g_signal_connect(area, "button-press-event", G_CALLBACK(buttonSignal), data);
    g_signal_connect(area, "button-release-event", G_CALLBACK(buttonSignal), data);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(motionSignal), data);
    g_signal_connect(area, "key-press-event", G_CALLBACK(keySignal), data);
    g_signal_connect(area, "key-release-event", G_CALLBACK(keySignal), data);
    if (parts->topLevel) {
        g_signal_connect(parts->outer, "configure-event", G_CALLBACK(configureSignal), data);
        g_signal_connect(parts->outer, "delete-event", G_CALLBACK(deleteSignal), data);
    }
    record.native = std::move(parts);
    applyGeometry(record);
    gtk_widget_show_all(partsOf(record).outer);
    // The keys typed into the container's window are the control's, as a plug's would be.
    if (embeddedHere) {
        gtk_widget_grab_focus(partsOf(record).area);
    }
    return true;
}

void GtkUi::destroyNative(WindowRecord& record) {
    if (!record.native) {
        return;
    }
    GtkWindowParts& parts = partsOf(record);
    for (const auto& [id, source] : parts.timers) {
        g_source_remove(source);
    }
    parts.timers.clear();
    g_signal_handlers_disconnect_by_data(parts.area, &parts);
    if (parts.topLevel) {
        g_signal_handlers_disconnect_by_data(parts.outer, &parts);
    }
    gtk_widget_destroy(parts.outer);
    g_object_unref(parts.outer);
    record.native.reset();
}

void GtkUi::applyGeometry(WindowRecord& record) {
    GtkWindowParts& parts = partsOf(record);
    const Size size = record.size;
    if (parts.topLevel) {
        gtk_window_move(GTK_WINDOW(parts.outer), record.position.x, record.position.y);
        gtk_window_set_default_size(GTK_WINDOW(parts.outer), std::max(size.width, 1),
                                    std::max(size.height, 1));
        gtk_window_resize(GTK_WINDOW(parts.outer), std::max(size.width, 1),
                          std::max(size.height, 1));
        return;
    }
    gtk_widget_set_size_request(parts.overlay, size.width, size.height);
    if (parts.outer == parts.overlay) {
        gtk_widget_set_margin_start(parts.outer, record.position.x);
        gtk_widget_set_margin_top(parts.outer, record.position.y);
    }
}

Point GtkUi::screenOrigin(const WindowRecord& record) const {
    GdkWindow* window = gtk_widget_get_window(partsOf(record).area);
    Point origin = record.position;
    if (window != nullptr) {
        gdk_window_get_origin(window, &origin.x, &origin.y);
    }
    return origin;
}

std::uint64_t GtkUi::addHolder(GtkWidget* container) {
    const std::uint64_t id = m_nextHolder++;
    m_holders.emplace(id, container);
    return id;
}

void GtkUi::dropHolder(std::uint64_t id) {
    m_holders.erase(id);
}

GdkWindow* GtkUi::gdkWindow(WindowId window) const {
    const WindowRecord* record = find(window);
    return record != nullptr ? gtk_widget_get_window(partsOf(*record).area) : nullptr;
}

GtkWidget* GtkUi::overlayOf(WindowId window) const {
    const WindowRecord* record = find(window);
    return record != nullptr ? partsOf(*record).overlay : nullptr;
}

GtkWidget* GtkUi::areaOf(WindowId window) const {
    const WindowRecord* record = find(window);
    return record != nullptr ? partsOf(*record).area : nullptr;
}

void GtkUi::applyTitle(WindowRecord& record) {
    // Only a window of its own frame shows a title; a child or an embedded window has none.
    if (partsOf(record).topLevel)
        gtk_window_set_title(GTK_WINDOW(partsOf(record).outer), record.title.c_str());
}

void GtkUi::applyTooltip(WindowRecord& record) {
    gtk_widget_set_tooltip_text(partsOf(record).area,
                                record.tooltip.empty() ? nullptr : record.tooltip.c_str());
}

void GtkUi::applyButtonName(WindowRecord& record) {
    AtkObject* accessible = gtk_widget_get_accessible(partsOf(record).area);
    if (accessible == nullptr) {
        return;
    }
    atk_object_set_role(accessible,
                        record.buttonName.empty() ? ATK_ROLE_DRAWING_AREA : ATK_ROLE_PUSH_BUTTON);
    atk_object_set_name(accessible, record.buttonName.c_str());
}

GtkWindow* GtkUi::topLevelOf(WindowId owner) const {
    const WindowRecord* record = find(owner);
    if (record == nullptr) {
        return nullptr;
    }
    GtkWidget* top = gtk_widget_get_toplevel(partsOf(*record).outer);
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void GtkUi::present(WindowRecord& record, Rect rect) {
    gtk_widget_queue_draw_area(partsOf(record).area, rect.left, rect.top, rect.width(),
                               rect.height());
}

void GtkUi::paintLater(WindowRecord& record) {
    gtk_widget_queue_draw(partsOf(record).area);
}

void GtkUi::onDraw(WindowId window, cairo_t* cr) {
    const std::shared_ptr<WindowRecord> record = hold(window);
    if (!record) {
        return;
    }
    // GTK draws only from here: an invalid part is painted first, then the kept surface is
    // shown; a mere exposure shows the kept surface again without the handler.
    timed([&] {
        paintNow(*record);
        if (record->alive && record->surface) {
            cairo_set_source_surface(cr, record->surface.get(), 0, 0);
            cairo_paint(cr);
        }
    });
}

void GtkUi::onAllocate(WindowId window, Size size) {
    const std::shared_ptr<WindowRecord> record = hold(window);
    if (record) {
        sizeChanged(*record, size);
    }
}

void GtkUi::onConfigure(WindowId window, Point position) {
    const std::shared_ptr<WindowRecord> record = hold(window);
    if (record) {
        moved(*record, position);
    }
}

void GtkUi::startTimer(WindowRecord& record, int id, std::uint32_t milliseconds) {
    stopTimer(record, id);
    partsOf(record).timers[id] =
        g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, timerSource,
                           new TimerSource{m_live, record.id, id}, dropTimer);
}

void GtkUi::stopTimer(WindowRecord& record, int id) {
    auto& timers = partsOf(record).timers;
    const auto it = timers.find(id);
    if (it != timers.end()) {
        g_source_remove(it->second);
        timers.erase(it);
    }
}

void GtkUi::grabPointer(WindowRecord& record) {
    GdkWindow* window = gtk_widget_get_window(partsOf(record).area);
    if (window != nullptr) {
        gdk_seat_grab(gdk_display_get_default_seat(gdk_window_get_display(window)), window,
                      GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr);
    }
}

void GtkUi::focusNative(WindowRecord& record) {
    gtk_widget_grab_focus(partsOf(record).area);
}

void GtkUi::ungrabPointer() {
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr) {
        gdk_seat_ungrab(gdk_display_get_default_seat(display));
    }
}

Point GtkUi::cursorPosition() const {
    Point point;
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr) {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        gdk_device_get_position(pointer, nullptr, &point.x, &point.y);
    }
    return point;
}

void GtkUi::wakeLoop() {
    if (!m_wakeQueued.exchange(true)) {
        g_idle_add_full(G_PRIORITY_DEFAULT, wakeSource, new std::shared_ptr<Liveness>(m_live),
                        dropLiveness);
    }
}

void GtkUi::onWake() {
    // Cleared first: a post made while the queue runs queues another wake-up.
    m_wakeQueued.store(false);
    runQueued();
}

bool GtkUi::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Wakes the blocking iteration now and then, so the limit is kept when nothing happens.
    const guint tick = g_timeout_add(10, tickSource, nullptr);
    bool finished = done();
    while (!finished && std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, TRUE);
        finished = done();
    }
    g_source_remove(tick);
    return finished;
}

void GtkUi::run() {
    gtk_main();
}

void GtkUi::quit() {
    gtk_main_quit();
}

} // namespace Parvix::platform::ui
