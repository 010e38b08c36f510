#include "platform/ui/GtkUi.h"
#include "platform/ui/Slider_internal.h"

#include <cmath>
#include <memory>

namespace Parvix::platform::ui {

namespace {

// A GtkScale laid over the parent window's picture at the slider's bounds. A reference is held
// on it, so a parent destroyed first leaves the pointer valid.
struct GtkSliderParts final : SliderNative {
    GtkWidget* scale = nullptr;
    Slider* owner = nullptr;
    // Set while the slider's own state is shown, so GTK's value-changed is not taken for a move.
    bool applying = false;

    ~GtkSliderParts() override {
        g_signal_handlers_disconnect_by_data(scale, this);
        gtk_widget_destroy(scale);
        g_object_unref(scale);
    }

    void apply(const Slider& slider) override {
        applying = true;
        GtkRange* range = GTK_RANGE(scale);
        gtk_range_set_range(range, slider.minimum(), slider.maximum());
        gtk_range_set_increments(range, 1, slider.pageSize());
        gtk_scale_clear_marks(GTK_SCALE(scale));
        const GtkPositionType side =
            slider.orientation() == SliderOrientation::Horizontal ? GTK_POS_BOTTOM : GTK_POS_RIGHT;
        for (const int tick : slider.ticks()) {
            gtk_scale_add_mark(GTK_SCALE(scale), tick, side, nullptr);
        }
        gtk_range_set_value(range, slider.position());
        gtk_widget_set_sensitive(scale, slider.enabled());
        const Rect bounds = slider.bounds();
        gtk_widget_set_margin_start(scale, bounds.left);
        gtk_widget_set_margin_top(scale, bounds.top);
        gtk_widget_set_size_request(scale, bounds.width(), bounds.height());
        gtk_widget_set_visible(scale, !bounds.empty());
        // Set only when it changes: setting it asks GTK for the tooltip again, which shows it
        // over the picture at every change of the view while the pointer rests on the slider.
        const std::unique_ptr<gchar, void (*)(gpointer)> shown(gtk_widget_get_tooltip_text(scale),
                                                               &g_free);
        if (slider.tooltip() != (shown ? shown.get() : "")) {
            gtk_widget_set_tooltip_text(scale, slider.tooltip().empty() ? nullptr
                                                                        : slider.tooltip().c_str());
            // A scale has no label of its own: a screen reader names it by its tip, as it names
            // the tool buttons beside it.
            if (AtkObject* accessible = gtk_widget_get_accessible(scale))
                atk_object_set_name(accessible, slider.tooltip().c_str());
        }
        applying = false;
    }
};

void gtkSliderValueChanged(GtkRange* range, gpointer data) {
    auto* parts = static_cast<GtkSliderParts*>(data);
    if (!parts->applying) {
        parts->owner->userMoved(static_cast<int>(std::lround(gtk_range_get_value(range))));
    }
}

} // namespace

std::unique_ptr<SliderNative> makeGtkSlider(Ui& ui, WindowId parent, Slider& slider) {
    auto* gtk = dynamic_cast<GtkUi*>(&ui);
    GtkWidget* overlay = gtk != nullptr ? gtk->overlayOf(parent) : nullptr;
    if (overlay == nullptr) {
        return nullptr;
    }
    auto parts = std::make_unique<GtkSliderParts>();
    parts->owner = &slider;
    parts->scale = gtk_scale_new(slider.orientation() == SliderOrientation::Horizontal
                                     ? GTK_ORIENTATION_HORIZONTAL
                                     : GTK_ORIENTATION_VERTICAL,
                                 nullptr);
    g_object_ref_sink(parts->scale);
    gtk_scale_set_draw_value(GTK_SCALE(parts->scale), FALSE);
    gtk_range_set_round_digits(GTK_RANGE(parts->scale), 0);
    // The slider is worked with the pointer only: the keys its parent's window would get (the
    // view's arrows and keypad plus and minus) must not go to the scale, whose own bindings
    // read them otherwise.
    gtk_widget_set_can_focus(parts->scale, FALSE);
    gtk_widget_set_focus_on_click(parts->scale, FALSE);
    gtk_widget_set_halign(parts->scale, GTK_ALIGN_START);
    gtk_widget_set_valign(parts->scale, GTK_ALIGN_START);
    g_signal_connect(parts->scale, "value-changed", G_CALLBACK(gtkSliderValueChanged), parts.get());
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), parts->scale);
    gtk_widget_show(parts->scale);
    return parts;
}

} // namespace Parvix::platform::ui
