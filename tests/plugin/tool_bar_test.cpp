/*
 * Tests the plugin tool bar on the headless UI. One group covers where the seven buttons and the
 * magnification slider sit on horizontal and vertical bars, and how the bar and image area divide
 * the parent for each toolLocation. Another covers how the slider's whole-number levels map to
 * magnifications, how mode buttons track the viewer's mouse mode, and how one-shot buttons run and
 * end unchecked. The rest check the exact pixels each button paints. Clicks are injected as mouse
 * down, move and up events on a button's window, followed by pumpUntilIdle. ShownImage wraps a
 * PluginInstance whose windows are created, with a 2000 x 1000 synthetic image shown after show().
 * Expected button pixels are rebuilt from the tool bar bitmap by expectedButton and compared with
 * what shownButton reads back.
 */
#include "PluginFixture.h"
#include "core/PXStatus.h"
#include "image/scene/PXLevels.h"
#include "plugin/resources/PluginStrings.h"
#include "plugin/resources/ToolBarBitmap.h"
#include "plugin/ui/CNimbraToolBar.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/view/PXMouseFlags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using fixtures::SyntheticStage;
using test::PluginInstance;

// The buttons in the order of the tool bar.
constexpr int kCommands[] = {PluginCommand::ZoomIn,   PluginCommand::ZoomOut,
                             PluginCommand::Pan,      PluginCommand::Measure,
                             PluginCommand::FitImage, PluginCommand::ImageProperties,
                             PluginCommand::Help};

// Window bounds as left, top, right, bottom, the same form xywh builds for the expected values.
ui::Rect boundsOf(const ui::Window& window) {
    return ui::Rect::of(window.position(), window.size());
}

// xywh(2, 2, 20, 20) is {2, 2, 22, 22}.
ui::Rect xywh(int x, int y, int w, int h) {
    return {x, y, x + w, y + h};
}

// A 2000 x 1000 image readable from magnification 1/256 up to 2.
StageRef<SyntheticStage> wideStage() {
    return test::syntheticStage(2000, 1000, 8, 2.0);
}

// A controller whose image is shown, with the tool bar at `location`.
struct ShownImage {
    explicit ShownImage(const char* location = "top") {
        // Set before createWindows, so the windows are laid out for that location.
        EXPECT_EQ(instance.makeController().setParam("toolLocation", location), Status::Ok);
        EXPECT_EQ(instance.controller->createWindows(*instance.frame), Status::Ok);
    }
    void show() {
        ASSERT_EQ(instance.show(wideStage()), Status::Ok);
        instance.settle();
    }
    CNimbraToolBar& bar() const { return *instance.controller->toolBar(); }
    PXISingleImageStageViewer& viewer() const { return *instance.controller->viewer(); }

    // The left button down and up at a point of the button's window, as a person clicks.
    void click(int command, ui::Point down = {5, 5}, ui::Point up = {5, 5}) {
        // down and up default to the same point, a click inside the button. An up point outside
        // it, such as {40, 5}, drags off before release.
        const ui::WindowId id = bar().button(command)->window()->id();
        instance.ui.injectMouse(
            id, {ui::MouseAction::Down, ui::MouseFlag::Left, ui::MouseFlag::Left, down});
        // The move to the release point comes before the up, so the button sees the pointer leave
        // when up lies outside it.
        instance.ui.injectMouse(id, {ui::MouseAction::Move, 0, ui::MouseFlag::Left, up});
        instance.ui.injectMouse(id, {ui::MouseAction::Up, ui::MouseFlag::Left, 0, up});
        // Pumped so the command and repaints run before the caller checks.
        instance.ui.pumpUntilIdle();
    }
    // The checked commands in tool bar order, so tests compare against a whole vector.
    std::vector<int> checked() const {
        std::vector<int> out;
        for (const int command : kCommands)
            if (bar().button(command)->checked())
                out.push_back(command);
        return out;
    }

    PluginInstance instance;
};

