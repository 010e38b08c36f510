#include "filters/resample/PXIResampler.h"
#include "filters/resample/SceneWindow.h"
#include "image/scene/PXISceneRect.h"

#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <limits>

namespace Parvix {

// Found by argument-dependent lookup, so failures print the scenes.
static std::ostream& operator<<(std::ostream& out, const PXISceneRect& s) {
    return out << "(" << s.x() << ", " << s.y() << ", " << s.width() << " x " << s.height()
               << " at " << s.magnification() << ")";
}

namespace {

// A 64 x 40 image with one coarser level: 32 x 20 at magnification 0.5.
TEST(ResamplerSourceScene, GrowsByTheMarginsAndStaysOnTheImage) {
    auto stage = fixtures::SyntheticStage::create({.width = 64, .height = 40, .levels = 1});
    struct Case {
        const char* what;
        int kind;
        PXISceneRect window, expected;
    };
    const Case cases[] = {
        {"nearest only rounds outward", 1, {0.3, 0.6, 2.2, 3.1, 1}, {0, 0, 3, 4, 1}},
        {"bilinear gains one after", 2, {0.3, 0.6, 2.2, 3.1, 1}, {0, 0, 4, 5, 1}},
        {"bicubic one before, two after", 3, {5.5, 6, 4, 4, 1}, {4, 5, 8, 7, 1}},
        {"bicubic from 0.3 starts at 0", 3, {0.3, 0.3, 2, 2, 1}, {0, 0, 5, 5, 1}},
        {"bicubic at the right edge", 3, {60.5, 10, 3.5, 5, 1}, {59, 9, 5, 8, 1}},
        {"bilinear at a coarser level", 2, {30, 18, 2, 2, 0.5}, {30, 18, 2, 2, 0.5}},
        {"no size at this magnification", 1, {2, 3, 4, 4, 4.0}, {2, 3, -2, -3, 4.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto resampler = PXIResampler::create(PXSampleTypeUInt8, c.kind);
        ASSERT_NE(resampler, nullptr);
        EXPECT_EQ(resampler->sourceSceneFor(*stage, c.window), c.expected);
    }
}

// sceneWindowIn keeps fractions; sceneRectIn takes the integer pixels of both scenes, and the
// arguments come in opposite orders.
TEST(SceneWindow, ScenesRelativeToAReference) {
    const PXISceneRect reference(8, 16, 100, 100, 0.5);
    const PXISceneRect scene(10.25, 20.5, 30, 40, 0.5);
    EXPECT_EQ(sceneWindowIn(scene, reference), (SceneWindow{2.25, 4.5, 32.25, 44.5}));
    // Columns 10 to 39 and rows 21 to 60 of the scene, relative to column 8 and row 16.
    EXPECT_EQ(sceneRectIn(reference, scene), (IntRect{2, 5, 31, 44}));
    EXPECT_EQ(sceneRectIn(scene, scene), (IntRect{0, 0, 29, 39}));

    // Corners that saturate at the int range give differences that saturate too.
    const PXISceneRect farLeft(-3e9, -3e9, 1, 1, 1);
    const PXISceneRect farRight(3e9, 3e9, 1, 1, 1);
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(sceneRectIn(farLeft, farRight), (IntRect{kMax, kMax, kMax, kMax}));
    EXPECT_EQ(sceneRectIn(farRight, farLeft).x0, kMin);
}

} // namespace
} // namespace Parvix
