/*
 * Defines a typed test suite, parameterised by a driver, whose tests each build a fresh CacheRig,
 * issue scene requests and reads, drain the cache's jobs and then check tile rectangles, levels,
 * ages, flags, read counts and decoded samples. Only the kManual branch looks at the driver's pool
 * directly, so every other expectation must hold whichever driver runs the jobs. Loads are held
 * back by closing the rig's gate before a read and released by opening it before draining.
 */
#pragma once

// The pixel cache's core behaviour, run by pixel_cache_test over a hand-run pool and by
// pixel_cache_threads_test over real workers: the results must not depend on who runs the jobs.

#include "viewer/PixelCacheRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Parvix::test {

// The fixture is empty: the type parameter only chooses the driver the rig uses.
template <class Driver>
class PixelCacheCore : public ::testing::Test {};
TYPED_TEST_SUITE_P(PixelCacheCore);

TYPED_TEST_P(PixelCacheCore, RequestsMakeGridAlignedTilesAndPansAddOnlyTheUncoveredStrip) {
    CacheRig<TypeParam> rig;
    // With tiles of 256, columns 100–1099 and rows 100–799 round out to the grid as 0–1279 and
    // 0–1023, one rectangle.
    ASSERT_EQ(rig.request(100, 100, 1000, 700, 1.0), 0);
    EXPECT_EQ(rig.tileRects(0), (std::vector<IntRect>{{0, 0, 1279, 1023}}));
    if constexpr (TypeParam::kManual) {
        EXPECT_EQ(rig.driver.pool.pending(), 1u) << "one load job";
    }
    rig.drain();

    ASSERT_EQ(rig.request(400, 100, 1000, 700, 1.0), 0);
    // Panning to column 400 reaches column 1399, so only the grid strip 1280–1535 is new.
    EXPECT_EQ(rig.tileRects(0), (std::vector<IntRect>{{0, 0, 1279, 1023}, {1280, 0, 1535, 1023}}));
    rig.drain();
    for (const auto& tile : rig.cache->tilesAt(0))
        EXPECT_EQ(tile.flags, PXIPixelCacheTile::kLoaded | PXIPixelCacheTile::kComplete);
}

TYPED_TEST_P(PixelCacheCore, RequestsAreServedFromTheFinerOrEqualPowerOfTwoLevel) {
    const struct {
        double magnification;
        double level;
    } cases[] = {{1.0, 0}, {0.75, 0}, {0.5, 1}, {0.3, 1}, {0.25, 2}};
    for (const auto& c : cases) {
        CacheRig<TypeParam> rig;
        ASSERT_EQ(rig.request(0, 0, 200, 100, c.magnification), 0);
        EXPECT_EQ(rig.tileRects(c.level).size(), 1u) << c.magnification;
        for (double other : {0.0, 1.0, 2.0}) {
            if (other != c.level) {
                EXPECT_TRUE(rig.tileRects(other).empty()) << c.magnification << " " << other;
            }
        }
        rig.drain();
        // Samples are checked only where the magnification is exactly 2^−level, here 1.0, 0.5 and
        // 0.25.
        if (c.magnification != std::ldexp(1.0, -int(c.level)))
            continue;
        // What was loaded is what a strip at that magnification shows.
        const PXISceneRect scene(13, 7, 120, 60, c.magnification);
        PXIBandBuffer strip(rig.allBands(), 120, 60);
        ASSERT_EQ(rig.cache->decodeStrip(strip, scene), 0);
        EXPECT_EQ(mismatches(strip, scene, int(c.level)), 0) << c.magnification;
    }
}

TYPED_TEST_P(PixelCacheCore, ReadsGiveZerosUntilTheTileIsLoaded) {
    CacheRig<TypeParam> rig(600, 400);
    const PXISceneRect scene(30, 20, 300, 200, 1.0);
    // The closed gate keeps the load that the read requests from finishing, so the buffer stays
    // zero.
    rig.gate->close();
    const auto before = rig.read(scene, rig.allBands());
    EXPECT_EQ(nonZero(*before), 0);
    rig.gate->open();
    rig.drain();
    // Bands may be a reordered subset; mismatches compares each buffer band with its own source
    // band.
    const auto after = rig.read(scene, rig.bands({2, 0}));
    EXPECT_EQ(mismatches(*after, scene, 0), 0);
}

