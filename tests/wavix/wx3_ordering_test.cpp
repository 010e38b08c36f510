/*
 * Tests the wavelet subblock ordering and region selection. OrderingPipe must map every subblock
 * place to a distinct position that locate maps back. The two subblock walks must each visit every
 * subblock once. The plane-descriptor iterator must step through planes, then bands, then
 * subblocks. WX3SubblockRectLocator must pick the subbands, ranges and subblock pieces that a
 * rectangle needs. Every test first builds a WX3ImageInfo through imageOf, whose computeGeometry
 * call fills the subband grids that allPlaces and the iterators then read.
 */
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3Ordering.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3SubblockLocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Parvix {
namespace {

// Fills only the fields computeGeometry reads, with one band by default. EXPECT_EQ does not stop
// the test, so the info is returned even when the geometry is refused.
WX3ImageInfo imageOf(std::uint32_t w, std::uint32_t h, std::uint8_t levels, std::uint16_t s,
                     std::uint16_t bands = 1) {
    WX3ImageInfo info;
    info.width = w;
    info.height = h;
    info.levelCount = levels;
    info.subblockSize = s;
    info.bandCount = bands;
    EXPECT_EQ(info.computeGeometry(), Status::Ok);
    return info;
}

// Every subblock in subband-major raster order.
std::vector<WX3SubblockPlace> allPlaces(const WX3ImageInfo& info) {
    // The reference order the other checks compare against: subbands in index order, each walked
    // row by row. The subband index is narrowed to std::uint8_t.
    std::vector<WX3SubblockPlace> places;
    for (std::size_t s = 0; s < info.subbands().size(); ++s)
        for (std::uint32_t r = 0; r < info.subbands()[s].rows; ++r)
            for (std::uint32_t c = 0; c < info.subbands()[s].columns; ++c)
                places.push_back({std::uint8_t(s), r, c});
    return places;
}

struct Geometry {
    std::uint32_t w, h;
    std::uint8_t levels;
    std::uint16_t s;
};

// Covers L = 0, one-pixel-high and 1 x 1 images, odd sizes such as 5 x 3 and 1000 x 601, a
// subblock size of 7, and subblocks larger than the image.
const Geometry kGeometries[] = {
    {1000, 600, 4, 64}, {1000, 601, 2, 64}, {512, 256, 2, 64}, {640, 384, 3, 32}, {300, 200, 0, 64},
    {77, 1, 3, 8},      {5, 3, 3, 4},       {1, 1, 2, 64},     {129, 65, 5, 2},   {1000, 600, 1, 7},
};

TEST(OrderingPipe, PositionsArePermutationsThatLocateInverts) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(testing::Message()
                     << g.w << "x" << g.h << " L=" << int(g.levels) << " S=" << g.s);
        const WX3ImageInfo info = imageOf(g.w, g.h, g.levels, g.s);
        std::unique_ptr<OrderingPipe> pipe;
        // create takes the height before the width, the reverse of imageOf's argument order.
        ASSERT_EQ(OrderingPipe::create(g.s, g.levels, g.h, g.w, pipe), Status::Ok);
        const std::vector<WX3SubblockPlace> places = allPlaces(info);
        ASSERT_EQ(pipe->count(), places.size());
        // Each position must fall below the count and be hit at most once. Since the count equals
        // the number of places, this makes position a permutation.
        std::vector<bool> seen(places.size(), false);
        for (const WX3SubblockPlace& place : places) {
            const std::uint64_t p = pipe->position(place);
            ASSERT_LT(p, places.size());
            ASSERT_FALSE(seen[p]) << "position " << p << " twice";
            seen[p] = true;
            WX3SubblockPlace back;
            ASSERT_TRUE(pipe->locate(p, back));
            EXPECT_EQ(back, place);
        }
        WX3SubblockPlace beyond;
        // The first position past the end must be refused rather than wrapped.
        EXPECT_FALSE(pipe->locate(places.size(), beyond));
    }
    // Pins the subblock total for one geometry from the table, 220 for 1000 x 601 with L = 2 and S
    // = 64.
    const WX3ImageInfo worked = imageOf(1000, 601, 2, 64);
    EXPECT_EQ(worked.totalSubblocks(), 220u);
}

