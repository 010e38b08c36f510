/*
 * Checks PXIOverviewViewer observing a FakeViewer: it fits the whole image, draws the main view's
 * visible area as a selection box on a RecordingControl, follows pans and resizes of the main
 * view, turns left-button drags into pans of it, reads pixels through it, repaints only for tiles
 * fine enough to show, and shows nothing without it. OverviewRig sets up the main viewer's
 * control, image and view before the overview's resample method, control and observed viewer.
 * Boxes are worked from the magnifications: the 1 000-pixel main window at 0.1 spans 10 000 image
 * pixels, which the overview at 0.02 draws as 200.
 */
#include "FakeViewer.h"
#include "support/fixtures/RecordingControl.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/view/PXIOverviewViewer.h"
#include "viewer/view/PXMouseFlags.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::RecordingControl;
using testing::FakeViewer;

// A 10 000 x 5 000 image in a 1 000 x 800 main window at (0.5, 0.5) and 0.1, with a 200 x 150
// overview over it.
struct OverviewRig {
    OverviewRig() : main(10000, 5000), mainControl({1000, 800}), overviewControl({200, 150}) {
        EXPECT_EQ(main.setControl(&mainControl), Status::Ok);
        main.showImage(true);
        // The centre is given as fractions of the image size, so (0.5, 0.5) is its middle.
        main.setView({0.5, 0.5}, 0.1);
        EXPECT_EQ(overview.changeResampleMethod(2), Status::Ok);
        EXPECT_EQ(overview.setControl(&overviewControl), Status::Ok);
        EXPECT_EQ(overview.setObservedViewer(&main), Status::Ok);
    }
    FakeViewer main;
    RecordingControl mainControl;
    PXIOverviewViewer overview;
    RecordingControl overviewControl;
};

TEST(OverviewViewer, ShowsTheWholeImageWithTheMainViewAsItsBox) {
    OverviewRig rig;
    EXPECT_TRUE(rig.overview.hasImage());
    // Fitting takes the smaller of 200 / 10 000 = 0.02 and 150 / 5 000 = 0.03, so the width
    // decides.
    EXPECT_DOUBLE_EQ(rig.overview.magnification(), 0.02);
    EXPECT_EQ(rig.overview.centre(), (PXPointD{0.5, 0.5}));
    // hx = 1000 x 0.02 / 0.1 x 0.5 = 100, hy = 80, around (100, 75).
    EXPECT_TRUE(rig.overviewControl.selectionShown());
    EXPECT_EQ(rig.overviewControl.selectionRect(), (IntRect{0, -5, 200, 155}));
}

// A main window that fits a 2^31-pixel image while the overview still shows it at a far larger
// magnification of its own (it has not fitted itself yet) puts the box's edges billions of
// pixels out. Those beyond the window are held one window size from it; one inside stays exact.
TEST(OverviewViewer, BoxOfAHugeImageIsHeldNearTheWindow) {
    constexpr double side = 2147483648.0;
    struct Case {
        double overviewMagnification;
        double mainMagnification;
        double mainCentreX;
        IntRect box;
    };
    // At 1 and 800 / 2^31 the half width is 1 000 / 800 x 2^31 / 2 = 1 342 177 280 pixels.
    const Case cases[] = {
        {1.0, 800 / side, 0.5, {-200, -150, 400, 300}},
        {4.0, 1 / (4 * side), 0.5, {-200, -150, 400, 300}},
        {1.0, 800 / side, 0.5 + 1342177230 / side, {50, -150, 400, 300}},
        {1.0, 800 / side, 0.5 - 1342177230 / side, {-200, -150, 150, 300}},
        {1.0, 800 / side, 40.0, {400, -150, 400, 300}},
    };
    // In the third case the centre moves right by 1 342 177 230 pixels, so the left edge falls at
    // 100 + 1 342 177 230 − 1 342 177 280 = 50 and stays exact, while the right edge is held at
    // 200 + 200 = 400.
    for (const Case& c : cases) {
        // The minimum magnification 1e-12 lies below both main magnifications used, about 3.7e-7
        // and 1.2e-10.
        FakeViewer main(1u << 31, 1u << 31, 1e-12);
        RecordingControl mainControl({1000, 800});
        RecordingControl overviewControl({200, 150});
        PXIOverviewViewer overview;
        ASSERT_EQ(main.setControl(&mainControl), Status::Ok);
        main.showImage(true);
        ASSERT_EQ(overview.changeResampleMethod(2), Status::Ok);
        ASSERT_EQ(overview.setControl(&overviewControl), Status::Ok);
        ASSERT_EQ(overview.setObservedViewer(&main), Status::Ok);
        // The overview is left at its own magnification, so the box is worked against it rather
        // than against a fitted one.
        overview.setView({0.5, 0.5}, c.overviewMagnification);
        main.setView({c.mainCentreX, 0.5}, c.mainMagnification);
        EXPECT_TRUE(overviewControl.selectionShown());
        EXPECT_EQ(overviewControl.selectionRect(), c.box)
            << c.overviewMagnification << " " << c.mainCentreX;
        ASSERT_EQ(overview.setObservedViewer(nullptr), Status::Ok);
    }
}