TYPED_TEST_P(PixelCacheCore, ACoarserLevelIsShownEnlargedByNearestNeighbour) {
    CacheRig<TypeParam> rig(600, 400);
    ASSERT_EQ(rig.request(0, 0, 300, 200, 0.5), 0);
    rig.drain();
    // The level-0 load is held at the gate, so the read can only find level 1.
    rig.gate->close();
    const PXISceneRect scene(37, 21, 301, 203, 1.0);
    const auto enlarged = rig.read(scene, rig.allBands());
    // Against level 1, f is 0.5 / 1.0, so read column 37 takes level-1 column 18.
    EXPECT_EQ(mismatches(*enlarged, scene, 1), 0);
    rig.gate->open();
    rig.drain();
    const auto finer = rig.read(scene, rig.allBands());
    EXPECT_EQ(mismatches(*finer, scene, 0), 0) << "the finest level holding a pixel wins";
}

TYPED_TEST_P(PixelCacheCore, ATileOutOfViewSurvivesOneRequestAndGoesAtTheSecond) {
    CacheRig<TypeParam> rig;
    ASSERT_EQ(rig.request(0, 0, 500, 500, 1.0), 0);
    rig.drain();
    // A 500-pixel request rounds out to two grid cells each way, columns and rows 0–511.
    const IntRect first{0, 0, 511, 511};
    ASSERT_EQ(rig.tileRects(0), std::vector<IntRect>{first});

    ASSERT_EQ(rig.request(3000, 2000, 500, 500, 1.0), 0);
    rig.drain();
    auto tiles = rig.cache->tilesAt(0);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].rect, first);
    // After one request that does not cover it, the first tile is still kept, with age 1.
    EXPECT_EQ(tiles[0].age, 1u);

    ASSERT_EQ(rig.request(3000, 2000, 500, 500, 1.0), 0);
    rig.drain();
    // Columns 3000–3499 and rows 2000–2499 round out to 2816–3583 and 1792–2559, and the first
    // tile is gone.
    EXPECT_EQ(rig.tileRects(0), (std::vector<IntRect>{{2816, 1792, 3583, 2559}}));
}

TYPED_TEST_P(PixelCacheCore, ARequestForABandATileLacksLoadsItAgain) {
    CacheRig<TypeParam> rig(600, 400);
    const PXISceneRect scene(0, 0, 200, 100, 1.0);
    ASSERT_EQ(rig.request(0, 0, 200, 100, 1.0, rig.bands({0})), 0);
    rig.drain();
    ASSERT_EQ(rig.cache->tilesAt(0).at(0).readCount, 1u);

    rig.gate->close();
    const auto missing = rig.read(scene, rig.bands({0, 2}));
    // Band 0 is cached, yet the whole buffer is zero: a tile lacking one requested band serves
    // none of them.
    EXPECT_EQ(nonZero(*missing), 0) << "a tile lacking a band does not serve it";
    rig.gate->open();
    rig.drain();
    const auto tiles = rig.cache->tilesAt(0);
    ASSERT_EQ(tiles.size(), 1u);
    // The same tile is read again for the missing band instead of a second tile being made.
    EXPECT_EQ(tiles[0].readCount, 2u);
    EXPECT_TRUE(tiles[0].flags & PXIPixelCacheTile::kComplete);
    const auto both = rig.read(scene, rig.bands({0, 2}));
    EXPECT_EQ(mismatches(*both, scene, 0), 0);
}

// gtest registers only the tests named here, so each TYPED_TEST_P above must be listed.
REGISTER_TYPED_TEST_SUITE_P(PixelCacheCore,
                            RequestsMakeGridAlignedTilesAndPansAddOnlyTheUncoveredStrip,
                            RequestsAreServedFromTheFinerOrEqualPowerOfTwoLevel,
                            ReadsGiveZerosUntilTheTileIsLoaded,
                            ACoarserLevelIsShownEnlargedByNearestNeighbour,
                            ATileOutOfViewSurvivesOneRequestAndGoesAtTheSecond,
                            ARequestForABandATileLacksLoadsItAgain);

} // namespace Parvix::test
