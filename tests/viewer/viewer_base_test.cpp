/*
 * Tests the shared viewer behaviour through FakeViewer bound to a RecordingControl. A table of
 * mouse gestures is replayed per mode and checked against the expected centre, magnification and
 * return value. Other tests cover view clamping and fitting, conversions among window, image and
 * map coordinates, and the rule for when a tile's resolution is useful. They also cover the
 * observer and overlay lists, rendering with a background pixel, mutual binding of viewer and
 * control, and the control's counters, selection and scene buffers. Bound binds the control before
 * showing the image, so window size and image are both in place when a test starts.
 */
#include "FakeViewer.h"
#include "support/fixtures/RecordingControl.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/view/PXMouseFlags.h"

#include <gtest/gtest.h>

#include <vector>

namespace Parvix {
namespace {

using fixtures::RecordingControl;
using testing::FakeViewer;

// Gestures and overlays see nothing while no image is shown, so every Bound shows one.
struct Bound {
    Bound(std::uint32_t width, std::uint32_t height, PXSize window)
        : viewer(width, height), control(window) {
        EXPECT_EQ(viewer.setControl(&control), Status::Ok);
        viewer.showImage(true);
    }
    FakeViewer viewer;
    RecordingControl control;
};

enum class Event { Down, Drag, Up };
struct MouseStep {
    Event event;
    PXPoint point;
    std::uint32_t flags;
};

// The expected centre is a pair of fractions of the image's width and height, and lastAnswer is
// what the final mouse handler returned.
struct GestureCase {
    const char* name;
    int mode;
    std::uint32_t width, height;
    PXSize window;
    double magnification;
    std::vector<MouseStep> steps;
    PXPointD centre;
    double expectedMagnification;
    bool lastAnswer;
};

// Gives GoogleTest the case name to print instead of the raw bytes of the struct.
void PrintTo(const GestureCase& c, std::ostream* os) {
    *os << c.name;
}

class GestureTest : public ::testing::TestWithParam<GestureCase> {};

TEST_P(GestureTest, MovesTheViewAsTheGestureSays) {
    const GestureCase& c = GetParam();
    Bound bound(c.width, c.height, c.window);
    bound.viewer.setView({0.5, 0.5}, c.magnification);
    bound.viewer.setMouseMode(c.mode);
    bool answer = false;
    // Only the last handler's answer is kept and checked.
    for (const MouseStep& step : c.steps) {
        switch (step.event) {
        case Event::Down:
            answer = bound.viewer.mouseDown(step.point, step.flags);
            break;
        case Event::Drag:
            answer = bound.viewer.mouseDrag(step.point, step.flags);
            break;
        case Event::Up:
            answer = bound.viewer.mouseUp(step.point, step.flags);
            break;
        }
    }
    EXPECT_DOUBLE_EQ(bound.viewer.centre().x, c.centre.x);
    EXPECT_DOUBLE_EQ(bound.viewer.centre().y, c.centre.y);
    EXPECT_DOUBLE_EQ(bound.viewer.magnification(), c.expectedMagnification);
    EXPECT_EQ(answer, c.lastAnswer);
}

constexpr std::uint32_t L = PXMouseLeftButton;

// Worked numbers for the cases below, with a 1000 x 800 window. PanOnRelease moves by (-100, -100)
// at 0.5 over 2000 x 1000: x 0.5 + 100 / 0.5 / 2000 = 0.6, y 0.5 + 200 / 1000 = 0.7. ZoomBoxClick
// at (702, 501), 10000 x 5000 at 0.1: x 0.5 + 202 / 1000 = 0.702, y 0.5 + 101 / 500 = 0.702.
// ZoomBox centres on (300, 250): 0.5 - 200 / 1000 = 0.3, 0.5 - 150 / 500 = 0.2.
// ContinuousZoomRelease moves up a quarter of the height, which halves the magnification.
INSTANTIATE_TEST_SUITE_P(
    Viewer, GestureTest,
    ::testing::Values(
        // 100 pixels to the right at 0.5 over a 2000-pixel-wide image: 0.1 of the width.
        GestureCase{"PanRight",
                    PXMouseModePan,
                    2000,
                    1000,
                    {1000, 800},
                    0.5,
                    {{Event::Down, {500, 400}, L},
                     {Event::Drag, {600, 400}, L},
                     {Event::Up, {600, 400}, L}},
                    {0.4, 0.5},
                    0.5,
                    true},
        // The release alone moves the view when no drag message came between.
        GestureCase{"PanOnRelease",
                    PXMouseModePan,
                    2000,
                    1000,
                    {1000, 800},
                    0.5,
                    {{Event::Down, {500, 400}, L}, {Event::Up, {400, 300}, L}},
                    {0.6, 0.7},
                    0.5,
                    true},
        // Within 3 pixels of the press: a click zooms in by 2 on the release point.
        GestureCase{"ZoomBoxClick",
                    PXMouseModeZoomBox,
                    10000,
                    5000,
                    {1000, 800},
                    0.1,
                    {{Event::Down, {700, 500}, L}, {Event::Up, {702, 501}, L}},
                    {0.702, 0.702},
                    0.2,
                    true},
        // A 400 x 100 box fills the window: min(1000 / 401, 800 / 101).
        GestureCase{"ZoomBox",
                    PXMouseModeZoomBox,
                    10000,
                    5000,
                    {1000, 800},
                    0.1,
                    {{Event::Down, {100, 200}, L},
                     {Event::Drag, {500, 300}, L},
                     {Event::Up, {500, 300}, L}},
                    {0.3, 0.2},
                    0.1 * (1000.0 / 401),
                    true},
        GestureCase{"ZoomOut",
                    PXMouseModeZoomOut,
                    10000,
                    5000,
                    {1000, 800},
                    0.1,
                    {{Event::Down, {600, 400}, L}, {Event::Up, {600, 400}, L}},
                    {0.6, 0.5},
                    0.05,
                    true},
        // Down by a quarter of the window's height: 1.5 times.
        GestureCase{"ContinuousZoomDown",
                    PXMouseModeContinuousZoom,
                    10000,
                    5000,
                    {1000, 800},
                    0.1,
                    {{Event::Down, {500, 400}, L}, {Event::Drag, {500, 600}, L}},
                    {0.5, 0.5},
                    0.1 * 1.5,
                    true},
        GestureCase{"ContinuousZoomRelease",
                    PXMouseModeContinuousZoom,
                    10000,
                    5000,
                    {1000, 800},
                    0.1,
                    {{Event::Down, {500, 400}, L}, {Event::Up, {500, 200}, L}},
                    {0.5, 0.5},
                    0.1 * 0.5,
                    true},
        GestureCase{"RightButtonStartsNothing",
                    PXMouseModePan,
                    2000,
                    1000,
                    {1000, 800},
                    0.5,
                    {{Event::Down, {500, 400}, PXMouseRightButton},
                     {Event::Drag, {600, 400}, PXMouseRightButton},
                     {Event::Up, {600, 400}, PXMouseRightButton}},
                    {0.5, 0.5},
                    0.5,
                    false},
        GestureCase{"ShiftStartsNothing",
                    PXMouseModePan,
                    2000,
                    1000,
                    {1000, 800},
                    0.5,
                    {{Event::Down, {500, 400}, L | PXMouseShift},
                     {Event::Drag, {600, 400}, L | PXMouseShift},
                     {Event::Up, {600, 400}, L | PXMouseShift}},
                    {0.5, 0.5},
                    0.5,
                    false},
        GestureCase{"ControlStartsNothing",
                    PXMouseModeZoomOut,
                    2000,
                    1000,
                    {1000, 800},
                    0.5,
                    {{Event::Down, {500, 400}, L | PXMouseControl},
                     {Event::Up, {600, 400}, L | PXMouseControl}},
                    {0.5, 0.5},
                    0.5,
                    false},
        GestureCase{"NoModeNoGesture",
                    PXMouseModeNone,
                    2000,
                    1000,
                    {1000, 800},
                    0.5,
                    {{Event::Down, {500, 400}, L},
                     {Event::Drag, {600, 400}, L},
                     {Event::Up, {600, 400}, L}},
                    {0.5, 0.5},
                    0.5,
                    false},
        // The view cannot leave the image's range: zooming out at the minimum stays there.
        GestureCase{"ZoomOutClamped",
                    PXMouseModeZoomOut,
                    2000,
                    1000,
                    {1000, 800},
                    1.0 / 1024,
                    {{Event::Down, {500, 400}, L}, {Event::Up, {500, 400}, L}},
                    {0.5, 0.5},
                    1.0 / 1024,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Dragging up and left from the press still reports the selection as {100, 200, 500, 300}, with
// the corners in order. Cancelling hides the selection and ends the drag.
TEST(ViewerGesture, ZoomBoxShowsAndHidesTheSelection) {
    Bound bound(10000, 5000, {1000, 800});
    bound.viewer.setMouseMode(PXMouseModeZoomBox);
    EXPECT_TRUE(bound.viewer.mouseDown({500, 300}, L));
    EXPECT_TRUE(bound.viewer.mouseDrag({100, 200}, L));
    EXPECT_TRUE(bound.control.selectionShown());
    EXPECT_EQ(bound.control.selectionRect(), (IntRect{100, 200, 500, 300}));
    bound.viewer.cancelMouseGesture();
    EXPECT_FALSE(bound.control.selectionShown());
    EXPECT_FALSE(bound.viewer.dragging());
}

// Repeating an identical view leaves the content counter untouched; zero and negative
// magnifications clamp to 1/1024, and 1000 clamps to 64.
TEST(ViewerView, SetViewClampsAndReportsOnlyChanges) {
    Bound bound(10000, 5000, {1000, 800});
    bound.viewer.setView({0.25, 0.75}, 0.5);
    const int counter = bound.control.contentCounter();
    bound.viewer.setView({0.25, 0.75}, 0.5);
    EXPECT_EQ(bound.control.contentCounter(), counter);
    for (double m : {0.0, -2.0}) {
        bound.viewer.setView({0.25, 0.75}, m);
        EXPECT_EQ(bound.viewer.magnification(), 1.0 / 1024) << m;
    }
    bound.viewer.setView({0.25, 0.75}, 1000.0);
    EXPECT_EQ(bound.viewer.magnification(), 64.0);
    EXPECT_GT(bound.control.contentCounter(), counter);
}

// 10000 x 5000 into 1000 x 800 allows at most min(0.1, 0.16); the largest power of two below that
// is 0.0625, and fitting also recentres the view.
TEST(ViewerView, FitToWindowTakesTheLargestPowerOfTwoThatFits) {
    Bound bound(10000, 5000, {1000, 800});
    bound.viewer.setView({0.1, 0.9}, 1.0);
    bound.viewer.fitToWindow();
    EXPECT_EQ(bound.viewer.magnification(), 0.0625);
    EXPECT_EQ(bound.viewer.centre(), (PXPointD{0.5, 0.5}));
}

TEST(ViewerView, ConversionsBetweenWindowImageAndMap) {
    // Map: x = 2 col / m + 1000, y = -2 row / m + 5000.
    Bound bound(10000, 5000, {1000, 800});
    bound.viewer.setView({0.5, 0.5}, 0.1);
    EXPECT_EQ(bound.viewer.windowSize(), (PXSize{1000, 800}));
    // At 0.1 the image is 1000 x 500 and centred on (500, 250), so the window's corner lies at 500
    // - 500 = 0 and 250 - 400 = -150. The visible rectangle's right and bottom edges are
    // inclusive: 999 and 649.
    EXPECT_EQ(bound.viewer.viewOrigin(), (PXPoint{0, -150}));
    EXPECT_EQ(bound.viewer.visibleImageRect(), (IntRect{0, -150, 999, 649}));
    EXPECT_EQ(bound.viewer.currentViewScene(), PXISceneRect(0, -150, 1000, 800, 0.1));
    // A 10 x 10 scene centred on (500, 250) starts at (495, 245).
    EXPECT_EQ(bound.viewer.viewSceneForSize(10, 10), PXISceneRect(495, 245, 10, 10, 0.1));
    EXPECT_EQ(bound.viewer.windowToImagePoint({10, 20}), (PXPoint{10, -130}));
    const PXPointD geo = bound.viewer.windowToGeoPoint({10, 20});
    // Image point (10, -130) maps to x = 2 * 10 / 0.1 + 1000 = 1200 and y = -2 * -130 / 0.1 + 5000
    // = 7600.
    EXPECT_DOUBLE_EQ(geo.x, 1200.0);
    EXPECT_DOUBLE_EQ(geo.y, 7600.0);
    EXPECT_EQ(bound.viewer.geoToWindowPoint(geo, true, true), (PXPoint{10, 20}));
    // Column 10.5, row -130.5: rounded down or up as asked.
    EXPECT_EQ(bound.viewer.geoToImagePoint({1210.0, 7610.0}, true, true), (PXPoint{10, -131}));
    EXPECT_EQ(bound.viewer.geoToImagePoint({1210.0, 7610.0}, false, false), (PXPoint{11, -130}));
    PXPointD lowerLeft, upperRight;
    bound.viewer.visibleGeoBounds(lowerLeft, upperRight);
    // The bounds use the outer edges: column 0 gives x 1000, column 1000 gives 21000, row 650
    // gives y -8000 and row -150 gives 8000.
    EXPECT_DOUBLE_EQ(lowerLeft.x, 1000.0);
    EXPECT_DOUBLE_EQ(lowerLeft.y, -8000.0);
    EXPECT_DOUBLE_EQ(upperRight.x, 21000.0);
    EXPECT_DOUBLE_EQ(upperRight.y, 8000.0);
}

TEST(ViewerView, ATileHelpsUnlessItIsMoreThanTwiceAsCoarseAsTheView) {
    Bound bound(10000, 5000, {100, 100});
    bound.viewer.setView({0.5, 0.5}, 0.25);
    auto stage = fixtures::SyntheticStage::create({});
    // The stage gets the viewer's coordinates, so the tile scenes are measured in the same frame
    // as the view.
    ASSERT_EQ(stage->setGeoCoordinates(*bound.viewer.geoCoordinates()), Status::Ok);
    const struct {
        double tileMagnification;
        bool useful;
    } cases[] = {{0.5, true}, {0.25, true}, {0.125, true}, {0.0625, false}};
    for (const auto& c : cases)
        EXPECT_EQ(bound.viewer.tileResolutionUseful(
                      PXISceneRect(0, 0, 256, 256, c.tileMagnification), *stage),
                  c.useful)
            << c.tileMagnification;
    // What counts is the view the window thread published, not a view being changed meanwhile.
    PXViewSnapshot published = bound.control.viewSnapshot();
    // Only the control's snapshot changes here, and the viewer's own magnification stays at 0.25.
    // The 0.0625 tile then passes, which shows the check reads the published snapshot.
    published.magnification = 0.0625;
    bound.control.setViewSnapshot(published);
    EXPECT_TRUE(bound.viewer.tileResolutionUseful(PXISceneRect(0, 0, 256, 256, 0.0625), *stage));
}

struct RecordingObserver : PXIViewer::Observer {
    explicit RecordingObserver(std::uint32_t mask) : Observer(mask) {}
    void onViewChanged(PXPointD, double m) override { views.push_back(m); }
    void onMouseModeChanged(int mode) override { modes.push_back(mode); }
    std::vector<double> views;
    std::vector<int> modes;
};

TEST(ViewerObservers, AddingTwiceKeepsOneEntryAtTheEnd) {
    FakeViewer viewer(100, 100);
    RecordingObserver a(PXIViewer::Observer::kViewChanged), b(PXIViewer::Observer::kViewChanged);
    viewer.addObserver(&a);
    viewer.addObserver(&b);
    // Adding an observer already on the list moves it to the end and returns it; adding null is
    // ignored and returns null.
    EXPECT_EQ(viewer.addObserver(&a), &a);
    EXPECT_EQ(viewer.addObserver(nullptr), nullptr);
    EXPECT_EQ(viewer.observers(), (std::vector<PXIViewer::Observer*>{&b, &a}));
    // observedBy points to the viewer while the observer is on the list and is cleared when it is
    // removed.
    EXPECT_EQ(a.observedBy(), &viewer);
    viewer.setView({0.5, 0.5}, 0.5);
    EXPECT_EQ(a.views, std::vector<double>{0.5});
    viewer.removeObserver(&a);
    EXPECT_EQ(a.observedBy(), nullptr);
    EXPECT_EQ(viewer.observers(), (std::vector<PXIViewer::Observer*>{&b}));
}

TEST(ViewerObservers, OnlyTheMaskedEventsArrive) {
    FakeViewer viewer(100, 100);
    RecordingObserver modes(PXIViewer::Observer::kMouseModeChanged);
    viewer.addObserver(&modes);
    viewer.setMouseMode(PXMouseModePan);
    // Setting the mode it already has sends no second notification, and the view change is outside
    // this observer's mask.
    viewer.setMouseMode(PXMouseModePan);
    viewer.setView({0.5, 0.5}, 0.5);
    EXPECT_EQ(modes.modes, std::vector<int>{PXMouseModePan});
    EXPECT_TRUE(modes.views.empty());
}

// An observer that takes itself and another off the list while it is told: the round in progress
// goes on over the list as it was.
struct LeavingObserver : PXIViewer::Observer {
    LeavingObserver() : Observer(kViewChanged) {}
    // When other is set, the observer removes that one and then itself. The others leave other
    // null and only count.
    void onViewChanged(PXPointD, double) override {
        ++told;
        if (other) {
            observedBy()->removeObserver(other);
            observedBy()->removeObserver(this);
        }
    }
    LeavingObserver* other = nullptr;
    int told = 0;
};

TEST(ViewerObservers, AnObserverMayLeaveWhileItIsTold) {
    FakeViewer viewer(100, 100);
    // The vector is never resized after this, so the pointers handed to the viewer stay valid.
    std::vector<LeavingObserver> many(8);
    many[0].other = &many[1];
    for (auto& observer : many)
        viewer.addObserver(&observer);
    // Although many[1] is removed before its turn, it is still told once, because the round goes
    // over the list as it stood; two entries are gone afterwards.
    viewer.setView({0.5, 0.5}, 0.5);
    for (const auto& observer : many)
        EXPECT_EQ(observer.told, 1);
    EXPECT_EQ(viewer.observers().size(), many.size() - 2);
}

struct ConsumingOverlay : PXIViewer::Overlay {
    ConsumingOverlay(std::uint32_t mask, bool consume) : Overlay(mask), consume(consume) {}
    // Whatever consume holds decides whether later overlays and the gesture see the press.
    bool onMouseDown(PXPoint, std::uint32_t flags) override {
        downs.push_back(flags);
        return consume;
    }
    void onPaint(const IntRect&) override { ++paints; }
    bool consume;
    std::vector<std::uint32_t> downs;
    int paints = 0;
};

TEST(ViewerOverlays, AConsumingOverlayStopsTheGestureAndLaterOverlays) {
    Bound bound(2000, 1000, {1000, 800});
    bound.viewer.setMouseMode(PXMouseModePan);
    ConsumingOverlay first(PXIViewer::Overlay::kMouseDown | PXIViewer::Overlay::kPaint, true);
    ConsumingOverlay second(PXIViewer::Overlay::kMouseDown, false);
    bound.viewer.addOverlay(&first);
    bound.viewer.addOverlay(&second);
    // The first overlay consumes the press: the handler answers true, no pan drag starts, and the
    // second overlay is never asked.
    EXPECT_TRUE(bound.viewer.mouseDown({10, 10}, L));
    EXPECT_FALSE(bound.viewer.dragging());
    EXPECT_TRUE(second.downs.empty());
    // Only the first overlay's mask includes painting, so only it is painted.
    EXPECT_EQ(bound.viewer.paintOverlays({0, 0, 9, 9}), Status::Ok);
    EXPECT_EQ(first.paints, 1);
    EXPECT_EQ(second.paints, 0);

    // Right button: the overlays see it; no gesture starts.
    first.consume = false;
    // With the first overlay no longer consuming, both overlays see the right button, but the
    // press starts no gesture and answers false.
    EXPECT_FALSE(bound.viewer.mouseDown({10, 10}, PXMouseRightButton));
    EXPECT_EQ(second.downs, std::vector<std::uint32_t>{PXMouseRightButton});
    EXPECT_FALSE(bound.viewer.dragging());

    // Without an image nothing reaches them.
    bound.viewer.showImage(false);
    EXPECT_FALSE(bound.viewer.mouseDown({10, 10}, L));
    EXPECT_EQ(second.downs.size(), 1u);
}

TEST(ViewerRender, FillsWithTheBackgroundAndReadsTheViewOfTheBufferSize) {
    Bound bound(100, 100, {8, 4});
    bound.viewer.setView({0.5, 0.5}, 1.0);
    PXIPixel wrongType(PXColorSchemeRGB, 3, PXSampleTypeUInt16);
    // The background must match the viewer's pixel properties: a wrong sample type and a wrong
    // band count are both refused.
    EXPECT_EQ(bound.viewer.setBackgroundPixel(&wrongType), Status::BackgroundPixelMismatch);
    PXIPixel tooFew(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    EXPECT_EQ(bound.viewer.setBackgroundPixel(&tooFew), Status::BackgroundPixelMismatch);
    PXIPixel background(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    background.setAllValues(77);
    ASSERT_EQ(bound.viewer.setBackgroundPixel(&background), Status::Ok);
    bound.viewer.readStatus = 1234;
    PXIBandBuffer buffer(*bound.viewer.pixelProps(), 8, 4);
    // The read status set on the fake is passed through unchanged, yet the background fill is
    // already in the buffer.
    EXPECT_EQ(bound.viewer.renderView(buffer), 1234);
    // An 8 x 4 view centred on (50, 50) at 1.0 starts at (46, 48).
    EXPECT_EQ(bound.viewer.lastScene, PXISceneRect(46, 48, 8, 4, 1.0));
    EXPECT_EQ(buffer.rowData(2, 3)[7], 77);
}

TEST(ViewerControl, BindingIsMutualAndUnbindsThePreviousPartner) {
    FakeViewer first(100, 100), second(100, 100);
    RecordingControl control({40, 30});
    ASSERT_EQ(control.setViewer(&first), Status::Ok);
    EXPECT_EQ(first.control(), &control);
    EXPECT_EQ(first.windowSize(), (PXSize{40, 30}));
    // Binding the control to a second viewer unbinds the first, in both directions.
    ASSERT_EQ(second.setControl(&control), Status::Ok);
    EXPECT_EQ(control.viewer(), &second);
    EXPECT_EQ(first.control(), nullptr);
    {
        // When the short-lived control is destroyed, it unbinds the viewer, which is left with no
        // control.
        RecordingControl shortLived;
        ASSERT_EQ(second.setControl(&shortLived), Status::Ok);
        EXPECT_EQ(control.viewer(), nullptr);
    }
    EXPECT_EQ(second.control(), nullptr);
}

TEST(ViewerControl, CountersSelectionAndSceneBuffer) {
    RecordingControl control({3, 2});
    // The content counter starts one ahead of the drawn counter, so a new control reports changed
    // content; setGeometry makes it report changed again.
    EXPECT_EQ(control.contentCounter(), 1);
    EXPECT_EQ(control.drawnCounter(), 0);
    EXPECT_TRUE(control.contentChanged());
    control.markContentDrawn();
    EXPECT_FALSE(control.contentChanged());
    EXPECT_EQ(control.setGeometry({5, 6}, {7, 8}), Status::Ok);
    EXPECT_TRUE(control.contentChanged());

    EXPECT_FALSE(control.selectionShown());
    // Before any selection is set, the rectangle is empty, with right below left and bottom above
    // top.
    EXPECT_EQ(control.selectionRect(), (IntRect{0, 1, -1, 0}));
    const IntRect box{1, 2, 3, 4};
    control.setSelectionRect(&box);
    // Passing null hides the selection but keeps the last rectangle.
    control.setSelectionRect(nullptr);
    EXPECT_FALSE(control.selectionShown());
    EXPECT_EQ(control.selectionRect(), box);

    const PXIPixel rgb(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    PXIBandBuffer* buffer = control.sceneBuffer(3, 2, rgb);
    ASSERT_NE(buffer, nullptr);
    // The row stride rounds the width up to a multiple of four: 3 gives 4, and 5 gives 8.
    EXPECT_EQ(buffer->rowStride(), 4u);
    // The same size and pixel properties return the same buffer; different properties return
    // another buffer with their band count.
    EXPECT_EQ(control.sceneBuffer(3, 2, rgb), buffer);
    const PXIPixel grey(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    PXIBandBuffer* other = control.sceneBuffer(3, 2, grey);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->bandCount(), 1);
    EXPECT_EQ(control.sceneBuffer(5, 2, grey)->rowStride(), 8u);
}

} // namespace
} // namespace Parvix