TEST(OverviewViewer, PanningTheMainViewMovesOnlyTheBox) {
    OverviewRig rig;
    const int counter = rig.overviewControl.contentCounter();
    rig.main.panBy(0.05, -0.02);
    // At 0.02 the pan moves the box by 0.05 × 10 000 × 0.02 = 10 across and −0.02 × 5 000 × 0.02 =
    // −2 down.
    EXPECT_EQ(rig.overviewControl.selectionRect(), (IntRect{10, -7, 210, 153}));
    // The overview's picture is not rebuilt for a pan; only invalidations are sent.
    EXPECT_EQ(rig.overviewControl.contentCounter(), counter);
    EXPECT_FALSE(rig.overviewControl.invalidations().empty());
}

// A resize of the main window changes what it shows: the box follows and is drawn at once,
// not at the next pan.
TEST(OverviewViewer, ResizingTheMainWindowRedrawsTheBox) {
    OverviewRig rig;
    const std::size_t before = rig.overviewControl.invalidations().size();
    ASSERT_EQ(rig.mainControl.setGeometry({0, 0}, {500, 400}), Status::Ok);
    ASSERT_EQ(rig.main.setWindowGeometry({0, 0}, {500, 400}), Status::Ok);
    // hx = 500 x 0.02 / 0.1 x 0.5 = 50, hy = 40, around (100, 75).
    EXPECT_EQ(rig.overviewControl.selectionRect(), (IntRect{50, 35, 150, 115}));
    EXPECT_GT(rig.overviewControl.invalidations().size(), before);
}

TEST(OverviewViewer, DraggingInTheOverviewPansTheMainViewAndRepaintsBoth) {
    OverviewRig rig;
    EXPECT_TRUE(rig.overview.mouseDown({100, 75}, PXMouseLeftButton));
    const std::size_t mainBefore = rig.mainControl.invalidations().size();
    const std::size_t overviewBefore = rig.overviewControl.invalidations().size();
    EXPECT_TRUE(rig.overview.mouseDrag({110, 75}, PXMouseLeftButton));
    // 10 / (0.02 x 10 000) = 0.05 of the width.
    EXPECT_DOUBLE_EQ(rig.main.centre().x, 0.55);
    EXPECT_DOUBLE_EQ(rig.main.centre().y, 0.5);
    EXPECT_GT(rig.mainControl.invalidations().size(), mainBefore);
    EXPECT_GT(rig.overviewControl.invalidations().size(), overviewBefore);
    // The release also pans, by the 5 pixels moved down since the drag: 5 / (0.02 × 5 000) = 0.05.
    EXPECT_TRUE(rig.overview.mouseUp({110, 80}, PXMouseLeftButton));
    EXPECT_DOUBLE_EQ(rig.main.centre().y, 0.5 + 5 / (0.02 * 5000));
    // Another button moves nothing.
    EXPECT_FALSE(rig.overview.mouseDrag({150, 80}, PXMouseRightButton));
    EXPECT_DOUBLE_EQ(rig.main.centre().x, 0.55);
}

