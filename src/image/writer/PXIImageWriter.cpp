/*
 * Drives one write of a scene. write opens the output through the subclass's writeBegin, reads the
 * stage strip by strip into a reused buffer, hands each strip to writeStrip, then ends the stage
 * read and the output. Every failure after writeBegin goes through failWrite. failWrite runs
 * writeEnd with isFailing set and then abortWrite, so a subclass can tell a write being finished
 * from one being given up.
 */
#include "image/writer/PXIImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/stage/PXStripProgress.h"
#include "image/writer/PXIWriterStripBuffer.h"

#include <utility>

namespace Parvix {

PXIImageWriter::~PXIImageWriter() = default;

int PXIImageWriter::initialize(PXIImageStage* image) {
    if (!image)
        return Status::NullPointer;
    m_image.assign(image);
    // Until setStripHeight is called, write later sets this starting height back on the stage.
    m_stripHeight = defaultStripHeight();
    return Status::Ok;
}

int PXIImageWriter::setStripHeight(int rows) {
    if (!m_image)
        return Status::NullPointer;
    m_stripHeight = rows;
    return m_image->setStripHeight(rows);
}

int PXIImageWriter::defaultStripHeight() const {
    return m_image ? m_image->stripHeight() : 0;
}

std::int64_t PXIImageWriter::sceneSizeKB(const PXISceneRect& scene) const {
    return m_image ? m_image->sceneSizeKB(scene) : 0;
}

int PXIImageWriter::failWrite(int status) {
    // The old flag is put back afterwards, not cleared, so a failWrite reached from inside
    // writeEnd or abortWrite leaves the outer one still failing.
    const bool wasFailing = std::exchange(m_failing, true);
    (void)writeEnd();
    (void)abortWrite();
    m_failing = wasFailing;
    return status;
}

int PXIImageWriter::reportStripProgress(const PXISceneRect& scene, const PXISceneRect* stripScene,
                                        bool done) {
    return pollThenReportProgress(m_interrupt, m_progress, &scene, stripScene, done);
}

int PXIImageWriter::write(const PXISceneRect& scene) {
    if (!m_image)
        return Status::NullPointer;
    // A failed writeBegin returns its status directly, without writeEnd or abortWrite.
    if (const int status = writeBegin(scene))
        return status;
    int status = reportStripProgress(scene, nullptr, false);
    if (status == Status::Ok)
        status = m_image->setStripHeight(m_stripHeight);
    const PXIPixel* layout = m_image->pixelProps();
    if (status == Status::Ok && !layout)
        status = Status::BandCountsDiffer;
    // A failed readBegin has ended its own read.
    if (status == Status::Ok)
        status = m_image->readBegin(*layout, scene);
    if (status != Status::Ok)
        return failWrite(status);

    // On a strip failure the stage read is still ended, with its status ignored, before failWrite
    // takes the output away.
    status = writeStrips(scene);
    if (status != Status::Ok) {
        (void)m_image->readEnd();
        return failWrite(status);
    }
    status = m_image->readEnd();
    if (status == Status::Ok)
        status = reportStripProgress(scene, nullptr, true);
    if (status != Status::Ok)
        return failWrite(status);

    status = writeEnd();
    // A write that could not be finished leaves nothing behind either.
    if (status != Status::Ok)
        (void)abortWrite();
    return status;
}

int PXIImageWriter::writeStrips(const PXISceneRect& scene) {
    PXIImageStage& image = *m_image;
    const PXIPixel& layout = *image.pixelProps();
    // The strip buffer's constructor may throw for lack of memory, so it is built inside the
    // statusOf call along with the loop.
    return statusOf([&] {
        PXIWriterStripBuffer buffer(layout);
        // Without a background pixel each strip starts from zero bytes, not from whatever the
        // previous strip left in the reused buffer.
        const bool zeroFill = image.backgroundPixel() == nullptr;
        const int strips = image.numStrips();
        for (int k = 0; k < strips; ++k) {
            PXISceneRect strip;
            image.stripScene(strip, k);
            const std::int32_t columns = strip.numColumns();
            const std::int32_t rows = strip.numRows();
            // A strip with no columns or no rows ends the whole write with EmptyStripWindow; it is
            // not skipped.
            if (columns <= 0 || rows <= 0)
                return Status::EmptyStripWindow;
            // The pixel count is formed in 64 bits: 100000 columns by 50000 rows is 5,000,000,000,
            // which is past any 32-bit integer, and reserve then refuses it for 1-byte samples.
            if (!buffer.reserve(std::uint64_t(columns) * std::uint64_t(rows)))
                return Status::NoMemory;
            if (zeroFill)
                buffer.fillBytes(0);
            const auto width = static_cast<std::uint32_t>(columns);
            PXIBandBuffer view(layout, width, static_cast<std::uint32_t>(rows), buffer.bandData(),
                               width);
            if (const int status = image.readStrip(view, strip))
                return status;
            if (const int status = writeStrip(view, strip))
                return status;
            // The fraction above the strip: the last one reports less than 1.0.
            if (const int status = reportStripProgress(scene, &strip, false))
                return status;
        }
        return Status::Ok;
    });
}

} // namespace Parvix
