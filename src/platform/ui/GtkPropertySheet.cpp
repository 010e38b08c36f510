/*
 * Builds a property sheet on GTK: a top-level window with a notebook of tabs, a framed preview
 * holder and an OK button, all made by the constructor. buildPage rebuilds the current page's
 * controls on its tab, and applyField pushes one field's value, enabled state and visibility into
 * its widget; both run under an Applying guard so that signals raised by their own changes are not
 * reported. User actions come back through static signal handlers that find the sheet from their
 * data pointer and the field from the id stored on the widget, and pass them to the base class's
 * user calls.
 */
#include "platform/ui/GtkUi.h"
#include "platform/ui/PropertySheet_internal.h"

#include "platform/ui/GtkHandles_internal.h"

#include <gtk/gtk.h>

#include <map>
#include <new>

namespace Parvix::platform::ui {

namespace {

// The sheet over GTK: a top-level window with a notebook (one box per tab, the current one
// holding the page's grid), a framed box that a window of the layer is made in, and OK.
class GtkSheet final : public PropertySheet {
public:
    // Builds the whole window once; only the page's controls are made later, by buildPage. The
    // window itself is not shown here.
    GtkSheet(GtkUi& ui, WindowId owner, SheetHandler& handler, std::string title,
             std::vector<std::string> tabs, Size preview)
        : PropertySheet(handler, owner, std::move(title), std::move(tabs), preview), m_ui(ui),
          m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
        GtkWindow* window = GTK_WINDOW(m_window.get());
        gtk_window_set_title(window, this->title().c_str());
        gtk_window_set_transient_for(window, topLevelOf(ui, owner));
        // The handler keeps the window from being destroyed by its close button; see deleteSignal.
        g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(deleteSignal), this);

        GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_container_set_border_width(GTK_CONTAINER(columns), 12);
        m_notebook = gtk_notebook_new();
        // One empty vertical box per tab, kept in m_boxes in tab order; buildPage fills only the
        // current tab's box.
        for (const std::string& tab : this->tabs()) {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_container_set_border_width(GTK_CONTAINER(box), 8);
            gtk_notebook_append_page(GTK_NOTEBOOK(m_notebook), box, gtk_label_new(tab.c_str()));
            m_boxes.push_back(box);
        }
        // Connected after the tabs are appended, so any page switch made while appending is not
        // passed on as the user's.
        g_signal_connect(m_notebook, "switch-page", G_CALLBACK(switchSignal), this);
        gtk_box_pack_start(GTK_BOX(columns), m_notebook, TRUE, TRUE, 0);

        GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        GtkWidget* frame = gtk_frame_new("Preview");
        // An empty box, which the preview's window fills.
        m_holder = gtk_event_box_new();
        // Sized to the preview, so the frame keeps its room before the preview's window is made in
        // it.
        gtk_widget_set_size_request(m_holder, preview.width, preview.height);
        gtk_container_add(GTK_CONTAINER(frame), m_holder);
        gtk_box_pack_start(GTK_BOX(side), frame, FALSE, FALSE, 0);
        GtkWidget* ok = gtk_button_new_with_mnemonic("_OK");
        g_signal_connect(ok, "clicked", G_CALLBACK(okSignal), this);
        gtk_box_pack_end(GTK_BOX(side), ok, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(columns), side, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), columns);
        // Shows the contents only; the window itself appears when applyVisible(true) presents it.
        gtk_widget_show_all(columns);
        // Registers the holder with the UI and makes it the parent of the preview's window; the id
        // is dropped again in the destructor.
        m_holderId = ui.addHolder(m_holder);
        setPreviewParent(WindowParent::holder(m_holderId));
    }

    // Disconnecting every handler whose data is this sheet keeps signals raised while m_window, a
    // member, destroys the widgets after this body from calling into a sheet that is already gone.
    ~GtkSheet() override {
        m_ui.dropHolder(m_holderId);
        g_signal_handlers_disconnect_by_data(m_window.get(), this);
        g_signal_handlers_disconnect_by_data(m_notebook, this);
        for (const auto& [id, control] : m_controls) {
            g_signal_handlers_disconnect_by_data(control.widget, this);
        }
    }

