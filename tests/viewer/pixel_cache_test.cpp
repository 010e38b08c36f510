#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/ScriptedImagelet.h"
#include "viewer/PixelCacheCoreSuite.h"
#include "viewer/PixelCacheRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace Parvix::test {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(HandRunPool, PixelCacheCore, ManualDriver);

using Rig = CacheRig<ManualDriver>;
using fixtures::ScriptedImagelet;

std::vector<IntRect> rectsOf(const std::vector<fixtures::CacheEventLog::Event>& events) {
    std::vector<IntRect> rects;
    for (const auto& e : events)
        rects.push_back(e.scene.toRect());
    return rects;
}

TEST(PixelCacheRequest, ASceneWithoutAFiniteLevelIsRefusedAndChangesNothing) {
    const double nan = std::nan("");
    const PXISceneRect scenes[] = {
        {0, 0, 100, 100, nan},      {0, 0, 100, 100, 0.0},   {0, 0, 100, 100, -0.5},
        {0, 0, 100, 100, HUGE_VAL}, {nan, 0, 100, 100, 1.0},
    };
    Rig rig;
    for (const PXISceneRect& scene : scenes) {
        EXPECT_EQ(rig.cache->setScene(rig.allBands(), scene), Status::SceneBeforeImage);
        PXISceneRect clipped;
        EXPECT_FALSE(rig.cache->clipScene(scene, clipped));
    }
    EXPECT_EQ(rig.cache->pendingCount(), 0u);
    EXPECT_EQ(rig.driver.pool.pending(), 0u);
}

TEST(PixelCacheLoadJob, LoadsOnePendingTilePerRunNewestViewFirstThenFindsNone) {
    Rig rig;
    ASSERT_EQ(rig.request(256, 256, 256, 256, 1.0), 0);
    // Around the first tile: four strips that share no whole edge, so none merge.
    ASSERT_EQ(rig.request(0, 0, 768, 768, 1.0), 0);
    ASSERT_EQ(rig.cache->pendingCount(), 5u);
    ASSERT_EQ(rig.driver.pool.pending(), 1u) << "one load job for all of them";
    for (int run = 1; run <= 5; ++run) {
        ASSERT_TRUE(rig.driver.pool.runNext());
        EXPECT_EQ(rig.driver.pool.pending(), run < 5 ? 1u : 0u) << run;
    }
    EXPECT_EQ(rectsOf(rig.log.eventsOf("loadStarted")),
              (std::vector<IntRect>{{512, 256, 767, 511},
                                    {0, 256, 255, 511},
                                    {0, 512, 767, 767},
                                    {0, 0, 767, 255},
                                    {256, 256, 511, 511}}));
    for (const auto& e : rig.log.eventsOf("loadFinished"))
        EXPECT_EQ(e.status, 0);
    EXPECT_EQ(rig.cache->loadNextTile(), Status::CacheNoTileToLoad);
}

TEST(PixelCacheLoadJob, AJobThatFindsALoadRunningLeavesThePendingTilesAlone) {
    Rig rig;
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    ASSERT_EQ(rig.request(2000, 2000, 256, 256, 1.0), 0);
    int nested = -1;
    std::size_t pendingInside = 0;
    rig.gate->onStrip = [&] {
        if (nested != -1)
            return;
        pendingInside = rig.cache->pendingCount();
        nested = rig.cache->loadNextTile();
        EXPECT_EQ(rig.cache->pendingCount(), pendingInside);
    };
    ASSERT_TRUE(rig.driver.pool.runNext());
    EXPECT_EQ(nested, Status::CacheLoadRunning);
    EXPECT_EQ(pendingInside, 1u);
    rig.drain();
    EXPECT_EQ(rig.log.eventsOf("loadFinished").size(), 2u);
}