TEST(ToolBarLayout, ControlsSitAtTheirPlacesAlongEitherSide) {
    struct Case {
        const char* what;
        bool horizontal;
        ui::Rect bar;
        // Zoom In, Zoom Out, Pan, Measure, Fit, Properties, Help, then the slider.
        std::vector<ui::Rect> controls;
    };
    // The left four buttons start at x = 2, 25, 50 and 75. The right three start 72 px before the
    // end, at 228 = 300 - 72, or 78 = 150 - 72 in the narrow bar, where they overlap the left
    // group. The vertical case swaps x and y.
    const Case cases[] = {
        {"300 px wide: the slider spans x = 100 to 200",
         true,
         xywh(0, 0, 300, 24),
         {xywh(2, 2, 20, 20), xywh(25, 2, 22, 20), xywh(50, 2, 22, 20), xywh(75, 2, 22, 20),
          xywh(228, 2, 22, 20), xywh(253, 2, 22, 20), xywh(278, 2, 20, 20), xywh(100, 0, 100, 20)}},
        {"300 px high and vertical: x and y exchanged",
         false,
         xywh(376, 0, 24, 300),
         {xywh(2, 2, 20, 20), xywh(2, 25, 20, 22), xywh(2, 50, 20, 22), xywh(2, 75, 20, 22),
          xywh(2, 228, 20, 22), xywh(2, 253, 20, 22), xywh(2, 278, 20, 20), xywh(0, 100, 20, 100)}},
        {"150 px wide: no room for the slider, which is empty rather than negative",
         true,
         xywh(0, 276, 150, 24),
         {xywh(2, 2, 20, 20), xywh(25, 2, 22, 20), xywh(50, 2, 22, 20), xywh(75, 2, 22, 20),
          xywh(78, 2, 22, 20), xywh(103, 2, 22, 20), xywh(128, 2, 20, 20), xywh(100, 0, 0, 20)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        // Built here with an explicit orientation instead of taking the controller's own bar.
        CNimbraToolBar bar(*instance.controller, instance.ui, c.horizontal);
        // Made small, then placed: the layout follows the window's new size.
        ASSERT_EQ(bar.create(instance.frame->id(), {0, 0, 1, 1}), Status::Ok);
        bar.place(c.bar);
        instance.ui.pumpUntilIdle();
        EXPECT_EQ(boundsOf(*bar.window()), c.bar);
        for (std::size_t i = 0; i < std::size(kCommands); ++i) {
            SCOPED_TRACE(kCommands[i]);
            EXPECT_EQ(boundsOf(*bar.button(kCommands[i])->window()), c.controls[i]);
        }
        EXPECT_EQ(bar.slider()->bounds(), c.controls.back());
        EXPECT_EQ(bar.slider()->orientation(), c.horizontal ? ui::SliderOrientation::Horizontal
                                                            : ui::SliderOrientation::Vertical);
    }
}

// The tip also names each button to a screen reader.
TEST(ToolBarLayout, EachControlCarriesItsTooltip) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    const CNimbraToolBar& bar = *instance.controller->toolBar();
    const std::pair<int, const char*> tips[] = {
        {PluginCommand::ZoomIn, "Zoom in"},
        {PluginCommand::ZoomOut, "Zoom out"},
        {PluginCommand::Pan, "Pan"},
        {PluginCommand::Measure, "Measure"},
        {PluginCommand::FitImage, "Fit frame"},
        {PluginCommand::ImageProperties, "Image properties"},
        {PluginCommand::Help, "Help"},
    };
    for (const auto& [command, text] : tips) {
        EXPECT_EQ(bar.button(command)->window()->tooltip(), text) << command;
        // The accessible name must equal the tooltip text exactly.
        EXPECT_EQ(bar.button(command)->window()->buttonName(), text) << command;
    }
    EXPECT_EQ(bar.slider()->tooltip(), "Magnification");
}

TEST(ToolBarLayout, TheBarTakesItsSideOfTheParentAndTheImageAreaTheRest) {
    struct Case {
        const char* location;
        ui::Size parent;
        ui::Rect bar;
        ui::Rect imageArea;
        bool horizontal;
    };
    // The bar is 24 px thick. Top and bottom leave 300 - 24 - 16 = 260 px of height; left and
    // right leave 300 - 16 = 284 px. A right bar in a 10 px parent sits at x = 10 - 24 = -14.
    const Case cases[] = {
        // The status bar takes the bottom 16 px of what the tool bar leaves.
        {"top", {400, 300}, xywh(0, 0, 400, 24), xywh(0, 24, 400, 260), true},
        {"left", {400, 300}, xywh(0, 0, 24, 300), xywh(24, 0, 376, 284), false},
        {"bottom", {400, 300}, xywh(0, 276, 400, 24), xywh(0, 0, 400, 260), true},
        {"right", {400, 300}, xywh(376, 0, 24, 300), xywh(0, 0, 376, 284), false},
        // A parent thinner than the bar leaves an empty image area, not a negative one.
        {"top", {400, 10}, xywh(0, 0, 400, 24), xywh(0, 24, 400, 0), true},
        {"right", {10, 300}, xywh(-14, 0, 24, 300), xywh(0, 0, 0, 284), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.location) + " " + std::to_string(c.parent.width) + "x" +
                     std::to_string(c.parent.height));
        PluginInstance instance(c.parent);
        ASSERT_EQ(instance.makeController().setParam("toolLocation", c.location), Status::Ok);
        ASSERT_EQ(instance.controller->createWindows(*instance.frame), Status::Ok);
        instance.ui.pumpUntilIdle();
        const CNimbraToolBar& bar = *instance.controller->toolBar();
        EXPECT_EQ(bar.horizontal(), c.horizontal);
        EXPECT_EQ(boundsOf(*bar.window()), c.bar);
        const PXIHWNDControl& control = *instance.controller->windowControl();
        EXPECT_EQ(boundsOf(*control.window()), c.imageArea);
        EXPECT_EQ(instance.controller->logoArea(), c.imageArea);
        // The parent grows: everything follows.
        instance.frame->setGeometry({0, 0}, {c.parent.width + 100, c.parent.height + 50});
        instance.ui.pumpUntilIdle();
        const ui::Rect grown = boundsOf(*control.window());
        EXPECT_EQ(grown.width() + (c.horizontal ? 0 : 24), c.parent.width + 100);
        EXPECT_EQ(grown.height() + (c.horizontal ? 24 : 0) + kStatusBarHeight,
                  c.parent.height + 50);
    }
}