protected:
    // The guard covers the whole rebuild, so signals from destroying and filling widgets are not
    // taken as the user's.
    void buildPage() override {
        const Applying applying(*this);
        // Handlers are dropped before their widgets go, as destroying them can raise signals; the
        // loop below then empties every tab's box, not only the current one.
        for (const auto& [id, control] : m_controls) {
            g_signal_handlers_disconnect_by_data(control.widget, this);
        }
        m_controls.clear();
        for (GtkWidget* box : m_boxes) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(box));
            for (GList* child = children; child != nullptr; child = child->next) {
                gtk_widget_destroy(GTK_WIDGET(child->data));
            }
            g_list_free(children);
        }
        // Without tabs there is nowhere to put the page.
        if (m_boxes.empty()) {
            return;
        }
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
        // Radio button groups by group number, filled as the radios are made.
        std::map<int, GSList*> groups;
        int row = 0;
        for (const SheetField& field : page()) {
            addControl(GTK_GRID(grid), row++, field, groups);
        }
        // A tab out of range falls back to the first: a currentTab of -1 becomes the largest
        // size_t and fails the test.
        const auto tab = std::size_t(currentTab()) < m_boxes.size() ? currentTab() : 0;
        gtk_box_pack_start(GTK_BOX(m_boxes[std::size_t(tab)]), grid, TRUE, TRUE, 0);
        gtk_widget_show_all(grid);
        // Values are applied after show_all, which would otherwise show the controls of hidden
        // fields too.
        for (const SheetField& field : page()) {
            applyField(field);
        }
    }

    void applyField(const SheetField& field) override {
        // A field without a control on this page is ignored.
        const auto it = m_controls.find(field.id);
        if (it == m_controls.end()) {
            return;
        }
        // Setting a value raises the control's changed or toggled signal; the guard keeps that
        // from being reported.
        const Applying applying(*this);
        const Control& control = it->second;
        switch (field.kind) {
        // Headings and buttons hold no value; only their enabled state and visibility apply.
        case SheetField::Kind::Heading:
        case SheetField::Kind::Button:
            break;
        case SheetField::Kind::Static:
            gtk_label_set_text(GTK_LABEL(control.widget), field.text.c_str());
            break;
        case SheetField::Kind::Edit:
            gtk_entry_set_text(GTK_ENTRY(control.widget), field.text.c_str());
            break;
        case SheetField::Kind::TextView:
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(control.widget)),
                                     field.text.c_str(), int(field.text.size()));
            break;
        case SheetField::Kind::Combo:
            gtk_combo_box_set_active(GTK_COMBO_BOX(control.widget), field.selected);
            break;
        // Activating one radio turns off the others of its group.
        case SheetField::Kind::Radio:
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control.widget), field.checked);
            break;
        }
        gtk_widget_set_sensitive(control.widget, field.enabled);
        // Hiding acts on the grid's child and the label, so a text view goes together with its
        // scrolled window and its label.
        for (GtkWidget* widget : {control.outer, control.label}) {
            if (widget != nullptr) {
                gtk_widget_set_visible(widget, !field.hidden);
            }
        }
    }

    void applyVisible(bool visible) override {
        if (visible) {
            // gtk_window_present shows the window and raises it.
            gtk_window_present(GTK_WINDOW(m_window.get()));
        } else {
            gtk_widget_hide(m_window.get());
        }
    }

