/*
 * Prints an image stage as a print job. initialize runs the device dialog and starts the document.
 * write splits a scene into page-sized tiles, and the writeBegin, writeStrip and writeEnd
 * overrides fill each page buffer (grey, or blue-green-red), draw it and end the page. endDocument
 * finishes the job. Any failure cancels the whole job through cancelJob, and scaled,
 * scaleToScreenSize and fitToPage compute the scene rectangles to print.
 */
#include "formats/print/PrinterImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Parvix {

using platform::ui::Picture;

std::string printDocumentName(std::string_view name) {
    const std::size_t scheme = name.find("://");
    if (scheme == std::string_view::npos) {
        return std::string(name);
    }
    const std::size_t start = scheme + 3;
    // The authority ends at the first '/', '?' or '#' after the scheme, so an '@' in the path is
    // never taken.
    const std::size_t end = std::min(name.find_first_of("/?#", start), name.size());
    const std::size_t at = name.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(name);
    }
    std::string out(name.substr(0, start));
    out += name.substr(start + at + 1);
    return out;
}

PrinterImageWriter::PrinterImageWriter(std::unique_ptr<platform::ui::PrintDevice> device)
    : m_device(std::move(device)) {}

// A job with no printed page is cancelled here rather than finished.
PrinterImageWriter::~PrinterImageWriter() {
    (void)endDocument();
}

int PrinterImageWriter::initialize(PXIImageStage* image, std::string_view documentName,
                                   bool centre) {
    if (const int status = PXIImageWriter::initialize(image))
        return status;
    // A second initialize while a job is open is refused.
    if (!m_device || m_jobOpen)
        return Status::PrintFailed;
    const int status = statusOf([&] {
        if (!m_device->runDialog())
            return m_device->dialogCancelled() ? Status::PrintCancelled : Status::PrintFailed;
        if (!m_device->startDocument(printDocumentName(documentName)))
            return deviceFailure();
        return Status::Ok;
    });
    if (status != Status::Ok)
        return status;
    // Set only once the document has started, so cancelJob and endDocument act only on a started
    // job.
    m_jobOpen = true;
    m_centre = centre;
    return Status::Ok;
}

int PrinterImageWriter::scaled(PXISceneRect& out, const PXISceneRect& scene, double factor) const {
    if (!image())
        return Status::NullPointer;
    if (!std::isfinite(factor) || factor <= 0)
        return Status::Failure;
    // Each edge is floored separately, and right and bottom are inclusive, hence the +1. Columns
    // 0..99 at factor 0.5 give left 0, right 50 and width 50.
    const double left = std::floor(scene.leftColumn() * factor);
    const double top = std::floor(scene.topRow() * factor);
    const double right = std::floor((double(scene.rightColumn()) + 1) * factor);
    const double bottom = std::floor((double(scene.bottomRow()) + 1) * factor);
    const double magnification = factor * scene.magnification();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (const int status = image()->dimensionsAtMagnification(magnification, width, height))
        return status;
    out =
        PXISceneRect(left, top, right - left, bottom - top, magnification).clippedTo(width, height);
    return Status::Ok;
}

int PrinterImageWriter::scaleToScreenSize(PXISceneRect& out, const PXISceneRect& scene) const {
    if (!m_device)
        return Status::NullPointer;
    const platform::ui::PrintResolution printer = m_device->deviceResolution();
    const platform::ui::PrintResolution screen = m_device->screenResolution();
    // The square root of the ratio of pixel areas: a 600x600 printer against a 96x96 screen gives
    // 6.25.
    return scaled(out, scene, std::sqrt((printer.x * printer.y) / (screen.x * screen.y)));
}

int PrinterImageWriter::fitToPage(PXISceneRect& out, const PXISceneRect& scene) const {
    if (!m_device)
        return Status::NullPointer;
    const platform::ui::Size page = m_device->pageSize();
    // The smaller ratio keeps both sides on the page. A 9600x6000 scene on a 4800x6000 page gives
    // 0.5. A factor of at least 1 returns the scene unscaled, so nothing is ever enlarged.
    const double factor =
        std::min(double(page.width) / scene.numColumns(), double(page.height) / scene.numRows());
    if (factor < 1)
        return scaled(out, scene, factor);
    out = scene;
    return Status::Ok;
}

int PrinterImageWriter::write(const PXISceneRect& scene) {
    if (!m_jobOpen)
        return Status::PrintFailed;
    const platform::ui::Size page = m_device->pageSize();
    // The tiling loop steps by the page size, so a zero size would never advance.
    if (page.width <= 0 || page.height <= 0) {
        cancelJob();
        return Status::PrintFailed;
    }
    const bool centre = m_centre;
    const std::int64_t left = scene.leftColumn();
    const std::int64_t top = scene.topRow();
    const std::int64_t right = left + scene.numColumns();
    const std::int64_t bottom = top + scene.numRows();
    // A scene spanning several pages is not centred. The setting is restored afterwards for the
    // next write.
    if (right - left > page.width || bottom - top > page.height)
        m_centre = false;
    int status = Status::Ok;
    // Tiles are taken in row-major order, and the last row and column may be partial: 5000 columns
    // on a 4800-wide page give tiles of 4800 and 200.
    for (std::int64_t y = top; status == Status::Ok && y < bottom; y += page.height) {
        const std::int64_t rows = std::min<std::int64_t>(page.height, bottom - y);
        for (std::int64_t x = left; status == Status::Ok && x < right; x += page.width) {
            const std::int64_t columns = std::min<std::int64_t>(page.width, right - x);
            status = PXIImageWriter::write(PXISceneRect(double(x), double(y), double(columns),
                                                        double(rows), scene.magnification()));
        }
    }
    m_centre = centre;
    // Pages already done are cancelled with the rest: the job is all or nothing.
    if (status != Status::Ok)
        cancelJob();
    return status;
}

