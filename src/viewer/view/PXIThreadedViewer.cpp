#include "viewer/view/PXIThreadedViewer.h"

#include "core/PXStatus.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/control/PXIControl.h"
#include "viewer/view/PXIViewerProgressListener.h"

namespace Parvix {

namespace {

// Whether a load ended because its cache stopped its jobs (the image closed or the pipeline was
// made anew) rather than because the read failed. The cache answers most such loads with 0, but a
// tile evicted before the stop keeps the interruption's status, its own or the decoder's.
bool stoppedByItsCache(const PXIPixelCacheFilter* cache, int status) {
    return status == Status::CacheShuttingDown ||
           (cache != nullptr && (cache->flags() & PXIPixelCacheFilter::kShuttingDown) != 0);
}

} // namespace

PXIThreadedViewer::PXIThreadedViewer() = default;

PXIThreadedViewer::~PXIThreadedViewer() {
    (void)m_pool.stop(true);
}

int PXIThreadedViewer::initialize(std::uint32_t threadCount, PXIViewerProgressListener* listener,
                                  int resampleMethod, bool forceBandSelect) {
    if (const int status = changeResampleMethod(resampleMethod))
        return status;
    m_listener = listener;
    m_forceBandSelect = forceBandSelect;
    if (m_pool.start(threadCount) != Status::Ok)
        return Status::JobPoolStartFailed;
    return Status::Ok;
}

void PXIThreadedViewer::tileLoadStarted(PXIPixelCacheFilter*, PXIImageStage* stage,
                                        const PXISceneRect& tileScene) {
    if (m_loads.fetch_add(1) + 1 == 1 && m_listener)
        m_listener->loadingActive(true);
    notifyObservers(Observer::kTileLoadStarted,
                    [&](Observer& observer) { observer.onTileLoadStarted(stage, tileScene); });
}

void PXIThreadedViewer::tileLoadFinished(PXIPixelCacheFilter* cache, PXIImageStage* stage,
                                         const PXISceneRect& tileScene, int status) {
    // The listener hears of reads that failed, which a person is told of: never of a load that
    // was stopped.
    if (m_listener && status != Status::Ok && !stoppedByItsCache(cache, status))
        m_listener->loadFailed(status);
    if (m_loads.fetch_sub(1) - 1 == 0 && m_listener)
        m_listener->loadingActive(false);
    if (!hasImage())
        return;
    PXIControl* shown = control();
    if (status == Status::Ok && shown && stage && tileResolutionUseful(tileScene, *stage)) {
        shown->invalidateContent();
        (void)shown->requestRedraw();
    }
    notifyObservers(Observer::kTileLoaded,
                    [&](Observer& observer) { observer.onTileLoaded(stage, tileScene, status); });
}

void PXIThreadedViewer::downloadStarted(PXIPixelCacheFilter*, const PXISceneRect&) {
    if (m_downloads.fetch_add(1) + 1 == 1 && m_listener)
        m_listener->downloadingActive(true);
}

void PXIThreadedViewer::downloadFinished(PXIPixelCacheFilter* cache, const PXISceneRect&,
                                         int status) {
    // A download cut short because the image is closing is no failure to tell of.
    if (m_listener && status != Status::Ok && !stoppedByItsCache(cache, status))
        m_listener->downloadFailed(status);
    if (m_downloads.fetch_sub(1) - 1 == 0 && m_listener)
        m_listener->downloadingActive(false);
}

} // namespace Parvix
