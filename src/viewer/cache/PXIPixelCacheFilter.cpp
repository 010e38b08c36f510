/*
 * Keeps decoded pixels as tiles per level, so that reads are answered at once. setScene snaps a
 * request to the tile grid, records it as the viewer's view or a side read's region, ages tiles,
 * and queues what is missing on the pool: as new tiles or, with an imagelet, as one prefilled view
 * tile. Reads, through decodeStrip or readHeld, go to readFromCache, which resamples from the
 * finest held level at or above the read's and zero-fills the rest. Tiles leave through evict,
 * under m_mutex, which takes a tile off m_pending and m_bytesHeld unless it is loading.
 */
#include "viewer/cache/PXIPixelCacheFilter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "filters/resample/SceneWindow.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"
#include "viewer/cache/PXCacheRects_internal.h"
#include "viewer/jobs/PXIJobPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Parvix {

namespace {

// Saturates to the int range, so grid edges and extents beyond it do not wrap.
std::int32_t clampToInt(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void zeroFill(PXIBandBuffer& buffer, const IntRect& rect, const IntRect& origin) {
    // The buffer covers `origin`; whatever of rect lies outside it is not the buffer's to write.
    IntRect inBuffer{rect.x0 - origin.x0, rect.y0 - origin.y0, rect.x1 - origin.x0,
                     rect.y1 - origin.y0};
    // A buffer of zero width or zero height gives an extent ending at -1, which nothing
    // intersects, so nothing is written.
    const IntRect extent{0, 0, clampToInt(std::int64_t(buffer.width()) - 1),
                         clampToInt(std::int64_t(buffer.height()) - 1)};
    if (!inBuffer.intersectWith(extent))
        return;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        const std::size_t size = buffer.sampleBytes(b);
        // Each band has its own plane and sample size, so x0 and the width, counted in samples,
        // are multiplied by that band's size.
        for (std::int32_t r = inBuffer.y0; r <= inBuffer.y1; ++r)
            std::memset(buffer.rowData(b, std::uint32_t(r)) + std::size_t(inBuffer.x0) * size, 0,
                        std::size_t(inBuffer.width()) * size);
    }
}

} // namespace

PXIPixelCacheFilter* PXIPixelCacheFilter::create() {
    // A failed allocation gives null instead of an exception.
    return new (std::nothrow) PXIPixelCacheFilter;
}

PXIPixelCacheFilter::~PXIPixelCacheFilter() {
    // The last reference has gone, and every queued or running job holds one, so no job is left
    // to cancel or wait for: only the flag is set, since removing jobs would take a reference to
    // this object while it is destroyed.
    m_flags |= kShuttingDown;
    m_shutDown = true;
}

int PXIPixelCacheFilter::initialize(PXIImageStage* source, int tileSizeExponent, PXIJobPool* pool,
                                    PXIPixelCacheFilterNotificationCallback* callback,
                                    PXIImagelet* imagelet) {
    // This is checked before the mutex is taken; the pool, callback and imagelet may be null here.
    if (!source)
        return Status::NullArgument;
    PXMutexLock lock(&m_mutex);
    m_tileSizeExponent = tileSizeExponent;
    m_pool = pool;
    m_callback = callback;
    m_imagelet = imagelet;
    // The fields above stay set even when the base or the resampler fails.
    if (const int status = PXIImageFilter::initialize(source))
        return status;
    const PXIPixel* props = source->pixelProps();
    if (!props || props->numBands() == 0)
        return Status::PipelineObjectNotMade;
    // readFromCache copies held pixels between levels with this nearest-neighbour resampler, made
    // for band 0's sample type.
    m_resampler =
        PXIResampler::create(props->sample(0).sampleType(), PXIResampler::kNearestNeighbor);
    return m_resampler ? Status::Ok : Status::PipelineObjectNotMade;
}

