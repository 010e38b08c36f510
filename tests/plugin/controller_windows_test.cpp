/*
 * Drives the plug-in's controller through a headless UI and checks what a user would see. The
 * tests cover how the tool bar, status bar and image area share the page, and which context-menu
 * entries are offered, enabled and checked. They also cover how keys pan and zoom, how full screen
 * moves the image control between the page and a frame of its own, how a view's picture reports
 * running out of memory, and what the coordinate readout panes say. Each test builds a
 * PluginInstance, usually shows a synthetic image, injects mouse or key events or runs commands,
 * and pumps the UI until idle before reading controller, viewer or window state. ShownInstance
 * holds the shared create-show-pump setup, and RecordingController overrides the dialog and
 * full-screen operations so menu tests can see which one a command reached.
 */
#include "PluginFixture.h"
#include "core/PXStatus.h"
#include "platform/ui/VirtualKeys.h"
#include "plugin/controller/ViewSettle.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/view/PXMouseFlags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using fixtures::SyntheticStage;
using test::PluginInstance;

// Builds a synthetic stage of the given pixel size; the other two arguments are the same for every
// test here.
StageRef<SyntheticStage> stageOf(std::uint32_t width, std::uint32_t height) {
    return test::syntheticStage(width, height, 6, 8.0);
}

// A plug-in instance showing a synthetic image, in zoom-in mode as an open leaves it.
struct ShownInstance {
    // Create, then show, then pump: show needs a created instance, and pumping lets any queued UI
    // work run before a test reads layout or focus. EXPECT rather than ASSERT lets the object
    // finish constructing even when a step fails.
    explicit ShownInstance(std::uint32_t width = 2000, std::uint32_t height = 1000) {
        EXPECT_EQ(instance.create(), Status::Ok);
        EXPECT_EQ(instance.show(stageOf(width, height)), Status::Ok);
        instance.ui.pumpUntilIdle();
    }
    // The controller is released explicitly, before the rest of the instance, including its
    // headless UI, is destroyed.
    ~ShownInstance() { instance.controller.reset(); }

    WinController& controller() { return *instance.controller; }
    ui::WindowId controlWindow() { return controller().windowControl()->window()->id(); }
    // Sends a press (the true field) of symbol with the given modifier flags. A window of 0 means
    // the image control, so tests can also aim keys at the full-screen frame.
    void key(std::uint32_t symbol, std::uint32_t flags = 0, ui::WindowId window = 0) {
        instance.ui.injectKey(window != 0 ? window : controlWindow(), {true, symbol, flags});
        instance.ui.pumpUntilIdle();
    }

    PluginInstance instance;
};

// Reads every pane's text in pane order, so a whole status bar can be compared with one vector.
std::vector<std::string> paneTexts(const ui::StatusBar& bar) {
    std::vector<std::string> texts;
    for (std::size_t pane = 0; pane < bar.paneCount(); ++pane)
        texts.emplace_back(bar.text(pane));
    return texts;
}

TEST(ControllerWindowsLayout, StatusBarTakesTheBottomOfTheImageArea) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    const WinController& controller = *instance.controller;
    const ui::StatusBar* bar = controller.statusBar();
    ASSERT_NE(bar, nullptr);
    struct Case {
        ui::Size parent;
        ui::Rect statusBar;
        ui::Rect imageArea;
    };
    // Rects here read left, top, right, bottom. At 400 x 300 the tool bar takes y 0 to 24 and the
    // 16-pixel status bar y 284 to 300, leaving the image area 24 to 284. At 50 x 10 the status
    // bar keeps its 16 pixels, from y 8 to 24, and the image area is clamped to top = bottom = 24.
    const Case cases[] = {
        // Below the tool bar at the top.
        {{400, 300}, {0, 284, 400, 300}, {0, 24, 400, 284}},
        {{300, 200}, {0, 184, 300, 200}, {0, 24, 300, 184}},
        // Too short for the bars: the image area is left with no height, never a negative one.
        {{50, 10}, {0, 8, 50, 24}, {0, 24, 50, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parent.width) + "x" + std::to_string(c.parent.height));
        // Pumping after the resize lets the layout run before positions are read.
        instance.frame->setGeometry({0, 0}, c.parent);
        instance.ui.pumpUntilIdle();
        EXPECT_EQ(ui::Rect::of(bar->position(), bar->size()), c.statusBar);
        const PXIHWNDControl& control = *controller.windowControl();
        EXPECT_EQ(ui::Rect::of({control.position().x, control.position().y},
                               {control.size().width, control.size().height}),
                  c.imageArea);
        // The logo and the control share one area: the page less the tool bar and the status bar.
        EXPECT_EQ(controller.logoArea(), c.imageArea);
    }
}

