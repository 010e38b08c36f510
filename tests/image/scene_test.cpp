/*
 * Covers scene rectangles, which hold fractional x, y, width and height plus a magnification. It
 * tests the helpers that map them to whole pixels: rounding edges, round trips with inclusive
 * IntRect, clipping, and saturation on hostile values. The power-of-two level helpers are tested
 * for level lookup, snapping with and without the view bias, clamping to an image's magnification
 * range, scaled dimensions, and shifts with overflow checks. PXISceneOnImage ties a scene to an
 * image and is tested in its validate, clip and keep modes.
 */
#include "core/PXStatus.h"
#include "image/scene/PXISceneOnImage.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"

#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Parvix {
namespace {

TEST(SceneRect, IntegerPixelsFromRoundedEdges) {
    struct Case {
        PXISceneRect scene;
        int left, top, right, bottom, columns, rows, centerColumn, centerRow;
    };
    // The expected values follow rounding each edge half up, as floor(v + 0.5), with the right
    // edge then less one. For x = 0.4 and width 10.2, the left is 0 and the right is floor(11.1) −
    // 1 = 10, giving 11 columns. The centre is floor(x + width/2 + 0.5) − 1, so width 10.5 from 0
    // gives floor(5.75) − 1 = 4. A zero-sized scene has right and bottom −1 and no columns or
    // rows.
    const Case cases[] = {
        {{0.4, 0, 10.2, 1, 1.0}, 0, 0, 10, 0, 11, 1, 5, 0},
        {{0.5, 0, 10, 1, 1.0}, 1, 0, 10, 0, 10, 1, 5, 0},
        {{0, 0, 10.5, 1, 1}, 0, 0, 10, 0, 11, 1, 4, 0},
        {{10.5, 0, 10, 1, 1}, 11, 0, 20, 0, 10, 1, 15, 0},
        {{-3.5, -0.6, 2, 2.2, 1}, -3, -1, -2, 1, 2, 3, -3, 0},
        {{0, 0, 0, 0, 1}, 0, 0, -1, -1, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scene.x() << "," << c.scene.y() << " "
                                        << c.scene.width() << "x" << c.scene.height());
        EXPECT_EQ(c.scene.leftColumn(), c.left);
        EXPECT_EQ(c.scene.topRow(), c.top);
        EXPECT_EQ(c.scene.rightColumn(), c.right);
        EXPECT_EQ(c.scene.bottomRow(), c.bottom);
        EXPECT_EQ(c.scene.numColumns(), c.columns);
        EXPECT_EQ(c.scene.numRows(), c.rows);
        EXPECT_EQ(c.scene.centerColumn(), c.centerColumn);
        EXPECT_EQ(c.scene.centerRow(), c.centerRow);
        // toRect gives the same inclusive edges.
        EXPECT_EQ(c.scene.toRect(), (IntRect{c.left, c.top, c.right, c.bottom}));
    }
}

TEST(SceneRect, DefaultRectRoundTripAndClip) {
    // A default scene has magnification −1.
    EXPECT_EQ(PXISceneRect().magnification(), -1.0);

    PXISceneRect scene;
    // The IntRect edges are inclusive, so columns 2 to 11 make width 10 and rows 3 to 7 make
    // height 5.
    scene.setFromRect(IntRect{2, 3, 11, 7}, 0.5);
    EXPECT_EQ(scene, PXISceneRect(2, 3, 10, 5, 0.5));
    EXPECT_EQ(scene.toRect(), (IntRect{2, 3, 11, 7}));
    // Magnification takes part in equality.
    EXPECT_NE(scene, PXISceneRect(2, 3, 10, 5, 1.0));

    // x from −5 to 15 is cut to 0 to 15, width 15, and y from 90 to 110 is cut to height 10.
    EXPECT_EQ(PXISceneRect(-5, 90, 20, 20, 1).clippedTo(100, 100), PXISceneRect(0, 90, 15, 10, 1));
    // A scene wholly outside keeps its position and height and gets width 0.
    EXPECT_EQ(PXISceneRect(200, 0, 20, 20, 1).clippedTo(100, 100), PXISceneRect(200, 0, 0, 20, 1));
}

TEST(SceneRect, HostileValuesSaturateInsteadOfOverflowing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Far-out edges saturate: the left clamps to the int32 minimum, the right edge to the maximum
    // less one, and the column count to the maximum. A NaN height gives no rows.
    PXISceneRect huge(-1e300, 0, 1e300 * 4, nan, 1);
    EXPECT_EQ(huge.leftColumn(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(huge.rightColumn(), std::numeric_limits<std::int32_t>::max() - 1);
    EXPECT_EQ(huge.numColumns(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(huge.numRows(), 0);
}

TEST(Levels, LevelOfMagnificationBoundaries) {
    // Levels follow log2, with the geometric midpoint between two levels as the boundary: √0.5 ≈
    // 0.707 lies between 1 and 0.5. So 0.75 stays at level 0 while 0.7 goes to level 1. In log
    // terms 3.0 is nearer 4 than 2, so it is level −2.
    const std::pair<double, int> cases[] = {
        {1.0, 0},  {0.75, 0},           {0.7, 1}, {0.5, 1}, {0.25, 2}, {2.0, -1},
        {3.0, -2}, {std::sqrt(0.5), 1}, // an exact half goes to the coarser level
    };
    for (auto [m, level] : cases)
        EXPECT_EQ(levelOfMagnification(m), level) << "m = " << m;
    // magnificationOfLevel is 2 to the minus level, so level 3 is 1/8 and level −2 is 4.
    EXPECT_EQ(magnificationOfLevel(3), 0.125);
    EXPECT_EQ(magnificationOfLevel(-2), 4.0);
    EXPECT_EQ(twoToMinus(1.0), 0.5);
}

TEST(Levels, SnapWithAndWithoutTheViewBias) {
    struct Case {
        double m, bias, snapped;
    };
    // Without bias, each value goes up to the next power of two at or above it: 0.7 to 1, 0.375 to
    // 0.5, 3 to 4. With kViewLevelBias the cases put the switch between 2/3 and 0.7 above 0.5, and
    // between 1.3 and 1.5 above 1.
    const Case cases[] = {
        {0.7, 0, 1.0},
        {0.5, 0, 0.5},
        {0.375, 0, 0.5},
        {3.0, 0, 4.0},
        {1.0, 0, 1.0},
        {0.7, kViewLevelBias, 1.0},
        {2.0 / 3.0, kViewLevelBias, 0.5},
        {0.66, kViewLevelBias, 0.5},
        {0.75, kViewLevelBias, 1.0},
        {1.5, kViewLevelBias, 2.0},
        {1.3, kViewLevelBias, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapMagnification(c.m, c.bias), c.snapped) << c.m << " bias " << c.bias;
}

TEST(Levels, SnapWithinTheImagesRange) {
    fixtures::SyntheticStage::Options options;
    options.levels = 3; // 1/8 to 2
    options.maxMagnification = 2.0;
    auto image = fixtures::SyntheticStage::create(options);
    struct Case {
        double m, bias, snapped;
    };
    // Each value is snapped as in the previous test, then clamped into the image's range.
    const Case cases[] = {
        {0.01, 0, 0.125},              // snaps to 1/64, below the minimum
        {0.125, 0, 0.125},             // at the minimum
        {0.3, 0, 0.5},                 // between
        {0.7, 0, 1.0},                 // between
        {1.5, 0, 2.0},                 // snaps to the maximum
        {3.0, 0, 2.0},                 // snaps to 4, above the maximum
        {0.05, kViewLevelBias, 0.125}, // snaps to 1/16, below the minimum
        {0.1, kViewLevelBias, 0.125},
        {0.66, kViewLevelBias, 0.5},
        {0.7, kViewLevelBias, 1.0},
        {1.3, kViewLevelBias, 1.0},
        {1.4, kViewLevelBias, 2.0},
        {3.0, kViewLevelBias, 2.0}, // snaps to 4, above the maximum
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapMagnificationInRange(c.m, *image, c.bias), c.snapped)
            << c.m << " bias " << c.bias;
    }
    // A range whose ends are not powers of two clamps to the ends themselves.
    (void)image->setMagnificationRange(0.3, 1.5);
    // 0.2 snaps to 0.25, below 0.3, so it clamps to 0.3. 1.2 snaps to 2, above 1.5, so it clamps
    // to 1.5. 0.4 snaps to 0.5, which is inside.
    EXPECT_EQ(snapMagnificationInRange(0.2, *image, 0), 0.3);
    EXPECT_EQ(snapMagnificationInRange(1.2, *image, 0), 1.5);
    EXPECT_EQ(snapMagnificationInRange(0.4, *image, 0), 0.5);
}

TEST(Levels, DimensionsAndPowersOfTwo) {
    std::uint32_t w = 0, h = 0;
    // Sizes round up: 1001 × 0.5 = 500.5 gives 501, and 7 × 0.5 = 3.5 gives 4.
    EXPECT_EQ(dimensionsAtMagnification(1001, 7, 0.5, w, h), 0);
    EXPECT_EQ(w, 501u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(dimensionsAtMagnification(0xFFFFFFFFu, 3, 8.0, w, h), 0);
    EXPECT_EQ(w, 0xFFFFFFFFu); // saturates instead of wrapping
    EXPECT_EQ(h, 24u);

    // Negative exponents count, so 1/8 is a power of two; zero, negatives, infinity and NaN are
    // not.
    for (double x : {0.125, 1024.0, 1.0, 0.5})
        EXPECT_TRUE(isPowerOfTwo(x)) << x;
    for (double x : {0.0, 3.0, -2.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(isPowerOfTwo(x)) << x;
}

TEST(Levels, IntegerScalingByPowersOfTwo) {
    struct Case {
        std::int32_t a;
        int b;
        std::int32_t roundAway, floor;
    };
    // A positive b divides by 2^b and a negative b multiplies by 2^−b. −5/2 = −2.5 gives −3 both
    // ways. 5/2 = 2.5 gives 3 away from zero and 2 by floor. 17/16 gives 2 and 1. −1/16 gives −1
    // both ways.
    const Case cases[] = {
        {-5, 1, -3, -3}, {5, 1, 3, 2},  {5, -2, 20, 20}, {0, 3, 0, 0},
        {-1, 4, -1, -1}, {16, 4, 1, 1}, {17, 4, 2, 1},   {-17, 4, -2, -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaleByPow2RoundAway(c.a, c.b), c.roundAway) << c.a << " " << c.b;
        EXPECT_EQ(scaleByPow2Floor(c.a, c.b), c.floor) << c.a << " " << c.b;
    }
    // A right shift cannot overflow. A left shift by two takes (1 << 29) − 1 to just under 2^31,
    // but takes 1 << 29 to 2^31, past the int32 maximum. Zero never overflows, however far it is
    // shifted.
    EXPECT_FALSE(wouldOverflowShift(1 << 20, 3));
    EXPECT_FALSE(wouldOverflowShift((1 << 29) - 1, -2));
    EXPECT_TRUE(wouldOverflowShift(1 << 29, -2));
    EXPECT_TRUE(wouldOverflowShift(-(1 << 29), -2));
    EXPECT_TRUE(wouldOverflowShift(1, -31));
    EXPECT_FALSE(wouldOverflowShift(0, -40));
}

TEST(SceneOnImage, ValidateClipAndMove) {
    fixtures::SyntheticStage::Options options;
    options.width = 100;
    options.height = 50;
    auto image = fixtures::SyntheticStage::create(options);
    // Without a scene, the whole image at magnification 1 is used.
    EXPECT_EQ(PXISceneOnImage(*image).scene(), PXISceneRect(0, 0, 100, 50, 1.0));

    PXISceneOnImage on(*image, PXISceneRect(90, 0, 20, 10, 1.0));
    // Columns 90 to 110 run past the 100-column image.
    EXPECT_FALSE(on.isValid());
    // kClip trims the width to 10 and succeeds.
    EXPECT_EQ(on.setScene(PXISceneRect(90, 0, 20, 10, 1.0), PXISceneOnImage::kClip), 0);
    EXPECT_EQ(on.scene(), PXISceneRect(90, 0, 10, 10, 1.0));
    EXPECT_EQ(on.setScene(PXISceneRect(200, 0, 10, 10, 1.0), PXISceneOnImage::kClip),
              Status::SceneNotValid);
    EXPECT_EQ(on.scene(), PXISceneRect(200, 0, 10, 10, 1.0)); // the given scene is kept
    // kKeep stores the scene without checking it, so the same outside scene is accepted.
    EXPECT_EQ(on.setScene(PXISceneRect(200, 0, 10, 10, 1.0), PXISceneOnImage::kKeep), 0);
    // 7 is not one of the modes.
    EXPECT_EQ(on.setScene(PXISceneRect(0, 0, 10, 10, 1.0), 7), Status::InvalidArgument);

    // Magnification 0.5 is valid only when the image's minimum allows it.
    EXPECT_EQ(on.setScene(PXISceneRect(0, 0, 10, 10, 0.5), PXISceneOnImage::kValidate),
              Status::SceneNotValid);
    // One level makes 0.5 readable, and 50×25 at 0.5 covers the whole 100×50 image.
    options.levels = 1;
    auto pyramid = fixtures::SyntheticStage::create(options);
    PXISceneOnImage half(*pyramid, PXISceneRect(0, 0, 50, 25, 0.5));
    EXPECT_TRUE(half.isValid());
    // Moving right pushes the scene past the image's edge, which kValidate refuses.
    EXPECT_EQ(half.move(1, 0, PXISceneOnImage::kValidate), Status::SceneNotValid);
    EXPECT_EQ(half.move(-1, 0, PXISceneOnImage::kValidate), 0);

    // A sliver thinner than 1e-8 does not count as an intersection.
    PXISceneOnImage sliver(*image, PXISceneRect(100 - 1e-9, 0, 5, 5, 1.0));
    EXPECT_FALSE(sliver.clipToImage());
}

} // namespace
} // namespace Parvix
