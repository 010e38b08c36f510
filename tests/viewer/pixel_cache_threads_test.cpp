#include "core/PXStatus.h"
#include "viewer/PixelCacheCoreSuite.h"
#include "viewer/PixelCacheRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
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

} // namespace
} // namespace Parvix::test