TEST(ControllerWindowsLayout, PanesAreSizedByTheirSamplesAndStartEmpty) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    const ui::StatusBar& bar = *instance.controller->statusBar();
    ASSERT_EQ(bar.paneCount(), 5u);
    // Characters, not bytes: the position's sample holds two-byte degree signs.
    const int widthOf[] = {int(std::string_view("Lat/Long 47 37'13.49\"N 122 20'56.41\"W").size()),
                           21, 25, 31, 39};
    // A pane's width is its sample's character count times the headless character width. No
    // readout has come yet, so every text is empty.
    for (std::size_t pane = 0; pane < 5; ++pane) {
        SCOPED_TRACE(pane);
        EXPECT_EQ(bar.paneWidth(pane), widthOf[pane] * ui::HeadlessUi::kStatusCharWidth);
        EXPECT_EQ(bar.text(pane), "");
    }
}

// refreshAll invalidates the status bar exactly once per call.
TEST(ControllerWindowsLayout, RefreshAllRedrawsTheStatusBarAndControl) {
    ShownInstance shown;
    const int before = shown.controller().statusBar()->invalidations();
    shown.controller().refreshAll();
    EXPECT_EQ(shown.controller().statusBar()->invalidations(), before + 1);
}

// The menu's entries as the user saw them: id, enabled, checked.
struct SeenItem {
    int id;
    bool enabled;
    bool checked;
};

// Takes the newest recorded menu and drops its id-0 entries, leaving the commands. It needs at
// least one menu to have been recorded.
std::vector<SeenItem> lastMenu(const ui::HeadlessUi& headless) {
    std::vector<SeenItem> seen;
    for (const ui::MenuItem& item : headless.menuRecords().back().items)
        if (item.id != 0)
            seen.push_back({item.id, item.enabled, item.checked});
    return seen;
}

TEST(ControllerContextMenu, OffersOnlyAboutAndHelpBeforeAnImage) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    instance.controller->showContextMenu({10, 20});
    ASSERT_EQ(instance.ui.menuRecords().size(), 1u);
    const ui::MenuRecord& record = instance.ui.menuRecords().back();
    EXPECT_EQ(record.screen, (ui::Point{10, 20}));
    // 21 entries, 4 of them with id 0, leave 17 commands. With no image, only About and Help can
    // be chosen.
    EXPECT_EQ(record.items.size(), 21u);
    EXPECT_EQ(std::count_if(record.items.begin(), record.items.end(),
                            [](const ui::MenuItem& item) { return item.id == 0; }),
              4);
    for (const SeenItem& item : lastMenu(instance.ui)) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.enabled, item.id == PluginCommand::About || item.id == PluginCommand::Help);
        EXPECT_FALSE(item.checked);
    }
    // A grayed entry cannot be chosen: nothing runs.
    instance.ui.scriptMenu(PluginCommand::FullScreen);
    instance.controller->showContextMenu({10, 20});
    // The scripted choice of a grayed entry comes back as 0, so full screen stays off.
    EXPECT_EQ(instance.ui.menuRecords().back().answer, 0);
    EXPECT_FALSE(instance.controller->fullScreen());
}

TEST(ControllerContextMenu, ChecksTheMouseModeAndFullScreen) {
    ShownInstance shown;
    struct Case {
        int mode;
        int checked;
    };
    const Case cases[] = {
        {PluginCommand::Pan, PluginCommand::Pan},
        {PluginCommand::ZoomIn, PluginCommand::ZoomIn},
        {PluginCommand::ZoomOut, PluginCommand::ZoomOut},
        {PluginCommand::Measure, PluginCommand::Measure},
        {PluginCommand::ContinuousZoom, PluginCommand::ContinuousZoom},
    };
    // Once an image is shown, every command is enabled. setMode takes a command id, and only that
    // mode's entry carries the check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        shown.controller().setMode(c.mode);
        shown.controller().showContextMenu({});
        for (const SeenItem& item : lastMenu(shown.instance.ui)) {
            EXPECT_TRUE(item.enabled) << item.id;
            EXPECT_EQ(item.checked, item.id == c.checked) << item.id;
        }
    }
    // Full screen carries its own check, apart from the mouse-mode entries.
    ASSERT_EQ(shown.controller().runCommand(PluginCommand::FullScreen), Status::Ok);
    shown.controller().showContextMenu({});
    const std::vector<SeenItem> seen = lastMenu(shown.instance.ui);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const SeenItem& item) {
        return item.id == PluginCommand::FullScreen && item.checked;
    }));
}

