/*
 * Checks the WX2 inverse 9/7 lifting and the subband trees the decoder inverts. liftCdf97 is
 * compared against a direct convolution with symmetric extension for every window of lengths 2 to
 * 40, and against the test encoder's forward transform. Trees from buildSubbandTree are filled
 * with coefficients that depend only on the leaf and the subband position. The inverse of any
 * region, or of a strip rebuilt from the previous strip's overlap plus its remainder, must
 * therefore equal the matching pixels decoded whole. Further tests cover child regions, leaf
 * numbering and scales, refusals thrown as PXUtilException with a status, and interrupt polling.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/stage/PXIDelegates.h"
#include "testenc/wx2/WX2Forward97.h"
#include "wavix/wx2/WX2Lifting.h"
#include "wavix/wx2/WX2PlaneCoverage.h"
#include "wavix/wx2/WX2Subband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Parvix {
namespace {

// Synthesis taps of the irreversible 9/7 filter of JPEG 2000, by distance from the centre.
constexpr double LowTaps[4] = {1.115087052456994, 0.5912717631142470, -0.05754352622849957,
                               -0.09127176311424948};
// High-pass synthesis reaches one sample further than low-pass: five taps against four.
constexpr double HighTaps[5] = {0.6029490182363579, -0.2668641184428723, -0.07822326652898785,
                                0.01686411844287495, 0.02674875741080976};
constexpr double K = 1.230174104914001;

// Synthesis by convolution of the upsampled bands, extended symmetrically about the end samples,
// with JPEG 2000's band scaling undone (the lifting carries no final scaling).
std::vector<double> convolve(const std::vector<float>& low, const std::vector<float>& high) {
    // n is the signal length. The low band holds (n + 1) / 2 samples and the high band n / 2, as
    // the test below allocates them.
    const int n = static_cast<int>(low.size() + high.size());
    auto sample = [&](int i) {
        if (n > 1) {
            // Whole-sample mirroring with period 2(n - 1). For n = 5 the period is 8: index -1
            // wraps to 7 and folds to 8 - 7 = 1, and index 5 folds to 3.
            const int period = 2 * (n - 1);
            i %= period;
            if (i < 0) {
                i += period;
            }
            if (i > n - 1) {
                i = period - i;
            }
        } else {
            // A length of 1 would make the period 0 and the modulo undefined, so every index maps
            // to sample 0.
            i = 0;
        }
        // Even positions take low samples and odd positions high ones, interleaved as the
        // upsampled bands.
        return (i & 1) ? high[static_cast<std::size_t>(i / 2)] * K
                       : low[static_cast<std::size_t>(i / 2)] / K;
    };
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        // Each output sums neighbours within distance 4. Even positions use LowTaps only up to
        // distance 3, odd positions HighTaps up to distance 4.
        for (int j = i - 4; j <= i + 4; ++j) {
            const int d = std::abs(i - j);
            if (j % 2 == 0 && d <= 3) {
                sum += sample(j) * LowTaps[d];
            } else if (j % 2 != 0) {
                sum += sample(j) * HighTaps[d];
            }
        }
        x[static_cast<std::size_t>(i)] = sum;
    }
    return x;
}

TEST(WX2Lifting, MatchesTheConvolutionForEveryLengthAndWindow) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // Every length from 2 to 40 and every window [first, last] within it, so odd and even ends and
    // both edges are all tried.
    for (int n = 2; n <= 40; ++n) {
        std::vector<float> low(static_cast<std::size_t>((n + 1) / 2));
        std::vector<float> high(static_cast<std::size_t>(n / 2));
        // The tolerance is scaled by the largest input magnitude, so float rounding on values near
        // 100 is not counted as an error.
        float largest = 0;
        for (float& v : low) {
            v = value(random);
            largest = std::max(largest, std::fabs(v));
        }
        for (float& v : high) {
            v = value(random);
            largest = std::max(largest, std::fabs(v));
        }
        const std::vector<double> want = convolve(low, high);
        for (int first = 0; first < n; ++first) {
            for (int last = first; last < n; ++last) {
                SCOPED_TRACE("N " + std::to_string(n) + " x[" + std::to_string(first) + ".." +
                             std::to_string(last) + "]");
                // Only the window's band samples are handed over, as a child region holds them.
                const WX2Range lr = wx2ChildRange(first, last, n, false);
                const WX2Range hr = wx2ChildRange(first, last, n, true);
                // lr and hr are inclusive indexes into the full bands. Only those slices are
                // copied, while liftCdf97 still receives the full band lengths.
                const std::vector<float> lowPart(low.begin() + lr.first, low.begin() + lr.last + 1);
                const std::vector<float> highPart(high.begin() + hr.first,
                                                  high.begin() + hr.last + 1);
                std::vector<float> out(static_cast<std::size_t>(last - first + 1));
                liftCdf97(out.data(), first, last, lowPart.data(), highPart.data(), 1,
                          static_cast<std::int64_t>(low.size()),
                          static_cast<std::int64_t>(high.size()));
                for (int i = first; i <= last; ++i) {
                    ASSERT_NEAR(out[static_cast<std::size_t>(i - first)],
                                want[static_cast<std::size_t>(i)], 1e-5 * largest)
                        << "at " << i;
                }
            }
        }
    }
}

// The test encoder's forward lifting is what the decoder's inverse undoes.
TEST(WX2Lifting, UndoesTheEncodersForwardLifting) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(0.0, 255.0);
    for (int n = 2; n <= 40; ++n) {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (double& v : x) {
            v = value(random);
        }
        // Inputs range from 0 to 255; after the forward and inverse passes each sample must come
        // back within 1e-3.
        const testenc::WX2Bands bands = testenc::wx2Forward97(x);
        const std::vector<float> low(bands.low.begin(), bands.low.end());
        const std::vector<float> high(bands.high.begin(), bands.high.end());
        std::vector<float> out(static_cast<std::size_t>(n));
        liftCdf97(out.data(), 0, n - 1, low.data(), high.data(), 1,
                  static_cast<std::int64_t>(low.size()), static_cast<std::int64_t>(high.size()));
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], 1e-3)
                << "N " << n << " at " << i;
        }
    }
}

TEST(WX2SubbandTree, ChildRegions) {
    struct Case {
        WX2Rect parent;
        std::int64_t w, h;
        int hh, vv;
        WX2Rect want;
    };
    // hh and vv choose the low (0) or high (1) half in each direction. Parent columns 10..20 of a
    // 100-wide image need low columns 4..11 and high columns 3..11.
    const std::vector<Case> cases{
        {{10, 0, 20, 0}, 100, 100, 0, 0, {4, 0, 11, 3}},
        {{10, 0, 20, 0}, 100, 100, 1, 1, {3, 0, 11, 2}},
        {{0, 0, 0, 0}, 100, 100, 0, 0, {0, 0, 3, 3}},
        {{0, 0, 0, 0}, 100, 100, 1, 0, {0, 0, 2, 3}},
        // Clamped to the children's extents (3 low, 2 high columns of a 5-wide parent).
        {{0, 0, 0, 0}, 5, 5, 0, 0, {0, 0, 2, 2}},
        {{3, 4, 4, 4}, 5, 5, 1, 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const WX2Rect r = childRegion(c.parent, c.w, c.h, c.hh, c.vv);
        EXPECT_EQ(r.x0, c.want.x0);
        EXPECT_EQ(r.y0, c.want.y0);
        EXPECT_EQ(r.x1, c.want.x1);
        EXPECT_EQ(r.y1, c.want.y1);
    }
}

TEST(WX2SubbandTree, LeavesScalesAndRefusals) {
    // 37 x 23 with 3 levels and 2 bands. The three splits give 3 x 3 + 1 = 10 leaves, numbered
    // 0..9 in leaf order.
    const WX2Geometry image{37, 23, 3, 2};
    auto root = buildSubbandTree(image, {0, 0, 36, 22}, 0);
    std::vector<int> numbers;
    for (WX2Subband* leaf = firstLeaf(*root); leaf != nullptr; leaf = nextLeaf(*leaf)) {
        numbers.push_back(leaf->leafNumber);
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const WX2Subband* deepest = firstLeaf(*root);
    // The deepest leaf halves each side three times, rounding up: 37 → 19 → 10 → 5 and 23 → 12 → 6
    // → 3.
    EXPECT_EQ(deepest->fullWidth, 5);
    EXPECT_EQ(deepest->fullHeight, 3);
    // The high half of 37 columns is 37 / 2 = 18.
    EXPECT_EQ(root->child(1, 0)->fullWidth, 18);
    // Scales are compared exactly, as floats of the squared long-double factors.
    EXPECT_EQ(root->child(0, 0)->scale,
              static_cast<float>(1.1496044397354126L * 1.1496044397354126L));
    EXPECT_EQ(root->child(1, 1)->scale,
              static_cast<float>(0.8698644206960049L * 0.8698644206960049L));

    // At level 3 the region 0..4 x 0..2 is exactly the 5 x 3 deepest band, so the tree is a single
    // leaf whose scale is a cube of one factor.
    auto single = buildSubbandTree(image, {0, 0, 4, 2}, 3);
    EXPECT_TRUE(single->isLeaf());
    EXPECT_EQ(single->leafNumber, 0);
    EXPECT_FLOAT_EQ(single->scale, 1.3215904235839844f * 1.3215904235839844f * 1.3215904235839844f);

    // Level -1 over a region about twice the image's size: the (1,1) child is numbered 12, past
    // the level-0 tree's last leaf 9.
    auto magnified = buildSubbandTree(image, {0, 0, 73, 45}, -1);
    EXPECT_EQ(magnified->child(1, 1)->leafNumber, 12);

    // Returns the status carried by the thrown PXUtilException, or 0 when the tree builds without
    // throwing.
    auto statusOf = [&](const WX2Geometry& g, const WX2Rect& r, int level) {
        try {
            (void)buildSubbandTree(g, r, level);
        } catch (const PXUtilException& e) {
            return e.status();
        }
        return 0;
    };
    // x1 = 37 is one past the last column 36, and a region with x0 > x1 is refused the same way.
    EXPECT_EQ(statusOf(image, {0, 0, 37, 22}, 0), Status::WX2RegionOutside);
    EXPECT_EQ(statusOf(image, {5, 0, 4, 22}, 0), Status::WX2RegionOutside);
    EXPECT_EQ(statusOf(image, {0, 0, 0, 0}, 4), Status::WX2LevelBeyond);
    EXPECT_EQ(statusOf({1, 23, 1, 1}, {0, 0, 0, 22}, 0), Status::WX2RegionOutside)
        << "a one-column image has no high-pass columns";
    // Negative levels enlarge the extents: a 2^30-wide image at -2, or this image at -21, must
    // fail with an overflow status rather than wrap.
    EXPECT_EQ(statusOf({0x40000000, 8, 1, 1}, {0, 0, 0, 0}, -2), Status::WX2ExtentOverflow);
    EXPECT_EQ(statusOf(image, {0, 0, 0, 0}, -21), Status::WX2ExtentOverflow);
}

// Leaf coefficients as a function of the leaf and the subband position, so that every tree sees
// the same subbands whatever its region.
float coefficient(int leaf, std::int64_t x, std::int64_t y, int band) {
    // The product is cast to 32 bits and wraps. Leaf 0, the deepest, gets 100 to 149 and every
    // other leaf -10 to 10.
    const std::uint32_t h =
        static_cast<std::uint32_t>(leaf * 7919 + x * 104729 + y * 1299709 + band * 15485863);
    return leaf == 0 ? 100.0f + static_cast<float>(h % 50) : static_cast<float>(h % 21) - 10.0f;
}

// Values are taken at region.x0 + x and region.y0 + y, so they depend on subband coordinates and
// not on the tree's region. Constant mode puts 42 in leaf 0 and 0 elsewhere.
void fill(WX2Subband& root, bool constant) {
    for (WX2Subband* leaf = firstLeaf(root); leaf != nullptr; leaf = nextLeaf(*leaf)) {
        leaf->allocate();
        for (int b = 0; b < leaf->planeCount(); ++b) {
            float* p = leaf->plane(b);
            for (std::int64_t y = 0; y < leaf->height(); ++y) {
                for (std::int64_t x = 0; x < leaf->width(); ++x) {
                    p[y * leaf->width() + x] =
                        constant ? (leaf->leafNumber == 0 ? 42.0f : 0.0f)
                                 : coefficient(leaf->leafNumber, leaf->region.x0 + x,
                                               leaf->region.y0 + y, b);
                }
            }
        }
    }
}

TEST(WX2SubbandTree, AnyRegionGivesThePixelsOfTheWholeImage) {
    const WX2Geometry image{37, 23, 3, 2};
    auto whole = buildSubbandTree(image, {0, 0, 36, 22}, 0);
    fill(*whole, false);
    // After the full inverse the root is a leaf holding the image, one 37-wide row-major plane per
    // band.
    whole->inverseTransformTree(nullptr);
    ASSERT_TRUE(whole->isLeaf());
    // The regions include both corner pixels, an interior patch, the right part and a single full
    // row.
    for (WX2Rect r : {WX2Rect{0, 0, 0, 0}, WX2Rect{36, 22, 36, 22}, WX2Rect{5, 3, 17, 9},
                      WX2Rect{20, 0, 36, 22}, WX2Rect{0, 11, 36, 11}}) {
        SCOPED_TRACE(std::to_string(r.x0) + "," + std::to_string(r.y0));
        auto part = buildSubbandTree(image, r, 0);
        fill(*part, false);
        part->inverseTransformTree(nullptr);
        for (int b = 0; b < 2; ++b) {
            for (std::int64_t y = r.y0; y <= r.y1; ++y) {
                for (std::int64_t x = r.x0; x <= r.x1; ++x) {
                    // The part is indexed relative to its region and the whole by y * 37 + x.
                    // Values must match exactly, not just within a tolerance.
                    ASSERT_EQ(part->plane(b)[(y - r.y0) * r.width() + x - r.x0],
                              whole->plane(b)[y * 37 + x]);
                }
            }
        }
    }
}

TEST(WX2SubbandTree, ConstantLowBandStaysConstant) {
    auto root = buildSubbandTree({16, 9, 1, 1}, {0, 0, 15, 8}, 0);
    fill(*root, true);
    root->inverseTransformTree(nullptr);
    // The lifting carries no final scaling, so the level is the low band's times a gain.
    const float level = root->plane(0)[0];
    EXPECT_GT(level, 0.0f);
    // Within 1e-4 over all 16 x 9 pixels: with every high band zero, nothing may vary across the
    // image.
    for (std::int64_t i = 0; i < 16 * 9; ++i) {
        ASSERT_NEAR(root->plane(0)[i], level, 1e-4f);
    }
}

// Leaf 3's band 1 as the strip decoder leaves it when no code block writes it below the rows
// the previous strip shares (all of them without an overlap): zero.
void clearUnwritten(WX2Subband& root, WX2Subband* overlap) {
    // Three nextLeaf steps from the first leaf reach leaf 3, walked in step in both trees.
    WX2Subband* leaf = firstLeaf(root);
    WX2Subband* above = overlap != nullptr ? firstLeaf(*overlap) : nullptr;
    for (int k = 0; k < 3; ++k) {
        leaf = nextLeaf(*leaf);
        above = above != nullptr ? nextLeaf(*above) : nullptr;
    }
    // shared counts leaf 3's top rows that the overlap already holds, e.g. overlap rows up to 4
    // and a leaf starting at 2 give 3. It is 0 when there is no overlap or the overlap's leaf is
    // empty.
    const std::int64_t shared =
        above != nullptr && !above->regionEmpty() ? above->region.y1 - leaf->region.y0 + 1 : 0;
    std::fill(leaf->plane(1) + shared * leaf->width(),
              leaf->plane(1) + leaf->width() * leaf->height(), 0.0f);
}

// A strip decoded from the previous strip's overlap and its own remainder equals the strip decoded
// whole: nothing is lost or decoded twice. Two ways: a remainder tree copied in with the overlap,
// and the remainder's rows decoded straight into the strip's leaves, whose planes come from a pool
// that holds what an earlier strip left in them (which must never show), with one band of one
// leaf that no code block writes.
TEST(WX2SubbandTree, OverlapAndRemainderRebuildTheNextStrip) {
    const WX2Geometry image{37, 23, 3, 2};
    // false rebuilds through a remainder tree copied in; true decodes the remaining rows straight
    // into the strip's leaves.
    for (const bool straight : {false, true}) {
        for (std::int64_t split : {1, 6, 10, 15}) {
            SCOPED_TRACE(testing::Message()
                         << (straight ? "straight" : "remainder tree") << ", split " << split);
            WX2PlanePool pool(std::size_t(1) << 20);
            {
                // What an earlier strip of the same shape leaves in the pool.
                auto earlier = buildSubbandTree(image, {0, split, 36, 22}, 0, &pool);
                // The planes are filled with NaN, which never compares equal. Any pool value left
                // in the next strip therefore fails the exact comparison at the end.
                for (WX2Subband* leaf = firstLeaf(*earlier); leaf; leaf = nextLeaf(*leaf)) {
                    leaf->allocateForOverwrite();
                    for (int b = 0; b < leaf->planeCount(); ++b)
                        std::fill_n(leaf->plane(b), leaf->width() * leaf->height(),
                                    std::numeric_limits<float>::quiet_NaN());
                }
            }
            // current covers rows above the split, and next the rows from the split down, with
            // planes from the pool. direct is the reference, filled in full.
            auto current = buildSubbandTree(image, {0, 0, 36, split - 1}, 0);
            fill(*current, false);
            auto next = buildSubbandTree(image, {0, split, 36, 22}, 0, &pool);
            // The overlap is what current already holds that next also needs.
            auto overlap = WX2Subband::mergeOverlap(*current, *next);
            auto direct = buildSubbandTree(image, {0, split, 36, 22}, 0);
            fill(*direct, false);
            if (straight) {
                // The callback writes the coefficients of the rows it is given and reports them
                // through coverage. Leaf 3's band 1 is skipped, so direct must be zeroed below its
                // shared rows to match.
                WX2Subband::continueStrip(
                    *next, overlap.get(),
                    [](WX2Subband& leaf, const WX2Rect& rows, WX2PlaneCoverage& coverage) {
                        for (int b = 0; b < leaf.planeCount(); ++b) {
                            if (leaf.leafNumber == 3 && b == 1)
                                continue;
                            for (std::int64_t y = rows.y0; y <= rows.y1; ++y)
                                for (std::int64_t x = rows.x0; x <= rows.x1; ++x)
                                    leaf.plane(b)[(y - leaf.region.y0) * leaf.width() +
                                                  (x - leaf.region.x0)] =
                                        coefficient(leaf.leafNumber, x, y, b);
                            coverage.written(b, rows);
                        }
                    });
                clearUnwritten(*direct, overlap.get());
            } else {
                // The remainder holds next's rows not covered by the overlap. Overlap and
                // remainder are copied into next, the overlap only when one exists.
                auto rest = WX2Subband::remainderTree(*next, overlap.get());
                fill(*rest, false);
                if (overlap) {
                    WX2Subband::copyInto(*next, *overlap);
                }
                WX2Subband::copyInto(*next, *rest);
            }
            next->inverseTransformTree(nullptr);
            direct->inverseTransformTree(nullptr);
            for (int b = 0; b < 2; ++b) {
                for (std::int64_t i = 0; i < direct->width() * direct->height(); ++i) {
                    // Exact equality per sample in both bands: nothing lost, nothing decoded
                    // twice, no NaN left from the pool.
                    ASSERT_EQ(next->plane(b)[i], direct->plane(b)[i]) << i;
                }
            }
        }
    }

    auto statusOf = [](auto step) {
        try {
            step();
        } catch (const PXUtilException& e) {
            return e.status();
        }
        return 0;
    };
    auto a = buildSubbandTree(image, {0, 0, 36, 9}, 0);
    // twoBands is built with 1 band where a has 2, and shallow at level 1 where a is at 0. Each
    // pairing must throw its own status.
    auto twoBands = buildSubbandTree({37, 23, 3, 1}, {0, 10, 36, 22}, 0);
    auto shallow = buildSubbandTree(image, {0, 0, 18, 11}, 1);
    EXPECT_EQ(statusOf([&] { (void)WX2Subband::mergeOverlap(*a, *twoBands); }),
              Status::WX2MergeBands);
    EXPECT_EQ(statusOf([&] { (void)WX2Subband::mergeOverlap(*a, *shallow); }),
              Status::WX2MergeShape);
    EXPECT_EQ(statusOf([&] { WX2Subband::copyInto(*a, *shallow); }), Status::WX2CopyShape);
    EXPECT_EQ(statusOf([&] { (void)WX2Subband::remainderTree(*a, shallow.get()); }),
              Status::WX2RemainderShape);
    const auto nothing = [](WX2Subband&, const WX2Rect&, WX2PlaneCoverage&) {};
    EXPECT_EQ(statusOf([&] { WX2Subband::continueStrip(*a, shallow.get(), nothing); }),
              Status::WX2RemainderShape);
    EXPECT_EQ(statusOf([&] { WX2Subband::continueStrip(*a, twoBands.get(), nothing); }),
              Status::WX2RemainderBands);
    // An overlap that is not the top rows of the next strip.
    auto below = buildSubbandTree(image, {0, 12, 36, 22}, 0);
    // Rows 12..22 merged with themselves do not start at the top of a's rows, so using it as a's
    // overlap fails with WX2MergeLeaf.
    auto overlap = WX2Subband::mergeOverlap(*below, *below);
    EXPECT_EQ(statusOf([&] { (void)WX2Subband::remainderTree(*a, overlap.get()); }),
              Status::WX2MergeLeaf);
    EXPECT_EQ(statusOf([&] { WX2Subband::continueStrip(*a, overlap.get(), nothing); }),
              Status::WX2MergeLeaf);
}

struct CountingInterrupt : PXIInterruptDelegate {
    int asked = 0;
    int stopAt = -1;
    // asked starts at 0 and is pre-incremented, so the default stopAt of -1 never matches. A
    // stopAt of k answers nonzero only on the k-th call.
    int interruptStatus() override { return ++asked == stopAt ? 1 : 0; }
};

TEST(WX2SubbandTree, InterruptAfterEveryVerticalColumn) {
    const WX2Geometry image{20, 10, 1, 1};
    auto root = buildSubbandTree(image, {0, 0, 19, 9}, 0);
    fill(*root, false);
    CountingInterrupt counter;
    // A 20 x 10 image at 1 level has 10 low and 10 high columns, one question each, 20 in all.
    root->inverseTransformTree(&counter);
    // One question per column of both vertical passes: 10 low and 10 high columns.
    EXPECT_EQ(counter.asked, 20);

    auto again = buildSubbandTree(image, {0, 0, 19, 9}, 0);
    fill(*again, false);
    CountingInterrupt stopper;
    // The 13th answer is nonzero, so the inverse must throw PXUtilException with WX2Interrupted
    // rather than return.
    stopper.stopAt = 13;
    try {
        again->inverseTransformTree(&stopper);
        FAIL() << "not interrupted";
    } catch (const PXUtilException& e) {
        EXPECT_EQ(e.status(), Status::WX2Interrupted);
    }
}

} // namespace
} // namespace Parvix
