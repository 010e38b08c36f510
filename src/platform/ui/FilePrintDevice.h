#pragma once

#include "platform/ui/CairoPrintDevice.h"
#include "platform/ui/Ui_internal.h"

#include <cairo.h>

#include <string>

namespace Parvix::platform::ui {

// Prints into a PDF or PostScript file, as a "print to file" printer does: the whole paper is
// the printable area. The job is written to a temporary file beside the target and renamed
// over it only when finish succeeds, so a failed or cancelled job leaves an existing file as
// it was and no temporary file behind. A file replaced keeps its mode (platform::
// createReplacement); one that is no regular file, or is read-only to this user, is refused
// (EACCES) before anything is written.
class FilePrintDevice final : public CairoPrintDevice {
public:
    enum class Format { Pdf, PostScript };
    struct Options {
        std::string path;
        Format format = Format::Pdf;
        // The paper in points (1/72 inch); A4 by default.
        double paperWidth = 595.28;
        double paperHeight = 841.89;
        PrintResolution resolution{300, 300};
        PrintResolution screen{96, 96};
    };

    explicit FilePrintDevice(Options options);
    ~FilePrintDevice() override;

    // There is no dialog: the file is the printer.
    bool runDialog() override { return true; }
    bool startDocument(const std::string& name) override;
    Size pageSize() const override;
    PrintResolution deviceResolution() const override { return m_options.resolution; }
    PrintResolution screenResolution() const override { return m_options.screen; }
    bool finish() override;
    void abort() override;

    // The errno of the first failed write or rename of the last job; 0 when none failed.
    int lastError() const { return m_error; }
    int systemError() const override { return m_error; }

private:
    static cairo_status_t writeBytes(void* self, const unsigned char* data, unsigned int length);
    bool failed() const override;
    void discard();

    Options m_options;
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0;
    SurfacePtr m_surface;
};

} // namespace Parvix::platform::ui
