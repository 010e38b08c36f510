#include "platform/ui/GtkUi.h"

#include "platform/ui/Dialog_internal.h"
#include "platform/ui/GtkHandles_internal.h"
#include "platform/ui/Mnemonic_internal.h"

#include <algorithm>
#include <cmath>

namespace Parvix::platform::ui {

namespace {

// The response of a button is its index, so that any id a caller picks is free of GTK's own
// (negative) responses.
void addButtons(GtkDialog* dialog, const std::vector<DialogButton>& buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        gtk_dialog_add_button(dialog, mnemonicOf(buttons[i].label).c_str(), int(i));
    }
    if (!buttons.empty()) {
        gtk_dialog_set_default_response(dialog, 0);
    }
}

// Runs the dialog in a nested loop, in which posted work, input and timers keep running, and
// answers the id of the button pressed; Escape and the close button (GTK's negative responses)
// answer the cancel button's.
int runDialog(GtkDialog* dialog, const std::vector<DialogButton>& buttons) {
    const int response = gtk_dialog_run(dialog);
    return response >= 0 && std::size_t(response) < buttons.size()
               ? buttons[std::size_t(response)].id
               : cancelButtonOf(buttons);
}

int runMessage(GtkWindow* parent, const DialogDescription& box) {
    // "%s": the text is shown as it is, never read as a format or as markup.
    const WidgetPtr widget(gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                                  GTK_BUTTONS_NONE, "%s",
                                                  box.texts.empty() ? "" : box.texts[0].c_str()));
    gtk_window_set_title(GTK_WINDOW(widget.get()), box.title.c_str());
    addButtons(GTK_DIALOG(widget.get()), box.buttons);
    return runDialog(GTK_DIALOG(widget.get()), box.buttons);
}

// A GTK image of the picture (grey or blue-green-red bytes), or null when it has none.
GtkWidget* imageOf(const Picture& picture) {
    if (!picture.bits || picture.width <= 0 || picture.height <= 0)
        return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
    if (!pixbuf)
        return nullptr;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int sourceStride = Picture::rowBytes(picture.width, picture.bands);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.bits + std::ptrdiff_t(y) * sourceStride;
        guchar* out = pixels + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < picture.width; ++x, out += 3) {
            if (picture.bands == 3) {
                out[0] = in[3 * x + 2];
                out[1] = in[3 * x + 1];
                out[2] = in[3 * x];
            } else {
                out[0] = out[1] = out[2] = in[x];
            }
        }
    }
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return image;
}

// Adds one field's row to the grid and answers its control.
GtkWidget* addControl(GtkGrid* grid, int row, const DialogField& field) {
    GtkWidget* control = nullptr;
    switch (field.kind) {
    case DialogField::Kind::Edit:
        control = gtk_entry_new();
        gtk_entry_set_max_length(GTK_ENTRY(control),
                                 int(std::min(field.maxLength, EntryLengthCap)));
        gtk_entry_set_text(GTK_ENTRY(control), field.text.c_str());
        gtk_entry_set_visibility(GTK_ENTRY(control), !field.masked);
        if (field.masked) {
            // Keeps input methods from learning or offering the secret.
            gtk_entry_set_input_purpose(GTK_ENTRY(control), GTK_INPUT_PURPOSE_PASSWORD);
        }
        gtk_entry_set_activates_default(GTK_ENTRY(control), TRUE);
        gtk_editable_set_editable(GTK_EDITABLE(control), !field.readOnly);
        break;
    case DialogField::Kind::Check:
        control = gtk_check_button_new_with_mnemonic(mnemonicOf(field.label).c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control), field.checked);
        break;
    case DialogField::Kind::Combo:
        control = gtk_combo_box_text_new();
        for (const std::string& item : field.items) {
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(control), item.c_str());
        }
        gtk_combo_box_set_active(GTK_COMBO_BOX(control), field.selected);
        break;
    case DialogField::Kind::Slider:
        // An adjustment takes an empty range (minimum = maximum), which a new scale refuses.
        control =
            gtk_scale_new(GTK_ORIENTATION_HORIZONTAL,
                          gtk_adjustment_new(field.value, field.minimum,
                                             std::max(field.minimum, field.maximum), 1, 10, 0));
        gtk_scale_set_digits(GTK_SCALE(control), 0);
        gtk_range_set_value(GTK_RANGE(control), field.value);
        break;
    }
    gtk_widget_set_sensitive(control, field.enabled);
    gtk_widget_set_hexpand(control, TRUE);
    if (field.kind == DialogField::Kind::Check) {
        gtk_grid_attach(grid, control, 0, row, 2, 1);
    } else {
        GtkWidget* label = gtk_label_new_with_mnemonic(mnemonicOf(field.label).c_str());
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_grid_attach(grid, label, 0, row, 1, 1);
        gtk_grid_attach(grid, control, 1, row, 1, 1);
    }
    return control;
}

