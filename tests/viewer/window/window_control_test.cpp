#include "PaintingViewer.h"
#include "core/PXStatus.h"
#include "platform/ui/HeadlessUi.h"
#include "viewer/window/PXIHWNDControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using testing::PaintingViewer;

class WindowControl : public ::testing::Test {
protected:
    void open(std::uint16_t bands, PXSize size, PXPoint position = {100, 50}) {
        viewer = std::make_unique<PaintingViewer>(bands);
        control = std::make_unique<PXIHWNDControl>(headless, ui::WindowParent::topLevel(), position,
                                                   size);
        ASSERT_TRUE(control->hasWindow());
        ASSERT_EQ(control->setViewer(viewer.get()), Status::Ok);
        viewer->showImage();
        headless.pumpUntilIdle();
    }
    ui::Colour shown(int x, int y) const { return headless.pixel(control->window()->id(), {x, y}); }
    // What the pattern shows at a window pixel: grey, or bands 0, 1, 2 as red, green, blue.
    ui::Colour pattern(int x, int y, std::uint16_t bands) const {
        const auto c = std::uint32_t(x), r = std::uint32_t(y);
        if (bands == 1)
            return {PaintingViewer::sample(c, r, 0), PaintingViewer::sample(c, r, 0),
                    PaintingViewer::sample(c, r, 0)};
        return {PaintingViewer::sample(c, r, 0), PaintingViewer::sample(c, r, 1),
                PaintingViewer::sample(c, r, 2)};
    }

    ui::HeadlessUi headless;
    // Declared after the UI and destroyed before it; the viewer outlives the control.
    std::unique_ptr<PaintingViewer> viewer;
    std::unique_ptr<PXIHWNDControl> control;
};

// Grey and RGB images reach the window as the picture's bytes; a 3-pixel row is padded to 4 or
// 12 bytes, so a wrong row stride shows as shifted pixels on the second row.
TEST_F(WindowControl, PictureOfAThreePixelRowReachesTheWindow) {
    for (const std::uint16_t bands : {std::uint16_t(1), std::uint16_t(3)}) {
        SCOPED_TRACE("bands " + std::to_string(bands));
        open(bands, {3, 2});
        EXPECT_EQ(viewer->reads, 1);
        EXPECT_EQ(control->lastPaintStatus(), Status::Ok);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(shown(x, y), pattern(x, y, bands)) << x << ", " << y;
        control.reset();
    }
}

TEST_F(WindowControl, TwoRedrawPostsInARowRenderOnceAndExposureReusesThePicture) {
    open(3, {8, 6});
    ASSERT_EQ(viewer->reads, 1);
    control->invalidateContent();
    ASSERT_EQ(control->requestRedraw(), Status::Ok);
    ASSERT_EQ(control->requestRedraw(), Status::Ok);
    // Posted, so nothing happens before the loop runs.
    EXPECT_EQ(viewer->reads, 1);
    headless.pumpUntilIdle();
    EXPECT_EQ(viewer->reads, 2);
    EXPECT_FALSE(control->contentChanged());
    // An exposure of a part blits the kept picture there.
    const IntRect part{2, 1, 4, 3};
    ASSERT_EQ(control->invalidateRect(&part), Status::Ok);
    EXPECT_EQ(viewer->reads, 2);
    EXPECT_EQ(shown(3, 2), pattern(3, 2, 3));
}

TEST_F(WindowControl, WithoutAnImageTheWindowIsBlackAndNothingIsRead) {
    viewer = std::make_unique<PaintingViewer>(3);
    control = std::make_unique<PXIHWNDControl>(headless, ui::WindowParent::topLevel(),
                                               PXPoint{0, 0}, PXSize{4, 4});
    ASSERT_EQ(control->setViewer(viewer.get()), Status::Ok);
    headless.pumpUntilIdle();
    EXPECT_EQ(viewer->reads, 0);
    EXPECT_EQ(shown(1, 1), (ui::Colour{0, 0, 0}));
}