void PXIPixelCacheFilter::setMemoryBudget(std::uint64_t bytes) {
    PXMutexLock lock(&m_mutex);
    m_memoryBudget = bytes;
    // A lowered budget frees tiles at once rather than at the next request.
    enforceBudget();
}

void PXIPixelCacheFilter::setWaitTimeLimit(std::chrono::steady_clock::duration limit) {
    PXMutexLock lock(&m_mutex);
    m_waitLimit = limit;
}

std::uint64_t PXIPixelCacheFilter::memoryBudget() const {
    PXMutexLock lock(&m_mutex);
    return m_memoryBudget;
}

std::uint64_t PXIPixelCacheFilter::bytesHeld() const {
    PXMutexLock lock(&m_mutex);
    return m_bytesHeld;
}

void PXIPixelCacheFilter::snapToGrid(const PXISceneRect& scene, IntRect& rect,
                                     double& level) const {
    const double m = scene.magnification();
    // The level is the negative base-2 logarithm of the snapped magnification, and it is the key
    // under which tiles of that scale are kept.
    const double snapped = snapMagnification(m, 0);
    level = negativeLog2(snapped);
    const double scale = snapped / m;
    const PXISceneRect scaled(scene.x() * scale, scene.y() * scale, scene.width() * scale,
                              scene.height() * scale, snapped);
    // Edges snap outward to whole tiles of g = 2^exponent pixels. With g = 256, columns 300 to 700
    // become 256 to 767, since x1 is the next multiple above the last column, less one.
    const std::int64_t g = std::int64_t(1) << std::clamp(m_tileSizeExponent, 0, 30);
    // Two's complement AND with -g rounds towards minus infinity, also for negative columns.
    const auto down = [g](std::int64_t v) { return v & -g; };
    rect.x0 = clampToInt(down(scaled.leftColumn()));
    rect.y0 = clampToInt(down(scaled.topRow()));
    rect.x1 = clampToInt(down(std::int64_t(scaled.rightColumn()) + g) - 1);
    rect.y1 = clampToInt(down(std::int64_t(scaled.bottomRow()) + g) - 1);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const PXIImageStage* source = previousStage();
    // Only the far edges are clipped to the image at the snapped magnification; without a source,
    // or when it cannot say, the rectangle keeps whole tiles.
    if (source && source->dimensionsAtMagnification(snapped, width, height) == Status::Ok) {
        rect.x1 = clampToInt(std::min<std::int64_t>(rect.x1, std::int64_t(width) - 1));
        rect.y1 = clampToInt(std::min<std::int64_t>(rect.y1, std::int64_t(height) - 1));
    }
}

PXISceneRect PXIPixelCacheFilter::tileScene(const PXIPixelCacheTile& tile) const {
    return PXISceneRect(tile.x0, tile.y0, double(tile.width()), double(tile.height()),
                        twoToMinus(tile.level));
}

namespace {

// Levels are map keys: a magnification without a finite level (NaN, zero, negative, infinite)
// would break their order.
bool hasLevel(const PXISceneRect& scene) {
    const double m = scene.magnification();
    return std::isfinite(m) && m > 0 && std::isfinite(scene.x()) && std::isfinite(scene.y()) &&
           std::isfinite(scene.width()) && std::isfinite(scene.height());
}

} // namespace

