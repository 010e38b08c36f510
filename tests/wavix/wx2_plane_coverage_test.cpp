#include "wavix/wx2/Array2D.h"
#include "wavix/wx2/WX2PlaneCoverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace Parvix {
namespace {

// A leaf region away from the origin, 8 x 6 samples, so an offset mistake shows.
constexpr WX2Rect Region{10, 20, 17, 25};
constexpr float Written = 7.0f;

bool inside(const WX2Rect& r, std::int64_t x, std::int64_t y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// Unfilled memory may hold anything: the new planes start as NaN so a sample left alone shows.
void poison(Array2D<float>& planes) {
    for (int b = 0; b < planes.planeCount(); ++b) {
        std::fill_n(planes.plane(b), planes.width() * planes.height(),
                    std::numeric_limits<float>::quiet_NaN());
    }
}

void write(Array2D<float>& planes, int b, const WX2Rect& r) {
    for (std::int64_t y = std::max(r.y0, Region.y0); y <= std::min(r.y1, Region.y1); ++y) {
        for (std::int64_t x = std::max(r.x0, Region.x0); x <= std::min(r.x1, Region.x1); ++x) {
            planes.plane(b)[(y - Region.y0) * planes.stride() + (x - Region.x0)] = Written;
        }
    }
}

TEST(WX2PlaneCoverage, ZerosExactlyWhatNoWrittenRectangleCovers) {
    struct Case {
        const char* name;
        std::vector<WX2Rect> rects; // all on plane 1; plane 0 gets none
    };
    const std::vector<Case> cases{
        {"nothing written", {}},
        {"the whole region", {Region}},
        {"reaching beyond the region", {{0, 0, 13, 22}, {16, 24, 40, 40}}},
        {"overlapping, with a hole between", {{10, 20, 14, 23}, {12, 22, 17, 25}}},
        {"touching side by side, a row missing",
         {{10, 20, 13, 22}, {14, 20, 17, 22}, {10, 24, 17, 25}}},
        {"one column and one row", {{15, 20, 15, 25}, {10, 23, 17, 23}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array2D<float> planes;
        planes.setShape(2, Region.width(), Region.height());
        {
            WX2PlaneCoverage coverage(planes, Region);
            poison(planes);
            for (const WX2Rect& r : c.rects) {
                write(planes, 1, r);
                coverage.written(1, r);
            }
            coverage.finish();
        }
        for (std::int64_t y = Region.y0; y <= Region.y1; ++y) {
            for (std::int64_t x = Region.x0; x <= Region.x1; ++x) {
                const std::int64_t at = (y - Region.y0) * planes.stride() + (x - Region.x0);
                const bool covered = std::any_of(c.rects.begin(), c.rects.end(),
                                                 [&](const WX2Rect& r) { return inside(r, x, y); });
                ASSERT_EQ(planes.plane(0)[at], 0.0f) << x << "," << y;
                ASSERT_EQ(planes.plane(1)[at], covered ? Written : 0.0f) << x << "," << y;
            }
        }
    }
}

// A plane the array already had keeps its samples; a throw before finish() leaves the new
// planes zero, never unfilled.
TEST(WX2PlaneCoverage, KeepsPresentPlanesAndZerosNewOnesWhenUnfinished) {
    const auto samples = static_cast<std::size_t>(Region.width() * Region.height());
    for (bool finished : {true, false}) {
        SCOPED_TRACE(finished);
        Array2D<float> planes;
        planes.setShape(2, Region.width(), Region.height());
        auto kept = std::make_unique<float[]>(samples);
        std::fill_n(kept.get(), samples, 5.0f);
        planes.setPlane(0, std::move(kept), Region.width(), Region.height());
        {
            WX2PlaneCoverage coverage(planes, Region);
            std::fill_n(planes.plane(1), samples, std::numeric_limits<float>::quiet_NaN());
            coverage.written(0, Region);
            if (finished) {
                coverage.finish();
            }
        }
        EXPECT_TRUE(std::all_of(planes.plane(0), planes.plane(0) + samples,
                                [](float v) { return v == 5.0f; }));
        EXPECT_TRUE(std::all_of(planes.plane(1), planes.plane(1) + samples,
                                [](float v) { return v == 0.0f; }));
    }
}

// Planes go back to the pool they came from when their array lets them go, and a plane is taken
// again only for the same size; what the pool keeps stays within its limit. A kept plane holds
// whatever its last owner left, so an array's zeroed allocation zeros it.
TEST(WX2PlanePool, TakesBackOnlyPlanesOfTheSizeAskedWithinItsLimit) {
    constexpr std::size_t kSamples = 100;
    constexpr std::size_t kBytes = kSamples * sizeof(float);
    WX2PlanePool pool(3 * kBytes);
    float* first = nullptr;
    {
        WX2Plane plane = pool.take(kSamples);
        first = plane.get();
        std::fill_n(plane.get(), kSamples, std::numeric_limits<float>::quiet_NaN());
    }
    EXPECT_EQ(pool.bytesKept(), kBytes);
    {
        const WX2Plane other = pool.take(kSamples / 2);
        EXPECT_NE(other.get(), first);
        EXPECT_EQ(pool.bytesKept(), kBytes);
    }
    EXPECT_EQ(pool.bytesKept(), kBytes + kBytes / 2);
    pool.clear();
    {
        Array2D<float> planes;
        planes.setPool(&pool);
        planes.setShape(2, 10, 10);
        const WX2Plane stale = pool.take(kSamples);
        first = stale.get();
        std::fill_n(stale.get(), kSamples, std::numeric_limits<float>::quiet_NaN());
    }
    {
        Array2D<float> planes;
        planes.setPool(&pool);
        planes.setShape(2, 10, 10);
        planes.allocate();
        EXPECT_TRUE(planes.plane(0) == first || planes.plane(1) == first);
        for (int b = 0; b < 2; ++b)
            EXPECT_TRUE(std::all_of(planes.plane(b), planes.plane(b) + kSamples,
                                    [](float v) { return v == 0.0f; }));
        EXPECT_EQ(pool.bytesKept(), 0u);
    }
    EXPECT_EQ(pool.bytesKept(), 2 * kBytes);
    {
        std::vector<WX2Plane> many;
        for (int i = 0; i < 5; ++i)
            many.push_back(pool.take(kSamples));
    }
    EXPECT_EQ(pool.bytesKept(), 3 * kBytes);
    // A plane made elsewhere is freed as one, not kept.
    Array2D<float> foreign;
    foreign.setPool(&pool);
    foreign.setShape(1, 10, 10);
    foreign.setPlane(0, std::make_unique<float[]>(kSamples), 10, 10);
    foreign.setShape(1, 10, 10);
    EXPECT_EQ(pool.bytesKept(), 3 * kBytes);
}

} // namespace
} // namespace Parvix