// A grid of some 2^33 subblocks is ordered without a table per subblock: both ends of every
// subband's full and partial rows locate back to themselves. Its 2^18 rows are as many as an
// image in this order may have; the same image in subblocks half as tall is refused.
TEST(OrderingPipe, LargestGridLocatesWithoutATablePerSubblock) {
    const std::uint32_t side = 0xFFFFFFFF;
    const std::uint16_t s = 0xFFFF;
    const WX3ImageInfo info = imageOf(side, side, 3, s);
    std::unique_ptr<OrderingPipe> pipe;
    ASSERT_EQ(OrderingPipe::create(s, 3, side, side, pipe), Status::Ok);
    // The count exceeds 32 bits here, so both sides of this comparison must carry it in full.
    EXPECT_EQ(pipe->count(), info.totalSubblocks());
    for (std::size_t band = 0; band < info.subbands().size(); ++band) {
        const WX3Subband& grid = info.subbands()[band];
        // Probes the first, middle and last row and the first and last column of each grid, so a
        // partial last row or column is always among them.
        for (const std::uint32_t row : {0u, grid.rows / 2u, grid.rows - 1u})
            for (const std::uint32_t column : {0u, grid.columns - 1u}) {
                const WX3SubblockPlace place{std::uint8_t(band), row, column};
                WX3SubblockPlace back;
                ASSERT_TRUE(pipe->locate(pipe->position(place), back));
                EXPECT_EQ(back, place);
            }
    }
    WX3SubblockPlace beyond;
    EXPECT_FALSE(pipe->locate(pipe->count(), beyond));
    EXPECT_EQ(OrderingPipe::create(0x8001, 3, side, side, pipe), Status::WX3Unsupported);
}

// Both walks visit each subblock once; the subband walk in subband-major raster order, over
// subbands without subblocks too, and with L = 0 both are the raster order.
TEST(WX3SubblockIter, WalksVisitEverySubblockOnce) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " L=" << int(g.levels));
        const WX3ImageInfo info = imageOf(g.w, g.h, g.levels, g.s);
        const std::vector<WX3SubblockPlace> places = allPlaces(info);
        // Only these two kinds are accepted; 0 and 2 are refused below.
        for (const std::uint8_t kind : {kOrderingSubband, kOrderingPipe}) {
            auto iter = createSubblockIter(kind);
            ASSERT_NE(iter, nullptr);
            ASSERT_TRUE(iter->init(info));
            iter->start();
            std::vector<WX3SubblockPlace> walked;
            // The walk ends when the iterator sets its subband to kUnsetSubband.
            while (iter->current.subband != WX3ComponentDesc::kUnsetSubband) {
                std::uint32_t r = 0, c = 0;
                // The iterator reports a linear subblock index, which is turned into row and
                // column so it can be compared with allPlaces.
                info.subblockRowColumn(iter->current.subband, iter->current.subblock, r, c);
                walked.push_back({iter->current.subband, r, c});
                // advance returns a negative value exactly on the step that ends the walk.
                const std::int64_t next = iter->advance(1);
                EXPECT_EQ(next < 0, iter->current.subband == WX3ComponentDesc::kUnsetSubband);
            }
            // After the end, current is reset to a default-constructed descriptor.
            EXPECT_EQ(iter->current, WX3PlaneDesc{});
            ASSERT_EQ(walked.size(), places.size());
            // For the pipe order with levels, only the number of subblocks visited is compared.
            if (kind == kOrderingSubband || g.levels == 0) {
                EXPECT_EQ(walked, places);
            }
            // A step beyond the end from the start ends the walk at once.
            iter->start();
            EXPECT_EQ(iter->advance(places.size()), -1);
        }
    }
    EXPECT_EQ(createSubblockIter(2), nullptr);
    EXPECT_EQ(createSubblockIter(0), nullptr);
}

