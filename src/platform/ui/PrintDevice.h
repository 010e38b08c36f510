#pragma once

#include "platform/ui/DrawContext.h"
#include "platform/ui/UiGeometry.h"

#include <string>

namespace Parvix::platform::ui {

// Pixels per inch across and down.
struct PrintResolution {
    double x = 0;
    double y = 0;
    friend bool operator==(const PrintResolution&, const PrintResolution&) = default;
};

// One print job on one printer, in the order runDialog, startDocument, then pages (startPage,
// drawImage..., endPage), then finish, or abort at any point. Coordinates are device pixels of
// the page's printable area. Nothing of a job reaches the printer (or the file) before finish,
// so an aborted job leaves no trace. Only the UI thread uses a device.
class PrintDevice {
public:
    PrintDevice() = default;
    PrintDevice(const PrintDevice&) = delete;
    PrintDevice& operator=(const PrintDevice&) = delete;
    virtual ~PrintDevice() = default;

    // The system's print dialog, which chooses the printer and its page; false when the user
    // cancels it or it fails.
    [[nodiscard]] virtual bool runDialog() = 0;
    // `name` is the title the print queue shows.
    [[nodiscard]] virtual bool startDocument(const std::string& name) = 0;
    // The printable area (valid after runDialog).
    virtual Size pageSize() const = 0;
    virtual PrintResolution deviceResolution() const = 0;
    virtual PrintResolution screenResolution() const = 0;
    [[nodiscard]] virtual bool startPage() = 0;
    // Draws the picture one device pixel per picture pixel with its top-left at `at`.
    [[nodiscard]] virtual bool drawImage(Point at, const Picture& picture) = 0;
    [[nodiscard]] virtual bool endPage() = 0;
    // Ends the document and sends the job; false when it could not be sent, and then nothing
    // of it arrives.
    [[nodiscard]] virtual bool finish() = 0;
    // Cancels the job: nothing of it is sent. Harmless when there is no job.
    virtual void abort() = 0;
    // Whether the last runDialog answered false because the user cancelled it, which is no
    // failure to report, rather than because the dialog failed.
    virtual bool dialogCancelled() const { return false; }
    // Whether the last step that answered false (startDocument, a page's, finish) did for want of
    // memory, which is no fault of the printer's.
    virtual bool lacksMemory() const { return false; }
    // The errno that stopped the last job's file from being made, written or put in place, for
    // a device that prints into a file; 0 when none did.
    virtual int systemError() const { return 0; }
};

} // namespace Parvix::platform::ui
