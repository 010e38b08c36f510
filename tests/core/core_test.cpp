#include "core/IntRect.h"
#include "core/PXIReferenceCountedObject.h"
#include "core/PXSharedRef.h"
#include "core/PXUtilException.h"
#include "core/StageRef.h"

#include <gtest/gtest.h>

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

TEST(Exceptions, CarryTheirStatus) {
    try {
        throw SecurityException(4005);
    } catch (const PXUtilException& e) {
        EXPECT_EQ(e.status(), 4005);
    }
}

} // namespace
} // namespace Parvix