TEST(WX3PlaneDescIter, StepsPlanesBandsAndSubblocks) {
    const WX3ImageInfo info = imageOf(1000, 600, 4, 64, 3);
    for (const std::uint8_t kind : {kOrderingSubband, kOrderingPipe}) {
        WX3PlaneDescIter descs;
        ASSERT_TRUE(descs.init(info, kind));
        auto subblocks = createSubblockIter(kind);
        ASSERT_TRUE(subblocks->init(info));
        subblocks->start();
        // The descriptor for the second subblock is taken from a plain subblock walk of the same
        // kind.
        subblocks->advance(1);
        const WX3PlaneDesc second = subblocks->current;

        descs.start();
        // 32 planes per band times 3 bands is one whole subblock, so 96 steps from the start land
        // on the second subblock.
        descs.advance(32 * 3);
        EXPECT_EQ(descs.current(), second);

        descs.start();
        for (int i = 0; i < 31; ++i)
            descs.next();
        // After 31 steps the walk is still in band 0 at its last plane.
        EXPECT_EQ(descs.current().plane, 31);
        // The 32nd step wraps the plane to 0 and moves to band 1.
        descs.next();
        EXPECT_EQ(descs.current().band, 1);
        EXPECT_EQ(descs.current().plane, 0);
        // 37 steps from band 1, plane 0: 32 reach band 2, plane 0, and 5 more reach plane 5.
        descs.advance(32 + 5);
        EXPECT_EQ(descs.current().band, 2);
        EXPECT_EQ(descs.current().plane, 5);

        descs.start();
        // Stepping to the last descriptor lands on band 2, plane 31, of the last subblock. One
        // more step ends the walk.
        descs.advance(planeDescCount(info) - 1);
        EXPECT_FALSE(descs.isDone());
        EXPECT_EQ(descs.current().band, 2);
        EXPECT_EQ(descs.current().plane, 31);
        descs.next();
        EXPECT_TRUE(descs.isDone());
    }
    WX3PlaneDescIter unknown;
    // An unknown ordering kind is refused at init.
    EXPECT_FALSE(unknown.init(info, 3));
}

// A 16 x 16 image, L = 2, S = 2, a rectangle at level 1 (the 8 x 8 picture) over both levels.
TEST(WX3SubblockRectLocator, RangesAndCoverWorkedByHand) {
    // Ranges are inclusive corner pairs (x0, y0, x1, y1), as full8 = (0, 0, 7, 7) spans all 8 x 8
    // samples. setRect's second and third arguments are the rectangle's level and the level limit,
    // as the refused cases below name them.
    const WX3ImageInfo info = imageOf(16, 16, 2, 2);
    struct Case {
        IntRect rect;
        IntRect ranges[9];
    };
    const IntRect full8{0, 0, 7, 7};
    // In both cases subbands 5 to 8 get their whole 8 x 8 area whatever the rectangle, and subband
    // 0 gets its whole 4 x 4 area.
    const Case cases[] = {
        {{2, 2, 3, 3},
         {{0, 0, 3, 3},
          {1, 1, 2, 2},
          {0, 1, 2, 2},
          {1, 0, 2, 2},
          {0, 0, 2, 2},
          full8,
          full8,
          full8,
          full8}},
        {{0, 0, 0, 0},
         {{0, 0, 3, 3},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          full8,
          full8,
          full8,
          full8}},
    };
    for (const Case& c : cases) {
        WX3SubblockRectLocator locator(info);
        ASSERT_EQ(locator.setRect(c.rect, 1, 2), Status::Ok);
        for (std::uint8_t s = 0; s < 9; ++s)
            EXPECT_EQ(locator.range(s), c.ranges[s]) << "subband " << int(s);
    }

    WX3SubblockRectLocator locator(info);
    ASSERT_EQ(locator.setRect({0, 0, 0, 0}, 1, 2), Status::Ok);
    // Subband 1 is 4 x 4 in 2 x 2 subblocks; only the first meets the range (0, 0, 0, 0).
    EXPECT_TRUE(locator.isNeeded(1, 0));
    EXPECT_TRUE(locator.isPartlyCovered(1, 0));
    // Subblock 0 holds 2 x 2 = 4 samples, and the range covers only (0, 0), so 1 of 4 gives 0.25.
    EXPECT_FLOAT_EQ(locator.coveredFraction(1, 0), 0.25f);
    EXPECT_FALSE(locator.isNeeded(1, 1));
    // Subblock 3, at (1, 1) in the grid, lies outside the range, so none of it is covered.
    EXPECT_EQ(locator.coveredFraction(1, 3), 0.0f);
    EXPECT_TRUE(locator.isNeeded(0, 0));
    // Subband 0's range (0, 0, 3, 3) covers its whole 4 x 4 area, so subblock 0 is fully covered.
    EXPECT_FALSE(locator.isPartlyCovered(0, 0));
    EXPECT_EQ(locator.coveredFraction(0, 0), 1.0f);
    // The finest level's correction band serves a synthesis that stops at level 1; its
    // high-pass bands do not.
    EXPECT_TRUE(locator.isNeeded(5, 0));
    EXPECT_FALSE(locator.isNeeded(6, 0));
    EXPECT_FALSE(locator.isNeeded(8, 15));
    // A subblock index past the 2 x 2 grid yields false rather than an error.
    EXPECT_FALSE(locator.isNeeded(1, 4)); // beyond the grid

    // At full resolution over both levels every subband is selected.
    ASSERT_EQ(locator.setRect({0, 0, 15, 15}, 0, 2), Status::Ok);
    for (std::uint8_t s = 0; s < 9; ++s)
        EXPECT_TRUE(locator.isNeeded(s, 0)) << int(s);
}

