#include "filters/resample/PXIResampler.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/fixtures/DirectViewChain.h"
#include "support/fixtures/RecordingControl.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/pipeline/ViewerPipelineBuilder.h"
#include "viewer/view/PXISingleImageStageViewer.h"
#include "viewer/view/PXIViewerProgressListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Parvix {
namespace {

using fixtures::RecordingControl;
using fixtures::SyntheticStage;

SyntheticStage::Options largeSlowImage() {
    SyntheticStage::Options options;
    options.width = 10000;
    options.height = 8000;
    options.levels = 9;
    options.stripDelay = std::chrono::milliseconds(2);
    return options;
}

// Paints, lets the workers load what the paint asked for, and paints again for every redraw
// they request, until a round of loads requests none.
void driveUntilIdle(PXISingleImageStageViewer& viewer, RecordingControl& control) {
    ASSERT_EQ(control.paint(), Status::Ok);
    for (int round = 0; round < 200; ++round) {
        viewer.pixelCacheFilter()->waitUntilIdle();
        if (control.drainRedraws() == 0)
            return;
    }
    FAIL() << "the view never settled";
}

// Every window pixel over the image equals the direct read of that pixel; the rest is zero.
void expectViewMatchesDirectRead(const PXIViewer& viewer, RecordingControl& control,
                                 PXIImageStage& direct) {
    const PXIBandBuffer* shown = control.lastBuffer();
    ASSERT_NE(shown, nullptr);
    const PXISceneRect view = viewer.viewSceneForSize(int(shown->width()), int(shown->height()));
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(direct.dimensionsAtMagnification(view.magnification(), width, height), Status::Ok);
    const PXISceneRect inside = view.clippedTo(width, height);
    ASSERT_GT(inside.numColumns(), 0);
    PXIBandBuffer expected(*direct.pixelProps(), inside.numColumns(), inside.numRows());
    (void)direct.setStripHeight(16);
    ASSERT_EQ(direct.read(inside, expected), Status::Ok);
    int mismatches = 0;
    for (std::uint16_t b = 0; b < shown->bandCount(); ++b)
        for (std::uint32_t r = 0; r < shown->height(); ++r)
            for (std::uint32_t c = 0; c < shown->width(); ++c) {
                const std::int64_t x = view.leftColumn() + std::int64_t(c) - inside.leftColumn();
                const std::int64_t y = view.topRow() + std::int64_t(r) - inside.topRow();
                const bool over =
                    x >= 0 && y >= 0 && x < inside.numColumns() && y < inside.numRows();
                const int want = over ? expected.rowData(b, std::uint32_t(y))[x] : 0;
                if (shown->rowData(b, r)[c] != want && ++mismatches <= 5)
                    ADD_FAILURE() << "band " << b << " at (" << c << ", " << r
                                  << "): " << int(shown->rowData(b, r)[c]) << " instead of "
                                  << want;
            }
    EXPECT_EQ(mismatches, 0);
}

struct CountingListener final : PXIViewerProgressListener {
    void loadingActive(bool active) override { (active ? starts : stops).fetch_add(1); }
    void downloadingActive(bool) override {}
    void loadFailed(int) override { failures.fetch_add(1); }
    void downloadFailed(int) override {}
    std::atomic<int> starts{0}, stops{0}, failures{0};
};

TEST(ThreadedViewer, SettlesOnWhatADirectReadOfTheSceneGives) {
    auto source = SyntheticStage::create(largeSlowImage());
    auto direct = fixtures::directViewChain(source.get());
    CountingListener listener;
    RecordingControl control({96, 64});
    PXISingleImageStageViewer viewer;
    ASSERT_EQ(viewer.initialize(2, &listener, PXIResampler::kNearestNeighbor, false), Status::Ok);
    ASSERT_EQ(viewer.setControl(&control), Status::Ok);
    ASSERT_EQ(viewer.setImageStage(source.get(), nullptr), Status::Ok);
    // The whole image fits at 2^-7 (79 x 63 pixels), so the view hangs over every edge.
    EXPECT_EQ(viewer.magnification(), 1.0 / 128);
    driveUntilIdle(viewer, control);
    expectViewMatchesDirectRead(viewer, control, *direct);

    // Closer in, off centre: several tiles, none of them loaded before.
    viewer.setView({0.3, 0.6}, 1.0 / 16);
    driveUntilIdle(viewer, control);
    expectViewMatchesDirectRead(viewer, control, *direct);

    // The first paint found nothing loaded; later ones drew what the workers brought.
    EXPECT_GE(control.renders(), 3u);
    EXPECT_GT(listener.starts.load(), 0);
    EXPECT_EQ(listener.starts.load(), listener.stops.load());
    EXPECT_EQ(listener.failures.load(), 0);
    EXPECT_EQ(viewer.loadsRunning(), 0);
    ASSERT_EQ(viewer.setImageStage(nullptr, nullptr), Status::Ok);
    EXPECT_FALSE(viewer.hasImage());
    EXPECT_EQ(viewer.pixelCacheFilter(), nullptr);
}

// The listener hears of reads that failed, not of loads stopped by their cache (the image closed,
// the pipeline made anew): a tile evicted before the stop keeps the interruption's status, the
// cache's or its decoder's own, and is still no failure of the file.
TEST(ThreadedViewer, TellsTheListenerOfFailedReadsNotOfStoppedLoads) {
    const struct {
        const char* what;
        bool cacheStopped;
        int status;
        int told;
    } cases[] = {
        {"a read that failed", false, Status::GdalReadFailed, 1},
        {"a read the cache interrupted", false, Status::CacheShuttingDown, 0},
        {"a decoder's own interruption once the cache stopped", true, Status::WX2Interrupted, 0},
        {"the cache's interruption once it stopped", true, Status::CacheShuttingDown, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingListener listener;
        PXISingleImageStageViewer viewer;
        ASSERT_EQ(viewer.initialize(0, &listener, PXIResampler::kNearestNeighbor, false),
                  Status::Ok);
        auto cache = StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
        if (c.cacheStopped) {
            ASSERT_EQ(cache->cancelJobs(), Status::Ok);
        }
        const PXISceneRect scene(0, 0, 256, 256, 1.0);
        viewer.tileLoadStarted(cache.get(), nullptr, scene);
        viewer.tileLoadFinished(cache.get(), nullptr, scene, c.status);
        EXPECT_EQ(listener.failures.load(), c.told);
        EXPECT_EQ(listener.starts.load(), 1);
        EXPECT_EQ(listener.stops.load(), 1);
    }
}

// Closing the window while slow loads run: the control unbinds the viewer before it goes, which
// stops the cache's jobs, so no worker reaches the control afterwards.
TEST(ThreadedViewer, AWindowClosedWhileTilesLoadIsNotReachedAgain) {
    auto source = SyntheticStage::create(largeSlowImage());
    PXISingleImageStageViewer viewer;
    ASSERT_EQ(viewer.initialize(2, nullptr, PXIResampler::kNearestNeighbor, false), Status::Ok);
    ASSERT_EQ(viewer.setImageStage(source.get(), nullptr), Status::Ok);
    {
        RecordingControl control({96, 64});
        ASSERT_EQ(viewer.setControl(&control), Status::Ok);
        viewer.setView({0.5, 0.5}, 1.0 / 8);
        ASSERT_EQ(control.paint(), Status::Ok);
        ASSERT_TRUE(control.waitForRedraw(std::chrono::seconds(30)));
    }
    EXPECT_EQ(viewer.control(), nullptr);
    EXPECT_EQ(viewer.pixelCacheFilter(), nullptr);
    EXPECT_TRUE(viewer.hasImage());
    RecordingControl reopened({64, 64});
    ASSERT_EQ(viewer.setControl(&reopened), Status::Ok);
    ASSERT_NE(viewer.pixelCacheFilter(), nullptr);
    driveUntilIdle(viewer, reopened);
    EXPECT_GE(reopened.renders(), 2u);
}

struct TileObserver final : PXIViewer::Observer {
    TileObserver() : Observer(kTileLoaded | kTileLoadStarted) {}
    void onTileLoaded(PXIImageStage*, const PXISceneRect&, int) override { told.fetch_add(1); }
    std::atomic<int> told{0};
};

// The window thread changes the view, resizes the window and adds and removes observers while a
// worker reports loaded tiles: the worker sees only what the window thread published, and the
// observer list only through its lock.
TEST(ThreadedViewer, WorkersReadOnlyPublishedStateWhileTheWindowThreadChangesIt) {
    SyntheticStage::Options options;
    options.width = 4000;
    options.height = 3000;
    options.levels = 6;
    auto source = SyntheticStage::create(options);
    RecordingControl control({64, 48});
    PXISingleImageStageViewer viewer;
    ASSERT_EQ(viewer.initialize(0, nullptr, PXIResampler::kNearestNeighbor, false), Status::Ok);
    ASSERT_EQ(viewer.setControl(&control), Status::Ok);
    ASSERT_EQ(viewer.setImageStage(source.get(), nullptr), Status::Ok);
    PXIImageStage* stage = viewer.outputStage();
    TileObserver steady;
    viewer.addObserver(&steady);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done.load()) {
            viewer.tileLoadStarted(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.5));
            viewer.tileLoadFinished(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.5), Status::Ok);
        }
    });
    for (int i = 0; i < 300; ++i) {
        TileObserver passing;
        viewer.addObserver(&passing);
        viewer.setView({0.001 * i, 0.5}, (i % 2) ? 0.5 : 0.125);
        (void)viewer.setWindowGeometry({0, 0}, {64 + i % 7, 48});
        viewer.removeObserver(&passing);
    }
    while (steady.told.load() == 0)
        std::this_thread::yield();
    done.store(true);
    worker.join();
    EXPECT_GT(control.redrawsQueued(), 0u);
    viewer.removeObserver(&steady);
}

} // namespace
} // namespace Parvix