int PrinterImageWriter::writeBegin(const PXISceneRect& tile) {
    if (!m_jobOpen || m_inPage)
        return Status::PrintFailed;
    const platform::ui::Size page = m_device->pageSize();
    const std::int32_t columns = tile.numColumns();
    const std::int32_t rows = tile.numRows();
    // Each tile must fit the page, as the tiles from write always do.
    if (columns > page.width || rows > page.height || columns <= 0 || rows <= 0)
        return Status::Failure;
    const PXIPixel* layout = image() ? image()->pixelProps() : nullptr;
    if (!layout)
        return Status::NullPointer;
    const int bands = layout->numBands();
    if ((bands != 1 && bands != 3) || layout->sampleType() != PXSampleTypeUInt8)
        return Status::Failure;
    const std::size_t bytes =
        std::size_t(Picture::rowBytes(columns, bands)) * static_cast<std::size_t>(rows);
    if (const int status = statusOfVoid([&] { m_page.assign(bytes, 0); }))
        return status;
    if (!m_device->startPage()) {
        m_page = {};
        return deviceFailure();
    }
    m_inPage = true;
    m_columns = columns;
    m_rows = rows;
    m_bands = bands;
    m_rowsFilled = 0;
    m_offset = {0, 0};
    // Integer halving: a 200-wide tile on a 4800-wide page is placed at column 2300.
    if (m_centre)
        m_offset = {(page.width - columns) / 2, (page.height - rows) / 2};
    return Status::Ok;
}

int PrinterImageWriter::writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    const std::int32_t rows = stripScene.numRows();
    // Strips must fill the page from the top without running past m_rows.
    if (!m_inPage || stripScene.numColumns() != m_columns || rows <= 0 ||
        rows > m_rows - m_rowsFilled || strip.width() < std::uint32_t(m_columns) ||
        strip.height() < std::uint32_t(rows) || strip.bandCount() != m_bands)
        return Status::Failure;
    const std::size_t rowBytes = std::size_t(Picture::rowBytes(m_columns, m_bands));
    const std::size_t stride = strip.rowStride();
    for (std::int32_t r = 0; r < rows; ++r) {
        // The destination row is offset by the rows already filled.
        std::uint8_t* out = m_page.data() + (std::size_t(m_rowsFilled) + std::size_t(r)) * rowBytes;
        const std::size_t at = std::size_t(r) * stride;
        if (m_bands == 1) {
            std::memcpy(out, strip.bandData(0) + at, std::size_t(m_columns));
            continue;
        }
        // Blue, green, red, as the printer's pictures hold them.
        const std::uint8_t* red = strip.bandData(0) + at;
        const std::uint8_t* green = strip.bandData(1) + at;
        const std::uint8_t* blue = strip.bandData(2) + at;
        for (std::int32_t c = 0; c < m_columns; ++c, out += 3) {
            out[0] = blue[c];
            out[1] = green[c];
            out[2] = red[c];
        }
    }
    m_rowsFilled += rows;
    return Status::Ok;
}

int PrinterImageWriter::writeEnd() {
    if (!m_inPage)
        return Status::Ok;
    m_inPage = false;
    // The buffer is moved out so it is released on every return below.
    const std::vector<std::uint8_t> page = std::exchange(m_page, {});
    // A failing write is about to cancel the job: the page is not drawn.
    if (isFailing())
        return Status::Ok;
    const Picture picture{page.data(), m_columns, m_rows, m_bands};
    // endPage runs only if drawImage succeeded.
    if (!m_device->drawImage(m_offset, picture) || !m_device->endPage())
        return deviceFailure();
    // Counted so that endDocument can tell a job that printed nothing.
    ++m_pagesPrinted;
    return Status::Ok;
}

int PrinterImageWriter::abortWrite() {
    cancelJob();
    return Status::Ok;
}

void PrinterImageWriter::cancelJob() {
    // The device is aborted only for an open job. The state is reset either way, so a second call
    // does not abort again.
    if (m_jobOpen)
        m_device->abort();
    m_jobOpen = false;
    m_inPage = false;
    m_page = {};
}

int PrinterImageWriter::endDocument() {
    if (!m_jobOpen)
        return Status::PrintFailed;
    if (m_pagesPrinted == 0) {
        cancelJob();
        return Status::PrintFailed;
    }
    // Closed before finish, so the destructor does not end the document a second time.
    m_jobOpen = false;
    return m_device->finish() ? Status::Ok : deviceFailure();
}

int PrinterImageWriter::deviceFailure() const {
    return m_device->lacksMemory() ? Status::NoMemory : Status::PrintFailed;
}

} // namespace Parvix