TEST(PixelCacheLoadJob, AFailedReadReachesTheCallbackAndLeavesTheTileToBeQueuedAgain) {
    const struct {
        const char* what;
        int status;
        bool thrown;
        bool foreign;
        bool inStrip;
        int reported;
    } cases[] = {
        {"answered", Status::EmptyStripWindow, false, false, false, Status::EmptyStripWindow},
        {"engine exception", Status::NoMemory, true, false, false, Status::NoMemory},
        {"other exception", 0, false, true, false, Status::CacheLoadException},
        {"other exception in a strip", 0, false, true, true, Status::CacheLoadException},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(600, 400);
        if (c.foreign)
            (c.inStrip ? rig.gate->onStrip : rig.gate->onBegin) = [] {
                throw std::runtime_error("decoder failed");
            };
        else
            rig.source->failStrip(0, c.status, c.thrown);
        ASSERT_EQ(rig.request(0, 0, 200, 100, 1.0), 0);
        rig.drain();
        const auto finished = rig.log.eventsOf("loadFinished");
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].status, c.reported);
        EXPECT_EQ(finished[0].scene.toRect(), (IntRect{0, 0, 255, 255}));
        EXPECT_EQ(rig.cache->tilesAt(0).at(0).flags, 0u) << "neither loaded nor complete";
        EXPECT_EQ(rig.cache->bytesHeld(), 0u);

        rig.gate->onBegin = nullptr;
        rig.gate->onStrip = nullptr;
        rig.source->failStrip(-1, 0);
        ASSERT_EQ(rig.request(0, 0, 200, 100, 1.0), 0);
        EXPECT_EQ(rig.cache->tilesAt(0).at(0).flags, PXIPixelCacheTile::kQueued);
        rig.drain();
        EXPECT_EQ(rig.cache->tilesAt(0).at(0).flags,
                  PXIPixelCacheTile::kLoaded | PXIPixelCacheTile::kComplete);
    }
}

TEST(PixelCacheLoadJob, WithAProgressiveSourceOnlyTilesWithNewDataAreRead) {
    ScriptedImagelet imagelet;
    imagelet.setUpdateCount(0); // what a new tile has seen: nothing new
    Rig rig(4000, 3000, 3, &imagelet);
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    ASSERT_EQ(rig.request(256, 0, 512, 256, 1.0), 0);
    ASSERT_EQ(rig.cache->pendingCount(), 2u);
    EXPECT_EQ(rig.cache->loadNextTile(), Status::CacheNoTileToLoad);
    EXPECT_EQ(rig.cache->pendingCount(), 0u);
    EXPECT_TRUE(rig.log.eventsOf("loadStarted").empty());
    for (const auto& tile : rig.cache->tilesAt(0))
        EXPECT_EQ(tile.flags, 0u);

    // New data that is not yet final: loaded, not complete, queued again behind the others.
    imagelet.setUpdateCount(1);
    imagelet.setBest(false);
    ASSERT_EQ(rig.request(0, 0, 512, 256, 1.0), 0);
    ASSERT_EQ(rig.cache->pendingCount(), 2u);
    EXPECT_EQ(rig.cache->loadNextTile(), 0);
    EXPECT_EQ(rig.cache->pendingCount(), 2u);
    auto tiles = rig.cache->tilesAt(0);
    EXPECT_EQ(tiles[0].flags, PXIPixelCacheTile::kLoaded | PXIPixelCacheTile::kQueued);
    EXPECT_EQ(tiles[1].flags, PXIPixelCacheTile::kQueued);
    // Once both have read their data, neither has anything new.
    EXPECT_EQ(rig.cache->loadNextTile(), 0);
    EXPECT_EQ(rig.cache->loadNextTile(), Status::CacheNoTileToLoad);

    // The quality question fails: its status is the job's, and the tile leaves the queue.
    imagelet.setUpdateCount(2);
    imagelet.setBest(true, 4242);
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    EXPECT_EQ(rig.cache->loadNextTile(), 4242);
    EXPECT_EQ(rig.cache->flags() & PXIPixelCacheFilter::kLoadRunning, 0u);
}

