// A streamed image shown as the viewer shows it: the downloader is the pixel cache's imagelet, so
// the cache's download job fetches while its load job decodes from the same database, and a pan
// and zoom script moves the view, now and then stopping a cache while it decodes.
#include "StreamedImage.h"
#include "WX2Streaming.h"

#include "support/fixtures/GatedStage.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/cache/PXIPixelCacheFilterNotificationCallback.h"
#include "viewer/jobs/PXIThreadPool.h"
#include "wavix/net/WvxletDownloader.h"
#include "wavix/reader/WavixImageReader.h"
#include "wavix/reader/WvxletImageReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace Parvix {
namespace {

using streamtest::readScene;

// Reports how the read of the tile whose decode was stopped ended.
class StoppedReadLog final : public PXIPixelCacheFilterNotificationCallback {
public:
    // The next load to finish is the stopped one.
    void expectStop() { m_stopping = true; }
    // The stopped read's status, or nothing when no read was stopped in time.
    std::optional<int> waitForStop() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return m_status.has_value(); }))
            return std::nullopt;
        return m_status;
    }

    void tileLoadStarted(PXIPixelCacheFilter*, PXIImageStage*, const PXISceneRect&) override {}
    void tileLoadFinished(PXIPixelCacheFilter*, PXIImageStage*, const PXISceneRect&,
                          int status) override {

        if (m_stopping.exchange(false)) {
            {
                std::lock_guard lock(m_mutex);
                m_status = status;
            }
            m_changed.notify_all();
        }
    }
    void downloadStarted(PXIPixelCacheFilter*, const PXISceneRect&) override {}
    void downloadFinished(PXIPixelCacheFilter*, const PXISceneRect&, int) override {}

private:
    std::atomic<bool> m_stopping{false};
    // Guards m_status.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<int> m_status;
};

// One move of the view: a rectangle in fractions of the image at a level. A settled view is
// waited for and compared; a passing one is left at once for the next; an interrupted one stops
// the cache while a tile decodes, and the view is shown again by a fresh cache.
struct Step {
    enum Kind { Settle, Pass, Interrupt };
    double x, y, w, h;
    int level;
    Kind kind;
};

constexpr Step kScript[] = {
    {0.0, 0.0, 1.0, 1.0, 3, Step::Settle}, {0.0, 0.0, 1.0, 1.0, 2, Step::Interrupt},
    {0.25, 0.25, 0.5, 0.5, 1, Step::Pass}, {0.5, 0.0, 0.5, 0.5, 1, Step::Pass},
    {0.5, 0.5, 0.5, 0.5, 1, Step::Settle}, {0.0, 0.5, 0.6, 0.5, 0, Step::Interrupt},
    {0.1, 0.2, 0.4, 0.4, 0, Step::Pass},   {0.6, 0.6, 0.4, 0.4, 0, Step::Settle},
    {0.0, 0.0, 1.0, 1.0, 1, Step::Settle}, {0.3, 0.1, 0.5, 0.8, 0, Step::Interrupt},
    {0.0, 0.0, 1.0, 1.0, 0, Step::Settle},
};

// The pixel cache over the streamed reader with the downloader as its imagelet, on two workers.
class ShownImage {
public:
    ShownImage(PXIImageStage& reader, WvxletDownloader& downloader)
        : m_reader(reader), m_downloader(downloader) {
        EXPECT_EQ(m_pool.start(2), Status::Ok);
        renew();
    }
    ShownImage(const ShownImage&) = delete;
    ShownImage& operator=(const ShownImage&) = delete;
    ~ShownImage() {
        (void)m_cache->cancelJobs();
        (void)m_pool.stop(true);
    }

    int show(const PXISceneRect& scene) {
        return m_cache->setScene(
            PXIPixel(*m_reader.pixelProps(), nullptr, m_reader.pixelProps()->numBands()), scene);
    }

    // Shows the view on a new cache (so that it has a tile to read), stops that cache in the
    // decode of the tile (the read has begun and its strip is under way) while its download may
    // run, and starts another cache over the same reader and downloader. What the cache reported
    // for the stopped read and what the reader answered for its last strip, if one was stopped.
    struct Stopped {
        int reported;
        int strip;
    };
    std::optional<Stopped> interrupt(const PXISceneRect& scene) {
        renew();
        m_armed = true;
        EXPECT_EQ(show(scene), Status::Ok);
        const std::optional<int> reported = m_log->waitForStop();
        const int strip = m_gate->lastStripStatus();
        renew();
        if (!reported)
            return std::nullopt;
        return Stopped{*reported, strip};
    }

    // Waits until the cache is idle and says whether the view is complete: its data is all held,
    // and every tile that meets it was read since the last download (an idle cache has read
    // again each tile the downloads changed). Such a tile may still lack data outside the view.
    bool settle(const PXISceneRect& scene, int level) {
        m_cache->waitUntilIdle();
        bool best = false;
        EXPECT_EQ(m_downloader.isBestQuality(scene, best), Status::Ok);
        if (!best)
            return false;
        const IntRect view = scene.toRect();
        bool covered = false;
        for (const PXIPixelCacheFilter::TileState& tile : m_cache->tilesAt(double(level))) {
            const bool meets = tile.rect.x0 <= view.x1 && view.x0 <= tile.rect.x1 &&
                               tile.rect.y0 <= view.y1 && view.y0 <= tile.rect.y1;
            if (meets && (tile.flags & PXIPixelCacheTile::kLoading ||
                          !(tile.flags & PXIPixelCacheTile::kLoaded)))
                return false;
            covered = covered || meets;
        }
        return covered;
    }

