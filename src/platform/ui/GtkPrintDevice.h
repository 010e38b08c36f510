#pragma once

#include "platform/ui/CairoPrintDevice.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <functional>
#include <memory>
#include <string>

namespace Parvix::platform::ui {

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

// Prints through GTK 3: the print dialog chooses the printer, its settings and page, and a
// GtkPrintJob spools the pages and sends them only at finish. Needs GTK initialised; the UI
// thread only.
class GtkPrintDevice final : public CairoPrintDevice {
public:
    // Shows the dialog and answers its response (a GtkResponseType). By default the dialog runs
    // modally for the user; tests answer it themselves.
    using DialogRunner = std::function<int(GtkPrintUnixDialog*)>;

    explicit GtkPrintDevice(GtkWindow* parent = nullptr, DialogRunner runner = {});
    ~GtkPrintDevice() override;

    bool runDialog() override;
    bool startDocument(const std::string& name) override;
    Size pageSize() const override { return m_page; }
    PrintResolution deviceResolution() const override { return m_resolution; }
    PrintResolution screenResolution() const override;
    bool finish() override;
    void abort() override;

    // GTK's message for the last job that failed to start or to be sent; empty when none did.
    const std::string& lastError() const { return m_error; }
    bool dialogCancelled() const override { return m_cancelled; }

private:
    static void jobSent(GtkPrintJob* job, gpointer self, const GError* error);

    GtkWindow* m_parent;
    DialogRunner m_runner;
    GObjectPtr<GtkPrinter> m_printer;
    GObjectPtr<GtkPrintSettings> m_settings;
    GObjectPtr<GtkPageSetup> m_pageSetup;
    GObjectPtr<GtkPrintJob> m_job;
    // The job's surface, owned by the job.
    cairo_surface_t* m_surface = nullptr;
    PrintResolution m_resolution;
    Size m_page;
    bool m_sending = false;
    std::string m_error;
    bool m_cancelled = false;
};

} // namespace Parvix::platform::ui
