#include "core/PXIReferenceCountedObject.h"
#include "core/PXUtilException.h"
#include "core/StageRef.h"
#include "platform/threads/Thread.h"
#include "viewer/jobs/PXIThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// The owner of jobs: each queued or running job holds one reference to it, and what ran is
// logged in order.
class Target final : public PXIReferenceCountedObject {
public:
    explicit Target(std::string name) : m_name(std::move(name)) {}

    int load() { return record("load"); }
    int download() { return record("download"); }
    // Runs until the test opens the gate, telling it when it has begun.
    int hold() {
        begun.count_down();
        gate.wait();
        return record("hold");
    }
    int throwStd() { throw std::runtime_error("job failed"); }
    int throwStatus() { throw PXUtilException(Status::NoMemory); }
    int throwOther() { throw 42; }

    std::vector<std::string> log() const {
        std::lock_guard lock(s_logMutex);
        return s_log;
    }
    static void clearLog() {
        std::lock_guard lock(s_logMutex);
        s_log.clear();
    }

    std::latch begun{1};
    std::latch gate{1};

private:
    int record(const std::string& what) {
        std::lock_guard lock(s_logMutex);
        s_log.push_back(m_name + "." + what);
        return Status::Ok;
    }

    std::string m_name;
    // One log for every target, so the order across targets shows.
    static inline std::mutex s_logMutex;
    static inline std::vector<std::string> s_log;
};

StageRef<Target> makeTarget(const std::string& name) {
    return StageRef<Target>::adopt(new Target(name));
}

// A job that runs and is destroyed through callbacks, to call back into its pool.
class CallbackJob final : public PXIJobPool::Job {
public:
    CallbackJob(std::function<void()> onRun, std::function<void()> onDelete)
        : m_onRun(std::move(onRun)), m_onDelete(std::move(onDelete)) {}
    ~CallbackJob() override {
        if (m_onDelete)
            m_onDelete();
    }
    int run() override {
        if (m_onRun)
            m_onRun();
        return Status::Ok;
    }
    bool matches(const Job& other) const override { return &other == this; }

private:
    std::function<void()> m_onRun;
    std::function<void()> m_onDelete;
};

class ThreadPool : public ::testing::Test {
protected:
    void SetUp() override { Target::clearLog(); }
};

// Waits until a stop running on another thread has closed the pool. A removal that matches
// nothing changes nothing, and answers JobPoolStopping from the moment the stop began.
void waitUntilStopping(PXIThreadPool& pool, Target& probe) {
    while (pool.removeJobsFor(&probe, &Target::load) != Status::JobPoolStopping)
        std::this_thread::yield();
}

TEST_F(ThreadPool, StopRunsOrDropsTheQueuedJobs) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        Target::clearLog();
        PXIThreadPool pool;
        auto blocker = makeTarget("a");
        auto queued = makeTarget("b");
        auto probe = makeTarget("probe");
        ASSERT_EQ(pool.start(1), Status::Ok);
        EXPECT_EQ(pool.threadCount(), 1u);
        ASSERT_EQ(pool.addJobFor(blocker.get(), &Target::hold, false), Status::Ok);
        blocker->begun.wait();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(pool.addJobFor(queued.get(), &Target::load, false), Status::Ok);
        EXPECT_EQ(queued->referenceCount(), 4);

        // The worker is held inside its job while the stop begins; a second stop is refused at
        // once, and the held job is let go only then.
        std::jthread opener([&] {
            waitUntilStopping(pool, *probe);
            EXPECT_EQ(pool.stop(false), Status::JobPoolStopping);
            blocker->gate.count_down();
        });
        EXPECT_EQ(pool.stop(cancel), Status::Ok);
        opener.join();

        EXPECT_EQ(pool.threadCount(), 0u);
        EXPECT_EQ(queued->referenceCount(), 1) << "every job released its object";
        EXPECT_EQ(blocker->referenceCount(), 1);
        const std::vector<std::string> all{"a.hold", "b.load", "b.load", "b.load"};
        const std::vector<std::string> heldOnly{"a.hold"};
        EXPECT_EQ(queued->log(), cancel ? heldOnly : all);
    }
}