int PXIPixelCacheFilter::setScene(const PXIPixel& requested, const PXISceneRect& scene) {
    if (!hasLevel(scene))
        return Status::SceneBeforeImage;
    PXMutexLock lock(&m_mutex);
    return statusOf([&] {
        IntRect view;
        double level = 0;
        snapToGrid(scene, view, level);
        // The request count is the cache's clock: lastNeeded stamps it, and the budget frees the
        // lowest stamp first.
        ++m_requestCount;
        if (m_sideReads > 0) {
            // A side read starts the wait only when none is running.
            if (!m_waitStart)
                m_waitStart = std::chrono::steady_clock::now();
            m_sideRegion = view;
            m_sideLevel = level;
            // The tiles load with the bands of the viewer's view; a side read's go only until
            // the viewer has asked for any.
            if (m_requested.numBands() == 0)
                m_requested = requested;
        } else {
            // The same view asked again (a repaint) goes on waiting; another is a new wait.
            if (view != m_view || level != m_viewLevel)
                m_waitStart = std::chrono::steady_clock::now();
            m_downloadRegion = view;
            m_downloadLevel = level;
            m_view = view;
            m_viewLevel = level;
            m_requested = requested;
            // The viewer's views alone age tiles: another window's view (an overview's, which
            // meets every tile) would keep them all.
            ageTiles(view, level);
        }

        // The view is taken out of the level's tiles in list order until nothing is left, and
        // tiles after that point are not visited. Example: view {0,0,511,511} less tile
        // {0,0,255,511} leaves {256,0,511,511}.
        std::vector<IntRect> uncovered{view};
        TileList& tiles = m_levels[level];
        bool allComplete = true;
        for (std::size_t k = 0; k < tiles.size() && !uncovered.empty(); ++k) {
            PXIPixelCacheTile& tile = *tiles[k];
            const std::size_t before = uncovered.size();
            if (cache_rects::subtract(uncovered, tile.rect())) {
                // A loading tile is not complete, and its planes are its job's until it ends.
                if (!tile.has(PXIPixelCacheTile::kLoading) && !tile.hasPlanesFor(requested))
                    tile.flags &= ~PXIPixelCacheTile::kComplete;
                // Any met tile that is not complete means the view is not yet the best the source
                // gives.
                if (!tile.has(PXIPixelCacheTile::kComplete))
                    allComplete = false;
            }
            // Every visited tile that is neither loading, complete nor queued goes to the back of
            // the pending queue, whether or not it met the view.
            if (before > 0 &&
                !(tile.flags & (PXIPixelCacheTile::kLoading | PXIPixelCacheTile::kComplete |
                                PXIPixelCacheTile::kQueued)))
                (void)enqueueTile(&tile, false);
        }
        // When tiles already cover the view, nothing new is made and only the budget is kept.
        if (uncovered.empty()) {
            enforceBudget();
            return Status::Ok;
        }

        // With an imagelet the view's download job is queued first; if the met tiles are all
        // complete, the uncovered rest still gets new tiles below.
        if (m_imagelet) {
            if (const int status = queueDownloadJob())
                return status;
            if (!allComplete) {
                // Otherwise one tile for the whole view, filled from what is held, takes the place
                // of the level's tiles that meet it.
                const int status = prefilledViewTile(view, level, requested);
                enforceBudget();
                return status;
            }
        }

        // Pieces are joined first so that fewer, larger tiles are made. Each goes to the front of
        // the pending queue, so the last one made loads first.
        cache_rects::mergeAdjacent(uncovered);
        for (const IntRect& rect : uncovered) {
            PXIPixelCacheTile* tile = nullptr;
            if (const int status = appendNewTile(rect, level, tile))
                return status;
            if (const int status = enqueueTile(tile, true))
                return status;
        }
        enforceBudget();
        return Status::Ok;
    });
}

PXIPixelCacheFilter::SideReads::SideReads(PXIPixelCacheFilter* cache) : m_cache(cache) {
    if (!m_cache)
        return;
    // Counted under the mutex, because setScene reads m_sideReads under it to tell a side read
    // from the viewer's.
    PXMutexLock lock(&m_cache->m_mutex);
    ++m_cache->m_sideReads;
}

PXIPixelCacheFilter::SideReads::~SideReads() {
    if (!m_cache)
        return;
    PXMutexLock lock(&m_cache->m_mutex);
    --m_cache->m_sideReads;
}

