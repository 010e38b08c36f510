#include "viewer/view/PXIThreadedViewer.h"

#include "core/PXStatus.h"
#include "viewer/control/PXIControl.h"
#include "viewer/view/PXIViewerProgressListener.h"

namespace Parvix {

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

void PXIThreadedViewer::tileLoadFinished(PXIPixelCacheFilter*, PXIImageStage* stage,
                                         const PXISceneRect& tileScene, int status) {
    if (m_listener && status != Status::Ok)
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

void PXIThreadedViewer::downloadFinished(PXIPixelCacheFilter*, const PXISceneRect&, int status) {
    if (m_listener && status != Status::Ok)
        m_listener->downloadFailed(status);
    if (m_downloads.fetch_sub(1) - 1 == 0 && m_listener)
        m_listener->downloadingActive(false);
}

} // namespace Parvix
