/*
 * Tests for PXIRTree. Collector records every hit a search reports and returns a chosen answer,
 * and checkNode walks the finished tree to check its shape and rectangles. The tests cover an
 * empty tree, the first root split, edge contact, stopping a search early, rejecting NaN, a
 * comparison with a brute-force scan, and scene footprints.
 */
#include "core/PXStatus.h"
#include "filters/mosaic/PXIRTree.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXISceneRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace Parvix {
namespace {

using Rect = PXIRTree::Rect;

// Returns `answer` for every hit; the early-stop test shows a nonzero answer ends the search after
// that hit and becomes search's result.
struct Collector : PXIRTree::SearchBBoxCallback {
    std::vector<int> ids;
    std::vector<Rect> overlaps;
    int answer = 0;
    int onHit(int id, const Rect&, const Rect& overlap) override {
        ids.push_back(id);
        overlaps.push_back(overlap);
        return answer;
    }
};

// Uses closed intervals, so rectangles that only share an edge or corner still meet, like the
// search at the x = 20 edge below.
bool meets(const Rect& a, const Rect& b) {
    return a.xmax >= b.xmin && b.xmax >= a.xmin && a.ymax >= b.ymin && b.ymax >= a.ymin;
}

// Every node holds 1 to 10 branches (4 or more below the root), leaves sit at level 0, each
// level is one below its parent's, and every branch's rectangle is exactly its child's cover.
// Answers the cover of the node and counts the entries.
Rect checkNode(const PXIRTree::Node& node, bool isRoot, int& entries) {
    EXPECT_LE(node.count, PXIRTree::kMaxBranches);
    if (!isRoot) {
        EXPECT_GE(node.count, PXIRTree::kMinFill);
    }
    // The first branch replaces this empty value, so the zero rectangle never enters the min/max.
    Rect cover{};
    for (int i = 0; i < node.count; ++i) {
        const auto& b = node.branches[i];
        if (node.level > 0) {
            EXPECT_EQ(b.child->level, node.level - 1);
            // The recursion returns the child's exact cover, so any slack or shortfall in a parent
            // rectangle fails here.
            EXPECT_EQ(checkNode(*b.child, false, entries), b.rect);
        } else {
            ++entries;
        }
        cover = i == 0 ? b.rect
                       : Rect{std::min(cover.xmin, b.rect.xmin), std::min(cover.ymin, b.rect.ymin),
                              std::max(cover.xmax, b.rect.xmax), std::max(cover.ymax, b.rect.ymax)};
    }
    return cover;
}

TEST(RTree, EmptyTreeAndFirstSplit) {
    PXIRTree tree;
    Collector none;
    EXPECT_EQ(tree.search({-1e9, -1e9, 1e9, 1e9}, none), 0);
    EXPECT_TRUE(none.ids.empty());
    EXPECT_EQ(tree.bounds(), Rect{});

    // Ten entries fit in a leaf root. The eleventh insert splits it, which gives a level-1 root
    // with two children.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(tree.insert({double(i), 0, double(i) + 0.5, 1}, i), 0);
    EXPECT_EQ(tree.root().level, 0);
    ASSERT_EQ(tree.insert({20, 5, 21, 6}, 10), 0);
    EXPECT_EQ(tree.root().level, 1);
    EXPECT_EQ(tree.root().count, 2);
    // The x range runs from 0 to the extra entry's 21, since the last tile ends at 9.5. The y
    // range runs from 0 to 6.
    EXPECT_EQ(tree.bounds(), (Rect{0, 0, 21, 6}));
    int entries = 0;
    checkNode(tree.root(), true, entries);
    EXPECT_EQ(entries, 11);
}

TEST(RTree, EdgesAndEarlyStops) {
    PXIRTree tree;
    ASSERT_EQ(tree.insert({0, 0, 10, 10}, 0), 0);
    ASSERT_EQ(tree.insert({10, 0, 20, 10}, 1), 0);
    Collector edge;
    ASSERT_EQ(tree.search({20, 2, 30, 4}, edge), 0);
    ASSERT_EQ(edge.ids, std::vector<int>{1});
    // Intersecting {20,2,30,4} with {10,0,20,10} gives {20,2,20,4}, which has zero width.
    EXPECT_EQ(edge.overlaps[0], (Rect{20, 2, 20, 4})); // width 0

    Collector stop;
    stop.answer = 5;
    EXPECT_EQ(tree.search({0, 0, 20, 10}, stop), 5);
    EXPECT_EQ(stop.ids.size(), 1u);
    // A NaN coordinate is refused with OutOfRange and adds nothing, so size stays 2.
    EXPECT_EQ(tree.insert({0, 0, std::numeric_limits<double>::quiet_NaN(), 1}, 2),
              Status::OutOfRange);
    EXPECT_EQ(tree.size(), 2);
}

// Against a brute-force scan: a 40 x 25 grid of tiles, then 1000 random footprints.
TEST(RTree, MatchesABruteForceScan) {
    // A fixed seed keeps the footprints and windows the same on every run.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> position(-500, 500), extent(0, 60);
    std::vector<std::vector<Rect>> sets(2);
    for (int y = 0; y < 25; ++y) {
        // Tiles are 9 wide on a 10 pitch, so neighbouring tiles never touch.
        for (int x = 0; x < 40; ++x)
            sets[0].push_back({x * 10.0, y * 10.0, x * 10.0 + 9, y * 10.0 + 9});
    }
    for (int i = 0; i < 1000; ++i) {
        const double x = position(random), y = position(random);
        sets[1].push_back({x, y, x + extent(random), y + extent(random)});
    }
    for (const auto& rects : sets) {
        PXIRTree tree;
        for (std::size_t i = 0; i < rects.size(); ++i)
            ASSERT_EQ(tree.insert(rects[i], int(i)), 0);
        int entries = 0;
        const Rect cover = checkNode(tree.root(), true, entries);
        EXPECT_EQ(entries, int(rects.size()));
        EXPECT_EQ(tree.bounds(), cover);
        for (int q = 0; q < 200; ++q) {
            const double x = position(random), y = position(random);
            // Windows reach up to 240 wide, four times the footprint extent.
            const Rect window{x, y, x + extent(random) * 4, y + extent(random) * 4};
            Collector found;
            ASSERT_EQ(tree.search(window, found), 0);
            std::vector<int> expected;
            for (std::size_t i = 0; i < rects.size(); ++i) {
                if (meets(window, rects[i]))
                    expected.push_back(int(i));
            }
            // The brute-force list is built in ascending id order, so only the hits need sorting.
            std::sort(found.ids.begin(), found.ids.end());
            ASSERT_EQ(found.ids, expected);
        }
    }
}

TEST(RTree, SceneFootprints) {
    struct {
        PXISceneRect scene;
        PXIGeoCoordinates geo;
        Rect expected;
    } const cases[] = {
        {PXISceneRect(0, 0, 10, 10, 1.0), PXIGeoCoordinates(), {0, -10, 10, 0}},
        {PXISceneRect(2, 4, 10, 10, 0.5),
         PXIGeoCoordinates(100, 50, 2, -2, 0, 0),
         {108, -6, 148, 34}},
        // Rotation terms widen the box to the corners' bounds.
        {PXISceneRect(0, 0, 10, 10, 1.0), PXIGeoCoordinates(0, 0, 1, -1, 1, 0), {0, -10, 20, 0}},
    };
    // In case two, magnification 0.5 doubles the scene: columns 4 to 24 map to x 100+2·4=108
    // through 148, and rows 8 to 28 map to y 50−2·28=−6 through 34.
    for (const auto& t : cases)
        EXPECT_EQ(sceneFootprint(t.scene, t.geo), t.expected);
}

} // namespace
} // namespace Parvix