int PXIPixelCacheFilter::appendNewTile(const IntRect& rect, double level,
                                       PXIPixelCacheTile*& tile) {
    const PXIPixel* props = pixelProps();
    const std::uint16_t bands = props ? props->numBands() : 0;
    return statusOfVoid([&] {
        TileList& tiles = m_levels[level];
        // The tile joins its level before it is queued. Its lastNeeded is the current request, so
        // the budget counts it as just needed.
        tiles.push_back(std::make_unique<PXIPixelCacheTile>(rect, level, bands));
        tile = tiles.back().get();
        tile->lastNeeded = m_requestCount;
    });
}

int PXIPixelCacheFilter::prefilledViewTile(const IntRect& rect, double level,
                                           const PXIPixel& bands) {
    const PXIPixel* props = pixelProps();
    TilePtr tile;
    // The tile stays owned here until its fill succeeds. On any failure it is freed on return and
    // the level is left as it was.
    if (const int status = statusOfVoid([&] {
            tile = std::make_unique<PXIPixelCacheTile>(rect, level, props ? props->numBands() : 0);
        }))
        return status;
    tile->lastNeeded = m_requestCount;
    if (const int status = tile->allocatePlanes(bands))
        return status;
    // The fill reads from the level's current tiles, so it must run before dropTilesMeeting frees
    // them; pixels that nothing holds come out zero.
    const int filled = statusOf([&] {
        const std::vector<void*> planes = tile->planeTable(bands);
        PXIBandBuffer buffer(bands, std::uint32_t(tile->width()), std::uint32_t(tile->height()),
                             planes.data());
        return readFromCache(rect, level, twoToMinus(level), buffer);
    });
    if (filled != Status::Ok)
        return filled;
    // The tile is marked loaded so that reads use the prefilled pixels; it is not complete, so the
    // view still waits for its load.
    tile->flags |= PXIPixelCacheTile::kLoaded;
    dropTilesMeeting(rect, level);
    PXIPixelCacheTile* added = tile.get();
    if (const int status = statusOfVoid([&] { m_levels[level].push_back(std::move(tile)); }))
        return status;
    // Bytes are counted only once the level owns the tile. The pointer `added` stays valid after
    // the move, because the unique_ptr keeps the same object.
    m_bytesHeld += added->bytes;
    return enqueueTile(added, true);
}

bool PXIPixelCacheFilter::meetsView(const PXIPixelCacheTile& tile, const IntRect& view,
                                    double viewLevel) const {
    IntRect a = tile.rect();
    IntRect b = view;
    // Levels grow as magnification falls, so the lower level is the finer one: a view {0,0,1,1} at
    // level 1 is compared with level-0 tiles as {0,0,3,3}.
    if (tile.level < viewLevel)
        b = cache_rects::toFinerLevel(view, viewLevel - tile.level);
    else if (tile.level > viewLevel)
        a = cache_rects::toFinerLevel(a, tile.level - viewLevel);
    return a.intersectWith(b);
}

bool PXIPixelCacheFilter::servesView(const PXIPixelCacheTile& tile, const IntRect& view,
                                     double viewLevel) const {
    // Reads never take pixels from levels finer than the request's.
    return tile.level >= viewLevel && meetsView(tile, view, viewLevel);
}

void PXIPixelCacheFilter::ageTiles(const IntRect& view, double level) {
    for (auto& [tileLevel, tiles] : m_levels) {
        for (std::size_t k = 0; k < tiles.size();) {
            PXIPixelCacheTile& tile = *tiles[k];
            // A coarser tile that is neither loaded nor complete ages even inside the view.
            const bool unfinishedCoarser =
                tileLevel > level &&
                !(tile.flags & (PXIPixelCacheTile::kLoaded | PXIPixelCacheTile::kComplete));
            if (!meetsView(tile, view, level) || unfinishedCoarser) {
                ++tile.age;
            } else {
                tile.age = 0;
                if (servesView(tile, view, level))
                    tile.lastNeeded = m_requestCount;
            }
            // A tile goes on the second successive view that does not make it young again. Erasing
            // without advancing k visits the tile that moved into its place.
            if (tile.age >= 2) {
                TilePtr owned = std::move(tiles[k]);
                tiles.erase(tiles.begin() + std::ptrdiff_t(k));
                evict(std::move(owned));
            } else {
                ++k;
            }
        }
    }
}

