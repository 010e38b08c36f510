#include "core/PXStatus.h"
#include "support/fixtures/ThreadState.h"
#include "support/lock/PXCriticalSection.h"
#include "support/lock/PXMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace Parvix {
namespace {

TEST(Mutex, ReentrantTakesNeedEqualReleasesBeforeAnotherThreadGetsIt) {
    PXMutex mutex;
    ASSERT_EQ(mutex.lock(), 0);
    ASSERT_EQ(mutex.lock(), 0);

    std::atomic<pid_t> waiter{0};
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        waiter = fixtures::currentThreadId();
        waiter.notify_one();
        EXPECT_EQ(mutex.lock(), 0);
        acquired = true;
        EXPECT_EQ(mutex.unlock(), 0);
    });
    waiter.wait(0);
    const auto gotIt = [&] { return acquired.load(); };

    // Only once the other thread sleeps inside lock() has it surely tried: a mutex that let it
    // through would have set `acquired` instead.
    EXPECT_TRUE(fixtures::waitUntilAsleep(waiter, gotIt));
    EXPECT_FALSE(acquired.load());

    // One ownership left. A release that handed the mutex over would have woken the other thread
    // before returning, and it would take the mutex without sleeping again.
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_TRUE(fixtures::waitUntilAsleep(waiter, gotIt));
    EXPECT_FALSE(acquired.load());

    EXPECT_EQ(mutex.unlock(), 0);
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(Mutex, ReleaseByNonOwnerAndUnheldReleaseAreRefused) {
    PXMutex mutex;
    EXPECT_EQ(mutex.unlock(), Status::MutexReleaseFailed); // nobody holds it

    std::latch held(1);
    std::latch tried(1);
    std::thread owner([&] {
        ASSERT_EQ(mutex.lock(), 0);
        held.count_down();
        tried.wait();
        EXPECT_EQ(mutex.unlock(), 0);
    });
    held.wait();
    EXPECT_EQ(mutex.unlock(), Status::MutexReleaseFailed);
    tried.count_down();
    owner.join();
}

TEST(Mutex, AbandonedByItsOwnerIsTakenNormally) {
    PXMutex mutex;
    std::thread([&] { ASSERT_EQ(mutex.lock(), 0); }).join(); // ends while owning it
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.unlock(), 0);
}

TEST(Mutex, ScopedLockWithNullDoesNothingAndReleasesOnExit) {
    { PXMutexLock none(nullptr); }
    PXMutex mutex;
    {
        PXMutexLock lock(&mutex);
        std::thread([&] { EXPECT_EQ(mutex.unlock(), Status::MutexReleaseFailed); }).join();
    }
    // Released at scope end: another thread can take and release it.
    std::thread([&] {
        EXPECT_EQ(mutex.lock(), 0);
        EXPECT_EQ(mutex.unlock(), 0);
    }).join();
}

TEST(Mutex, GeoreferencingMutexIsOneProcessWideObject) {
    EXPECT_EQ(&georeferencingMutex(), &georeferencingMutex());
    PXMutexLock lock(&georeferencingMutex());
}

TEST(CriticalSection, StatesAndScopedLock) {
    PXCriticalSection section;
    EXPECT_EQ(section.enter(), Status::CriticalSectionState);
    EXPECT_EQ(section.leave(), Status::CriticalSectionState);
    { PXCriticalSectionLock skipped(section); } // neither enters nor leaves

    EXPECT_EQ(section.initialize(), 0);
    EXPECT_EQ(section.initialize(), Status::CriticalSectionState);
    EXPECT_EQ(section.enter(), 0);
    EXPECT_EQ(section.enter(), 0); // re-entrant on the same thread
    EXPECT_EQ(section.leave(), 0);
    EXPECT_EQ(section.leave(), 0);

    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::latch go(1);
    auto worker = [&] {
        go.wait();
        for (int i = 0; i < 2000; ++i) {
            PXCriticalSectionLock lock(section);
            const int now = ++inside;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            --inside;
        }
    };
    std::thread a(worker), b(worker);
    go.count_down();
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1); // never two threads inside at once
}

} // namespace
} // namespace Parvix
