#pragma once

#include "viewer/cache/PXIPixelCacheFilterNotificationCallback.h"
#include "viewer/jobs/PXIThreadPool.h"
#include "viewer/view/PXIViewer.h"

#include <atomic>
#include <cstdint>

namespace Parvix {

class PXIViewerProgressListener;

// A viewer with a pool of worker threads that serves its pixel cache's jobs: it counts the loads
// and downloads running for an optional progress listener and repaints the window when a loaded
// tile helps the view.
class PXIThreadedViewer : public PXIViewer, public PXIPixelCacheFilterNotificationCallback {
public:
    PXIThreadedViewer();
    // Stops the pool, dropping its queued jobs, and joins its threads.
    ~PXIThreadedViewer() override;

    // Status::PipelineObjectNotMade from the resample method; Status::JobPoolStartFailed when the
    // workers cannot be started.
    [[nodiscard]] int initialize(std::uint32_t threadCount, PXIViewerProgressListener* listener,
                                 int resampleMethod, bool forceBandSelect);

    void tileLoadStarted(PXIPixelCacheFilter* cache, PXIImageStage* stage,
                         const PXISceneRect& tileScene) override;
    void tileLoadFinished(PXIPixelCacheFilter* cache, PXIImageStage* stage,
                          const PXISceneRect& tileScene, int status) override;
    void downloadStarted(PXIPixelCacheFilter* cache, const PXISceneRect& scene) override;
    void downloadFinished(PXIPixelCacheFilter* cache, const PXISceneRect& scene,
                          int status) override;

    int loadsRunning() const { return m_loads.load(); }
    int downloadsRunning() const { return m_downloads.load(); }
    bool forceBandSelect() const { return m_forceBandSelect; }

protected:
    PXIThreadPool& pool() { return m_pool; }

private:
    // Set by initialize before the workers start; read by them afterwards.
    PXIViewerProgressListener* m_listener = nullptr;
    std::atomic<int> m_loads{0};
    std::atomic<int> m_downloads{0};
    PXIThreadPool m_pool;
    bool m_forceBandSelect = false;
};

} // namespace Parvix
