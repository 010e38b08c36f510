#include "platform/ui/GtkPrintDevice.h"

#include "platform/ui/GtkHandles_internal.h"

#include <cmath>
#include <utility>

namespace Parvix::platform::ui {

GtkPrintDevice::GtkPrintDevice(GtkWindow* parent, DialogRunner runner)
    : m_parent(parent), m_runner(std::move(runner)) {}

GtkPrintDevice::~GtkPrintDevice() {
    abort();
}

bool GtkPrintDevice::runDialog() {
    WidgetPtr widget(gtk_print_unix_dialog_new(nullptr, m_parent));
    auto* dialog = GTK_PRINT_UNIX_DIALOG(widget.get());
    // What the job's cairo surface can produce, so that "Print to File" offers PDF and
    // PostScript.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog,
        GtkPrintCapabilities(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS));
    const int response = m_runner ? m_runner(dialog) : gtk_dialog_run(GTK_DIALOG(dialog));
    // Closing the dialog's window is a cancel too.
    m_cancelled = response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT;
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    if (response != GTK_RESPONSE_OK || printer == nullptr) {
        return false;
    }
    m_printer.reset(GTK_PRINTER(g_object_ref(printer)));
    m_settings.reset(gtk_print_unix_dialog_get_settings(dialog));
    m_pageSetup.reset(GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(dialog))));
    m_resolution = {double(gtk_print_settings_get_resolution_x(m_settings.get())),
                    double(gtk_print_settings_get_resolution_y(m_settings.get()))};
    // The printable area: the paper within the printer's margins.
    m_page = {int(std::floor(gtk_page_setup_get_page_width(m_pageSetup.get(), GTK_UNIT_POINTS) *
                             m_resolution.x / 72.0)),
              int(std::floor(gtk_page_setup_get_page_height(m_pageSetup.get(), GTK_UNIT_POINTS) *
                             m_resolution.y / 72.0))};
    return m_resolution.x > 0 && m_resolution.y > 0;
}

PrintResolution GtkPrintDevice::screenResolution() const {
    const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
    // A screen that sets no resolution is GTK's default of 96.
    return dpi > 0 ? PrintResolution{dpi, dpi} : PrintResolution{96, 96};
}

bool GtkPrintDevice::startDocument(const std::string& name) {
    if (!m_printer || m_job) {
        return false;
    }
    m_error.clear();
    m_lacksMemory = false;
    m_job.reset(
        gtk_print_job_new(name.c_str(), m_printer.get(), m_settings.get(), m_pageSetup.get()));
    GError* raw = nullptr;
    m_surface = gtk_print_job_get_surface(m_job.get(), &raw);
    const ErrorPtr error(raw);
    if (m_surface == nullptr) {
        m_error = error ? error->message : "no surface";
        m_job.reset();
        return false;
    }
    m_cr.reset(cairo_create(m_surface));
    // Drawing is in device pixels from the printable area's corner; the surface counts in
    // points from the paper's.
    cairo_translate(m_cr.get(), gtk_page_setup_get_left_margin(m_pageSetup.get(), GTK_UNIT_POINTS),
                    gtk_page_setup_get_top_margin(m_pageSetup.get(), GTK_UNIT_POINTS));
    cairo_scale(m_cr.get(), 72.0 / m_resolution.x, 72.0 / m_resolution.y);
    if (failed()) {
        noteMemory();
        abort();
        return false;
    }
    return true;
}

// GTK calls this from its own frames once the job has gone to the printer or failed: it
// records the outcome and returns.
void GtkPrintDevice::jobSent(GtkPrintJob*, gpointer self, const GError* error) {
    auto& device = *static_cast<GtkPrintDevice*>(self);
    if (error != nullptr) {
        device.m_error = error->message;
    }
    device.m_sending = false;
}

bool GtkPrintDevice::finish() {
    if (m_inPage || failed()) {
        noteMemory();
        abort();
        return false;
    }
    endPages();
    // The job sends what is in its spool file: the document's end must be there first.
    cairo_surface_finish(m_surface);
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
        m_lacksMemory = cairo_surface_status(m_surface) == CAIRO_STATUS_NO_MEMORY;
        abort();
        return false;
    }
    m_sending = true;
    gtk_print_job_send(m_job.get(), jobSent, this, nullptr);
    // The send completes in the main loop; the job and this device must outlive it.
    while (m_sending) {
        g_main_context_iteration(nullptr, TRUE);
    }
    m_surface = nullptr;
    m_job.reset();
    return m_error.empty();
}

void GtkPrintDevice::abort() {
    // A job that is never sent leaves nothing: its spool file has no name.
    endPages();
    m_surface = nullptr;
    m_job.reset();
}

} // namespace Parvix::platform::ui
