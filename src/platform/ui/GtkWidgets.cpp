#include "platform/ui/GtkUi.h"

#include "platform/ui/Mnemonic_internal.h"
#include "platform/ui/Ui_internal.h"

#include <memory>

namespace Parvix::platform::ui {

namespace {

// How wide `text` shows in the label's own font.
int labelTextWidth(GtkWidget* label, const std::string& text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(label, text.c_str());
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

// The status bar's font: Windows' status bars write in an 8-point font, and a line of this one
// stays within the 16 pixels a bar is high, as the screen reader's extents of a pane must.
constexpr const char* kStatusBarCss = "label { font-size: 12px; }";

// Labels placed in a fixed box laid over the parent's picture, like the parent's child windows.
// Being labels, the panes' texts are what accessibility tools read.
class GtkStatusBar final : public StatusBar {
public:
    GtkStatusBar(std::vector<int> widths, GtkWidget* box, std::vector<GtkWidget*> labels)
        : StatusBar(std::move(widths)), m_box(box), m_labels(std::move(labels)) {}
    ~GtkStatusBar() override {
        gtk_widget_destroy(m_box);
        g_object_unref(m_box);
    }

protected:
    void showText(std::size_t pane, const std::string& text) override {
        gtk_label_set_text(GTK_LABEL(m_labels[pane]), text.c_str());
    }
    void applyGeometry(Point position, Size size) override {
        gtk_widget_set_margin_start(m_box, position.x);
        gtk_widget_set_margin_top(m_box, position.y);
        gtk_widget_set_size_request(m_box, size.width, size.height);
    }
    // A fixed box gives a label the width it asks for at least: the span's, as the label
    // ellipsizes and so asks for no more of its own. An ellipsizing label still asks for the
    // width of its ellipsis, so a pane that takes no room is hidden: it would lie over the next.
    void placePane(std::size_t pane, Span span) override {
        GtkWidget* label = m_labels[pane];
        gtk_widget_set_visible(label, span.width > 0);
        gtk_widget_set_size_request(label, span.width, -1);
        gtk_fixed_move(GTK_FIXED(m_box), label, span.left, 0);
    }
    int textWidth(std::size_t pane, const std::string& text) const override {
        return labelTextWidth(m_labels[pane], text);
    }
    void redraw() override { gtk_widget_queue_draw(m_box); }

private:
    // Held with a reference of our own, so that a parent destroyed first leaves it valid.
    GtkWidget* m_box;
    std::vector<GtkWidget*> m_labels;
};

class GtkTextWindow final : public TextWindow {
public:
    GtkTextWindow(WindowId owner, std::string_view title, std::string_view text,
                  GtkWindow* transientFor)
        : TextWindow(owner, title, text), m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
          m_label(gtk_label_new(this->text().c_str())) {
        g_object_ref_sink(m_window);
        gtk_window_set_title(GTK_WINDOW(m_window), this->title().c_str());
        gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
        if (transientFor != nullptr) {
            gtk_window_set_transient_for(GTK_WINDOW(m_window), transientFor);
        }
        gtk_label_set_xalign(GTK_LABEL(m_label), 0.0F);
        gtk_label_set_selectable(GTK_LABEL(m_label), TRUE);
        g_object_set(m_label, "margin", 8, nullptr);
        gtk_container_add(GTK_CONTAINER(m_window), m_label);
        gtk_widget_show(m_label);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(deleteSignal), this);
    }
    ~GtkTextWindow() override {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
        g_object_unref(m_window);
    }

protected:
    void showNative(bool visible) override {
        if (visible) {
            gtk_window_present(GTK_WINDOW(m_window));
        } else {
            gtk_widget_hide(m_window);
        }
    }
    void showTextNative(const std::string& text) override {
        gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
    }

private:
    // The close button hides the window; its owner destroys it.
    static gboolean deleteSignal(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkTextWindow*>(data)->closedByUser();
        return TRUE;
    }

    GtkWidget* m_window;
    GtkWidget* m_label;
};

// What a popup menu's signals leave for the loop that waits on it.
struct GtkMenuTracking {
    int chosen = 0;
    bool done = false;
};

void menuItemActivated(GtkMenuItem* item, gpointer data) {
    static_cast<GtkMenuTracking*>(data)->chosen =
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "parvix-command"));
}

// GTK activates the chosen item within the same dispatch that deactivates the menu, so the
// choice is in once the loop sees `done`.
void menuDeactivated(GtkMenuShell*, gpointer data) {
    static_cast<GtkMenuTracking*>(data)->done = true;
}

GtkWidget* menuItemOf(const MenuItem& item, GtkMenuTracking& tracking) {
    if (item.id == 0) {
        return gtk_separator_menu_item_new();
    }
    const std::string label = mnemonicOf(item.text);
    GtkWidget* widget = nullptr;
    if (item.checked) {
        widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
        // Set before "activate" is connected: a check item activates itself when set.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    } else {
        widget = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    g_object_set_data(G_OBJECT(widget), "parvix-command", GINT_TO_POINTER(item.id));
    g_signal_connect(widget, "activate", G_CALLBACK(menuItemActivated), &tracking);
    return widget;
}

} // namespace