void PXIPixelCacheFilter::evict(TilePtr tile) {
    tile->flags |= PXIPixelCacheTile::kEvicted;
    if (tile->has(PXIPixelCacheTile::kLoading)) {
        // Its job writes the planes until its read ends and frees it then; only one load runs
        // at a time, so one slot holds it.
        m_evictedWhileLoading = std::move(tile);
        return;
    }
    // m_pending holds raw pointers, so the tile leaves it before the unique_ptr frees the tile at
    // return. The loading branch above touches neither m_pending nor m_bytesHeld.
    removeFromPending(tile.get());
    m_bytesHeld -= tile->bytes;
}

void PXIPixelCacheFilter::removeFromPending(const PXIPixelCacheTile* tile) {
    // Only a queued tile can be in m_pending, so other tiles skip the scan; std::erase removes
    // every copy of the pointer.
    if (!tile->has(PXIPixelCacheTile::kQueued))
        return;
    std::erase(m_pending, tile);
}

void PXIPixelCacheFilter::dropTilesMeeting(const IntRect& rect, double level) {
    // Only the exact level key is searched; tiles of other levels are kept.
    const auto it = m_levels.find(level);
    if (it == m_levels.end())
        return;
    TileList& tiles = it->second;
    for (std::size_t k = 0; k < tiles.size();) {
        if (IntRect at = tiles[k]->rect(); !at.intersectWith(rect)) {
            ++k;
            continue;
        }
        TilePtr owned = std::move(tiles[k]);
        tiles.erase(tiles.begin() + std::ptrdiff_t(k));
        evict(std::move(owned));
    }
}

void PXIPixelCacheFilter::enforceBudget() {
    // Each round rescans every level for the one tile with the lowest lastNeeded, with ties going
    // to the first found in ascending level order, and frees it. Example: budget 100, 150 held, A
    // needed at request 3 with 40 bytes, B at 5 with 60: A goes (110 left), then B (50 left).
    while (m_bytesHeld > m_memoryBudget) {
        TileList* victimList = nullptr;
        std::size_t victimIndex = 0;
        for (auto& [level, tiles] : m_levels) {
            for (std::size_t k = 0; k < tiles.size(); ++k) {
                const PXIPixelCacheTile& tile = *tiles[k];
                // Empty tiles free nothing, a loading tile's planes belong to its job, and tiles
                // serving the current view are kept. When only those are left, the loop stops
                // while still over budget.
                if (tile.bytes == 0 || tile.has(PXIPixelCacheTile::kLoading) ||
                    servesView(tile, m_view, m_viewLevel))
                    continue;
                if (!victimList || tile.lastNeeded < (*victimList)[victimIndex]->lastNeeded) {
                    victimList = &tiles;
                    victimIndex = k;
                }
            }
        }
        if (!victimList)
            return;
        TilePtr owned = std::move((*victimList)[victimIndex]);
        victimList->erase(victimList->begin() + std::ptrdiff_t(victimIndex));
        evict(std::move(owned));
    }
}