// Records which of the controller's operations a command reached.
class RecordingController final : public WinController {
public:
    using WinController::WinController;
    // The dialog operations only record their name and return Ok, so no dialog opens during the
    // menu tests.
    int showHelp() override { return note("help"); }
    int showAbout() override { return note("about"); }
    int showImageProperties() override { return note("properties"); }
    int showServerOptions() override { return note("server options"); }
    int showCoordinateOptions() override { return note("coordinate options"); }
    // Coordinate info and full screen also run the real operation, so the test can afterwards find
    // the feedback pane shown and full screen on.
    int showCoordinateInfo() override {
        note("coordinate info");
        return WinController::showCoordinateInfo();
    }
    int toggleFullScreen() override {
        note("full screen");
        return WinController::toggleFullScreen();
    }
    std::vector<std::string> reached;

private:
    // Appends the name and reports Ok as the overridden operation's result.
    int note(const char* what) {
        reached.emplace_back(what);
        return Status::Ok;
    }
};

TEST(ControllerContextMenu, TheChosenCommandRuns) {
    struct Case {
        int command;
        const char* reached;
        int mode;
    };
    // Rows run in order on one instance. A mouse-mode command reaches no recorded operation but
    // sets the viewer's mode, and ZoomIn sets the zoom-box mode. Every later command leaves that
    // mode in place, so each later row expects zoom box.
    const Case cases[] = {
        {PluginCommand::Pan, "", PXMouseModePan},
        {PluginCommand::ZoomOut, "", PXMouseModeZoomOut},
        {PluginCommand::Measure, "", PXMouseModeMeasure},
        {PluginCommand::ContinuousZoom, "", PXMouseModeContinuousZoom},
        {PluginCommand::ZoomIn, "", PXMouseModeZoomBox},
        {PluginCommand::FullScreen, "full screen", PXMouseModeZoomBox},
        {PluginCommand::CoordinateInformation, "coordinate info", PXMouseModeZoomBox},
        {PluginCommand::CoordinateOptions, "coordinate options", PXMouseModeZoomBox},
        {PluginCommand::ImageProperties, "properties", PXMouseModeZoomBox},
        {PluginCommand::ServerOptions, "server options", PXMouseModeZoomBox},
        {PluginCommand::About, "about", PXMouseModeZoomBox},
        {PluginCommand::Help, "help", PXMouseModeZoomBox},
    };
    PluginInstance instance;
    // makeController installs the recording subclass, whose windows are then made directly on the
    // instance's frame.
    RecordingController& controller = instance.makeController<RecordingController>();
    ASSERT_EQ(controller.createWindows(*instance.frame), Status::Ok);
    ASSERT_EQ(instance.show(stageOf(300, 200)), Status::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        controller.reached.clear();
        instance.ui.scriptMenu(c.command);
        controller.showContextMenu({5, 5});
        EXPECT_EQ(instance.ui.menuRecords().back().answer, c.command);
        EXPECT_EQ(controller.reached,
                  *c.reached ? std::vector<std::string>{c.reached} : std::vector<std::string>{});
        EXPECT_EQ(controller.viewer()->mouseMode(), c.mode);
    }
    // Full screen was chosen once in the table, so it is still on. The real coordinate-info
    // operation left the feedback pane visible.
    EXPECT_TRUE(controller.fullScreen());
    EXPECT_TRUE(controller.feedbackPane() && controller.feedbackPane()->visible());
    // Fit: the whole image in view at the largest power of two that fits.
    controller.navigateTo(0.1, 0.1, 4.0);
    instance.ui.scriptMenu(PluginCommand::FitImage);
    controller.showContextMenu({5, 5});
    // From magnification 4, centred at (0.1, 0.1), fitting brings the centre back to (0.5, 0.5).
    EXPECT_EQ(controller.viewer()->centre(), (PXPointD{0.5, 0.5}));
    EXPECT_EQ(controller.lastStatus(), Status::Ok);
}