TEST(ToolBarSlider, TheRangeRunsFromTheLargestToTheSmallestMagnificationsLevel) {
    struct Case {
        const char* what;
        double smallest;
        double largest;
        int minimum;
        int maximum;
        int ticks;
    };
    // Level n is magnification 2^-n, so 1/256 is level 8 and 2 is level -1, and the minimum is the
    // largest magnification's level. 128 would be level -7 but is held at -5. Other values round:
    // 0.3 gives level 2 and 1.5 gives level -1. Ticks sit at levels 0 up to the maximum, excluding
    // the maximum.
    const Case cases[] = {
        {"1/256 to 2", 1.0 / 256, 2.0, -1, 8, 8},
        {"largest 128: no finer than -5", 1.0 / 256, 128.0, -5, 8, 8},
        {"one level", 1.0, 1.0, 0, 0, 0},
        {"levels between powers of two round", 0.3, 1.5, -1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        CNimbraToolBar& bar = *instance.controller->toolBar();
        ASSERT_EQ(bar.setSliderRange(c.smallest, c.largest), Status::Ok);
        const ui::Slider& slider = *bar.slider();
        EXPECT_EQ(slider.minimum(), c.minimum);
        EXPECT_EQ(slider.maximum(), c.maximum);
        EXPECT_EQ(slider.pageSize(), 1);
        std::vector<int> ticks;
        for (int level = 0; level < c.ticks; ++level)
            ticks.push_back(level);
        EXPECT_EQ(slider.ticks(), ticks);
    }
}

TEST(ToolBarSlider, MagnificationsThatAreNoneAreRefusedAndChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each pair has one bad bound: a zero, negative or NaN smallest, or a zero, infinite or NaN
    // largest.
    const std::pair<double, double> bad[] = {{0.0, 2.0}, {1.0, 0.0}, {-0.5, 2.0},
                                             {nan, 2.0}, {1.0, inf}, {1.0 / 256, nan}};
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    CNimbraToolBar& bar = *instance.controller->toolBar();
    // A valid range first: 1/16 is level 4 and 1 is level 0. Each refused call must leave these in
    // place.
    ASSERT_EQ(bar.setSliderRange(1.0 / 16, 1.0), Status::Ok);
    for (const auto& [smallest, largest] : bad) {
        SCOPED_TRACE(std::to_string(smallest) + ", " + std::to_string(largest));
        EXPECT_EQ(bar.setSliderRange(smallest, largest), Status::InvalidArgument);
        EXPECT_EQ(bar.slider()->minimum(), 0);
        EXPECT_EQ(bar.slider()->maximum(), 4);
        // Nor does a view with such a magnification move the thumb.
        bar.onViewChanged({0.5, 0.5}, smallest <= 0 || std::isnan(smallest) ? smallest : largest);
        EXPECT_EQ(bar.slider()->position(), 0);
    }
}

TEST(ToolBarSlider, TheThumbFollowsTheViewAndMovingItSetsTheMagnification) {
    ShownImage shown;
    shown.show();
    PXISingleImageStageViewer& viewer = shown.viewer();
    ui::Slider& slider = *shown.bar().slider();
    EXPECT_EQ(slider.minimum(), -1);
    EXPECT_EQ(slider.maximum(), 8);
    // The thumb starts at the level of whatever magnification show() settled on.
    EXPECT_EQ(slider.position(), levelOfMagnification(viewer.magnification()));

    // 0.5 is exactly level 1, and 0.3 rounds to level 2.
    viewer.setView({0.25, 0.75}, 0.5);
    EXPECT_EQ(slider.position(), 1);
    viewer.setView({0.25, 0.75}, 0.3);
    EXPECT_EQ(slider.position(), 2);

    struct Move {
        int to;
        int position;
        double magnification;
    };
    // Beyond either end the thumb stops there.
    const Move moves[] = {
        {3, 3, 0.125}, {-1, -1, 2.0}, {0, 0, 1.0}, {40, 8, 1.0 / 256}, {-9, -1, 2.0}};
    for (const Move& move : moves) {
        SCOPED_TRACE(move.to);
        slider.userMoved(move.to);
        shown.instance.ui.pumpUntilIdle();
        EXPECT_EQ(slider.position(), move.position);
        EXPECT_EQ(viewer.magnification(), move.magnification);
        EXPECT_EQ(viewer.centre().x, 0.25);
        EXPECT_EQ(viewer.centre().y, 0.75);
    }
}

TEST(ToolBarButtons, ModeButtonsFollowTheMouseModeAndOneShotsEndUnchecked) {
    ShownImage shown;
    shown.show();
    PXISingleImageStageViewer& viewer = shown.viewer();
    // A shown image starts in zoom-in mode.
    EXPECT_EQ(shown.checked(), std::vector<int>{PluginCommand::ZoomIn});

    struct Step {
        int command;
        int mode;
        std::vector<int> checked;
    };
    // Each click sets the mode and leaves exactly that button checked, with ZoomIn mapping to the
    // zoom-box mode. After release no button stays pressed.
    const Step steps[] = {
        {PluginCommand::Pan, PXMouseModePan, {PluginCommand::Pan}},
        {PluginCommand::Measure, PXMouseModeMeasure, {PluginCommand::Measure}},
        {PluginCommand::ZoomOut, PXMouseModeZoomOut, {PluginCommand::ZoomOut}},
        {PluginCommand::ZoomIn, PXMouseModeZoomBox, {PluginCommand::ZoomIn}},
        // The mode it is already in: the button stays checked.
        {PluginCommand::ZoomIn, PXMouseModeZoomBox, {PluginCommand::ZoomIn}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        shown.click(step.command);
        EXPECT_EQ(viewer.mouseMode(), step.mode);
        EXPECT_EQ(shown.checked(), step.checked);
        EXPECT_FALSE(shown.bar().button(step.command)->pressed());
    }

    // A mode set elsewhere (the menu, a script) moves the check too.
    viewer.setMouseMode(PXMouseModeContinuousZoom);
    EXPECT_EQ(shown.checked(), std::vector<int>{});
    viewer.setMouseMode(PXMouseModePan);
    EXPECT_EQ(shown.checked(), std::vector<int>{PluginCommand::Pan});

    // Fit: the whole 2000 x 1000 image in the 400 x 276 area is 1/8; the button ends unchecked.
    viewer.setView({0.1, 0.1}, 1.0);
    shown.click(PluginCommand::FitImage);
    EXPECT_EQ(viewer.magnification(), 0.125);
    EXPECT_EQ(viewer.centre().x, 0.5);
    EXPECT_FALSE(shown.bar().button(PluginCommand::FitImage)->checked());
    // Fit leaves the mouse mode alone, so Pan stays checked.
    EXPECT_EQ(shown.checked(), std::vector<int>{PluginCommand::Pan});

    // Help opens the help page and ends unchecked.
    shown.click(PluginCommand::Help);
    EXPECT_EQ(shown.instance.ui.openedUrls().size(), 1u);
    EXPECT_FALSE(shown.bar().button(PluginCommand::Help)->checked());
}

TEST(ToolBarButtons, APressReleasedOutsideOrOnADisabledButtonDoesNothing) {
    ShownImage shown;
    shown.show();
    PXISingleImageStageViewer& viewer = shown.viewer();
    CToolButton& pan = *shown.bar().button(PluginCommand::Pan);

    // Down on Pan, dragged off and released there: no command, nothing latched.
    shown.click(PluginCommand::Pan, {5, 5}, {40, 5});
    // Zoom box is the starting mode, so the unchanged mode shows that no Pan command ran.
    EXPECT_EQ(viewer.mouseMode(), PXMouseModeZoomBox);
    EXPECT_FALSE(pan.checked());
    EXPECT_FALSE(pan.pressed());

    shown.bar().enableControls(false);
    // With the controls disabled, even a full click inside Pan is ignored.
    shown.click(PluginCommand::Pan);
    EXPECT_EQ(viewer.mouseMode(), PXMouseModeZoomBox);
    EXPECT_FALSE(pan.checked());
    // The slider does not move either.
    const double before = viewer.magnification();
    shown.bar().slider()->userMoved(shown.bar().slider()->position() + 1);
    EXPECT_EQ(viewer.magnification(), before);
}

TEST(ToolBarButtons, HelpAloneStaysEnabledWhileNoImageIsShown) {
    ShownImage shown;
    auto enabledCommands = [&] {
        std::vector<int> out;
        for (const int command : kCommands)
            if (shown.bar().button(command)->enabled())
                out.push_back(command);
        return out;
    };
    // An open that fails leaves the bar disabled but for Help.
    EXPECT_EQ(shown.instance.controller->open(), Status::PluginBadSource);
    EXPECT_EQ(enabledCommands(), std::vector<int>{PluginCommand::Help});
    EXPECT_FALSE(shown.bar().slider()->enabled());

    shown.show();
    EXPECT_EQ(enabledCommands(), std::vector<int>(std::begin(kCommands), std::end(kCommands)));
    EXPECT_TRUE(shown.bar().slider()->enabled());

    // Disabling the controls after an image is shown still leaves Help enabled.
    shown.bar().enableControls(false);
    EXPECT_EQ(enabledCommands(), std::vector<int>{PluginCommand::Help});
}

// What a button of `size` shows, made here from the cell bitmap: white and grey edges (swapped
// when sunk), the face, and the 13 x 13 cell in the middle of the inside, one pixel down and
// right when sunk, merged into the face by OR when disabled.
std::vector<std::uint32_t> expectedButton(ui::Size size, int cell, bool sunk, bool enabled) {
    const std::uint32_t face = kToolFace.rgb();
    const std::uint32_t light = sunk ? 0x808080u : 0xFFFFFFu;
    const std::uint32_t dark = sunk ? 0xFFFFFFu : 0x808080u;
    std::vector<std::uint32_t> out(std::size_t(size.width) * size.height, face);
    // Row-major index returning a reference, so edges and glyph pixels are written in place.
    auto at = [&](int x, int y) -> std::uint32_t& { return out[std::size_t(y) * size.width + x]; };
    for (int x = 0; x < size.width; ++x) {
        at(x, 0) = light;
    }
    for (int y = 0; y < size.height; ++y) {
        at(0, y) = light;
    }
    // The dark edges are drawn after the light ones, so the bottom-left and top-right corners end
    // up dark.
    for (int x = 0; x < size.width; ++x) {
        at(x, size.height - 1) = dark;
    }
    for (int y = 0; y < size.height; ++y) {
        at(size.width - 1, y) = dark;
    }
    const ui::Picture& bitmap = toolBarBitmap();
    const int stride = ui::Picture::rowBytes(bitmap.width, bitmap.bands);
    // Centres the 13 px cell in the inside (the size less the two edge pixels), then adds 1 for
    // the top or left edge, or 2 when sunk. For a 22 x 20 button, left = 1 + (22 - 15) / 2 = 4 and
    // top = 1 + (20 - 15) / 2 = 3.
    const int left = (sunk ? 2 : 1) + (size.width - 2 - 13) / 2;
    const int top = (sunk ? 2 : 1) + (size.height - 2 - 13) / 2;
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 13; ++x) {
            // Cells lie side by side in the bitmap, 13 px wide each, so cell 5 starts at column
            // 65. Pixels are stored as blue, green, red bytes and repacked here as 0xRRGGBB.
            const std::uint8_t* bgr = bitmap.bits + y * stride + (cell * 13 + x) * 3;
            const std::uint32_t pixel =
                (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
            // Clipped to the button, since a sunk glyph shifts one pixel towards the bottom-right
            // edge.
            if (left + x < size.width && top + y < size.height)
                at(left + x, top + y) = enabled ? pixel : (pixel | at(left + x, top + y));
        }
    }
    return out;
}

// Reads the button back from the headless UI in the same row-major 0xRRGGBB layout that
// expectedButton builds.
std::vector<std::uint32_t> shownButton(const ui::HeadlessUi& headless, const CToolButton& button) {
    std::vector<std::uint32_t> out;
    const ui::Size size = button.window()->size();
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            out.push_back(headless.pixel(button.window()->id(), {x, y}).rgb());
    return out;
}

TEST(ToolBarButtons, ButtonsPaintTheirCellEnabledOrMergedWhenDisabled) {
    struct Case {
        int command;
        int cell;
        bool checked;
        bool enabled;
    };
    // Cells do not follow command order: Pan uses cell 3 and Measure uses cell 9. Checked cases
    // are drawn sunk.
    const Case cases[] = {
        {PluginCommand::ZoomIn, 0, false, true},         {PluginCommand::ZoomIn, 0, true, true},
        {PluginCommand::ZoomOut, 1, false, false},       {PluginCommand::Pan, 3, true, false},
        {PluginCommand::Measure, 9, false, true},        {PluginCommand::FitImage, 4, false, false},
        {PluginCommand::ImageProperties, 5, true, true}, {PluginCommand::Help, 6, false, true},
    };
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    const CNimbraToolBar& bar = *instance.controller->toolBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + (c.checked ? " checked" : "") +
                     (c.enabled ? "" : " disabled"));
        CToolButton& button = *bar.button(c.command);
        EXPECT_EQ(button.cell(), c.cell);
        button.setEnabled(c.enabled);
        button.setCheck(c.checked);
        // Pumped so both changes are painted before the pixels are read.
        instance.ui.pumpUntilIdle();
        const ui::Size size = button.window()->size();
        const std::vector<std::uint32_t> got = shownButton(instance.ui, button);
        test::expectSamePicture(got, expectedButton(size, c.cell, c.checked, c.enabled),
                                size.width);
        // The glyph shows, and a disabled one is not the enabled one.
        EXPECT_GT(test::colours(got), 3u);
        // Rebuilding with the other enabled state must differ, so the OR merge really changes the
        // picture.
        EXPECT_NE(got, expectedButton(size, c.cell, c.checked, !c.enabled));
    }
}