int PXIPixelCacheFilter::readFromCache(const IntRect& rect, double level, double magnification,
                                       PXIBandBuffer& buffer) {
    return statusOf([&] {
        std::vector<IntRect> uncovered{rect};
        // Cleared and reused for each tile, so that their storage is allocated once per read.
        std::vector<IntRect> kept;
        std::vector<IntRect> pieces;
        const PXIPixel& bands = buffer.pixelProps();
        // The map is ordered by level, finest first, so each pixel comes from the finest held
        // level. Starting above level - 1 begins at the read's own level when levels are whole
        // numbers.
        for (auto it = m_levels.upper_bound(level - 1); it != m_levels.end() && !uncovered.empty();
             ++it) {
            // The level's magnification relative to the read's.
            const double f = twoToMinus(it->first) / magnification;
            for (const TilePtr& owned : it->second) {
                const PXIPixelCacheTile& tile = *owned;
                if (!tile.has(PXIPixelCacheTile::kLoaded) ||
                    tile.has(PXIPixelCacheTile::kLoading) || !tile.hasPlanesFor(bands))
                    continue;
                // At the read's own level the division changes nothing short of the int range's
                // end, where the far edge saturates.
                constexpr std::int32_t kLastInt = std::numeric_limits<std::int32_t>::max();
                const IntRect at = f == 1 && tile.x1 < kLastInt && tile.y1 < kLastInt
                                       ? tile.rect()
                                       : cache_rects::dividedBy(tile.rect(), f);
                // A strip meets few of the tiles held: the others cost no allocation.
                const auto meets = [&at](IntRect e) { return e.intersectWith(at); };
                if (std::none_of(uncovered.begin(), uncovered.end(), meets))
                    continue;
                const std::vector<void*> planes = tile.planeTable(bands);
                const PXIBandBuffer source(bands, std::uint32_t(tile.width()),
                                           std::uint32_t(tile.height()), planes.data());
                kept.clear();
                pieces.clear();
                for (const IntRect& e : uncovered) {
                    IntRect i = e;
                    if (!i.intersectWith(at)) {
                        kept.push_back(e);
                        continue;
                    }
                    // The window is in the tile's own pixels: read pixel x maps to x × f, less the
                    // tile's origin. A level-2 tile read at magnification 1 has f = 0.25, so its
                    // {0,0,63,63} covers read pixels {0,0,255,255}, and read column 8 is tile
                    // column 2.
                    const SceneWindow window{i.x0 * f - tile.x0, i.y0 * f - tile.y0,
                                             (double(i.x1) + 1) * f - tile.x0,
                                             (double(i.y1) + 1) * f - tile.y0};
                    // The destination is relative to the buffer, whose origin is the corner of
                    // rect.
                    const IntRect destination{i.x0 - rect.x0, i.y0 - rect.y0, i.x1 - rect.x0,
                                              i.y1 - rect.y0};
                    if (const int status =
                            m_resampler->resampleBandBuffer(buffer, destination, source, window))
                        return status;
                    // What this tile did not cover stays uncovered for the coarser tiles that
                    // follow.
                    cache_rects::appendPiecesOutside(e, i, pieces);
                }
                kept.insert(kept.end(), pieces.begin(), pieces.end());
                uncovered.swap(kept);
            }
        }
        // Pixels that no held tile covers come out zero.
        for (const IntRect& e : uncovered)
            zeroFill(buffer, e, rect);
        return Status::Ok;
    });
}

int PXIPixelCacheFilter::queueLoadJob() {
    // At most one load job is queued at a time, and none once shutting down.
    if (m_flags & (kShuttingDown | kLoadQueued))
        return Status::Ok;
    if (!m_pool)
        return Status::NullPointer;
    // The flag is set before the job is added and cleared if adding fails, so a later call tries
    // again.
    m_flags |= kLoadQueued;
    const int status = m_pool->addJobFor(this, &PXIPixelCacheFilter::loadNextTile, true);
    if (status != Status::Ok)
        m_flags &= ~kLoadQueued;
    return status;
}

int PXIPixelCacheFilter::queueDownloadJob() {
    if (m_flags & (kShuttingDown | kDownloadQueued))
        return Status::Ok;
    if (!m_pool)
        return Status::NullPointer;
    m_flags |= kDownloadQueued;
    const int status = m_pool->addJobFor(this, &PXIPixelCacheFilter::downloadRegion, true);
    if (status != Status::Ok)
        m_flags &= ~kDownloadQueued;
    return status;
}

