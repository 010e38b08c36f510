/*
 * Writes a print job as a PDF or PostScript stream into a temporary file made beside the target
 * path, and renames it over the target only after the whole document has been written and synced.
 * startDocument opens the file and the cairo surface, whose output comes back through writeBytes;
 * finish completes the surface, then fsyncs, closes and renames. discard, reached from abort, the
 * destructor and each failure path, closes the descriptor, drops the surface and unlinks the
 * temporary. m_error keeps the first errno of the job.
 */
#include "platform/ui/FilePrintDevice.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>

#include "platform/files/ReplacementFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace Parvix::platform::ui {

FilePrintDevice::FilePrintDevice(Options options) : m_options(std::move(options)) {}

FilePrintDevice::~FilePrintDevice() {
    // A job still open when the device goes was never finished: nothing of it may remain.
    discard();
}

// Paper points become device pixels, rounded down: A4 at 300 dpi gives 595.28 * 300 / 72 = 2480.3,
// so 2480, by 841.89 * 300 / 72 = 3507.9, so 3507.
Size FilePrintDevice::pageSize() const {
    return {static_cast<int>(std::floor(m_options.paperWidth * m_options.resolution.x / 72.0)),
            static_cast<int>(std::floor(m_options.paperHeight * m_options.resolution.y / 72.0))};
}

// Called by cairo from inside its own frames: it records the failure and answers cairo's error
// code, never throws.
cairo_status_t FilePrintDevice::writeBytes(void* self, const unsigned char* data,
                                           unsigned int length) {
    auto& device = *static_cast<FilePrintDevice*>(self);
    // A closed descriptor means the job is being discarded, so the bytes are dropped and reported
    // as written; after a recorded error every write fails without touching the file.
    if (device.m_fd < 0 || device.m_error != 0) {
        return device.m_fd < 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
    }
    // write may take only part of the buffer, so the loop goes on from where it stopped; an
    // interrupted call is retried, and a write of zero bytes is taken as a full disk (ENOSPC).
    while (length > 0) {
        const ssize_t written = ::write(device.m_fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            device.m_error = written < 0 ? errno : ENOSPC;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

bool FilePrintDevice::startDocument(const std::string& name) {
    // Refused while a job is open or when no path was given.
    if (m_surface || m_options.path.empty()) {
        return false;
    }
    m_error = 0;
    m_lacksMemory = false;
    std::string temporary;
    FileDescriptor fd = createReplacement(m_options.path, temporary);
    if (!fd) {
        m_error = errno;
        return false;
    }
    // From here the raw descriptor belongs to the device and is closed by finish or discard.
    m_fd = fd.release();
    m_temporary = std::move(temporary);
    const double width = m_options.paperWidth;
    const double height = m_options.paperHeight;
    if (m_options.format == Format::Pdf) {
        m_surface.reset(cairo_pdf_surface_create_for_stream(writeBytes, this, width, height));
        // The title is set only on a surface that was created; a failed one is caught by failed()
        // below.
        if (cairo_surface_status(m_surface.get()) == CAIRO_STATUS_SUCCESS) {
            cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_TITLE, name.c_str());
        }
    } else {
        m_surface.reset(cairo_ps_surface_create_for_stream(writeBytes, this, width, height));
        if (cairo_surface_status(m_surface.get()) == CAIRO_STATUS_SUCCESS) {
            const std::string title = "%%Title: " + name;
            cairo_ps_surface_dsc_comment(m_surface.get(), title.c_str());
        }
    }
    m_cr.reset(cairo_create(m_surface.get()));
    // Drawing is in device pixels; the surface counts in points.
    cairo_scale(m_cr.get(), 72.0 / m_options.resolution.x, 72.0 / m_options.resolution.y);
    if (failed()) {
        noteMemory();
        discard();
        return false;
    }
    return true;
}

bool FilePrintDevice::failed() const {
    return CairoPrintDevice::failed() || m_error != 0;
}

bool FilePrintDevice::finish() {
    // An open page or an earlier failure ends the job as a discard, leaving any existing file as
    // it was.
    if (m_inPage || failed()) {
        noteMemory();
        discard();
        return false;
    }
    endPages();
    cairo_surface_finish(m_surface.get());
    const bool written =
        cairo_surface_status(m_surface.get()) == CAIRO_STATUS_SUCCESS && m_error == 0;
    // Read before the surface is released below.
    m_lacksMemory = cairo_surface_status(m_surface.get()) == CAIRO_STATUS_NO_MEMORY;
    m_surface.reset();
    // The steps run in order and stop at the first failure, so the rename happens only once the
    // data is on disk; std::exchange marks the descriptor closed before close runs, so discard
    // never closes it a second time.
    if (!written || ::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0 ||
        ::rename(m_temporary.c_str(), m_options.path.c_str()) != 0) {
        // An errno already recorded by a failed write is kept over a later one.
        if (m_error == 0) {
            m_error = errno;
        }
        discard();
        return false;
    }
    // Cleared so that a later discard, such as the destructor's, has no temporary name to unlink.
    m_temporary.clear();
    return true;
}

void FilePrintDevice::abort() {
    discard();
}

void FilePrintDevice::discard() {
    // Closing the descriptor first makes cairo's last writes, while it finishes the surface
    // being destroyed, go nowhere.
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
    }
    endPages();
    m_surface.reset();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace Parvix::platform::ui