// A 16 x 16 image, L = 1, S = 4, the rectangle (5, 2)-(9, 6) at full resolution: subband 1
// (8 x 8 in 4 x 4 subblocks) needs (2, 1)-(5, 3), which takes columns 2-3 of subblock 0, columns
// 0-1 of subblock 1, rows 1-3 of both, and nothing of subblock 2.
TEST(WX3SubblockRectLocator, CopyRegionCopiesTheNeededPartOfEachBand) {
    const WX3ImageInfo info = imageOf(16, 16, 1, 4);
    WX3SubblockRectLocator locator(info);
    ASSERT_EQ(locator.setRect({5, 2, 9, 6}, 0, 1), Status::Ok);
    ASSERT_EQ(locator.range(1), (IntRect{2, 1, 5, 3}));
    struct Case {
        std::uint32_t subblock;
        std::vector<int> copied;
    };
    // Subblock 0 spans subband columns 0 to 3, so range columns 2 to 5 and rows 1 to 3 give local
    // indices 4 * 1 + 2 = 6, 7, 10, 11, 14 and 15. Subblock 1 starts at column 4, giving local
    // columns 0 and 1.
    const Case cases[] = {
        {0, {6, 7, 10, 11, 14, 15}},
        {1, {4, 5, 8, 9, 12, 13}},
        {2, {}},
    };
    for (const Case& c : cases) {
        // Each band holds a 4 x 4 subblock stored row by row. The source values encode band and
        // index as 100 * (band + 1) + i, so a misplaced copy shows. Targets start at -1 so any
        // write outside the region shows.
        std::vector<std::int32_t> from[2], to[2];
        for (int band = 0; band < 2; ++band) {
            for (int i = 0; i < 16; ++i)
                from[band].push_back(100 * (band + 1) + i);
            to[band].assign(16, -1);
        }
        const std::int32_t* sources[] = {from[0].data(), from[1].data()};
        std::int32_t* targets[] = {to[0].data(), to[1].data()};
        // The same region positions are copied within each band's array, from source to target.
        locator.copyRegion(1, c.subblock, sources, targets);
        for (int band = 0; band < 2; ++band) {
            for (int i = 0; i < 16; ++i) {
                const bool copied =
                    std::find(c.copied.begin(), c.copied.end(), i) != c.copied.end();
                EXPECT_EQ(to[band][i], copied ? from[band][i] : -1)
                    << "subblock " << c.subblock << " band " << band << " index " << i;
            }
        }
    }
}

TEST(WX3SubblockRectLocator, RefusedRectangles) {
    const WX3ImageInfo info = imageOf(16, 16, 2, 2);
    struct Case {
        const char* name;
        IntRect rect;
        int b, c;
    };
    const Case cases[] = {
        {"negative x0", {-1, 0, 3, 3}, 0, 2},   {"negative y0", {0, -1, 3, 3}, 0, 2},
        {"beyond level 1", {0, 0, 8, 3}, 1, 2}, {"beyond in y", {0, 0, 3, 16}, 0, 2},
        {"first above L", {0, 0, 0, 0}, 3, 3},  {"limit above L", {0, 0, 3, 3}, 0, 3},
    };
    for (const Case& c : cases) {
        WX3SubblockRectLocator locator(info);
        // Every case, whether a negative corner, x1 = 8 past the 8 x 8 level-1 picture, y1 = 16,
        // or a level above L, is refused with WX3NotFound.
        EXPECT_EQ(locator.setRect(c.rect, c.b, c.c), Status::WX3NotFound) << c.name;
    }
}

} // namespace
} // namespace Parvix
