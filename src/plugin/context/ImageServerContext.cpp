/*
 * Opens an image-server source: a delegate reads the URL's browse record through the context's
 * downloader, and an imagelet reader built on that delegate and downloader then renders views as
 * JPEG.
 */
#include "plugin/context/ImageServerContext.h"

#include "core/PXStatus.h"
#include "formats/imagelet/PXIImageServerDelegate.h"

namespace Parvix {

ImageServerContext::~ImageServerContext() {
    m_reader.reset();
}

int ImageServerContext::open(const PXUrl& url) {
    const StageRef<PXIImageServerDelegate> delegate = PXIImageServerDelegate::create();
    if (!delegate)
        return Status::NoMemory;
    if (const int status = delegate->initialize(url, m_downloader))
        return status;
    StageRef<PXIImageletReader> reader = PXIImageletReader::create();
    if (!reader)
        return Status::NoMemory;
    if (const int status = reader->initialize(delegate.get(), &m_downloader, ImageletFormat::Jpeg))
        return status;
    // Set only on success, so imageStage stays null after any failure.
    m_reader = std::move(reader);
    return Status::Ok;
}

} // namespace Parvix