    PXIPixelCacheFilter& cache() { return *m_cache; }

    static constexpr int kTileExponent = 4;

private:
    void renew() {
        if (m_cache) {
            EXPECT_EQ(m_cache->cancelJobs(), Status::Ok);
        }
        m_cache.reset();
        m_log = std::make_unique<StoppedReadLog>();
        m_gate = fixtures::GatedStage::create(&m_reader);
        m_cache = StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
        ASSERT_TRUE(m_cache);
        // On the job's own thread the cancel does not wait for this job; the strip read that
        // follows meets the stop at its first interrupt question.
        m_gate->onStrip = [this, cache = m_cache.get()] {
            if (m_armed.exchange(false)) {
                m_log->expectStop();
                EXPECT_EQ(cache->cancelJobs(), Status::Ok);
            }
        };
        EXPECT_EQ(
            m_cache->initialize(m_gate.get(), kTileExponent, &m_pool, m_log.get(), &m_downloader),
            Status::Ok);
    }

    PXIImageStage& m_reader;
    WvxletDownloader& m_downloader;
    PXIThreadPool m_pool;
    std::atomic<bool> m_armed{false};
    // Each cache's own log and gate.
    std::unique_ptr<StoppedReadLog> m_log;
    StageRef<fixtures::GatedStage> m_gate;
    StageRef<PXIPixelCacheFilter> m_cache;
};

// Runs the script; every view that settles complete must read as the file's reader reads it.
// A stopped read's last strip ends with `stoppedWith` when given (the stage that met the stop
// answers it).
void runScript(WvxletDownloader& downloader, WvxletImageReader& reader, PXIImageStage& file,
               std::optional<int> stoppedWith) {
    ShownImage shown(reader, downloader);
    int completed = 0;
    for (Step step : kScript) {
        // The script's coarsest level is the WX2 image's; a shallower image stops at its own.
        step.level = std::min(step.level, reader.resolutionLevels());
        std::uint32_t w = 0, h = 0;
        const double m = std::ldexp(1.0, -step.level);
        ASSERT_EQ(reader.dimensionsAtMagnification(m, w, h), Status::Ok);
        const PXISceneRect scene(std::floor(step.x * w), std::floor(step.y * h),
                                 std::max(1.0, std::floor(step.w * w)),
                                 std::max(1.0, std::floor(step.h * h)), m);
        SCOPED_TRACE(::testing::Message() << "level " << step.level << " at " << scene.leftColumn()
                                          << "," << scene.topRow());
        if (step.kind == Step::Interrupt) {
            const std::optional<ShownImage::Stopped> stopped = shown.interrupt(scene);
            ASSERT_TRUE(stopped) << "no tile of the view was read";
            // The stop is no failed load, whatever the decoder answered it with.
            EXPECT_EQ(stopped->reported, Status::Ok);
            if (stoppedWith) {
                EXPECT_EQ(stopped->strip, *stoppedWith);
            }
        }
        ASSERT_EQ(shown.show(scene), Status::Ok);
        if (step.kind == Step::Pass)
            continue;
        ASSERT_TRUE(shown.settle(scene, step.level)) << "the view never completed";
        ++completed;
        for (const int strip : {1, 7, 64})
            EXPECT_EQ(readScene(shown.cache(), scene, strip), readScene(file, scene, strip))
                << "strip height " << strip;
    }
    EXPECT_GT(completed, 0);
}

TEST(WvxletPanZoomThreads, AWX2ImageShownWhileItDownloads) {
    fixtures::HttpTestEnvironment environment;
    const test::Fixture f = test::makeFixture({"rgb", 3, 97, 65, 3, 8, true, false});
    testserver::WX2TestServer server({f.served});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
    ASSERT_NE(reader->wx2Reader(), nullptr);
    StageRef<WX2ImageReader> file = test::openFile(f.file);
    // The decoder itself meets the stop, inside the strip.
    runScript(downloader, *reader, *file, Status::WX2Interrupted);
}

TEST(WvxletPanZoomThreads, AContainerOfAWX3AndAnEmbeddedWX2ImageShownWhileItDownloads) {
    fixtures::HttpTestEnvironment environment;
    const test::Fixture wx2 = test::makeFixture({"wx2", 3, 64, 48, 3, 8, false, false});
    testserver::TestServer server({streamtest::encoded(56, 40, 3, streamtest::options(3, 8))},
                                  {wx2.served}, {});
    fixtures::LoopbackHttpServer http;
    server.attach(http, "/getimage");
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    ASSERT_EQ(downloader.open(PXUrl(http.url("/getimage?cat=c&img=i")), reader), Status::Ok);
    ASSERT_NE(reader->mosaic(), nullptr);
    auto stream = fixtures::memoryStreamWith(server.containerFile());
    StageRef<WavixImageReader> file = WavixImageReader::create();
    ASSERT_EQ(file->openStream(stream.get(), nullptr, 1, 3), Status::Ok);
    runScript(downloader, *reader, *file, std::nullopt);
}

} // namespace
} // namespace Parvix