// The selection box is drawn over the picture at every paint, never into it: an exposure shows
// the same box, and hiding it restores the picture. Xor flips the dashes' pixels by yellow; the
// overview's copy pen paints every pixel of the outline red.
TEST_F(WindowControl, SelectionRectangleIsDrawnWithItsPenOverThePicture) {
    struct Case {
        const char* name;
        bool overviewPen;
    };
    for (const Case& test : {Case{"xor yellow dashes", false}, Case{"copy red", true}}) {
        SCOPED_TRACE(test.name);
        open(3, {12, 10});
        if (test.overviewPen)
            control->setSelectionPen({{255, 0, 0}, ui::PenStyle::Solid}, ui::RasterOp::Copy);
        const IntRect box{1, 2, 9, 7};
        control->setSelectionRect(&box);
        for (int exposure = 0; exposure < 2; ++exposure) {
            ASSERT_EQ(control->invalidateRect(nullptr), Status::Ok);
            int flipped = 0;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    const bool onOutline = (x >= 1 && x <= 9 && (y == 2 || y == 7)) ||
                                           (y >= 2 && y <= 7 && (x == 1 || x == 9));
                    const ui::Colour base = pattern(x, y, 3);
                    const ui::Colour got = shown(x, y);
                    const ui::Colour xored{std::uint8_t(base.red ^ 255),
                                           std::uint8_t(base.green ^ 255), base.blue};
                    if (!onOutline)
                        EXPECT_EQ(got, base) << x << ", " << y;
                    else if (test.overviewPen)
                        EXPECT_EQ(got, (ui::Colour{255, 0, 0})) << x << ", " << y;
                    else if (got == xored)
                        ++flipped;
                    else
                        EXPECT_EQ(got, base) << x << ", " << y;
                }
            if (!test.overviewPen) {
                // Dashes of 4 on, 4 off along the 26-pixel outline; its first corner is drawn.
                EXPECT_EQ(shown(1, 2), (ui::Colour{std::uint8_t(pattern(1, 2, 3).red ^ 255),
                                                   std::uint8_t(pattern(1, 2, 3).green ^ 255),
                                                   pattern(1, 2, 3).blue}));
                EXPECT_GE(flipped, 12);
                EXPECT_LE(flipped, 16);
            }
        }
        control->setSelectionRect(nullptr);
        ASSERT_EQ(control->invalidateRect(nullptr), Status::Ok);
        EXPECT_EQ(shown(1, 2), pattern(1, 2, 3));
        EXPECT_EQ(viewer->reads, 1);
        control.reset();
    }
}

TEST_F(WindowControl, LeaveTimerNoticesThePointerLeavingWithin250Milliseconds) {
    open(3, {10, 8}, {100, 50});
    const ui::WindowId id = control->window()->id();
    headless.setCursorPosition({103, 52});
    headless.injectMouse(id, {ui::MouseAction::Move, 0, 0, {3, 2}});
    headless.pumpUntilIdle();
    ASSERT_EQ(viewer->calls.size(), 1u);
    EXPECT_EQ(viewer->calls[0].kind, 'E');
    const auto due = headless.nowMs() + PXIHWNDControl::kLeaveTimerMs;
    EXPECT_EQ(headless.timers(id),
              (std::vector<std::pair<int, std::uint64_t>>{{PXIHWNDControl::kLeaveTimer, due}}));

    // Still inside when it fires: it keeps running and nothing is told.
    headless.advanceClock(PXIHWNDControl::kLeaveTimerMs);
    EXPECT_EQ(viewer->calls.size(), 1u);
    ASSERT_EQ(headless.timers(id).size(), 1u);

    // Gone without a move outside: noticed at the next tick, with the pointer's window position.
    headless.setCursorPosition({130, 40});
    headless.advanceClock(PXIHWNDControl::kLeaveTimerMs - 1);
    EXPECT_EQ(viewer->calls.size(), 1u);
    headless.advanceClock(1);
    ASSERT_EQ(viewer->calls.size(), 2u);
    EXPECT_EQ(viewer->calls[1].kind, 'L');
    EXPECT_EQ(viewer->calls[1].point, (PXPoint{30, -10}));
    EXPECT_EQ(viewer->calls[1].flags, 0u);
    EXPECT_TRUE(headless.timers(id).empty());

    // Coming back is an enter again; the next move is a hover.
    headless.injectMouse(id, {ui::MouseAction::Move, 0, 0, {4, 4}});
    headless.pumpUntilIdle();
    headless.injectMouse(id, {ui::MouseAction::Move, 0, 0, {5, 4}});
    headless.pumpUntilIdle();
    ASSERT_EQ(viewer->calls.size(), 4u);
    EXPECT_EQ(viewer->calls[2].kind, 'E');
    EXPECT_EQ(viewer->calls[3].kind, 'M');
}

