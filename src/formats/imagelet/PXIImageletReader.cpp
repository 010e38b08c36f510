/*
 * Shows a remote image one view at a time. For each scene, decodeBegin asks the delegate for a
 * request URL, downloads the picture into the URL cache, opens it with the reader of its format
 * and checks its pixels against the announced ones. decodeStrip then reads strips from that inner
 * reader, and decodeEnd or closeScene releases it and removes the picture from the cache.
 * initialize must come first, since fetching needs the delegate and downloader it stores.
 */
#include "formats/imagelet/PXIImageletReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/OpenFileReader.h"
#include "formats/bmp/BMPImageReader.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/png/PNGImageReader.h"
#include "formats/tiff/TIFFImageReader.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXISceneRect.h"
#include "support/download/ExchangeTries.h"

#include <new>

namespace Parvix {

StageRef<PXIImageletReader> PXIImageletReader::create() {
    return StageRef<PXIImageletReader>::adopt(new (std::nothrow) PXIImageletReader);
}

PXIImageletReader::~PXIImageletReader() {
    // The inner reader, which reads the cached file, goes before that file leaves the cache.
    m_inner.reset();
    if (m_fetchedUrl && m_downloader)
        (void)m_downloader->removeFromCache(*m_fetchedUrl);
}

int PXIImageletReader::initialize(Delegate* delegate, PXIDownloader* downloader, int formatCode) {
    if (!delegate || !downloader)
        return Status::NullPointer;
    m_delegate.assign(delegate);
    m_downloader = downloader;
    m_formatCode = formatCode;
    return initFromImage(delegate);
}

const char* PXIImageletReader::sourceName() const {
    return m_sourceName.c_str();
}

void PXIImageletReader::setTimeLimit(std::chrono::seconds limit) {
    // Relaxed order suffices: the value is read on its own at the next fetch and orders no other
    // data.
    m_timeLimitSeconds.store(limit.count(), std::memory_order_relaxed);
}

int PXIImageletReader::fetchScene(const PXISceneRect& scene, PXFilePath& path) {
    if (!m_delegate || !m_downloader)
        return Status::NullPointer;
    return statusOf([&] {
        PXUrl url;
        if (const int status = m_delegate->makeRequest(scene, m_formatCode, url))
            return status;
        // Named without the URL's user and password, which a source name would show.
        std::string name = url.host();
        if (url.port() >= 0)
            name += ":" + std::to_string(url.port());
        m_sourceName = name + "/" + url.pathAndQuery(false);
        (void)m_downloader->removeFromCache(url);
        // Kept before the download: a picture cut off half way may still have left a file.
        m_fetchedUrl = url;
        // A single try, bounded by the user's time limit as every view's exchange is.
        const ExchangeTries once{
            .timeLimit = std::chrono::seconds(m_timeLimitSeconds.load(std::memory_order_relaxed))};
        return runExchangeTries(once,
                                [&] { return m_downloader->downloadToCache(*m_fetchedUrl, path); });
    });
}

int PXIImageletReader::openFetched(int formatCode, const PXFilePath& path,
                                   StageRef<PXIImageReader>& reader) {
    // Reset first so that a failed open leaves the reader null. PngAlso opens as PNG, and codes
    // with no case, such as 4, are refused.
    reader.reset();
    switch (formatCode) {
    case ImageletFormat::Jpeg:
        return openFileReader<JpegImageReader>(path, reader);
    case ImageletFormat::Png:
    case ImageletFormat::PngAlso:
        return openFileReader<PNGImageReader>(path, reader);
    case ImageletFormat::Tiff:
        return openFileReader<TIFFImageReader>(path, reader);
    case ImageletFormat::Bmp:
        return openFileReader<BMPImageReader>(path, reader);
    default:
        return Status::ImageletFormatUnknown;
    }
}

int PXIImageletReader::decodeBegin(const PXIPixel&, const PXISceneRect& scene) {
    (void)closeScene();
    const int status = [&] {
        PXFilePath path;
        if (const int fetched = fetchScene(scene, path))
            return fetched;
        if (const int opened = openFetched(m_formatCode, path, m_inner))
            return opened;
        const PXIPixel* inner = m_inner->pixelProps();
        const PXIPixel* own = pixelProps();
        if (!inner || !own)
            return Status::Failure;
        // The picture must match the pixel layout the delegate announced for the image.
        if (const int differs = inner->checkCompatible(*own, false))
            return differs;
        if (const int strip = m_inner->setStripHeight(stripHeight()))
            return strip;
        m_scene = scene;
        // The picture already has the scene's size, so it is read whole at magnification 1.
        const PXISceneRect whole(0, 0, scene.numColumns(), scene.numRows(), 1.0);
        return m_inner->readBegin(*inner, whole);
    }();
    if (status != Status::Ok) {
        // No decodeEnd follows a failed begin: the picture leaves the cache here.
        m_inner.reset();
        (void)closeScene();
    }
    return status;
}

int PXIImageletReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (!m_inner)
        return Status::Failure;
    // Strip rows are made relative to the scene's top: with the scene at row 256, a strip at row
    // 300 reads the picture's row 44.
    const PXISceneRect rows(0, stripScene.y() - m_scene.y(), stripScene.width(),
                            stripScene.height(), 1.0);
    return m_inner->readStrip(strip, rows);
}

int PXIImageletReader::decodeEnd() {
    return closeScene();
}

int PXIImageletReader::closeScene() {
    const int status = m_inner ? m_inner->readEnd() : Status::Ok;
    m_inner.reset();
    // Our URL cache has no size limit: pictures kept after their view would fill the disk while
    // the user pans.
    if (m_fetchedUrl) {
        (void)m_downloader->removeFromCache(*m_fetchedUrl);
        // Cleared so that the destructor or a later close does not remove it again.
        m_fetchedUrl.reset();
    }
    return status;
}

} // namespace Parvix
