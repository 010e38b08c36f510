#pragma once

#include "image/writer/PXIImageWriter.h"
#include "platform/ui/PrintDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

// Prints scenes of an 8-bit grey or RGB stage on a print device: each page-sized tile of a
// scene is one page. The print job spans the writer's life: initialize runs the print dialog and
// starts the job, each write adds pages, and endDocument (or the destructor) sends it. A write
// that fails or is interrupted cancels the whole job, so a printer never gets part of one.
class PrinterImageWriter : public PXIImageWriter {
public:
    explicit PrinterImageWriter(std::unique_ptr<platform::ui::PrintDevice> device);
    ~PrinterImageWriter() override;

    // Retains the stage, runs the dialog and starts the job under the document name less any
    // user and password it carries as a URL. Status::PrintCancelled when the user cancels the
    // dialog, Status::PrintFailed when it fails or the job cannot start.
    [[nodiscard]] int initialize(PXIImageStage* image, std::string_view documentName, bool centre);
    // The scene at the size it has on the screen: scaled by the geometric mean of the
    // printer's and the screen's resolution ratios.
    [[nodiscard]] int scaleToScreenSize(PXISceneRect& out, const PXISceneRect& scene) const;
    // The scene shrunk to fit one page; a scene that fits is copied unchanged.
    [[nodiscard]] int fitToPage(PXISceneRect& out, const PXISceneRect& scene) const;

    // Pages from the scene's top-left corner, left to right, then down. A scene that needs more
    // than one page is never centred.
    [[nodiscard]] int write(const PXISceneRect& scene) override;
    [[nodiscard]] int writeBegin(const PXISceneRect& tile) override;
    [[nodiscard]] int writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    [[nodiscard]] int writeEnd() override;
    // Cancels the job.
    int abortWrite() override;

    // Sends the job; Status::PrintFailed when there is none or it could not be sent. A job with
    // no page is cancelled rather than sent.
    [[nodiscard]] int endDocument();

    platform::ui::PrintDevice& device() const { return *m_device; }

private:
    [[nodiscard]] int scaled(PXISceneRect& out, const PXISceneRect& scene, double factor) const;
    void cancelJob();
    // What the device's last failed step answers: memory that ran out, or the printer's failure.
    [[nodiscard]] int deviceFailure() const;

    std::unique_ptr<platform::ui::PrintDevice> m_device;
    bool m_centre = false;
    bool m_jobOpen = false;
    int m_pagesPrinted = 0;
    // The page being composed: the whole tile, drawn once when the page ends so that no seam
    // can show between strips.
    std::vector<std::uint8_t> m_page;
    bool m_inPage = false;
    platform::ui::Point m_offset;
    int m_columns = 0;
    int m_rows = 0;
    int m_bands = 0;
    int m_rowsFilled = 0;
};

// The document name a print queue may show: a URL's text without its user and password.
std::string printDocumentName(std::string_view name);

} // namespace Parvix