TEST(OverviewViewer, ReadsThroughTheObservedViewer) {
    OverviewRig rig;
    const int reads = rig.main.reads;
    ASSERT_EQ(rig.overviewControl.paint(), Status::Ok);
    // One paint of the overview makes exactly one read on the main viewer, at the overview's
    // magnification.
    EXPECT_EQ(rig.main.reads, reads + 1);
    EXPECT_EQ(rig.main.lastScene.magnification(), 0.02);
}

TEST(OverviewViewer, OnlyTilesFineEnoughForTheOverviewRepaintIt) {
    OverviewRig rig;
    auto stage = fixtures::SyntheticStage::create({});
    ASSERT_EQ(stage->setGeoCoordinates(*rig.main.geoCoordinates()), Status::Ok);
    // Clearing the flag first means contentChanged below reports only the tile notices.
    rig.overviewControl.markContentDrawn();
    // A tile at 0.005 is coarser than the overview's 0.02 and is ignored.
    rig.overview.onTileLoaded(stage.get(), PXISceneRect(0, 0, 256, 256, 0.02 / 4), Status::Ok);
    EXPECT_FALSE(rig.overviewControl.contentChanged());
    EXPECT_EQ(rig.overviewControl.redrawsQueued(), 0u);
    // A tile fine enough but loaded with a non-Ok status is ignored too.
    rig.overview.onTileLoaded(stage.get(), PXISceneRect(0, 0, 256, 256, 0.1), 1);
    EXPECT_FALSE(rig.overviewControl.contentChanged());
    rig.overview.onTileLoaded(stage.get(), PXISceneRect(0, 0, 256, 256, 0.1), Status::Ok);
    EXPECT_TRUE(rig.overviewControl.contentChanged());
    // Only the fine, successful tile changes the content and queues one redraw.
    EXPECT_EQ(rig.overviewControl.redrawsQueued(), 1u);
}

TEST(OverviewViewer, WithoutAnObservedViewerThereIsNothingToShow) {
    OverviewRig rig;
    ASSERT_EQ(rig.overview.setObservedViewer(nullptr), Status::Ok);
    EXPECT_FALSE(rig.overview.hasImage());
    // Detaching also takes the overview off the main viewer's observer list.
    EXPECT_TRUE(rig.main.observers().empty());
    const int reads = rig.main.reads;
    EXPECT_EQ(rig.overviewControl.paint(), Status::Ok);
    // Painting without an image renders nothing and reads nothing from the old viewer.
    EXPECT_EQ(rig.overviewControl.renders(), 0u);
    EXPECT_EQ(rig.main.reads, reads);
    // Presses are refused, so no drag can pan anything.
    EXPECT_FALSE(rig.overview.mouseDown({100, 75}, PXMouseLeftButton));
}

TEST(OverviewViewer, AnObservedViewerWithoutAWindowHidesTheBoxAndStopsThere) {
    OverviewRig rig;
    ASSERT_TRUE(rig.overviewControl.selectionShown());
    FakeViewer windowless(10000, 5000);
    windowless.showImage(true);
    ASSERT_EQ(rig.overview.setObservedViewer(&windowless), Status::Ok);
    // A viewer with no control has no window, so the box is hidden at once.
    EXPECT_FALSE(rig.overviewControl.selectionShown());
    rig.overview.updateViewBox({0.5, 0.5}, 0.1);
    EXPECT_FALSE(rig.overviewControl.selectionShown());
    // Neither a new view box nor a new geometry brings the box back.
    EXPECT_EQ(rig.overview.setWindowGeometry({0, 0}, {300, 200}), Status::Ok);
    EXPECT_FALSE(rig.overviewControl.selectionShown());
    // windowless is destroyed before rig, so the overview stops observing it first.
    ASSERT_EQ(rig.overview.setObservedViewer(nullptr), Status::Ok);
}

} // namespace
} // namespace Parvix