TEST_F(ThreadPool, FrontJobsRunBeforeOlderOnes) {
    PXIThreadPool pool;
    auto a = makeTarget("a");
    auto b = makeTarget("b");
    ASSERT_EQ(pool.start(1), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::hold, false), Status::Ok);
    a->begun.wait();
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::load, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(b.get(), &Target::load, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(b.get(), &Target::download, true), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::download, true), Status::Ok);
    a->gate.count_down();
    ASSERT_EQ(pool.stop(false), Status::Ok);
    EXPECT_EQ(a->log(),
              (std::vector<std::string>{"a.hold", "a.download", "b.download", "a.load", "b.load"}));
}

// Removal drops the queued jobs of one object and one function only. The job of that object
// already running is not touched: it goes on to its end and is not waited for.
TEST_F(ThreadPool, RemovesQueuedJobsByOwnerAndFunction) {
    PXIThreadPool pool;
    auto a = makeTarget("a");
    auto b = makeTarget("b");
    ASSERT_EQ(pool.start(1), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::hold, false), Status::Ok);
    a->begun.wait();
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::load, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(b.get(), &Target::load, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::download, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::load, true), Status::Ok);
    EXPECT_EQ(a->referenceCount(), 5);

    EXPECT_EQ(pool.removeJobsFor(a.get(), &Target::load), Status::Ok);
    EXPECT_EQ(a->referenceCount(), 3) << "the running job and the download keep theirs";
    EXPECT_EQ(pool.removeJobsFor(a.get(), &Target::hold), Status::Ok);
    EXPECT_EQ(a->referenceCount(), 3) << "the running job is not in the queue";

    a->gate.count_down();
    ASSERT_EQ(pool.stop(false), Status::Ok);
    EXPECT_EQ(a->log(), (std::vector<std::string>{"a.hold", "b.load", "a.download"}));
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(b->referenceCount(), 1);
}

TEST_F(ThreadPool, AJobThatThrowsLeavesItsWorkerRunning) {
    PXIThreadPool pool;
    auto a = makeTarget("a");
    ASSERT_EQ(pool.start(1), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::throwStd, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::throwStatus, false), Status::Ok);
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::throwOther, false), Status::Ok);
    // The one worker takes this job only after the three above.
    ASSERT_EQ(pool.addJobFor(a.get(), &Target::hold, false), Status::Ok);
    a->begun.wait();
    EXPECT_EQ(a->referenceCount(), 2) << "the thrown jobs were deleted";
    a->gate.count_down();
    ASSERT_EQ(pool.stop(false), Status::Ok);
    EXPECT_EQ(a->log(), std::vector<std::string>{"a.hold"});
    EXPECT_EQ(a->referenceCount(), 1);
}

TEST_F(ThreadPool, ARefusedThreadFailsTheStartAndClosesThePool) {
    struct Case {
        std::uint32_t threads;
        int allowed;
    };
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.allowed << " allowed");
        PXIThreadPool pool;
        auto a = makeTarget("a");
        {
            platform::RefuseThreadStarts refuse(c.allowed);
            EXPECT_EQ(pool.start(c.threads), Status::JobPoolStartFailed);
        }
        EXPECT_EQ(pool.threadCount(), 0u);
        EXPECT_EQ(pool.addJobFor(a.get(), &Target::load, false), Status::JobPoolStopping);
        EXPECT_EQ(a->referenceCount(), 1) << "the refused job was deleted";
        EXPECT_EQ(pool.removeJobsFor(a.get(), &Target::load), Status::JobPoolStopping);
        EXPECT_EQ(pool.start(c.threads), Status::JobPoolStopping);
        EXPECT_EQ(pool.stop(false), Status::JobPoolStopping);
    }
}

TEST_F(ThreadPool, NoWorkersKeepsJobsUnrunUntilThePoolGoes) {
    auto a = makeTarget("a");
    {
        PXIThreadPool pool;
        ASSERT_EQ(pool.start(0), Status::Ok);
        ASSERT_EQ(pool.addJobFor(a.get(), &Target::load, false), Status::Ok);
        ASSERT_EQ(pool.addJobFor(a.get(), &Target::load, true), Status::Ok);
        EXPECT_EQ(pool.stop(false), Status::Ok);
        EXPECT_EQ(a->referenceCount(), 3);
    }
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_TRUE(a->log().empty());
}

