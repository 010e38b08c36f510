#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace Parvix::platform::ui {

struct WidgetRelease {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
// A top-level widget (a window, a dialog) that goes when its holder does.
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetRelease>;

struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorRelease>;

} // namespace Parvix::platform::ui