TEST(PixelCacheDownloadJob, RepeatsForTheRegionWhileTheSourceHasMore) {
    ScriptedImagelet imagelet({{0, true}, {0, true}, {0, false}});
    Rig rig(4000, 3000, 3, &imagelet);
    EXPECT_EQ(rig.cache->downloadRegion(), Status::CacheNoDownloadRegion);
    ASSERT_EQ(rig.request(100, 100, 1000, 700, 1.0), 0);
    rig.drain();
    const auto downloads = imagelet.downloads();
    ASSERT_EQ(downloads.size(), 3u);
    for (const auto& scene : downloads)
        EXPECT_EQ(scene.toRect(), (IntRect{0, 0, 1279, 1023}));
    EXPECT_EQ(rig.log.eventsOf("downloadFinished").size(), 3u);
    EXPECT_EQ(rig.cache->downloadRegion(), Status::CacheNoDownloadRegion);
}

TEST(PixelCacheDownloadJob, ANewerViewReplacesTheRegionAndFailuresReachTheCallback) {
    ScriptedImagelet imagelet({{0, true}, {77, false}});
    Rig rig(4000, 3000, 3, &imagelet);
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    ASSERT_EQ(rig.driver.pool.pending(), 2u) << "one load job and one download job";
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    EXPECT_EQ(rig.driver.pool.pending(), 2u) << "a second request queues no more";
    EXPECT_EQ(rig.cache->downloadRegion(), 0);
    ASSERT_EQ(rig.request(1024, 1024, 256, 256, 1.0), 0);
    EXPECT_EQ(rig.cache->downloadRegion(), 77);
    const auto downloads = imagelet.downloads();
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[1].toRect(), (IntRect{1024, 1024, 1279, 1279}));
    const auto finished = rig.log.eventsOf("downloadFinished");
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].status, 77);
}

// An overview reads through the viewer's cache: its reads must not take the view's download
// from it, and its own region comes once the view's download has stopped.
TEST(PixelCacheDownloadJob, ASideReadWaitsForTheViewsDownload) {
    ScriptedImagelet imagelet({{0, true}, {0, false}, {0, false}});
    Rig rig(4000, 3000, 3, &imagelet);
    ASSERT_EQ(rig.request(0, 0, 1024, 768, 1.0), 0);
    {
        const PXIPixelCacheFilter::SideReads side(rig.cache.get());
        ASSERT_EQ(rig.request(0, 0, 500, 375, 0.125), 0);
    }
    rig.drain();
    const auto downloads = imagelet.downloads();
    ASSERT_EQ(downloads.size(), 3u);
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(downloads[i].toRect(), (IntRect{0, 0, 1023, 767})) << i;
        EXPECT_EQ(downloads[i].magnification(), 1.0) << i;
    }
    EXPECT_EQ(downloads[2].toRect(), (IntRect{0, 0, 499, 374}));
    EXPECT_EQ(downloads[2].magnification(), 0.125);
    EXPECT_EQ(rig.cache->downloadRegion(), Status::CacheNoDownloadRegion);
}

