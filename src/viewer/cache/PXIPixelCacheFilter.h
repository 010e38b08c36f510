#pragma once

#include "core/IntRect.h"
#include "image/pixel/PXIPixel.h"
#include "image/stage/PXIDelegates.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"
#include "platform/http/ThreadFetchLimits.h"
#include "support/lock/PXMutex.h"
#include "viewer/cache/PXIPixelCacheTile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Parvix {

class PXIImagelet;
class PXIJobPool;
class PXIPixelCacheFilterNotificationCallback;
class PXIResampler;

// The display pipeline's filter that keeps drawing apart from decoding: reads are answered at
// once from the decoded tiles it keeps per level (the finest level that holds a pixel, zero where
// none does), and missing tiles are loaded by its jobs on the pool's workers. With a progressive
// source it also drives the source's downloader.
//
// Memory: tiles leave by ageing (a tile out of two successive views goes) and, beyond that, by a
// byte budget: once the planes held exceed it, the tiles needed longest ago that are neither
// loading nor able to serve the current view (at its level or coarser) are freed. Those are never
// freed for the budget, so the cache can hold the budget plus what one view needs.
class PXIPixelCacheFilter final
    : public PXIOverrideStripHeight<PXIOverrideDelegates<PXIImageFilter>>,
      public PXIInterruptDelegate {
public:
    static constexpr std::uint32_t kShuttingDown = 1;
    static constexpr std::uint32_t kLoadRunning = 2;
    static constexpr std::uint32_t kDownloadRunning = 4;
    static constexpr std::uint32_t kLoadQueued = 8;
    static constexpr std::uint32_t kDownloadQueued = 0x10;

    // The download region when there is nothing to download.
    static constexpr IntRect kNoRegion{0, 1, -1, 0};
    static constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t(256) << 20;

    // A new cache (reference count 1), or null when memory runs out.
    static PXIPixelCacheFilter* create();

    // Neither the pool, the callback nor the imagelet is owned; each must outlive the cache's
    // jobs (cancelJobs waits for them). Status::PipelineObjectNotMade without a resampler.
    [[nodiscard]] int initialize(PXIImageStage* source, int tileSizeExponent, PXIJobPool* pool,
                                 PXIPixelCacheFilterNotificationCallback* callback,
                                 PXIImagelet* imagelet);

    // Bytes of decoded planes the cache keeps beyond the current view's.
    void setMemoryBudget(std::uint64_t bytes);
    // How long a person waits for one view of the viewer's: every download and load its jobs
    // make for it, the side reads' that follow it included, ends within `limit` counted from the
    // view's first request (past it the HTTP layer's time-limit error ends them); 0, as at
    // first, for none. A new view starts a new wait.
    void setWaitTimeLimit(std::chrono::steady_clock::duration limit);
    std::uint64_t memoryBudget() const;
    std::uint64_t bytesHeld() const;

    [[nodiscard]] int setScene(const PXIPixel& requested, const PXISceneRect& scene);
    // What the cache holds of a scene, as a read of it answers (the finest level that holds a
    // pixel, zero where none does), without asking for anything: no tile is queued, and the
    // viewer's view, its downloads and the ages of the tiles stay as they are. For a reader that
    // takes what the view has come to hold (an export, where the image cannot be read).
    [[nodiscard]] int readHeld(const PXISceneRect& scene, PXIBandBuffer& buffer);

    // While one lives, the reads through the cache are another window's, one that shows the
    // image through the viewer at a view of its own (an overview). They load tiles as any read
    // does but leave the viewer's view alone: its download region, the bands tiles load with, the
    // tiles the budget keeps for it, and the ageing of tiles, which goes by the viewer's views
    // alone. Their own region is downloaded once the view's download has stopped. The caller
    // keeps the viewer's reads out meanwhile; a null cache makes it do nothing.
    class SideReads {
    public:
        explicit SideReads(PXIPixelCacheFilter* cache);
        SideReads(const SideReads&) = delete;
        SideReads& operator=(const SideReads&) = delete;
        ~SideReads();

    private:
        PXIPixelCacheFilter* m_cache;
    };

    // The operations below are called with the cache mutex held.
    [[nodiscard]] int readFromCache(const IntRect& rect, double level, double magnification,
                                    PXIBandBuffer& buffer);
    [[nodiscard]] int queueLoadJob();
    [[nodiscard]] int queueDownloadJob();
    [[nodiscard]] int enqueueTile(PXIPixelCacheTile* tile, bool atFront);

    // The jobs.
    [[nodiscard]] int loadNextTile();
    [[nodiscard]] int downloadRegion();

    // Stops the jobs for good: queued ones are removed and a running one is interrupted (its
    // exchange with a server in flight too) and waited for, so that the source and the imagelet
    // can be freed once this returns. Called on a job's own thread it does not wait for that
    // job. The caller must not hold a lock that the notification callback takes.
    [[nodiscard]] int cancelJobs();
    // Waits until no job of this cache is queued or running.
    void waitUntilIdle();
    // The same, up to `deadline`: answers whether the cache came to be idle.
    [[nodiscard]] bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);

    // As the interrupt delegate of the reads its jobs make.
    [[nodiscard]] int interruptStatus() override;

    // What the cache holds, for inspection.
    struct TileState {
        IntRect rect;
        std::uint32_t flags = 0;
        std::uint32_t age = 0;
        std::uint32_t readCount = 0;
    };
    std::vector<TileState> tilesAt(double level) const;
    // Whether complete tiles cover the viewer's last view at its level: the picture it read is
    // the best the source gives, with nothing left to load or download for it. False before
    // the first view.
    bool viewComplete() const;
    std::size_t pendingCount() const;
    std::uint32_t flags() const;

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    bool clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const override;
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    using TilePtr = std::unique_ptr<PXIPixelCacheTile>;
    using TileList = std::vector<TilePtr>;

    PXIPixelCacheFilter() = default;
    ~PXIPixelCacheFilter() override;

    // Snaps a scene to the tile grid: its rectangle and level.
    void snapToGrid(const PXISceneRect& scene, IntRect& rect, double& level) const;
    PXISceneRect tileScene(const PXIPixelCacheTile& tile) const;
    // A view of the viewer's: tiles out of it age, those in it are young again and needed now.
    void ageTiles(const IntRect& view, double level);
    // Frees a tile, or hands it to the job that loads it; the caller takes it off its level.
    void evict(TilePtr tile);
    // Frees the tiles of the level that meet the rectangle (see evict).
    void dropTilesMeeting(const IntRect& rect, double level);
    void removeFromPending(const PXIPixelCacheTile* tile);
    void enforceBudget();
    // Whether the tile meets the current view (compared at the finer of their levels).
    bool meetsView(const PXIPixelCacheTile& tile, const IntRect& view, double viewLevel) const;
    // Whether reads of the view may take pixels from the tile.
    bool servesView(const PXIPixelCacheTile& tile, const IntRect& view, double viewLevel) const;
    [[nodiscard]] int appendNewTile(const IntRect& rect, double level, PXIPixelCacheTile*& tile);
    // A tile of the rectangle at the level, its bands filled from what the cache holds, in place
    // of the level's tiles that meet it, queued to load first.
    [[nodiscard]] int prefilledViewTile(const IntRect& rect, double level, const PXIPixel& bands);

    // Load job steps.
    [[nodiscard]] int takeTileToLoad(PXIPixelCacheTile*& tile, bool& best);
    [[nodiscard]] int readTile(PXIPixelCacheTile& tile, const PXIPixel& bands,
                               const PXISceneRect& scene);
    void finishTile(PXIPixelCacheTile* tile, bool best, std::uint64_t counted, int& status);

    // Marks a job of this cache running on the calling thread for its lifetime.
    class RunningJob;
    bool jobsIdleLocked() const;
    // The limits of the downloads a job makes, called with the mutex held: the current wait's
    // end, and the stop of cancelJobs.
    platform::http::ThreadFetchLimits jobFetchLimitsLocked() const;

    int m_tileSizeExponent = 8;
    // Lock order: after the viewer's and the window control's mutexes, before the pool's. Guards
    // every field below and every tile (but not the planes of a loading tile, which only its load
    // job touches). Never held while a job reads from the source or downloads, nor around a
    // callback.
    mutable PXMutex m_mutex;
    std::map<double, TileList> m_levels;
    // A tile evicted while it loads, kept alive until its load job frees it.
    TilePtr m_evictedWhileLoading;
    std::deque<PXIPixelCacheTile*> m_pending;
    std::unique_ptr<PXIResampler> m_resampler;
    PXIJobPool* m_pool = nullptr;
    std::uint32_t m_flags = 0;
    // kShuttingDown again, for interruptStatus to read without the mutex: a decoder asks it
    // while holding locks of its own (a mosaic's), which the cache's questions to its imagelet
    // take while the cache holds its mutex. Set once, never cleared.
    std::atomic<bool> m_shutDown{false};
    PXIPixelCacheFilterNotificationCallback* m_callback = nullptr;
    PXIImagelet* m_imagelet = nullptr;
    IntRect m_downloadRegion = kNoRegion;
    double m_downloadLevel = 0;
    // The SideReads alive, and the last region and level they asked for, downloaded while the
    // view's region is not waiting.
    int m_sideReads = 0;
    IntRect m_sideRegion = kNoRegion;
    double m_sideLevel = 0;
    PXIPixel m_requested;
    std::uint64_t m_memoryBudget = kDefaultMemoryBudget;
    std::uint64_t m_bytesHeld = 0;
    std::uint64_t m_requestCount = 0;
    // The grid rectangle and level of the last request; the budget never frees tiles it meets.
    IntRect m_view = kNoRegion;
    double m_viewLevel = 0;
    // The wait for the view: its limit, and when the view was first asked for (or a side read,
    // before the viewer asked for any).
    std::chrono::steady_clock::duration m_waitLimit{0};
    std::optional<std::chrono::steady_clock::time_point> m_waitStart;
    // Jobs of this cache inside their run, and how many have left it: cancelJobs and
    // waitUntilIdle wait on the second. Changed outside the mutex too, hence atomic.
    std::atomic<std::uint32_t> m_jobsRunning{0};
    std::atomic<std::uint32_t> m_jobExits{0};
    // Told of each job's exit too, for the wait with a deadline, which an atomic's wait lacks. A
    // leaf lock: held only to wait or to notify, never together with another.
    std::mutex m_exitMutex;
    std::condition_variable m_exited;
};

} // namespace Parvix
