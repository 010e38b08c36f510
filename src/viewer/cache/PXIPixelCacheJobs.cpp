#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"
#include "image/stage/PXIImagelet.h"
#include "platform/http/ThreadFetchLimits.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/cache/PXIPixelCacheFilterNotificationCallback.h"
#include "viewer/jobs/PXIJobPool.h"

#include <limits>
#include <utility>

namespace Parvix {

namespace {

// The cache whose job runs on this thread, so that a cancel from inside a job (its callback)
// does not wait for itself.
thread_local const PXIPixelCacheFilter* t_jobCache = nullptr;

} // namespace

// Counts a job of the cache as running from its first step to its last (its callback included),
// which is what cancelJobs waits for.
class PXIPixelCacheFilter::RunningJob {
public:
    explicit RunningJob(PXIPixelCacheFilter& cache)
        : m_cache(cache), m_previous(std::exchange(t_jobCache, &cache)) {
        m_cache.m_jobsRunning.fetch_add(1);
    }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;
    ~RunningJob() {
        t_jobCache = m_previous;
        m_cache.m_jobsRunning.fetch_sub(1);
        // The job still holds its reference to the cache here, so the cache outlives the notify.
        m_cache.m_jobExits.fetch_add(1);
        m_cache.m_jobExits.notify_all();
        // Taken once between the count and the notification, so that a waiter that saw the old
        // count is already waiting when it comes.
        { const std::lock_guard exits(m_cache.m_exitMutex); }
        m_cache.m_exited.notify_all();
    }

private:
    PXIPixelCacheFilter& m_cache;
    const PXIPixelCacheFilter* m_previous;
};

namespace {

// Lends the source the cache as interrupt delegate (and no progress delegate) for one read.
class LentDelegates {
public:
    LentDelegates(PXIImageStage& source, PXIInterruptDelegate* interrupt,
                  PXIInterruptDelegate* ownInterrupt, PXIProgressCallback* ownProgress)
        : m_source(source), m_ownInterrupt(ownInterrupt), m_ownProgress(ownProgress) {
        m_source.setInterruptDelegate(interrupt);
        m_source.setProgressDelegate(nullptr);
    }
    LentDelegates(const LentDelegates&) = delete;
    LentDelegates& operator=(const LentDelegates&) = delete;
    ~LentDelegates() {
        m_source.setInterruptDelegate(m_ownInterrupt);
        m_source.setProgressDelegate(m_ownProgress);
    }

private:
    PXIImageStage& m_source;
    PXIInterruptDelegate* m_ownInterrupt;
    PXIProgressCallback* m_ownProgress;
};

} // namespace

int PXIPixelCacheFilter::interruptStatus() {
    return m_shutDown ? Status::CacheShuttingDown : Status::Ok;
}

int PXIPixelCacheFilter::takeTileToLoad(PXIPixelCacheTile*& tile, bool& best) {
    if (!m_imagelet) {
        tile = m_pending.front();
        m_pending.pop_front();
        best = true;
        return Status::Ok;
    }
    const std::size_t tries = m_pending.size();
    for (std::size_t k = 0; k < tries; ++k) {
        PXIPixelCacheTile* candidate = m_pending.front();
        m_pending.pop_front();
        PXISceneRect scene = tileScene(*candidate);
        if (const PXIImageStage* source = previousStage())
            (void)source->clipScene(tileScene(*candidate), scene);
        std::uint32_t count = 0;
        (void)m_imagelet->updateCount(scene, count);
        if (count == candidate->updateCount) {
            candidate->flags &= ~PXIPixelCacheTile::kQueued;
            continue;
        }
        candidate->updateCount = count;
        if (const int status = m_imagelet->isBestQuality(scene, best)) {
            candidate->flags &= ~PXIPixelCacheTile::kQueued;
            return status;
        }
        tile = candidate;
        return Status::Ok;
    }
    return Status::CacheNoTileToLoad;
}

int PXIPixelCacheFilter::readTile(PXIPixelCacheTile& tile, const PXIPixel& bands,
                                  const PXISceneRect& scene) {
    PXIImageStage* source = previousStage();
    if (!source)
        return Status::NullPointer;
    // The tile is read in one strip.
    const int rows =
        static_cast<int>(std::min<std::int64_t>(tile.height(), std::numeric_limits<int>::max()));
    if (const int status = source->setStripHeight(rows))
        return status;
    if (const int status = tile.allocatePlanes(bands))
        return status;
    const std::vector<void*> planes = tile.planeTable(bands);
    PXIBandBuffer buffer(bands, std::uint32_t(tile.width()), std::uint32_t(tile.height()),
                         planes.data());
    const LentDelegates lent(*source, this, interruptDelegate(), progressDelegate());
    return source->read(scene, buffer);
}

void PXIPixelCacheFilter::finishTile(PXIPixelCacheTile* tile, bool best, std::uint64_t counted,
                                     int& status) {
    tile->flags &= ~PXIPixelCacheTile::kLoading;
    ++tile->readCount;
    m_bytesHeld += tile->bytes - counted;
    if (tile->has(PXIPixelCacheTile::kEvicted)) {
        m_bytesHeld -= tile->bytes;
        if (m_evictedWhileLoading.get() == tile)
            m_evictedWhileLoading.reset();
        return;
    }
    if (status == Status::Ok) {
        tile->flags |= PXIPixelCacheTile::kLoaded;
        if (best)
            tile->flags |= PXIPixelCacheTile::kComplete;
        else if (tile->level == m_downloadLevel)
            (void)enqueueTile(tile, false);
    } else if (status == Status::CacheShuttingDown || (m_flags & kShuttingDown)) {
        // A decoder may answer the stop with an interruption status of its own: once the cache
        // shuts down, a failed read is the stop, not a fault to report.
        status = Status::Ok;
    } else {
        // A failed read leaves nothing worth showing: the tile holds no data until a later
        // request queues it again.
        tile->flags &= ~(PXIPixelCacheTile::kLoaded | PXIPixelCacheTile::kComplete);
        for (auto& plane : tile->planes)
            plane.reset();
        m_bytesHeld -= tile->bytes;
        tile->bytes = 0;
    }
    enforceBudget();
}

int PXIPixelCacheFilter::loadNextTile() {
    const RunningJob running(*this);
    PXIPixelCacheTile* tile = nullptr;
    bool best = true;
    PXIPixel bands;
    std::uint64_t counted = 0;
    platform::http::ThreadFetchLimits fetchLimits;
    {
        PXMutexLock lock(&m_mutex);
        m_flags &= ~kLoadQueued;
        if (m_flags & kLoadRunning)
            return Status::CacheLoadRunning;
        if (m_pending.empty())
            return Status::CacheNoTileToLoad;
        if (const int status = statusOfVoid([&] { bands = m_requested; }))
            return status;
        if (const int status = takeTileToLoad(tile, best))
            return status;
        m_flags |= kLoadRunning;
        tile->flags |= PXIPixelCacheTile::kLoading;
        tile->flags &= ~PXIPixelCacheTile::kQueued;
        counted = tile->bytes;
        fetchLimits = jobFetchLimitsLocked();
    }

    const platform::http::ThreadFetchScope fetches(std::move(fetchLimits));
    const PXISceneRect scene = tileScene(*tile);
    PXIImageStage* source = previousStage();
    if (m_callback)
        m_callback->tileLoadStarted(this, source, scene);
    int status = Status::CacheLoadException;
    try {
        status = throwingNoMemory([&] { return readTile(*tile, bands, scene); });
    } catch (const PXUtilException& e) {
        status = e.status();
    } catch (...) {
        status = Status::CacheLoadException;
    }
    {
        PXMutexLock lock(&m_mutex);
        finishTile(tile, best, counted, status);
        m_flags &= ~kLoadRunning;
        if (!m_pending.empty())
            (void)queueLoadJob();
    }
    if (m_callback)
        m_callback->tileLoadFinished(this, source, scene, status);
    return status;
}

int PXIPixelCacheFilter::downloadRegion() {
    const RunningJob running(*this);
    IntRect region;
    double level = 0;
    // The view's region goes first: a side read's waits until the view's download stops.
    bool side = false;
    platform::http::ThreadFetchLimits fetchLimits;
    {
        PXMutexLock lock(&m_mutex);
        m_flags &= ~kDownloadQueued;
        if (m_flags & kDownloadRunning)
            return Status::CacheDownloadRunning;
        side = m_downloadRegion.isEmpty();
        IntRect& taken = side ? m_sideRegion : m_downloadRegion;
        if (taken.isEmpty())
            return Status::CacheNoDownloadRegion;
        region = taken;
        level = side ? m_sideLevel : m_downloadLevel;
        taken = kNoRegion;
        m_flags |= kDownloadRunning;
        fetchLimits = jobFetchLimitsLocked();
    }

    const platform::http::ThreadFetchScope fetches(std::move(fetchLimits));
    PXISceneRect whole;
    whole.setFromRect(region, twoToMinus(level));
    PXISceneRect scene = whole;
    if (const PXIImageStage* source = previousStage())
        (void)source->clipScene(whole, scene);
    if (m_callback)
        m_callback->downloadStarted(this, scene);
    bool more = false;
    const int status = m_imagelet ? m_imagelet->downloadScene(scene, more) : Status::NullPointer;

    {
        PXMutexLock lock(&m_mutex);
        m_flags &= ~kDownloadRunning;
        for (auto it = m_levels.lower_bound(level); it != m_levels.end(); ++it) {
            for (const TilePtr& tile : it->second) {
                if (!(tile->flags & (PXIPixelCacheTile::kLoading | PXIPixelCacheTile::kComplete |
                                     PXIPixelCacheTile::kQueued)))
                    (void)enqueueTile(tile.get(), false);
            }
        }
        if (!m_pending.empty())
            (void)queueLoadJob();
        IntRect& again = side ? m_sideRegion : m_downloadRegion;
        if (more && again.isEmpty()) {
            again = region;
            (side ? m_sideLevel : m_downloadLevel) = level;
        }
        if (!m_downloadRegion.isEmpty() || !m_sideRegion.isEmpty())
            (void)queueDownloadJob();
    }
    if (m_callback)
        m_callback->downloadFinished(this, scene, status);
    return status;
}

int PXIPixelCacheFilter::cancelJobs() {
    int status = Status::Ok;
    {
        PXMutexLock lock(&m_mutex);
        m_flags |= kShuttingDown;
        m_shutDown = true;
        if (m_flags & kLoadQueued) {
            m_flags &= ~kLoadQueued;
            if (m_pool)
                status = m_pool->removeJobsFor(this, &PXIPixelCacheFilter::loadNextTile);
        }
        if (m_flags & kDownloadQueued) {
            m_flags &= ~kDownloadQueued;
            if (m_pool)
                status = m_pool->removeJobsFor(this, &PXIPixelCacheFilter::downloadRegion);
        }
    }
    // A running read stops at its next interrupt check (it now answers shutting down); the
    // caller may free the source and the imagelet once the job has left them.
    const std::uint32_t own = (t_jobCache == this) ? 1 : 0;
    for (;;) {
        const std::uint32_t seen = m_jobExits.load();
        if (m_jobsRunning.load() <= own)
            break;
        m_jobExits.wait(seen);
    }
    return status;
}

platform::http::ThreadFetchLimits PXIPixelCacheFilter::jobFetchLimitsLocked() const {
    platform::http::ThreadFetchLimits limits;
    if (m_waitStart && m_waitLimit > std::chrono::steady_clock::duration::zero())
        limits.deadline = *m_waitStart + m_waitLimit;
    // The job holds a reference to the cache while the scope lives. A stop must reach the
    // exchange in flight, or cancelJobs would wait for a server as long as it takes to answer.
    limits.cancelled = [this] { return m_shutDown.load(); };
    return limits;
}

bool PXIPixelCacheFilter::jobsIdleLocked() const {
    return (m_flags & (kLoadRunning | kDownloadRunning | kLoadQueued | kDownloadQueued)) == 0 &&
           m_jobsRunning.load() == 0;
}

void PXIPixelCacheFilter::waitUntilIdle() {
    (void)waitUntilIdle(std::chrono::steady_clock::time_point::max());
}

bool PXIPixelCacheFilter::waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const std::uint32_t seen = m_jobExits.load();
        {
            PXMutexLock lock(&m_mutex);
            if (jobsIdleLocked())
                return true;
        }
        std::unique_lock exits(m_exitMutex);
        if (!m_exited.wait_until(exits, deadline, [&] { return m_jobExits.load() != seen; }))
            return false;
    }
}

} // namespace Parvix
