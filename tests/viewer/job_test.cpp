/*
 * Checks PXIJobPool::JobT, which binds a reference-counted object to one of its member functions,
 * and the ManualJobPool fixture, which queues such jobs and runs them only when the test calls
 * runNext or runAll. Runs are recorded in ranLog as name.function so their order can be compared,
 * and reference counts show when a job lets go of its object. Cache's loadNextTile queues itself
 * again through its pool, so runAll must also run the jobs queued while it runs.
 */
#include "core/PXIReferenceCountedObject.h"
#include "core/StageRef.h"
#include "support/fixtures/ManualJobPool.h"
#include "viewer/jobs/PXIJobPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

// Shared by the tests; each test that reads it clears it first.
std::vector<std::string> ranLog;

class Cache final : public PXIReferenceCountedObject {
public:
    explicit Cache(std::string name, fixtures::ManualJobPool* pool = nullptr)
        : m_name(std::move(name)), m_pool(pool) {}
    int loadNextTile() {
        ranLog.push_back(m_name + ".load");
        // Queues itself again while it has tiles left, as the pixel cache's load job does.
        if (m_pool != nullptr && --m_tilesLeft > 0)
            return m_pool->addJobFor(this, &Cache::loadNextTile, true);
        return Status::Ok;
    }
    int downloadRegion() {
        ranLog.push_back(m_name + ".download");
        return Status::Ok;
    }

private:
    std::string m_name;
    fixtures::ManualJobPool* m_pool;
    // From 3 the count drops to 2 and then 1 with a job re-queued each time, and to 0 on the third
    // run, which stops: three loads in all.
    int m_tilesLeft = 3;
};

// Another class with the same shape: its jobs never match a Cache's.
class Other final : public PXIReferenceCountedObject {
public:
    int loadNextTile() { return Status::Ok; }
};

StageRef<Cache> makeCache(const std::string& name, fixtures::ManualJobPool* pool = nullptr) {
    return StageRef<Cache>::adopt(new Cache(name, pool));
}

TEST(JobT, MatchesTheSameObjectAndFunctionOnly) {
    auto a = makeCache("a");
    auto b = makeCache("b");
    auto other = StageRef<Other>::adopt(new Other);
    const PXIJobPool::JobT<Cache> job(a.get(), &Cache::loadNextTile);
    // One reference comes from the StageRef and one from the job.
    EXPECT_EQ(a->referenceCount(), 2) << "a job holds its object";

    struct Case {
        const char* what;
        std::unique_ptr<PXIJobPool::Job> other;
        bool matches;
    };
    Case cases[] = {
        {"same", std::make_unique<PXIJobPool::JobT<Cache>>(a.get(), &Cache::loadNextTile), true},
        {"other function",
         std::make_unique<PXIJobPool::JobT<Cache>>(a.get(), &Cache::downloadRegion), false},
        {"other object", std::make_unique<PXIJobPool::JobT<Cache>>(b.get(), &Cache::loadNextTile),
         false},
        {"other class",
         std::make_unique<PXIJobPool::JobT<Other>>(other.get(), &Other::loadNextTile), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Matching is checked both ways, so it must be symmetric.
        EXPECT_EQ(job.matches(*c.other), c.matches);
        EXPECT_EQ(c.other->matches(job), c.matches);
    }
}

TEST(JobT, RunsTheMemberFunctionAndReleasesItsObject) {
    ranLog.clear();
    auto a = makeCache("a");
    {
        PXIJobPool::JobT<Cache> job(a.get(), &Cache::downloadRegion);
        EXPECT_EQ(job.run(), Status::Ok);
    }
    EXPECT_EQ(ranLog, std::vector<std::string>{"a.download"});
    // Destroying the job gave its reference back.
    EXPECT_EQ(a->referenceCount(), 1);
}

TEST(ManualJobPool, RunsQueuedJobsInQueueOrderWhenAsked) {
    ranLog.clear();
    fixtures::ManualJobPool pool;
    auto a = makeCache("a");
    auto b = makeCache("b");
    ASSERT_EQ(pool.addJobFor(a.get(), &Cache::downloadRegion, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(b.get(), &Cache::downloadRegion, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(b.get(), &Cache::loadNextTile, true), Status::Ok);
    EXPECT_EQ(pool.pending(), 3u);
    EXPECT_TRUE(ranLog.empty());

    // b's load was added with true, so it runs first though queued last.
    ASSERT_TRUE(pool.runNext());
    EXPECT_EQ(ranLog, std::vector<std::string>{"b.load"});
    EXPECT_EQ(pool.removeJobsFor(a.get(), &Cache::downloadRegion), Status::Ok);
    // Removing the job released its hold on a.
    EXPECT_EQ(a->referenceCount(), 1);
    // runAll answers how many jobs it ran: only b's download was left.
    EXPECT_EQ(pool.runAll(), 1u);
    EXPECT_FALSE(pool.runNext());
    EXPECT_EQ(ranLog, (std::vector<std::string>{"b.load", "b.download"}));
    EXPECT_EQ(b->referenceCount(), 1);
}

TEST(ManualJobPool, RunAllRunsTheJobsThatJobsQueue) {
    ranLog.clear();
    fixtures::ManualJobPool pool;
    auto a = makeCache("a", &pool);
    ASSERT_EQ(pool.addJobFor(a.get(), &Cache::loadNextTile, false), Status::Ok);
    EXPECT_EQ(pool.runAll(), 3u);
    EXPECT_EQ(ranLog, (std::vector<std::string>{"a.load", "a.load", "a.load"}));
    EXPECT_EQ(pool.pending(), 0u);
}

TEST(ManualJobPool, AStoppedPoolRefusesAndDropsItsJobs) {
    fixtures::ManualJobPool pool;
    auto a = makeCache("a");
    ASSERT_EQ(pool.addJobFor(a.get(), &Cache::loadNextTile, false), Status::Ok);
    // Stopping drops the queued job and its reference; afterwards adding and removing both answer
    // JobPoolStopping.
    pool.stop();
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(pool.pending(), 0u);
    EXPECT_EQ(pool.addJobFor(a.get(), &Cache::loadNextTile, false), Status::JobPoolStopping);
    EXPECT_EQ(pool.removeJobsFor(a.get(), &Cache::loadNextTile), Status::JobPoolStopping);
    EXPECT_EQ(a->referenceCount(), 1);
}

} // namespace
} // namespace Parvix