std::unique_ptr<StatusBar> GtkUi::createStatusBar(WindowId parent,
                                                  const std::vector<std::string>& samples) {
    GtkWidget* overlay = overlayOf(parent);
    if (overlay == nullptr) {
        return nullptr;
    }
    GtkWidget* box = gtk_fixed_new();
    g_object_ref_sink(box);
    const std::unique_ptr<GtkCssProvider, void (*)(gpointer)> css(gtk_css_provider_new(),
                                                                  &g_object_unref);
    (void)gtk_css_provider_load_from_data(css.get(), kStatusBarCss, -1, nullptr);
    std::vector<int> widths;
    std::vector<GtkWidget*> labels;
    for (const std::string& sample : samples) {
        GtkWidget* label = gtk_label_new("");
        gtk_style_context_add_provider(gtk_widget_get_style_context(label),
                                       GTK_STYLE_PROVIDER(css.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        widths.push_back(labelTextWidth(label, sample));
        gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_widget_set_size_request(label, 0, -1);
        gtk_fixed_put(GTK_FIXED(box), label, 0, 0);
        labels.push_back(label);
    }
    gtk_widget_set_halign(box, GTK_ALIGN_START);
    gtk_widget_set_valign(box, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    gtk_widget_show_all(box);
    return std::make_unique<GtkStatusBar>(std::move(widths), box, std::move(labels));
}

std::unique_ptr<TextWindow> GtkUi::createTextWindow(WindowId owner, std::string_view title,
                                                    std::string_view text) {
    return std::make_unique<GtkTextWindow>(owner, title, text, topLevelOf(owner));
}

int GtkUi::trackPopupMenu(WindowId owner, Point screen, const std::vector<MenuItem>& items) {
    GtkMenuTracking tracking;
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (const MenuItem& item : items) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItemOf(item, tracking));
    }
    g_signal_connect(menu, "deactivate", G_CALLBACK(menuDeactivated), &tracking);
    gtk_widget_show_all(menu);
    GdkWindow* window = gdkWindow(owner);
    const WindowRecord* record = find(owner);
    if (window != nullptr && record != nullptr) {
        const Point origin = screenOrigin(*record);
        const GdkRectangle at{screen.x - origin.x, screen.y - origin.y, 1, 1};
        // The menu is shown from posted work, outside the click that asked for it: it is given
        // a press of the pointer now to take its grab with.
        const std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(
            gdk_event_new(GDK_BUTTON_PRESS), gdk_event_free);
        trigger->button.window = GDK_WINDOW(g_object_ref(window));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = 3;
        gdk_event_set_device(trigger.get(), gdk_seat_get_pointer(gdk_display_get_default_seat(
                                                gdk_window_get_display(window))));
        gtk_menu_popup_at_rect(GTK_MENU(menu), window, &at, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, trigger.get());
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
    }
    // A menu that could not take the pointer is not up, and nothing would end the wait.
    while (!tracking.done && gtk_widget_get_visible(menu)) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_signal_handlers_disconnect_by_data(menu, &tracking);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    return tracking.chosen;
}

std::optional<Rect> GtkUi::monitorArea(WindowId near) const {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    GdkWindow* window = near != NoWindow ? gdkWindow(near) : nullptr;
    GdkMonitor* monitor = window != nullptr ? gdk_display_get_monitor_at_window(display, window)
                                            : gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
}

bool GtkUi::makeFullScreen(WindowRecord& record) {
    GtkWidget* top = gtk_widget_get_toplevel(overlayOf(record.id));
    if (!GTK_IS_WINDOW(top)) {
        return false;
    }
    gtk_window_set_decorated(GTK_WINDOW(top), FALSE);
    gtk_window_fullscreen(GTK_WINDOW(top));
    return true;
}

bool GtkUi::moveNative(WindowRecord& child, WindowRecord& parent) {
    GtkWidget* widget = overlayOf(child.id);
    GtkWidget* target = overlayOf(parent.id);
    GtkWidget* from = widget != nullptr ? gtk_widget_get_parent(widget) : nullptr;
    if (target == nullptr || from == nullptr) {
        return false;
    }
    // Removing it from its container would drop the container's reference; ours keeps it
    // (and its drawing area, timers and signals) alive in between.
    g_object_ref(widget);
    gtk_container_remove(GTK_CONTAINER(from), widget);
    gtk_overlay_add_overlay(GTK_OVERLAY(target), widget);
    g_object_unref(widget);
    gtk_widget_show_all(widget);
    gtk_widget_grab_focus(areaOf(child.id));
    return true;
}

} // namespace Parvix::platform::ui
