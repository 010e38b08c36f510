#include "core/IntRect.h"
#include "core/PXHttpStatus.h"
#include "core/PXIReferenceCountedObject.h"
#include "core/PXNoMemory.h"
#include "core/PXSharedRef.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "core/PXUtilException.h"
#include "core/StageRef.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// Counts its own destruction so tests can see exactly when the last reference went.
class Counted : public PXIReferenceCountedObject {
public:
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST(ReferenceCounting, LifetimeFollowsRetainAndRelease) {
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    EXPECT_EQ(object->referenceCount(), 1);
    EXPECT_EQ(object->retain(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(destroyed, 0);
    object->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(ReferenceCounting, ConcurrentRetainReleaseLeavesCountExact) {
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) {
                object->retain();
                object->release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(object->referenceCount(), 1);
    object->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(StageRefHolder, AssignSelfResetEmptyAndScope) {
    int destroyed = 0;
    {
        StageRef<Counted> ref = StageRef<Counted>::adopt(new Counted(&destroyed));
        ref.assign(ref.get()); // assigning what is held must not destroy it
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(ref->referenceCount(), 1);

        StageRef<Counted> copy = ref;
        EXPECT_EQ(ref->referenceCount(), 2);
        copy.reset();
        copy.reset(); // resetting an empty holder does nothing
        EXPECT_EQ(ref->referenceCount(), 1);
    }
    EXPECT_EQ(destroyed, 1); // the holder released its reference at scope end
}

TEST(StageRefHolder, ReplacingReleasesTheOldObject) {
    int firstDestroyed = 0;
    int secondDestroyed = 0;
    StageRef<Counted> ref = StageRef<Counted>::adopt(new Counted(&firstDestroyed));
    auto* second = new Counted(&secondDestroyed);
    ref.assign(second);
    second->release(); // the holder keeps the only reference now
    EXPECT_EQ(firstDestroyed, 1);
    EXPECT_EQ(secondDestroyed, 0);
    ref.reset();
    EXPECT_EQ(secondDestroyed, 1);
}

TEST(IntRectTest, EmptinessAndIntersection) {
    EXPECT_FALSE((IntRect{0, 0, 0, 0}).isEmpty());
    EXPECT_TRUE((IntRect{5, 0, 4, 0}).isEmpty());
    EXPECT_EQ((IntRect{0, 0, 0, 0}).width(), 1);

    struct Case {
        IntRect a, b;
        bool overlaps;
        IntRect crossed;     // what intersectWith leaves
        IntRect intersected; // what intersect leaves
    };
    const Case cases[] = {
        {{0, 0, 9, 9}, {5, 5, 20, 20}, true, {5, 5, 9, 9}, {5, 5, 9, 9}},
        {{0, 0, 9, 9}, {9, 9, 9, 9}, true, {9, 9, 9, 9}, {9, 9, 9, 9}},
        {{0, 0, 4, 4}, {10, 10, 20, 20}, false, {10, 10, 4, 4}, {0, 1, -1, 0}},
        {{0, 0, 4, 4}, {5, 0, 9, 4}, false, {5, 0, 4, 4}, {0, 1, -1, 0}},
    };
    for (const Case& c : cases) {
        IntRect crossed = c.a;
        EXPECT_EQ(crossed.intersectWith(c.b), c.overlaps);
        EXPECT_EQ(crossed, c.crossed);
        IntRect intersected = c.a;
        intersected.intersect(c.b);
        EXPECT_EQ(intersected, c.intersected);
        EXPECT_EQ(intersected.isEmpty(), !c.overlaps);
    }
    IntRect empty{0, 1, -1, 0};
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.height(), 0);
}

TEST(SharedRef, LastReferenceDeletesAcrossCopiesAndThreads) {
    struct Probe {
        int* destroyed;
        ~Probe() { ++*destroyed; }
    };
    int destroyed = 0;
    {
        PXSharedRef<Probe> a(new Probe{&destroyed});
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([a] {
                for (int i = 0; i < 1000; ++i) {
                    PXSharedRef<Probe> copy = a;
                    (void)copy;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(a.useCount(), 1);
        PXSharedRef<Probe> b = a;
        a.reset(new Probe{&destroyed}); // a takes a new object; the old one lives on in b
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(a.useCount(), 1);
        EXPECT_EQ(b.useCount(), 1);
        b.reset();
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

// What a step does: answer a status, or throw one of the failures the helper turns into one.
enum class Outcome { Answers, ThrowsEngine, ThrowsSecurity, ThrowsBadAlloc, ThrowsLengthError };

int run(Outcome outcome, int status) {
    switch (outcome) {
    case Outcome::Answers:
        return status;
    case Outcome::ThrowsEngine:
        throw PXUtilException(status);
    case Outcome::ThrowsSecurity:
        throw SecurityException(status); // caught as the base, it must keep its own code
    case Outcome::ThrowsBadAlloc:
        throw std::bad_alloc();
    case Outcome::ThrowsLengthError:
        throw std::length_error("too long");
    }
    return Status::Failure;
}

TEST(NoMemory, FailuresBecomeTheCallersStatusOrException) {
    constexpr int kCustom = Status::RowTableNoMemory;
    struct Case {
        Outcome outcome;
        int status;   // what the step answers or carries
        int noMemory; // the caller's code for exhausted memory
        int expected; // what statusOf answers
    };
    const Case cases[] = {
        {Outcome::Answers, Status::Ok, Status::NoMemory, Status::Ok},
        {Outcome::Answers, Status::SceneNotValid, Status::NoMemory, Status::SceneNotValid},
        {Outcome::ThrowsEngine, Status::NullArgument, Status::NoMemory, Status::NullArgument},
        {Outcome::ThrowsSecurity, 4005, Status::NoMemory, 4005},
        {Outcome::ThrowsBadAlloc, Status::Ok, Status::NoMemory, Status::NoMemory},
        {Outcome::ThrowsLengthError, Status::Ok, Status::NoMemory, Status::NoMemory},
        {Outcome::ThrowsBadAlloc, Status::Ok, kCustom, kCustom},
        {Outcome::ThrowsLengthError, Status::Ok, kCustom, kCustom},
        {Outcome::ThrowsEngine, Status::NoMemory, kCustom, Status::NoMemory},
    };
    for (const Case& c : cases) {
        const int index = static_cast<int>(&c - cases);
        EXPECT_EQ(statusOf([&] { return run(c.outcome, c.status); }, c.noMemory), c.expected)
            << "case " << index;

        bool ran = false;
        const int voidStatus = statusOfVoid(
            [&] {
                (void)run(c.outcome, c.status);
                ran = true;
            },
            c.noMemory);
        // A step without a result answers 0 whenever it ends normally.
        EXPECT_EQ(voidStatus, ran ? Status::Ok : c.expected) << "case " << index;

        // Code that cannot answer a status throws the engine's exception instead; only exhausted
        // memory is turned into it, and everything else passes through unchanged.
        try {
            EXPECT_EQ(throwingNoMemory([&] { return run(c.outcome, c.status); }, c.noMemory),
                      c.status)
                << "case " << index;
            EXPECT_EQ(c.outcome, Outcome::Answers) << "case " << index;
        } catch (const PXUtilException& e) {
            EXPECT_EQ(e.status(), c.expected) << "case " << index;
        }
    }
}

// What a person is told of a failed download: the server's own answer, and the download's
// limits, in words beside the number.
TEST(StatusText, DownloadFailuresInWords) {
    const struct Case {
        int status;
        const char* text;
    } cases[] = {
        {Status::fromHttpStatus(404), "the server answered HTTP 404 Not Found (status 0x80190194)"},
        {Status::fromHttpStatus(503),
         "the server answered HTTP 503 Service Unavailable (status 0x801901F7)"},
        {Status::fromHttpStatus(418), "the server answered HTTP 418 (status 0x801901A2)"},
        {Status::fromWin32Error(223),
         "the download is larger than its size limit (status 0x800700DF)"},
        {Status::fromWin32Error(1460),
         "the download took longer than its time limit (status 0x800705B4)"},
        {Status::LockRecordLocked,
         "the image's locked parts cannot be read without its password (status 2011)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusText(c.status), c.text);
    EXPECT_EQ(Status::httpStatusOf(Status::fromHttpStatus(404)), 404);
    EXPECT_EQ(Status::httpStatusOf(Status::fromWin32Error(404)), 0);
    EXPECT_EQ(Status::httpStatusOf(404), 0);
}

} // namespace
} // namespace Parvix
