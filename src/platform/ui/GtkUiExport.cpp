#include "platform/ui/GtkHandles_internal.h"
#include "platform/ui/GtkPrintDevice.h"
#include "platform/ui/GtkUi.h"

#include <memory>
#include <string>
#include <vector>

namespace Parvix::platform::ui {

namespace {

struct GtkExportStringFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GtkExportString = std::unique_ptr<gchar, GtkExportStringFree>;

// The key under which each filter of the chooser keeps its row's extension.
constexpr const char* kGtkExportExtensionKey = "tellura-extension";

// The name the user typed, its extension replaced by the new row's (or the extension added), so
// that the name in the dialog says what will be written.
std::string gtkExportRenamed(std::string name, const std::string& extension) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    name.append(".").append(extension);
    return name;
}

void gtkExportFilterChanged(GObject* object, GParamSpec*, gpointer) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(object);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    if (filter == nullptr)
        return;
    const auto* extension = static_cast<const std::string*>(
        g_object_get_data(G_OBJECT(filter), kGtkExportExtensionKey));
    const GtkExportString current(gtk_file_chooser_get_current_name(chooser));
    if (extension == nullptr || !current || *current.get() == '\0')
        return;
    gtk_file_chooser_set_current_name(chooser, gtkExportRenamed(current.get(), *extension).c_str());
}

} // namespace

std::optional<SaveFileChoice> GtkUi::saveFileDialog(WindowId owner, std::string_view title,
                                                    const std::vector<FileTypeRow>& rows) {
    const std::string titleText(title);
    const WidgetPtr widget(gtk_file_chooser_dialog_new(
        titleText.c_str(), topLevelOf(owner), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget.get());
    // The caller asks about an existing file once the final name (with its extension) is known.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(widget.get()), GTK_RESPONSE_ACCEPT);
    std::vector<GtkFileFilter*> filters;
    for (const FileTypeRow& row : rows) {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name = row.description;
        name.append(" (*.").append(row.extension).append(")");
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_filter_add_pattern(filter, std::string("*.").append(row.extension).c_str());
        // The rows outlive the dialog, so the filter may point at the row's extension.
        g_object_set_data(G_OBJECT(filter), kGtkExportExtensionKey,
                          const_cast<std::string*>(&row.extension));
        gtk_file_chooser_add_filter(chooser, filter);
        filters.push_back(filter);
    }
    if (!filters.empty())
        gtk_file_chooser_set_filter(chooser, filters.front());
    g_signal_connect(chooser, "notify::filter", G_CALLBACK(gtkExportFilterChanged), nullptr);
    if (gtk_dialog_run(GTK_DIALOG(widget.get())) != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    const GtkExportString file(gtk_file_chooser_get_filename(chooser));
    if (!file)
        return std::nullopt;
    const GtkExportString utf8(g_filename_to_utf8(file.get(), -1, nullptr, nullptr, nullptr));
    if (!utf8)
        return std::nullopt;
    SaveFileChoice choice{utf8.get(), 0};
    GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
    for (std::size_t i = 0; i < filters.size(); ++i)
        if (filters[i] == chosen)
            choice.row = int(i);
    return choice;
}

std::unique_ptr<PrintDevice> GtkUi::makePrintDevice(WindowId owner) {
    return std::make_unique<GtkPrintDevice>(topLevelOf(owner));
}

void GtkUi::setWaitCursor(WindowId owner, bool on) {
    GtkWindow* top = topLevelOf(owner);
    GdkWindow* window = top != nullptr ? gtk_widget_get_window(GTK_WIDGET(top)) : nullptr;
    if (window == nullptr)
        return;
    if (!on) {
        gdk_window_set_cursor(window, nullptr);
        return;
    }
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), "wait");
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr)
        g_object_unref(cursor);
    // The cursor shows before the long work that follows blocks the loop.
    gdk_display_flush(gdk_window_get_display(window));
}

} // namespace Parvix::platform::ui