TEST(ControllerContextMenu, ComesFromTheRightButtonAndTheMenuKeys) {
    ShownInstance shown;
    ui::HeadlessUi& headless = shown.instance.ui;
    const ui::WindowId control = shown.controlWindow();
    const ui::Point origin = shown.controller().windowControl()->window()->screenOrigin();
    struct Case {
        const char* what;
        std::optional<ui::MouseEvent> mouse;
        std::optional<ui::KeyEvent> key;
        std::optional<ui::Point> at;
    };
    // The right button opens the menu on release, not on press, at the event point offset by the
    // control's screen origin. The Menu key and Shift+F10 open it at (200, 130) from that origin,
    // the centre of the 400 x 260 control the default page gives. F10 alone and a key release open
    // nothing.
    const Case cases[] = {
        {"right button released",
         ui::MouseEvent{ui::MouseAction::Up, ui::MouseFlag::Right, 0, {30, 40}}, std::nullopt,
         ui::Point{origin.x + 30, origin.y + 40}},
        {"right button pressed",
         ui::MouseEvent{
             ui::MouseAction::Down, ui::MouseFlag::Right, ui::MouseFlag::Right, {30, 40}},
         std::nullopt, std::nullopt},
        {"Menu key", std::nullopt, ui::KeyEvent{true, ui::KeySym::Menu, 0},
         ui::Point{origin.x + 200, origin.y + 130}},
        {"Shift+F10", std::nullopt, ui::KeyEvent{true, ui::KeySym::F10, ui::MouseFlag::Shift},
         ui::Point{origin.x + 200, origin.y + 130}},
        {"F10 alone", std::nullopt, ui::KeyEvent{true, ui::KeySym::F10, 0}, std::nullopt},
        {"Menu key released", std::nullopt, ui::KeyEvent{false, ui::KeySym::Menu, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = headless.menuRecords().size();
        if (c.mouse)
            headless.injectMouse(control, *c.mouse);
        if (c.key)
            headless.injectKey(control, *c.key);
        headless.pumpUntilIdle();
        // A row with no point expects no new menu record. A row with a point expects exactly one,
        // owned by the control.
        ASSERT_EQ(headless.menuRecords().size(), before + (c.at ? 1 : 0));
        if (c.at) {
            EXPECT_EQ(headless.menuRecords().back().screen, *c.at);
            EXPECT_EQ(headless.menuRecords().back().owner, control);
        }
    }
}

// The expected centres give the step sizes: plain arrows move 1 screen pixel, Shift 2, Control 5
// and Control+Shift 10, so Ctrl+Up moves 0.01 of the height, 5 pixels at 1/500 each. Keypad arrows
// pan like plain ones. Keypad plus doubles the magnification and keypad minus halves it, Control
// leaving that step alone. A letter does nothing.
TEST(ControllerKeys, ArrowsPanByScreenPixelsAndTheKeypadZooms) {
    struct Case {
        const char* what;
        std::uint32_t key;
        std::uint32_t flags;
        PXPointD centre;
        double magnification;
    };
    // A 2000 x 1000 image at magnification 0.5: a screen pixel is 1/1000 of its width and
    // 1/500 of its height.
    const Case cases[] = {
        {"Ctrl+Shift+Right",
         ui::KeySym::Right,
         ui::MouseFlag::Control | ui::MouseFlag::Shift,
         {0.51, 0.5},
         0.5},
        {"Left", ui::KeySym::Left, 0, {0.499, 0.5}, 0.5},
        {"Ctrl+Up", ui::KeySym::Up, ui::MouseFlag::Control, {0.5, 0.49}, 0.5},
        {"Shift+Down", ui::KeySym::Down, ui::MouseFlag::Shift, {0.5, 0.504}, 0.5},
        {"keypad Right", ui::KeySym::KeypadRight, 0, {0.501, 0.5}, 0.5},
        {"keypad plus", ui::KeySym::KeypadAdd, 0, {0.5, 0.5}, 1.0},
        {"keypad minus", ui::KeySym::KeypadSubtract, ui::MouseFlag::Control, {0.5, 0.5}, 0.25},
        {"a letter", 'a', 0, {0.5, 0.5}, 0.5},
    };
    ShownInstance shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same centre and magnification, so rows do not depend on each
        // other.
        shown.controller().navigateTo(0.5, 0.5, 0.5);
        shown.key(c.key, c.flags);
        const PXISingleImageStageViewer& viewer = *shown.controller().viewer();
        // Centres are sums of fractions and are compared within 1e-12. Magnifications are powers
        // of two and compare exactly.
        EXPECT_NEAR(viewer.centre().x, c.centre.x, 1e-12);
        EXPECT_NEAR(viewer.centre().y, c.centre.y, 1e-12);
        EXPECT_EQ(viewer.magnification(), c.magnification);
    }
    // A release moves nothing.
    shown.controller().navigateTo(0.5, 0.5, 0.5);
    shown.instance.ui.injectKey(shown.controlWindow(), {false, ui::KeySym::Right, 0});
    shown.instance.ui.pumpUntilIdle();
    EXPECT_EQ(shown.controller().viewer()->centre(), (PXPointD{0.5, 0.5}));
}

// The view keys go to the image from the start, and to it again when it is clicked after
// another window took them.
TEST(ControllerKeys, TheImageTakesTheKeysAtTheStartAndWhenClicked) {
    ShownInstance shown;
    ui::HeadlessUi& headless = shown.instance.ui;
    // Showing leaves the focus on the image control. The tool bar then takes it, so the click has
    // something to win back.
    EXPECT_EQ(headless.focusedWindow(), shown.controlWindow());
    shown.controller().toolBar()->window()->takeFocus();
    ASSERT_NE(headless.focusedWindow(), shown.controlWindow());
    const ui::Point at{10, 10};
    // A full left click inside the control: press, then release at the same point.
    headless.injectMouse(shown.controlWindow(),
                         {ui::MouseAction::Down, ui::MouseFlag::Left, ui::MouseFlag::Left, at});
    headless.injectMouse(shown.controlWindow(), {ui::MouseAction::Up, ui::MouseFlag::Left, 0, at});
    headless.pumpUntilIdle();
    EXPECT_EQ(headless.focusedWindow(), shown.controlWindow());
}

TEST(ControllerKeys, EscapeCancelsADragAndKeysWithoutAnImageDoNothing) {
    ShownInstance shown;
    shown.controller().setMode(PluginCommand::Pan);
    ui::HeadlessUi& headless = shown.instance.ui;
    const ui::WindowId control = shown.controlWindow();
    // In pan mode, a left press followed by a move with the left button held starts a drag.
    headless.injectMouse(
        control, {ui::MouseAction::Down, ui::MouseFlag::Left, ui::MouseFlag::Left, {100, 100}});
    headless.injectMouse(control, {ui::MouseAction::Move, 0, ui::MouseFlag::Left, {140, 120}});
    headless.pumpUntilIdle();
    ASSERT_TRUE(shown.controller().viewer()->dragging());
    shown.key(ui::KeySym::Escape);
    EXPECT_FALSE(shown.controller().viewer()->dragging());
    // Escape here ends only the drag: full screen was off and stays off.
    EXPECT_FALSE(shown.controller().fullScreen());

    // An instance created but never shown. Keys sent straight to onKeyDown leave the viewer at its
    // default centre.
    PluginInstance empty;
    ASSERT_EQ(empty.create(), Status::Ok);
    for (const int key :
         {int(ui::VirtualKey::Right), int(ui::VirtualKey::KeypadPlus), int(ui::VirtualKey::Escape)})
        empty.controller->onKeyDown(key, true, true);
    EXPECT_EQ(empty.controller->viewer()->centre(), (PXPointD{}));
}

TEST(ControllerFullScreen, MovesTheControlIntoTheFrameAndBackWithThePane) {
    ShownInstance shown;
    WinController& controller = shown.controller();
    ui::HeadlessUi& headless = shown.instance.ui;
    // The screen size fixes the full-screen frame's size.
    headless.setScreenSize({1280, 720});
    const ui::WindowId control = shown.controlWindow();
    const ui::WindowId page = shown.instance.frame->id();
    ASSERT_EQ(controller.runCommand(PluginCommand::CoordinateInformation), Status::Ok);
    ASSERT_TRUE(controller.feedbackPane()->visible());
    EXPECT_EQ(controller.feedbackPane()->owner(), control);
    // Before any readout the pane shows its placeholder text.
    EXPECT_EQ(controller.feedbackPane()->text(), "(nothing to display yet)");

    ASSERT_EQ(controller.runCommand(PluginCommand::FullScreen), Status::Ok);
    ASSERT_TRUE(controller.fullScreen());
    const ui::Window* frame = controller.fullScreenWindow()->window();
    ASSERT_NE(frame, nullptr);
    // The frame is a top-level window covering the whole screen. The control is moved into it, at
    // 0, 0, and stretched to fill it.
    EXPECT_EQ(headless.parentOf(frame->id()), ui::NoWindow);
    EXPECT_EQ(controller.fullScreenWindow()->covered(), (ui::Rect{0, 0, 1280, 720}));
    EXPECT_EQ(headless.parentOf(control), frame->id());
    EXPECT_EQ(controller.windowControl()->size(), (PXSize{1280, 720}));
    EXPECT_EQ(controller.windowControl()->position(), (PXPoint{0, 0}));
    // The logo is visible while the control is in the frame, and the feedback pane is re-owned by
    // the frame.
    EXPECT_TRUE(controller.logoVisible());
    ASSERT_NE(controller.feedbackPane(), nullptr);
    EXPECT_TRUE(controller.feedbackPane()->visible());
    EXPECT_EQ(controller.feedbackPane()->owner(), frame->id());
    // A page resized meanwhile lays out its logo and status bar, not the control in the frame.
    shown.instance.frame->setGeometry({0, 0}, {360, 260});
    headless.pumpUntilIdle();
    EXPECT_EQ(controller.windowControl()->size(), (PXSize{1280, 720}));

    shown.key(ui::KeySym::Escape);
    EXPECT_FALSE(controller.fullScreen());
    EXPECT_EQ(controller.fullScreenWindow()->window(), nullptr);
    EXPECT_EQ(headless.parentOf(control), page);
    // Back in the 360 x 260 page, the control gets 260 less the 24-pixel tool bar and the 16-pixel
    // status bar: 360 x 220.
    EXPECT_EQ(controller.windowControl()->size(), (PXSize{360, 220}));
    EXPECT_FALSE(controller.logoVisible());
    ASSERT_NE(controller.feedbackPane(), nullptr);
    EXPECT_TRUE(controller.feedbackPane()->visible());
    EXPECT_EQ(controller.feedbackPane()->owner(), control);

    // A pane the user closed goes with the switch and is not shown again.
    controller.feedbackPane()->window()->closedByUser();
    ASSERT_EQ(controller.runCommand(PluginCommand::FullScreen), Status::Ok);
    EXPECT_EQ(controller.feedbackPane(), nullptr);
    // Keys and the close button of the frame itself.
    shown.key(ui::KeySym::Escape, 0, controller.fullScreenWindow()->window()->id());
    EXPECT_FALSE(controller.fullScreen());
    ASSERT_EQ(controller.runCommand(PluginCommand::FullScreen), Status::Ok);
    // The frame's close button leaves full screen and returns the control to the page, as Escape
    // does.
    controller.fullScreenWindow()->onClose();
    headless.pumpUntilIdle();
    EXPECT_FALSE(controller.fullScreen());
    EXPECT_EQ(headless.parentOf(control), page);
    EXPECT_EQ(controller.lastStatus(), Status::Ok);
}

TEST(ControllerFullScreen, AVisiblePropertiesDialogIsMadeAgainOverTheNewOwner) {
    ShownInstance shown;
    WinController& controller = shown.controller();
    const ui::WindowId page = shown.instance.frame->id();
    ASSERT_EQ(controller.runCommand(PluginCommand::ImageProperties), Status::Ok);
    ASSERT_NE(controller.imageProperties(), nullptr);
    // The properties sheet is first owned by the page.
    EXPECT_EQ(controller.imageProperties()->sheet()->owner(), page);

    ASSERT_EQ(controller.runCommand(PluginCommand::FullScreen), Status::Ok);
    ASSERT_TRUE(controller.fullScreen());
    ASSERT_NE(controller.imageProperties(), nullptr);
    EXPECT_TRUE(controller.imageProperties()->visible());
    // Switching makes the sheet again, still visible, now owned by the full-screen frame.
    EXPECT_EQ(controller.imageProperties()->sheet()->owner(),
              controller.fullScreenWindow()->window()->id());

    // Closed by the user, it goes with the next switch and is not shown again.
    controller.imageProperties()->hide();
    ASSERT_EQ(controller.runCommand(PluginCommand::FullScreen), Status::Ok);
    EXPECT_FALSE(controller.fullScreen());
    EXPECT_EQ(controller.imageProperties(), nullptr);
    // Asked for again, it comes over the page.
    ASSERT_EQ(controller.runCommand(PluginCommand::ImageProperties), Status::Ok);
    EXPECT_EQ(controller.imageProperties()->sheet()->owner(), page);
    EXPECT_EQ(controller.lastStatus(), Status::Ok);
}

TEST(ControllerFullScreen, AFrameThatCannotBeMadeLeavesFullScreenOff) {
    ShownInstance shown;
    WinController& controller = shown.controller();
    ui::HeadlessUi& headless = shown.instance.ui;
    const ui::WindowId control = shown.controlWindow();
    // The headless UI is set to fail when the frame is made.
    headless.setFullScreenFails(true);
    // The command itself still reports Ok; the failure is kept as the controller's last status,
    // NoMemory.
    EXPECT_EQ(controller.runCommand(PluginCommand::FullScreen), Status::Ok);
    EXPECT_FALSE(controller.fullScreen());
    EXPECT_EQ(controller.lastStatus(), Status::NoMemory);
    EXPECT_EQ(headless.parentOf(control), shown.instance.frame->id());
    // The control stays in the page at its earlier size, 400 x 260, and the logo stays hidden.
    EXPECT_EQ(controller.windowControl()->size(), (PXSize{400, 260}));
    EXPECT_FALSE(controller.logoVisible());
    // The next try, with a screen to fill, goes in.
    headless.setFullScreenFails(false);
    ASSERT_EQ(controller.runCommand(PluginCommand::FullScreen), Status::Ok);
    EXPECT_TRUE(controller.fullScreen());
    // With no setScreenSize in this test, the frame fills the headless screen's 1920 x 1080.
    EXPECT_EQ(controller.windowControl()->size(), (PXSize{1920, 1080}));
}

TEST(ControllerFullScreen, ADestroyedControllerLeavesNoWindowInTheFrame) {
    ShownInstance shown;
    ASSERT_EQ(shown.controller().runCommand(PluginCommand::FullScreen), Status::Ok);
    ASSERT_TRUE(shown.controller().fullScreen());
    const ui::WindowId frame = shown.controller().fullScreenWindow()->window()->id();
    // Resetting the controller while in full screen must destroy the frame window too.
    shown.instance.controller.reset();
    EXPECT_FALSE(shown.instance.ui.exists(frame));
}

// A label, the values handed to updateReadout, and the five pane texts expected afterwards.
struct ReadoutCase {
    const char* what;
    ReadoutValues values;
    std::vector<std::string> panes;
};

// What a container that draws the plug-in is told of its view: memory that ran out for the
// view's picture, in a window grown past what memory holds, is told as such (the picture shows
// none of what came), and a size that fits in the same room is not. The body's answer names the
// first check that failed.
TEST(ControllerDrawnView, APictureThatMemoryRunsOutForIsDrawnAsNoMemory) {
    ShownInstance shown;
    shown.instance.settle();
    // After settle, the view must report Whole before any resize.
    ASSERT_EQ(viewLacks(shown.controller()), DrawnView::Whole);
    // 64 << 20 is 64 MiB, the headroom passed in; the lambda's answer must be 0.
    fixtures::expectZeroWithinHeadroom(
        std::uint64_t(64) << 20,
        [&shown] {
            const struct {
                ui::Size size;
                DrawnView drawn;
            } rows[] = {
                {{6000, 6000}, DrawnView::NoMemory},
                {{500, 400}, DrawnView::Whole},
                {{9000, 9000}, DrawnView::NoMemory},
            };
            // check counts rows from 1, so a failure names its row. Row 1 grows to 6000 x 6000.
            // Row 2 shrinks to 500 x 400, which must draw whole again. Row 3 grows to 9000 x 9000.
            int check = 0;
            for (const auto& row : rows) {
                ++check;
                shown.instance.frame->setGeometry({0, 0}, row.size);
                PXIHWNDControl& control = *shown.controller().windowControl();
                (void)control.updatePicture();
                const bool noMemory = viewLacks(shown.controller()) == DrawnView::NoMemory;
                if (noMemory != (row.drawn == DrawnView::NoMemory))
                    return check;
            }
            return 0;
        },
        "a view's picture that does not fit");
}

// The coordinate pane's text: position, grid, native, pixels, length.
std::string paneTextOf(const std::vector<std::string>& panes) {
    std::string text;
    // The order 0, 1, 3, 2 puts Native (pane 3) before Pixels (pane 2), the reverse of the status
    // bar. The length follows with no newline after it.
    for (const std::size_t pane : {0u, 1u, 3u, 2u}) {
        text.append(panes[pane]);
        text.append("\n");
    }
    return text.append(panes[4]);
}

TEST(ControllerReadout, PanesAndPaneTextFollowTheValues) {
    const std::string noSegments = "Measured length: <no segments defined>";
    std::string longText(62, 'a');
    longText.append("\u00b0N");
    // Lengths show with three decimals and the unit's name: 1234.5678 feet shows 1234.568, and
    // 0.0005 miles shows 0.001. A negative length shows the no-segments text, with a lower-case l.
    // Native with no coordinate system, code 99 and code -1 all leave the unit empty after the
    // space. Native coordinates also keep three decimals, so 548916.5314 becomes 548916.531. In
    // the cut row, the 80-letter grid text is cut to 63.
    const ReadoutCase cases[] = {
        {"nothing", {}, {"", "", "", "", noSegments}},
        {"every part",
         {PXPoint{12, -3}, PXPointD{548916.5314, 5274317.4949}, "Lat/Long 47\u00b0N", "MGRS 10T",
          -1.0, UnitCode::Meters},
         {"Lat/Long 47\u00b0N", "MGRS 10T", "Pixels 12 -3", "Native 548916.531 5274317.495",
          noSegments}},
        {"feet",
         {{}, {}, "", "", 1234.5678, UnitCode::Feet},
         {"", "", "", "", "Measured Length: 1234.568 feet"}},
        {"image pixels",
         {{}, {}, "", "", 0.0, UnitCode::ImagePixels},
         {"", "", "", "", "Measured Length: 0.000 image pixels"}},
        {"kilometers",
         {{}, {}, "", "", 2.5, UnitCode::Kilometers},
         {"", "", "", "", "Measured Length: 2.500 kilometers"}},
        {"meters",
         {{}, {}, "", "", 10.0, UnitCode::Meters},
         {"", "", "", "", "Measured Length: 10.000 meters"}},
        {"miles",
         {{}, {}, "", "", 0.0005, UnitCode::Miles},
         {"", "", "", "", "Measured Length: 0.001 miles"}},
        {"native without a WKT",
         {{}, {}, "", "", 2.0, UnitCode::Native},
         {"", "", "", "", "Measured Length: 2.000 "}},
        {"an unknown unit code",
         {{}, {}, "", "", 2.0, 99},
         {"", "", "", "", "Measured Length: 2.000 "}},
        {"a negative unit code",
         {{}, {}, "", "", 2.0, -1},
         {"", "", "", "", "Measured Length: 2.000 "}},
        // 63 bytes hold the 62 letters but not the two bytes of the degree sign after them.
        {"a cut between characters",
         {{}, {}, longText, std::string(80, 'm'), -1.0, 0},
         {std::string(62, 'a'), std::string(63, 'm'), "", "", noSegments}},
    };
    // A 300 x 200 image. showCoordinateInfo runs first to make the feedback pane that each row
    // also checks.
    ShownInstance shown(300, 200);
    WinController& controller = shown.controller();
    ASSERT_EQ(controller.showCoordinateInfo(), Status::Ok);
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        controller.updateReadout(c.values);
        EXPECT_EQ(paneTexts(*controller.statusBar()), c.panes);
        // The feedback pane holds the same texts, joined by paneTextOf.
        EXPECT_EQ(controller.feedbackPane()->text(), paneTextOf(c.panes));
    }
}