int PXIPixelCacheFilter::enqueueTile(PXIPixelCacheTile* tile, bool atFront) {
    if (const int status = statusOfVoid([&] {
            if (atFront)
                m_pending.push_front(tile);
            else
                m_pending.push_back(tile);
        }))
        return status;
    // kQueued is set only after the push succeeds, so the flag matches membership in m_pending.
    tile->flags |= PXIPixelCacheTile::kQueued;
    return queueLoadJob();
}

std::vector<PXIPixelCacheFilter::TileState> PXIPixelCacheFilter::tilesAt(double level) const {
    PXMutexLock lock(&m_mutex);
    std::vector<TileState> states;
    const auto it = m_levels.find(level);
    if (it == m_levels.end())
        return states;
    for (const TilePtr& tile : it->second)
        states.push_back(TileState{tile->rect(), tile->flags, tile->age, tile->readCount});
    return states;
}

bool PXIPixelCacheFilter::viewComplete() const {
    PXMutexLock lock(&m_mutex);
    if (m_view.isEmpty())
        return false;
    const auto it = m_levels.find(m_viewLevel);
    if (it == m_levels.end())
        return false;
    // A loading tile is left out because its planes are still being written; a failed allocation
    // answers false.
    try {
        std::vector<IntRect> uncovered{m_view};
        for (const TilePtr& tile : it->second)
            if (tile->has(PXIPixelCacheTile::kComplete) && !tile->has(PXIPixelCacheTile::kLoading))
                (void)cache_rects::subtract(uncovered, tile->rect());
        return uncovered.empty();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::size_t PXIPixelCacheFilter::pendingCount() const {
    PXMutexLock lock(&m_mutex);
    return m_pending.size();
}

std::uint32_t PXIPixelCacheFilter::flags() const {
    PXMutexLock lock(&m_mutex);
    return m_flags;
}

int PXIPixelCacheFilter::dimensionsAtMagnification(double m, std::uint32_t& width,
                                                   std::uint32_t& height) const {
    // The dimensions come from this filter's own width and height.
    return Parvix::dimensionsAtMagnification(this->width(), this->height(), m, width, height);
}

PXModificationFlags PXIPixelCacheFilter::modifications(const PXISceneRect& scene) const {
    const PXIImageStage* source = previousStage();
    return source ? source->modifications(scene) : PXModificationFlags(0);
}

bool PXIPixelCacheFilter::clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const {
    // A scene without a level is handed back unchanged and reported as not clipped.
    if (!hasLevel(scene)) {
        clipped = scene;
        return false;
    }
    IntRect rect;
    double level = 0;
    snapToGrid(scene, rect, level);
    PXISceneRect snapped;
    // The scene is rebuilt from the grid rectangle, so the source clips the snapped tiles rather
    // than the scene that was asked for.
    snapped.setFromRect(rect, twoToMinus(level));
    const PXIImageStage* source = previousStage();
    if (!source) {
        clipped = snapped;
        return true;
    }
    return source->clipScene(snapped, clipped);
}

int PXIPixelCacheFilter::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    return setScene(requested, scene);
}

int PXIPixelCacheFilter::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    return readHeld(stripScene, strip);
}

int PXIPixelCacheFilter::readHeld(const PXISceneRect& scene, PXIBandBuffer& buffer) {
    if (!hasLevel(scene))
        return Status::SceneBeforeImage;
    const double m = scene.magnification();
    PXMutexLock lock(&m_mutex);
    // The level comes from the scene's own magnification, unsnapped, and no view, wait, age or
    // queue changes.
    return readFromCache(scene.toRect(), negativeLog2(m), m, buffer);
}

int PXIPixelCacheFilter::decodeEnd() {
    // Nothing is held between strips, so there is nothing to release.
    return Status::Ok;
}

} // namespace Parvix