// An overview reads through the viewer's cache between the viewer's own reads. Its side reads
// load what it shows but leave the viewer's view as it was: tiles age by the viewer's views
// alone (the overview meets every tile, so ageing by its view would keep them all), and tiles
// load with the bands the viewer asked for.
TEST(PixelCacheSideReads, TilesAgeByTheViewAloneAndLoadWithItsBands) {
    fixtures::SyntheticStage::Options options;
    options.width = 4000;
    options.height = 3000;
    options.levels = 4;
    const auto source = fixtures::SyntheticStage::create(options);
    const auto recording = fixtures::RecordingStage::create(source.get());
    fixtures::ManualJobPool pool;
    fixtures::CacheEventLog log;
    const auto cache = StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
    ASSERT_EQ(cache->initialize(recording.get(), 8, &pool, &log, nullptr), 0);
    const auto bands = [&](std::vector<std::uint16_t> list) {
        return PXIPixel(*source->pixelProps(), list.data(), std::uint16_t(list.size()));
    };
    const PXIPixel viewBands = bands({0, 1, 2});
    // The whole image at 1/16, in one band.
    const auto overview = [&] {
        const PXIPixelCacheFilter::SideReads side(cache.get());
        return cache->setScene(bands({1}), PXISceneRect(0, 0, 250, 188, 0.0625));
    };
    using Loads = std::vector<std::vector<std::uint16_t>>;
    const auto loadedBands = [&] {
        Loads loaded;
        for (const auto& call : recording->calls())
            if (call.kind == "begin")
                loaded.push_back(call.bands);
        recording->clear();
        return loaded;
    };

    // Before the viewer has a view, the overview's tile loads with the overview's bands.
    ASSERT_EQ(overview(), 0);
    pool.runAll();
    EXPECT_EQ(loadedBands(), (Loads{{1}}));
    const PXISceneRect whole(0, 0, 250, 188, 0.0625);
    PXIBandBuffer shown(bands({1}), 250, 188);
    ASSERT_EQ(cache->decodeStrip(shown, whole), 0);
    EXPECT_EQ(mismatches(shown, whole, 4), 0);

    // The view's tile, queued when the overview reads, loads with the view's bands.
    ASSERT_EQ(cache->setScene(viewBands, PXISceneRect(0, 0, 500, 500, 1.0)), 0);
    ASSERT_EQ(overview(), 0);
    pool.runAll();
    const std::vector<std::uint16_t> all{0, 1, 2};
    EXPECT_EQ(loadedBands(), (Loads{all}));
    EXPECT_TRUE(cache->viewComplete());

    // The view moves away, twice, the overview read after each time: the first view's tile
    // survives one move and goes at the second.
    const IntRect first{0, 0, 511, 511};
    const IntRect moved{2816, 1792, 3583, 2559};
    for (const auto& [move, held] :
         {std::pair{1, std::vector{first, moved}}, std::pair{2, std::vector{moved}}}) {
        SCOPED_TRACE(move);
        ASSERT_EQ(cache->setScene(viewBands, PXISceneRect(3000, 2000, 500, 500, 1.0)), 0);
        ASSERT_EQ(overview(), 0);
        pool.runAll();
        std::vector<IntRect> rects;
        for (const auto& tile : cache->tilesAt(0))
            rects.push_back(tile.rect);
        EXPECT_EQ(rects, held);
        EXPECT_EQ(cache->tilesAt(4).size(), 1u) << "the overview's own tile stays";
        EXPECT_TRUE(cache->viewComplete());
    }
    EXPECT_EQ(loadedBands(), (Loads{all})) << "only the moved view's tile was loaded";
    const PXISceneRect view(3000, 2000, 500, 500, 1.0);
    PXIBandBuffer strip(viewBands, 500, 500);
    ASSERT_EQ(cache->decodeStrip(strip, view), 0);
    EXPECT_EQ(mismatches(strip, view, 0), 0);
    (void)cache->cancelJobs();
}

// Whether the picture of the view is whole: complete tiles cover all of it. Reads of another
// window (side reads) do not change which view that is.
TEST(PixelCacheProgressive, TheViewIsCompleteOnceItsTilesAreBest) {
    ScriptedImagelet imagelet;
    imagelet.setBest(false);
    Rig rig(4000, 3000, 3, &imagelet);
    EXPECT_FALSE(rig.cache->viewComplete()) << "no view yet";
    ASSERT_EQ(rig.request(0, 0, 600, 300, 1.0), 0);
    EXPECT_FALSE(rig.cache->viewComplete()) << "nothing loaded";
    rig.drain();
    EXPECT_FALSE(rig.cache->viewComplete()) << "loaded, but the source has better to come";

    imagelet.setBest(true);
    imagelet.setUpdateCount(2);
    {
        const PXIPixelCacheFilter::SideReads side(rig.cache.get());
        ASSERT_EQ(rig.request(0, 0, 500, 375, 0.125), 0);
    }
    rig.drain();
    EXPECT_FALSE(rig.cache->viewComplete()) << "only the side read's tiles were loaded";
    ASSERT_EQ(rig.request(0, 0, 600, 300, 1.0), 0);
    rig.drain();
    EXPECT_TRUE(rig.cache->viewComplete());
    // A view partly outside what is held.
    ASSERT_EQ(rig.request(512, 0, 600, 300, 1.0), 0);
    EXPECT_FALSE(rig.cache->viewComplete());
    rig.drain();
    EXPECT_TRUE(rig.cache->viewComplete());
}