// A release carries the released button's own flag, so the viewer's gesture ends; while a
// button is held the pointer is captured.
TEST_F(WindowControl, ButtonEventsCarryTheirButtonAndCaptureThePointer) {
    struct Case {
        const char* name;
        std::uint32_t button;
        std::uint32_t held;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"left alone", ui::MouseFlag::Left, 0, 1},
        {"right", ui::MouseFlag::Right, 0, 2},
        {"middle with shift", ui::MouseFlag::Middle, ui::MouseFlag::Shift, 0x40000004u},
        {"left with control", ui::MouseFlag::Left, ui::MouseFlag::Control, 0x80000001u},
    };
    open(3, {10, 8});
    const ui::WindowId id = control->window()->id();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        viewer->calls.clear();
        headless.injectMouse(id,
                             {ui::MouseAction::Down, test.button, test.held | test.button, {2, 3}});
        headless.pumpUntilIdle();
        EXPECT_EQ(headless.capturedWindow(), id);
        headless.injectMouse(id, {ui::MouseAction::Up, test.button, test.held, {6, 5}});
        headless.pumpUntilIdle();
        ASSERT_EQ(viewer->calls.size(), 2u);
        EXPECT_EQ(viewer->calls[0].kind, 'D');
        EXPECT_EQ(viewer->calls[0].flags, test.expected);
        EXPECT_EQ(viewer->calls[1].kind, 'U');
        EXPECT_EQ(viewer->calls[1].point, (PXPoint{6, 5}));
        EXPECT_EQ(viewer->calls[1].flags, test.expected);
        EXPECT_EQ(headless.capturedWindow(), ui::NoWindow);
    }
}

TEST_F(WindowControl, ResizeDropsThePictureAndTheNextPaintRendersAtTheNewSize) {
    open(3, {8, 6});
    ASSERT_TRUE(control->hasPicture());
    ASSERT_EQ(control->setGeometry({0, 0}, {5, 4}), Status::Ok);
    EXPECT_EQ(control->size(), (PXSize{5, 4}));
    EXPECT_EQ(viewer->windowSize(), (PXSize{5, 4}));
    headless.pumpUntilIdle();
    ASSERT_EQ(viewer->readSizes.size(), 2u);
    EXPECT_EQ(viewer->readSizes[1], (PXSize{5, 4}));
    EXPECT_EQ(shown(4, 3), pattern(4, 3, 3));

    // A size the window gets from outside (the user, the layout) does the same.
    control->window()->setGeometry({0, 0}, {6, 6});
    headless.pumpUntilIdle();
    ASSERT_EQ(viewer->readSizes.size(), 3u);
    EXPECT_EQ(viewer->readSizes[2], (PXSize{6, 6}));
    EXPECT_EQ(shown(5, 5), pattern(5, 5, 3));
}

// A render that fails shows no picture it did not make: black before the first good one, the
// last good one afterwards; and the next paint tries again without a content change. Memory that
// ran out in the view's read is told as such, any other failure as a failed paint.
TEST_F(WindowControl, FailedRenderShowsNoUnmadePictureAndRetriesAtTheNextPaint) {
    viewer = std::make_unique<PaintingViewer>(3);
    viewer->readStatus = Status::Failure;
    control = std::make_unique<PXIHWNDControl>(headless, ui::WindowParent::topLevel(),
                                               PXPoint{0, 0}, PXSize{6, 4});
    ASSERT_EQ(control->setViewer(viewer.get()), Status::Ok);
    viewer->showImage();
    headless.pumpUntilIdle();
    EXPECT_EQ(viewer->reads, 1);
    EXPECT_EQ(control->lastPaintStatus(), Status::PaintFailed);
    EXPECT_FALSE(control->hasPicture());
    EXPECT_EQ(shown(2, 2), (ui::Colour{0, 0, 0}));

    viewer->readStatus = Status::Ok;
    ASSERT_EQ(control->invalidateRect(nullptr), Status::Ok);
    EXPECT_EQ(viewer->reads, 2);
    EXPECT_EQ(control->lastPaintStatus(), Status::Ok);
    EXPECT_EQ(shown(2, 2), pattern(2, 2, 3));

    // A failure after a good render keeps that picture on screen.
    viewer->readStatus = Status::NoMemory;
    control->invalidateContent();
    ASSERT_EQ(control->invalidateRect(nullptr), Status::Ok);
    EXPECT_EQ(viewer->reads, 3);
    EXPECT_EQ(control->lastPaintStatus(), Status::PaintNoMemory);
    EXPECT_EQ(shown(2, 2), pattern(2, 2, 3));
    EXPECT_TRUE(control->contentChanged());
}

// A viewer with an image but no display chain (one that could not be built) has no pixel: the
// paint reads nothing, fails, and shows black rather than the picture of what was shown before.
TEST_F(WindowControl, AViewerWithoutItsChainPaintsBlackAndReadsNothing) {
    open(3, {6, 4});
    ASSERT_EQ(shown(2, 2), pattern(2, 2, 3));
    viewer->withoutChain = true;
    control->invalidateContent();
    ASSERT_EQ(control->invalidateRect(nullptr), Status::Ok);
    EXPECT_EQ(viewer->reads, 1);
    EXPECT_EQ(control->lastPaintStatus(), Status::PaintFailed);
    EXPECT_FALSE(control->hasPicture());
    EXPECT_EQ(shown(2, 2), (ui::Colour{0, 0, 0}));
    EXPECT_EQ(control->updatePicture(), Status::PaintFailed);
}

} // namespace
} // namespace Parvix
