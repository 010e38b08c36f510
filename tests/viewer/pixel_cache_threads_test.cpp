#include "core/PXStatus.h"
#include "image/stage/PXIImagelet.h"
#include "platform/http/HttpFetch.h"
#include "platform/http/WinInetErrors.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "viewer/PixelCacheCoreSuite.h"
#include "viewer/PixelCacheRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>

namespace Parvix::test {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(ThreadPool, PixelCacheCore, ThreadDriver);

// Signals when the cache starts removing its queued jobs, that is, when a cancel is under way.
class SignallingPool final : public PXIJobPool {
public:
    SignallingPool() { EXPECT_EQ(m_pool.start(1), 0); }
    ~SignallingPool() override { (void)m_pool.stop(true); }
    int addJob(std::unique_ptr<Job> job, bool atFront) override {
        return m_pool.addJob(std::move(job), atFront);
    }
    int removeJobs(std::unique_ptr<Job> predicate) override {
        removing.count_down();
        return m_pool.removeJobs(std::move(predicate));
    }
    std::latch removing{1};

private:
    PXIThreadPool m_pool;
};

TEST(PixelCacheCancelThreads, CancelReturnsOnlyAfterTheRunningJobHasFinished) {
    SignallingPool pool;
    fixtures::CacheEventLog log;
    fixtures::SyntheticStage::Options options;
    options.width = 2000;
    options.height = 2000;
    auto source = fixtures::SyntheticStage::create(options);
    auto gate = fixtures::GatedStage::create(source.get());
    auto cache = StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
    ASSERT_EQ(cache->initialize(gate.get(), 8, &pool, &log, nullptr), 0);
    const PXIPixel bands(*source->pixelProps(), nullptr, 3);

    gate->close();
    ASSERT_EQ(cache->setScene(bands, PXISceneRect(0, 0, 256, 256, 1.0)), 0);
    gate->waitForStrips(1);
    // The one worker is held in the read, so the next load job stays queued and the cancel has
    // something to remove.
    ASSERT_EQ(cache->setScene(bands, PXISceneRect(512, 512, 256, 256, 1.0)), 0);

    std::atomic<std::size_t> finishedAtReturn{99};
    std::thread canceller([&] {
        EXPECT_EQ(cache->cancelJobs(), 0);
        finishedAtReturn = log.eventsOf("loadFinished").size();
    });
    pool.removing.wait();
    gate->open();
    canceller.join();
    EXPECT_EQ(finishedAtReturn.load(), 1u) << "cancel returned before the read it stopped";
    const auto finished = log.eventsOf("loadFinished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, 0) << "an interrupted read reports success";
}

// The wait with a deadline ends at the deadline while a load is held, and answers whether the
// cache came to be idle; once the load goes on, it ends when the cache is idle.
TEST(PixelCacheIdleThreads, TheWaitWithADeadlineEndsThereWhileALoadIsHeld) {
    CacheRig<ThreadDriver> rig(2000, 2000);
    rig.gate->close();
    ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
    rig.gate->waitForStrips(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.cache->waitUntilIdle(start + std::chrono::milliseconds(200)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    rig.gate->open();
    EXPECT_TRUE(rig.cache->waitUntilIdle(std::chrono::steady_clock::now() + std::chrono::hours(1)));
    EXPECT_EQ(rig.log.eventsOf("loadFinished").size(), 1u);
}

// A progressive source whose download is one exchange with a server, as the streaming
// downloaders' are: the cache's job makes it on its own thread.
class ExchangeImagelet final : public PXIImagelet {
public:
    int downloadScene(const PXISceneRect&, bool& more) override {
        more = false;
        const int error = platform::http::fetchIntoUrlCache(url).error;
        return error != 0 ? Status::fromWin32Error(error) : Status::Ok;
    }
    int isBestQuality(const PXISceneRect&, bool& best) override {
        best = false;
        return Status::Ok;
    }
    int updateCount(const PXISceneRect&, std::uint32_t& count) override {
        count = 0;
        return Status::Ok;
    }

    // Set before the first request.
    std::string url;
};

// An exchange under way when the person's wait for the view runs out, or when the cache stops
// its jobs, ends then, with the HTTP layer's error for it: the server here trickles a reply that
// would take hours, each piece soon enough for the low-speed limit. The bound on the ends is a
// hang's, far past either.
TEST(PixelCacheExchangeThreads, AnExchangeUnderWayEndsWithTheWaitOrTheStop) {
    constexpr auto kHang = std::chrono::seconds(60);
    struct Row {
        const char* name;
        std::chrono::milliseconds waitLimit;
        bool stop;
        int status;
    };
    const Row rows[] = {
        {"the wait for the view runs out", std::chrono::milliseconds(300), false,
         Status::fromWin32Error(platform::wininet::TimeLimit)},
        {"the cache stops its jobs", std::chrono::milliseconds(0), true,
         Status::fromWin32Error(platform::wininet::OperationCancelled)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fixtures::HttpTestEnvironment environment;
        ExchangeImagelet imagelet;
        CacheRig<ThreadDriver> rig(2000, 2000, 3, &imagelet);
        std::future<int> stopped;
        // Last, so that it goes first: its end releases a reply still under way, whatever
        // the verdict.
        fixtures::LoopbackHttpServer server;
        fixtures::LoopbackHttpServer::Reply trickle;
        trickle.body = std::string(std::size_t(1) << 20, 't');
        trickle.chunkBytes = 16;
        trickle.chunkDelay = std::chrono::milliseconds(100);
        server.setReply("/view", trickle);
        imagelet.url = server.url("/view");
        rig.cache->setWaitTimeLimit(row.waitLimit);
        ASSERT_EQ(rig.request(0, 0, 256, 256, 1.0), 0);
        const auto asked = std::chrono::steady_clock::now() + kHang;
        while (server.requestCount("/view") == 0 && std::chrono::steady_clock::now() < asked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.requestCount("/view"), 1u);
        if (row.stop) {
            stopped = std::async(std::launch::async, [&] { return rig.cache->cancelJobs(); });
            EXPECT_EQ(stopped.wait_for(kHang), std::future_status::ready)
                << "the stop waited for the server";
        } else {
            EXPECT_TRUE(rig.cache->waitUntilIdle(std::chrono::steady_clock::now() + kHang))
                << "the download outlived the wait";
        }
        const auto finished = rig.log.eventsOf("downloadFinished");
        EXPECT_EQ(finished.size(), 1u);
        if (!finished.empty()) {
            EXPECT_EQ(finished[0].status, row.status);
        }
    }
}

} // namespace
} // namespace Parvix::test