// A stopped pool stays stopped: every later call answers the pool's status and deletes what it
// was given, on a pool whose kernel objects a Win32 pool would already have closed.
TEST_F(ThreadPool, AStoppedPoolRefusesEveryCall) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        PXIThreadPool pool;
        auto a = makeTarget("a");
        ASSERT_EQ(pool.start(2), Status::Ok);
        ASSERT_EQ(pool.stop(cancel), Status::Ok);
        EXPECT_EQ(pool.addJobFor(a.get(), &Target::load, false), Status::JobPoolStopping);
        EXPECT_EQ(a->referenceCount(), 1);
        EXPECT_EQ(pool.removeJobsFor(a.get(), &Target::load), Status::JobPoolStopping);
        EXPECT_EQ(pool.stop(cancel), Status::JobPoolStopping);
        EXPECT_EQ(pool.start(2), Status::JobPoolStopping);
        EXPECT_EQ(pool.threadCount(), 0u);
    }
}

// Deleting a job may release the last reference to an object whose destruction calls back into
// the pool (a cache cancelling its jobs): the pool must not hold its lock then.
TEST_F(ThreadPool, AJobDeletedByThePoolMayCallBackIntoIt) {
    struct Case {
        const char* how;
        std::function<int(PXIThreadPool&, PXIJobPool::Job*)> drop;
        int answerInside;
    };
    const Case cases[] = {
        {"stop(true)", [](PXIThreadPool& pool, PXIJobPool::Job*) { return pool.stop(true); },
         Status::JobPoolStopping},
        {"removeJobs",
         [](PXIThreadPool& pool, PXIJobPool::Job* job) {
             // A predicate that matches the queued job and nothing else.
             class Same final : public PXIJobPool::Job {
             public:
                 explicit Same(PXIJobPool::Job* job) : m_job(job) {}
                 int run() override { return Status::Ok; }
                 bool matches(const Job& other) const override { return &other == m_job; }

             private:
                 PXIJobPool::Job* m_job;
             };
             return pool.removeJobs(std::make_unique<Same>(job));
         },
         Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        PXIThreadPool pool;
        auto a = makeTarget("a");
        ASSERT_EQ(pool.start(0), Status::Ok);
        int answerInside = -1;
        auto job = std::make_unique<CallbackJob>(nullptr, [&] {
            answerInside = pool.addJob(std::make_unique<CallbackJob>(nullptr, nullptr), false);
            static_cast<void>(pool.removeJobsFor(a.get(), &Target::load));
        });
        PXIJobPool::Job* queued = job.get();
        ASSERT_EQ(pool.addJob(std::move(job), false), Status::Ok);
        EXPECT_EQ(c.drop(pool, queued), Status::Ok);
        EXPECT_EQ(answerInside, c.answerInside);
    }
}

// Many jobs from several threads onto several workers: each runs exactly once.
TEST_F(ThreadPool, EveryJobAddedFromManyThreadsRunsOnce) {
    constexpr int Adders = 4;
    constexpr int JobsEach = 200;
    PXIThreadPool pool;
    ASSERT_EQ(pool.start(3), Status::Ok);
    std::atomic<int> ran{0};
    {
        std::vector<std::jthread> adders;
        for (int t = 0; t < Adders; ++t)
            adders.emplace_back([&, t] {
                for (int i = 0; i < JobsEach; ++i) {
                    auto job = std::make_unique<CallbackJob>([&] { ran.fetch_add(1); }, nullptr);
                    EXPECT_EQ(pool.addJob(std::move(job), (i + t) % 2 == 0), Status::Ok);
                }
            });
    }
    ASSERT_EQ(pool.stop(false), Status::Ok);
    EXPECT_EQ(ran.load(), Adders * JobsEach);
}

} // namespace
} // namespace Parvix