TEST(PixelCacheProgressive, APartlyCoveredViewOverAnUnfinishedTileBecomesOnePrefilledTile) {
    ScriptedImagelet imagelet;
    imagelet.setBest(false);
    Rig rig(4000, 3000, 3, &imagelet);
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    rig.drain();
    ASSERT_EQ(rig.cache->tilesAt(0).at(0).flags, PXIPixelCacheTile::kLoaded);

    ASSERT_EQ(rig.request(128, 0, 512, 256, 1.0), 0);
    const auto tiles = rig.cache->tilesAt(0);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].rect, (IntRect{0, 0, 767, 255}));
    EXPECT_EQ(tiles[0].flags, PXIPixelCacheTile::kLoaded | PXIPixelCacheTile::kQueued);
    // Before it loads it shows what the old tile held, and zeros beyond.
    PXIBandBuffer strip(rig.allBands(), 768, 256);
    ASSERT_EQ(rig.cache->decodeStrip(strip, PXISceneRect(0, 0, 768, 256, 1.0)), 0);
    PXIBandBuffer left(strip, 0, 0, 256, 256);
    PXIBandBuffer right(strip, 256, 0, 512, 256);
    EXPECT_EQ(mismatches(left, PXISceneRect(0, 0, 256, 256, 1.0), 0), 0);
    EXPECT_EQ(nonZero(right), 0);
}

// The prefilled tile takes the place of the tiles of its level that it meets; the level's other
// tiles stay, to age as any tile does.
TEST(PixelCacheProgressive, APrefilledTileReplacesOnlyTheTilesItMeets) {
    ScriptedImagelet imagelet;
    Rig rig(4000, 3000, 3, &imagelet);
    // A view of two tiles: the lower one, complete, lies below the next view, and the upper one
    // has better data to come.
    const PXISceneRect below(0, 512, 256, 256, 1.0);
    ASSERT_EQ(rig.request(0, 512, 256, 256, 1.0), 0);
    rig.drain();
    imagelet.setBest(false);
    ASSERT_EQ(rig.request(0, 0, 256, 768, 1.0), 0);
    rig.drain();
    ASSERT_EQ(rig.tileRects(0), (std::vector<IntRect>{{0, 512, 255, 767}, {0, 0, 255, 511}}));
    ASSERT_EQ(rig.request(128, 0, 512, 256, 1.0), 0);
    const auto tiles = rig.cache->tilesAt(0);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].rect, (IntRect{0, 512, 255, 767}));
    EXPECT_EQ(tiles[0].age, 1u) << "out of the last view only";
    EXPECT_EQ(tiles[1].rect, (IntRect{0, 0, 767, 255}));
    rig.gate->close();
    const auto kept = rig.read(below, rig.allBands());
    rig.gate->open();
    EXPECT_EQ(mismatches(*kept, below, 0), 0);
}

TEST(PixelCacheCancel, AReadInProgressStopsAndNothingIsQueuedAfterwards) {
    const struct {
        const char* what;
        bool evictFirst;
        // What the source answers when it finds the read interrupted; 0: the cache's status.
        int sourceAnswers;
        int reported;
    } cases[] = {
        {"interrupted read reports success", false, 0, 0},
        {"evicted meanwhile, the interruption shows", true, 0, Status::CacheShuttingDown},
        {"a source's own interruption status reports success", false, Status::WX2Interrupted, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.gate->ownInterruptionStatus = c.sourceAnswers;
        ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
        rig.gate->onStrip = [&] {
            rig.gate->onStrip = nullptr;
            if (c.evictFirst) {
                ASSERT_EQ(rig.request(2000, 2000, 256, 256, 1.0), 0);
                ASSERT_EQ(rig.request(2000, 2000, 256, 256, 1.0), 0);
            }
            EXPECT_EQ(rig.cache->cancelJobs(), 0);
            EXPECT_EQ(rig.cache->interruptStatus(), Status::CacheShuttingDown);
        };
        ASSERT_TRUE(rig.driver.pool.runNext());
        const auto finished = rig.log.eventsOf("loadFinished");
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].status, c.reported);
        EXPECT_EQ(finished[0].scene.toRect(), (IntRect{0, 0, 255, 255}));
        EXPECT_EQ(rig.driver.pool.pending(), 0u);
        ASSERT_EQ(rig.request(1000, 1000, 256, 256, 1.0), 0);
        EXPECT_EQ(rig.driver.pool.pending(), 0u) << "a shut-down cache queues nothing";
    }
}