// Reads what the user left in the controls (made from `dialog.fields`, in order). A masked
// entry is emptied as soon as it is read, so the secret stays only in the answer.
DialogResult readBack(const DialogDescription& dialog, const std::vector<GtkWidget*>& controls,
                      int button) {
    DialogResult result;
    result.button = button;
    result.fields = dialog.fields;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        DialogField& field = result.fields[i];
        GtkWidget* control = controls[i];
        switch (field.kind) {
        case DialogField::Kind::Edit:
            // Wiped first: growing the buffer would free the old text unzeroed.
            wipe(field.text);
            field.text = gtk_entry_get_text(GTK_ENTRY(control));
            if (field.masked) {
                // GTK's buffer zeroes the text it lets go of.
                gtk_entry_buffer_set_text(gtk_entry_get_buffer(GTK_ENTRY(control)), "", 0);
            }
            break;
        case DialogField::Kind::Check:
            field.checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control));
            break;
        case DialogField::Kind::Combo:
            field.selected = gtk_combo_box_get_active(GTK_COMBO_BOX(control));
            break;
        case DialogField::Kind::Slider:
            field.value = int(std::lround(gtk_range_get_value(GTK_RANGE(control))));
            break;
        }
        settle(field);
    }
    return result;
}

} // namespace

DialogResult GtkUi::runModal(const DialogDescription& dialog, WindowId owner) {
    const WidgetPtr widget(gtk_dialog_new());
    GtkWindow* window = GTK_WINDOW(widget.get());
    gtk_window_set_title(window, dialog.title.c_str());
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_transient_for(window, topLevelOf(owner));
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    int row = 0;
    if (dialog.picture) {
        if (GtkWidget* image = imageOf(*dialog.picture))
            gtk_grid_attach(GTK_GRID(grid), image, 0, row++, 2, 1);
    }
    for (const std::string& text : dialog.texts) {
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_grid_attach(GTK_GRID(grid), label, 0, row++, 2, 1);
    }
    std::vector<GtkWidget*> controls;
    for (const DialogField& field : dialog.fields) {
        controls.push_back(addControl(GTK_GRID(grid), row++, field));
    }
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(widget.get()))), grid);
    gtk_widget_show_all(grid);
    addButtons(GTK_DIALOG(widget.get()), dialog.buttons);
    for (;;) {
        DialogResult result =
            readBack(dialog, controls, runDialog(GTK_DIALOG(widget.get()), dialog.buttons));
        const std::optional<std::string> complaint = complaintAbout(dialog, result);
        if (!complaint) {
            return result;
        }
        runMessage(window, messageDescription(dialog.title, *complaint, MessageButtons::Ok));
    }
}

int GtkUi::showMessage(WindowId owner, const DialogDescription& box) {
    return runMessage(topLevelOf(owner), box);
}

bool GtkUi::showUrl(WindowId, const std::string& url) {
    GError* raw = nullptr;
    // Without a parent window GTK starts the application before it answers; with one it hands
    // the start to a later callback and answers true even when nothing could be started.
    const bool shown =
        gtk_show_uri_on_window(nullptr, url.c_str(), GDK_CURRENT_TIME, &raw) != FALSE;
    const ErrorPtr error(raw);
    return shown;
}

} // namespace Parvix::platform::ui