private:
    struct Control {
        GtkWidget* widget = nullptr;
        // What the grid holds: the widget, or the scrolled window around a text view.
        GtkWidget* outer = nullptr;
        // The label in column 0, or null when the field has none or its kind shows its own text.
        GtkWidget* label = nullptr;
    };

    // Marks the changes the owner makes, whose signals are not the user's.
    class Applying {
    public:
        // Saves the previous flag and restores it on exit, so a guard inside another (buildPage
        // calling applyField) leaves it set for the outer one.
        explicit Applying(GtkSheet& sheet) : m_sheet(sheet), m_was(sheet.m_applying) {
            sheet.m_applying = true;
        }
        ~Applying() { m_sheet.m_applying = m_was; }
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;

    private:
        GtkSheet& m_sheet;
        bool m_was;
    };

    // Finds the GtkWindow around the owner's shown window: its GdkWindow, the widget recorded as
    // that window's user data, then that widget's top level. Null when any step fails, which
    // leaves the sheet without a transient parent.
    static GtkWindow* topLevelOf(GtkUi& ui, WindowId owner) {
        GdkWindow* shown = ui.gdkWindow(owner);
        if (shown == nullptr) {
            return nullptr;
        }
        gpointer widget = nullptr;
        gdk_window_get_user_data(shown, &widget);
        if (widget == nullptr) {
            return nullptr;
        }
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
        return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    }

    // Adds the field's row: value controls go in column 1 beside a label in column 0, or across
    // both columns when the label is empty; headings, radios and buttons always span both.
    void addControl(GtkGrid* grid, int row, const SheetField& field,
                    std::map<int, GSList*>& groups) {
        Control control;
        switch (field.kind) {
        case SheetField::Kind::Heading:
            control.widget = gtk_label_new(nullptr);
            {
                // Bold, as a group box's title reads; the text is escaped, never markup.
                char* escaped = g_markup_printf_escaped("<b>%s</b>", field.label.c_str());
                gtk_label_set_markup(GTK_LABEL(control.widget), escaped);
                g_free(escaped);
            }
            gtk_label_set_xalign(GTK_LABEL(control.widget), 0);
            gtk_grid_attach(grid, control.widget, 0, row, 2, 1);
            break;
        case SheetField::Kind::Static:
        case SheetField::Kind::Edit:
        case SheetField::Kind::TextView:
        case SheetField::Kind::Combo:
            control.widget = valueWidget(field);
            control.outer = control.widget;
            if (field.kind == SheetField::Kind::TextView) {
                control.outer = gtk_widget_get_parent(control.widget);
            }
            if (!field.label.empty()) {
                control.label = gtk_label_new(field.label.c_str());
                gtk_label_set_xalign(GTK_LABEL(control.label), 0);
                gtk_grid_attach(grid, control.label, 0, row, 1, 1);
            }
            gtk_widget_set_hexpand(control.outer, TRUE);
            gtk_grid_attach(grid, control.outer, field.label.empty() ? 0 : 1, row,
                            field.label.empty() ? 2 : 1, 1);
            break;
        case SheetField::Kind::Radio: {
            // The first radio of a group number finds a null list and starts a new group; the list
            // is then taken from the new button, so the next radio with that number joins it.
            // Example: group 2 with fields A and B puts both in one group, where choosing B turns
            // A off.
            GSList*& group = groups[field.group];
            control.widget = gtk_radio_button_new_with_label(group, field.label.c_str());
            group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(control.widget));
            g_signal_connect(control.widget, "toggled", G_CALLBACK(toggledSignal), this);
            gtk_grid_attach(grid, control.widget, 0, row, 2, 1);
            break;
        }
        case SheetField::Kind::Button:
            control.widget = gtk_button_new_with_label(field.label.c_str());
            g_signal_connect(control.widget, "clicked", G_CALLBACK(clickedSignal), this);
            gtk_widget_set_halign(control.widget, GTK_ALIGN_START);
            gtk_grid_attach(grid, control.widget, 0, row, 2, 1);
            break;
        }
        // Radios, buttons and headings have no wrapper of their own.
        if (control.outer == nullptr) {
            control.outer = control.widget;
        }
        // The field's id on the widget lets the signal handlers find it through fieldOf.
        g_object_set_data(G_OBJECT(control.widget), "sheet-field", GINT_TO_POINTER(field.id));
        m_controls[field.id] = control;
    }

    // Makes the control of a value field, left empty for applyField to fill. Edits and text views
    // are read-only; any other kind, here Static, becomes a left-aligned label.
    GtkWidget* valueWidget(const SheetField& field) {
        switch (field.kind) {
        case SheetField::Kind::Edit: {
            GtkWidget* entry = gtk_entry_new();
            gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
            return entry;
        }
        case SheetField::Kind::TextView: {
            GtkWidget* view = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
            // The view sits in a 320 by 240 scrolled window that takes spare height; the view is
            // returned, and addControl reaches the scrolled window as its parent.
            GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_widget_set_size_request(scrolled, 320, 240);
            gtk_widget_set_vexpand(scrolled, TRUE);
            gtk_container_add(GTK_CONTAINER(scrolled), view);
            return view;
        }
        case SheetField::Kind::Combo: {
            GtkWidget* combo = gtk_combo_box_text_new();
            for (const std::string& item : field.items) {
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
            }
            g_signal_connect(combo, "changed", G_CALLBACK(changedSignal), this);
            return combo;
        }
        default: {
            GtkWidget* label = gtk_label_new(nullptr);
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            return label;
        }
        }
    }

    // 0 for a widget with no id stored.
    static int fieldOf(GtkWidget* widget) {
        return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "sheet-field"));
    }

    // Returning TRUE stops GTK destroying the window; the owner learns of the close through
    // userClosed and decides what follows.
    static gboolean deleteSignal(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkSheet*>(data)->userClosed();
        return TRUE;
    }
    static void okSignal(GtkButton*, gpointer data) { static_cast<GtkSheet*>(data)->userClosed(); }
    static void switchSignal(GtkNotebook*, GtkWidget*, guint index, gpointer data) {
        auto* sheet = static_cast<GtkSheet*>(data);
        // Switches the sheet makes itself are not passed on.
        if (!sheet->m_applying) {
            sheet->userChoseTab(int(index));
        }
    }
    static void changedSignal(GtkComboBox* combo, gpointer data) {
        auto* sheet = static_cast<GtkSheet*>(data);
        if (!sheet->m_applying) {
            sheet->userPickedItem(fieldOf(GTK_WIDGET(combo)), gtk_combo_box_get_active(combo));
        }
    }
    static void toggledSignal(GtkToggleButton* button, gpointer data) {
        auto* sheet = static_cast<GtkSheet*>(data);
        // toggled fires for the radio turning off as well as the one turning on; only the latter
        // is reported, so one choice makes one report.
        if (!sheet->m_applying && gtk_toggle_button_get_active(button)) {
            sheet->userCheckedRadio(fieldOf(GTK_WIDGET(button)));
        }
    }
    static void clickedSignal(GtkButton* button, gpointer data) {
        static_cast<GtkSheet*>(data)->userPressed(fieldOf(GTK_WIDGET(button)));
    }

    GtkUi& m_ui;
    WidgetPtr m_window;
    GtkWidget* m_notebook = nullptr;
    GtkWidget* m_holder = nullptr;
    std::uint64_t m_holderId = 0;
    std::vector<GtkWidget*> m_boxes;
    std::map<int, Control> m_controls;
    // True while the sheet itself changes widgets; set only through Applying.
    bool m_applying = false;
};

} // namespace

std::unique_ptr<PropertySheet> makeGtkPropertySheet(Ui& ui, WindowId owner, SheetHandler& handler,
                                                    std::string title,
                                                    std::vector<std::string> tabs, Size preview) {
    // Only a GtkUi has the windows and holders the sheet is built from; any other Ui gives null,
    // as does a failed allocation.
    auto* gtk = dynamic_cast<GtkUi*>(&ui);
    if (gtk == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<PropertySheet>(new (std::nothrow) GtkSheet(
        *gtk, owner, handler, std::move(title), std::move(tabs), preview));
}

} // namespace Parvix::platform::ui