TEST(ToolBarButtons, APressedButtonLooksSunkUntilReleased) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    CToolButton& zoomOut = *instance.controller->toolBar()->button(PluginCommand::ZoomOut);
    const ui::WindowId id = zoomOut.window()->id();
    const ui::Size size = zoomOut.window()->size();
    instance.ui.injectMouse(
        id, {ui::MouseAction::Down, ui::MouseFlag::Left, ui::MouseFlag::Left, {3, 3}});
    instance.ui.pumpUntilIdle();
    EXPECT_TRUE(zoomOut.pressed());
    test::expectSamePicture(shownButton(instance.ui, zoomOut), expectedButton(size, 1, true, true),
                            size.width);
    // Off the button it comes up again; back over it, down.
    instance.ui.injectMouse(id, {ui::MouseAction::Move, 0, ui::MouseFlag::Left, {30, 3}});
    instance.ui.pumpUntilIdle();
    EXPECT_FALSE(zoomOut.pressed());
    test::expectSamePicture(shownButton(instance.ui, zoomOut), expectedButton(size, 1, false, true),
                            size.width);
    instance.ui.injectMouse(id, {ui::MouseAction::Move, 0, ui::MouseFlag::Left, {4, 4}});
    instance.ui.injectMouse(id, {ui::MouseAction::Up, ui::MouseFlag::Left, 0, {4, 4}});
    instance.ui.pumpUntilIdle();
    // Released back inside, the click runs Zoom Out and checks its button, and afterwards no
    // window holds the mouse capture.
    EXPECT_TRUE(zoomOut.checked());
    EXPECT_EQ(instance.ui.capturedWindow(), ui::NoWindow);
}

} // namespace
} // namespace Parvix