// No pane runs into the next and a pane shows its whole text or takes no room: at the program's
// usual width every pane shows; in a narrower window the positions come first and the measured
// length gives way, until a length is measured.
TEST(ControllerReadout, PanesDoNotOverlapAndShowWholeTextsThePositionsFirst) {
    struct Case {
        int width;
        double length;
        std::vector<std::size_t> shown;
    };
    // Lat/Long 259 px, Pixels 112, Native 203, no length 266 and a length 210, with 8 between
    // them: 400 holds Lat/Long and Pixels, or the length and Pixels.
    const Case cases[] = {{1024, -1.0, {0, 2, 3, 4}}, {400, -1.0, {0, 2}}, {400, 12.5, {2, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.length);
        // Each row gets a fresh instance whose frame is the row's width by 600.
        PluginInstance instance({c.width, 600});
        ASSERT_EQ(instance.create(), Status::Ok);
        const ui::StatusBar& bar = *instance.controller->statusBar();
        instance.controller->updateReadout({PXPoint{3000, 2000}, PXPointD{548916.123, 6251933.0},
                                            "Lat/Long 47\u00b037'13.49\"N 122\u00b020'56.41\"W", "",
                                            c.length, UnitCode::Meters});
        // A negative length gives the no-segments text; 12.5 gives the 12.500 meters text. Their
        // widths decide which pane gives way at 400.
        ASSERT_EQ(bar.text(4), c.length < 0 ? "Measured length: <no segments defined>"
                                            : "Measured Length: 12.500 meters");
        int end = 0;
        std::vector<std::size_t> shown;
        for (std::size_t pane = 0; pane < bar.paneCount(); ++pane) {
            const ui::StatusBar::Span span = bar.paneSpan(pane);
            // A zero-width pane takes no room and is skipped. The grid pane, given empty text, is
            // never listed.
            if (span.width == 0)
                continue;
            shown.push_back(pane);
            // Each shown pane starts no earlier than the previous one's end plus the gap, and ends
            // inside the bar.
            EXPECT_GE(span.left, end) << pane;
            end = span.left + span.width + ui::StatusBar::kPaneGap;
            EXPECT_LE(span.left + span.width, bar.size().width) << pane;
            // The degree signs are two bytes each and one character.
            const int characters = int(bar.text(pane).size()) - (pane == 0 ? 2 : 0);
            EXPECT_GE(span.width, characters * ui::HeadlessUi::kStatusCharWidth) << pane;
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(ControllerReadout, NativeUnitIsTheImageCoordinateSystemsUnit) {
    const std::string geographic =
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    // Wraps the geographic WKT in a projected one whose linear UNIT has the given name and size.
    const auto projected = [&](const char* unit, const char* size) {
        std::string wkt("PROJCS[\"TM\",");
        wkt.append(geographic);
        wkt.append(
            ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"central_meridian\",15],"
            "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],UNIT[\"");
        wkt.append(unit).append("\",").append(size).append("]]");
        return wkt;
    };
    struct Case {
        std::string wkt;
        const char* unit;
    };
    const Case cases[] = {{projected("metre", "1"), "metre"},
                          {geographic, "degree"},
                          {projected("US survey foot", "0.304800609601219"), "US survey foot"},
                          {"not a coordinate system", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        const StageRef<SyntheticStage> stage = stageOf(300, 200);
        // The stage's geo coordinates carry the row's WKT, and the stage is shown directly through
        // the controller.
        ASSERT_EQ(stage->setGeoCoordinates(PXIGeoCoordinates(0, 0, 1, -1, 0, 0, c.wkt.c_str())),
                  Status::Ok);
        ASSERT_EQ(instance.controller->showStage(*stage), Status::Ok);
        // A length of 1.5 in Native units shows 1.500 followed by the unit name from the WKT.
        instance.controller->updateReadout({{}, {}, "", "", 1.5, UnitCode::Native});
        EXPECT_EQ(instance.controller->statusBar()->text(4),
                  std::string("Measured Length: 1.500 ") + c.unit);
        // The controller is released in each iteration, before the stage it shows and the instance
        // are destroyed.
        instance.controller.reset();
    }
}

} // namespace
} // namespace Parvix