TEST(PixelCacheEviction, ATileEvictedWhileItLoadsIsFreedWhenItsReadEndsAndNeverShown) {
    Rig rig;
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    rig.gate->onStrip = [&] {
        rig.gate->onStrip = nullptr;
        ASSERT_EQ(rig.request(2000, 2000, 256, 256, 1.0), 0);
        ASSERT_EQ(rig.request(2000, 2000, 256, 256, 1.0), 0);
        EXPECT_EQ(rig.tileRects(0), (std::vector<IntRect>{{1792, 1792, 2303, 2303}}));
    };
    ASSERT_TRUE(rig.driver.pool.runNext());
    const auto finished = rig.log.eventsOf("loadFinished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, 0);
    EXPECT_EQ(finished[0].scene.toRect(), (IntRect{0, 0, 255, 255}));
    EXPECT_EQ(rig.cache->bytesHeld(), 0u) << "its planes went with it";

    // The evicted tile's pixels are not served: the old view reads as zeros until reloaded.
    rig.gate->close();
    PXIBandBuffer strip(rig.allBands(), 256, 256);
    ASSERT_EQ(rig.cache->decodeStrip(strip, PXISceneRect(0, 0, 256, 256, 1.0)), 0);
    EXPECT_EQ(nonZero(strip), 0);
    rig.gate->open();
}

TEST(PixelCacheMemory, PanningWithAnOverviewStaysWithinTheBudget) {
    // A wide image panned at full size, with a whole-image view between pans (an overview): the
    // overview meets every full-size tile, so ageing alone never frees them.
    constexpr std::uint32_t kWidth = 64 * 512;
    constexpr std::uint64_t kTileBytes = 512 * 512 * 3;
    const auto pan = [](Rig& rig, int steps, std::uint64_t& most) {
        for (int i = 0; i < steps; ++i) {
            ASSERT_EQ(rig.request(i * 512.0, 0, 512, 512, 1.0), 0);
            rig.drain();
            most = std::max(most, rig.cache->bytesHeld());
            ASSERT_EQ(rig.request(0, 0, kWidth / 64.0, 8, 1.0 / 64), 0);
            rig.drain();
            most = std::max(most, rig.cache->bytesHeld());
        }
    };

    Rig unbounded(kWidth, 512, 6);
    unbounded.cache->setMemoryBudget(UINT64_MAX);
    std::uint64_t grown = 0;
    pan(unbounded, 40, grown);
    EXPECT_GE(grown, 40 * kTileBytes) << "without a budget every pan stays";

    Rig rig(kWidth, 512, 6);
    EXPECT_EQ(rig.cache->memoryBudget(), PXIPixelCacheFilter::kDefaultMemoryBudget);
    const std::uint64_t budget = 4 * kTileBytes;
    rig.cache->setMemoryBudget(budget);
    std::uint64_t most = 0;
    pan(rig, 40, most);
    // The overview's tile (512 x 8 samples) and the current view's tile may come on top.
    EXPECT_LE(most, budget + kTileBytes + 512 * 8 * 3);
    // The view on screen is never given up for the budget.
    ASSERT_EQ(rig.request(39 * 512.0, 0, 512, 512, 1.0), 0);
    rig.drain();
    PXIBandBuffer strip(rig.allBands(), 512, 512);
    const PXISceneRect scene(39 * 512.0, 0, 512, 512, 1.0);
    ASSERT_EQ(rig.cache->decodeStrip(strip, scene), 0);
    EXPECT_EQ(mismatches(strip, scene, 0), 0);
}

} // namespace
} // namespace Parvix::test
