/*
 * Tests that drive the plug-in's controller through a PluginInstance fixture: reading parameters,
 * refusing sources it cannot open, choosing band maps, refusing sample types, fitting and moving
 * the view, mouse modes, window layout, help, and tearing down while tiles load. Each case makes a
 * fresh instance, then either calls create() or calls makeController() and later createWindows().
 * It then drives the controller with setParam, open or showStage, navigation and commands, and
 * reads back lastStatus, hasImage, logoVisible and the viewer's state. Images come from
 * SyntheticStage through synthetic(), or from a WX4 file opened by the controller's own open path.
 * The fixture's ui records dialogs and opened URLs, so tests can check that nothing was asked of
 * the person.
 */
#include "PluginFixture.h"
#include "PluginSources.h"
#include "core/PXStatus.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/view/PXMouseFlags.h"
#include "viewer/window/PXIHWNDControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;
using test::PluginInstance;

// Builds a synthetic image with four levels, three RGB bands by default; the grey case passes a
// grey scheme and one band together, since the scheme and the band count are set separately.
StageRef<SyntheticStage> synthetic(std::uint32_t width, std::uint32_t height,
                                   PXColorScheme scheme = PXColorSchemeRGB,
                                   std::uint16_t bands = 3) {
    SyntheticStage::Options options;
    options.width = width;
    options.height = height;
    options.levels = 4;
    options.scheme = scheme;
    options.bands = bands;
    return SyntheticStage::create(options);
}

// Parameter names match whatever their ASCII case. A name the controller does not take, here
// "width", returns PluginBadSource and leaves the tool location and source as they were.
TEST(ControllerParameters, NamesCompareInAsciiCaseAndUnknownOnesAreKept) {
    struct Case {
        const char* name;
        const char* value;
        int status;
        ToolLocation tool;
        const char* source;
    };
    // Columns: parameter name, value, the status setParam and lastStatus must both give, and the
    // tool location and source expected afterwards. A value that is no location ("middle") still
    // succeeds and leaves the default ToolTop.
    const Case cases[] = {
        {"TOOLLOCATION", "RiGhT", 0, ToolRight, ""},
        {"toolLocation", "left", 0, ToolLeft, ""},
        {"toolLocation", "BOTTOM", 0, ToolBottom, ""},
        {"toolLocation", "middle", 0, ToolTop, ""},
        // A source is kept as written, but for its fragment and the case and escapes of its
        // scheme.
        {"src", "http://host/a%20b.wx4", 0, ToolTop, "http://host/a%20b.wx4"},
        {"src", "HTTP://host/A%2fB.wx4?x=%41#frag", 0, ToolTop, "http://host/A%2fB.wx4?x=%41"},
        {"src", "fil%65:///tmp/x.jp2", 0, ToolTop, "file:///tmp/x.jp2"},
        {"src", "WvXlEt://h/getimage?img=i", 0, ToolTop, "wvxlet://h/getimage?img=i"},
        {"ContentURL", "http://host/plain.wx4", 0, ToolTop, "http://host/plain.wx4"},
        {"imgsource", "file:///tmp/x.jp2", 0, ToolTop, "file:///tmp/x.jp2"},
        {"width", "100", Status::PluginBadSource, ToolTop, ""},
    };
    // A fresh instance for each case, so a case sees only its own parameter; the default is
    // ToolTop with an empty source.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        EXPECT_EQ(controller.setParam(c.name, c.value), c.status);
        // lastStatus must match what setParam returned, refusals included.
        EXPECT_EQ(controller.lastStatus(), c.status);
        EXPECT_EQ(controller.toolLocation(), c.tool);
        EXPECT_EQ(controller.sourceUrl().toString(), c.source);
    }
}

// Each refusal comes back from open() and lastStatus, leaves no image, and opens no dialog.
TEST(ControllerOpen, RefusesWhatItCannotOpenAndKeepsTheLogo) {
    struct Case {
        const char* what;
        const char* source;
        bool windows;
        int status;
    };
    const Case cases[] = {
        {"no source", "", true, Status::PluginBadSource},
        {"no windows yet", "file:///nowhere/image.wx4", false, Status::PluginNoViewer},
        {"a relative source", "image.wx4", true, Status::PluginBadSource},
        {"a TIFF, which reaches the plug-in only as imagelets", "file:///tmp/image.tif", true,
         Status::PluginBadSource},
        {"a missing Wavix file", "file:///nowhere/image.wx4", true, Status::WavixShortStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance instance;
        // Without windows only the controller exists, so open() has no viewer to show into and no
        // logo is visible.
        if (c.windows) {
            ASSERT_EQ(instance.create(), Status::Ok);
        } else {
            instance.makeController();
        }
        WinController& controller = *instance.controller;
        // The "no source" case skips setParam entirely, so open() sees an empty source.
        if (*c.source) {
            ASSERT_EQ(controller.setParam("src", c.source), Status::Ok);
        }
        EXPECT_EQ(controller.open(), c.status);
        EXPECT_EQ(controller.lastStatus(), c.status);
        EXPECT_FALSE(controller.hasImage());
        // The logo stays exactly where windows were made: true for every case but "no windows
        // yet".
        EXPECT_EQ(controller.logoVisible(), c.windows);
        // Nothing was asked of the person.
        EXPECT_TRUE(instance.ui.dialogRecords().empty());
    }
}

// An RGB image maps display channels to bands 0, 1, 2; a one-band grey image maps all three to
// band 0.
TEST(ControllerOpen, TheBandMapFollowsTheImagesColours) {
    struct Case {
        PXColorScheme scheme;
        std::uint16_t bands;
        bool colour;
        std::array<std::uint16_t, 3> map;
    };
    const Case cases[] = {
        {PXColorSchemeRGB, 3, true, {0, 1, 2}},
        {PXColorSchemeGray, 1, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        const auto stage = synthetic(300, 200, c.scheme, c.bands);
        ASSERT_EQ(instance.controller->showStage(*stage), Status::Ok);
        EXPECT_TRUE(instance.controller->hasImage());
        EXPECT_FALSE(instance.controller->logoVisible());
        EXPECT_EQ(instance.controller->colorFlag(), c.colour);
        EXPECT_EQ(instance.controller->bandMap(), c.map);
        // Showing an image leaves the mouse in zoom-box mode.
        EXPECT_EQ(instance.controller->viewer()->mouseMode(), PXMouseModeZoomBox);
    }
}

// The display takes 8- and 16-bit integer and 32-bit float samples. An image of 32-bit integers
// or 64-bit floats, from a context's open or from showStage, ends the open with 50201 and shows
// nothing: the logo stays, and the type is kept for the words that tell why. The next image
// shows, and forgets it.
TEST(ControllerOpen, AnImageWhoseSamplesTheDisplayCannotShowKeepsTheLogoAndItsType) {
    // Three displayable types and three refused ones, each tried on its own instance.
    const struct {
        PXSampleType type;
        bool shown;
    } cases[] = {
        {PXSampleTypeUInt8, true},   {PXSampleTypeSInt16, true},  {PXSampleTypeFloat32, true},
        {PXSampleTypeUInt32, false}, {PXSampleTypeSInt32, false}, {PXSampleTypeFloat64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("sample type " + std::to_string(c.type));
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        SyntheticStage::Options options;
        options.type = c.type;
        const auto stage = SyntheticStage::create(options);
        const int status = controller.showStage(*stage);
        EXPECT_EQ(status, c.shown ? Status::Ok : Status::FilterUnsupportedSampleType);
        EXPECT_EQ(controller.lastStatus(), status);
        EXPECT_EQ(controller.hasImage(), c.shown);
        EXPECT_EQ(controller.logoVisible(), !c.shown);
        // The refused type is kept only when the image was not shown; a shown image leaves
        // PXSampleTypeNone.
        EXPECT_EQ(controller.refusedSampleType(), c.shown ? PXSampleTypeNone : c.type);
        // A 300 by 200 RGB image of 8-bit samples then shows and clears the remembered refusal.
        const auto next = synthetic(300, 200);
        EXPECT_EQ(controller.showStage(*next), Status::Ok);
        EXPECT_EQ(controller.refusedSampleType(), PXSampleTypeNone);
    }
    // A WX4 file of unsigned 32-bit samples through the plug-in's own open.
    fixtures::TempDir dir;
    testenc::EncodeOptions options;
    options.subblock = 16;
    options.sampleCode = 9;
    options.range = std::pair{0, 255};
    // The encoded image is written into a temporary folder and opened by URL, so the refusal comes
    // through the controller's open and not through showStage.
    const std::string path = dir.writeFile(
        "u32.wx4", test::oneImageContainer(testenc::kWX4Version,
                                           testenc::generatedImage(30, 20, 1, 5, 0, 255), options));
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    WinController& controller = *instance.controller;
    ASSERT_EQ(controller.setParam("src", test::fileSource(path)), Status::Ok);
    // openToEnd runs the open through the UI until it finishes. Its result and openStatus must
    // both carry the sample-type refusal.
    EXPECT_EQ(test::openToEnd(instance.ui, controller), Status::FilterUnsupportedSampleType);
    EXPECT_EQ(controller.openStatus(), Status::FilterUnsupportedSampleType);
    EXPECT_FALSE(controller.hasImage());
    EXPECT_TRUE(controller.logoVisible());
    EXPECT_EQ(controller.refusedSampleType(), PXSampleTypeUInt32);
    // A refused sample type opens no dialog.
    EXPECT_TRUE(instance.ui.dialogRecords().empty());
}

// Worked numbers: the part is half of a 1000-pixel square, so 500 by 500 pixels. A 524 window
// leaves an area 524 wide and 500 high, which fits 500 at magnification 1.0. A 400 window leaves
// 400 by 376, too small at 1.0, so the next power of two down, 0.5, shows 250 pixels.
TEST(ControllerView, ShowPartialImageFitsThePartAtAPowerOfTwo) {
    struct Case {
        int window;
        double left, top, right, bottom;
        bool changes;
        double magnification;
    };
    // A NaN coordinate stands for input that is not finite.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // The tool bar's 24 pixels leave an area 500 pixels high.
        {524, 0.25, 0.25, 0.75, 0.75, true, 1.0},
        {400, 0.25, 0.25, 0.75, 0.75, true, 0.5},
        // Empty, reversed or not finite: nothing happens (a zero width divided by zero).
        {400, 0.5, 0.25, 0.5, 0.75, false, 0},
        {400, 0.75, 0.25, 0.25, 0.75, false, 0},
        {400, nan, 0.25, 0.75, 0.75, false, 0},
    };
    for (const Case& c : cases) {
        // The status bar below the image area takes back what it adds: the area is c.window
        // wide and c.window less the tool bar high.
        PluginInstance instance({c.window, c.window + kStatusBarHeight});
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        const auto stage = synthetic(1000, 1000);
        ASSERT_EQ(controller.showStage(*stage), Status::Ok);
        // A known starting view, so that a refused part is seen to leave magnification 0.125 and
        // centre x 0.1.
        controller.navigateTo(0.1, 0.2, 0.125);
        controller.showPartialImage(c.left, c.top, c.right, c.bottom);
        const PXPointD centre = controller.viewer()->centre();
        // When the part is taken, the view centres on the middle of the part, here (0.5, 0.5).
        if (c.changes) {
            EXPECT_DOUBLE_EQ(controller.viewer()->magnification(), c.magnification);
            EXPECT_DOUBLE_EQ(centre.x, 0.5);
            EXPECT_DOUBLE_EQ(centre.y, 0.5);
        } else {
            EXPECT_DOUBLE_EQ(controller.viewer()->magnification(), 0.125);
            EXPECT_DOUBLE_EQ(centre.x, 0.1);
        }
    }
}

TEST(ControllerView, NavigateToIgnoresArgumentsThatAreNoView) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    WinController& controller = *instance.controller;
    // Before an image: nothing, and nothing breaks.
    controller.navigateTo(0.5, 0.5, 1.0);
    controller.showFullImage();
    const auto stage = synthetic(800, 600);
    ASSERT_EQ(controller.showStage(*stage), Status::Ok);
    // Reference view: each refused call below must leave magnification 0.5 and centre x 0.25.
    controller.navigateTo(0.25, 0.75, 0.5);
    const double inf = std::numeric_limits<double>::infinity();
    // A zero or negative magnification, an infinite coordinate and an infinite magnification are
    // each ignored.
    for (const auto& args : {std::array{0.5, 0.5, 0.0}, std::array{0.5, 0.5, -1.0},
                             std::array{inf, 0.5, 1.0}, std::array{0.5, 0.5, inf}}) {
        controller.navigateTo(args[0], args[1], args[2]);
        EXPECT_DOUBLE_EQ(controller.viewer()->magnification(), 0.5);
        EXPECT_DOUBLE_EQ(controller.viewer()->centre().x, 0.25);
    }
}

// setMode takes both the small scripting codes and the command ids.
TEST(ControllerCommands, ModesFollowScriptingCodesAndCommandIds) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    WinController& controller = *instance.controller;
    // Codes 0 to 3 are scripting codes; 7 is no mode and sets PXMouseModeNone; the rest are
    // command ids.
    const std::pair<int, int> cases[] = {
        {0, PXMouseModePan},
        {1, PXMouseModeZoomBox},
        {2, PXMouseModeZoomOut},
        {3, PXMouseModeContinuousZoom},
        {7, PXMouseModeNone},
        {PluginCommand::Pan, PXMouseModePan},
        {PluginCommand::ZoomIn, PXMouseModeZoomBox},
        {PluginCommand::ZoomOut, PXMouseModeZoomOut},
        {PluginCommand::ContinuousZoom, PXMouseModeContinuousZoom},
        {PluginCommand::Measure, PXMouseModeMeasure},
    };
    for (const auto& [code, mode] : cases) {
        controller.setMode(code);
        EXPECT_EQ(controller.viewer()->mouseMode(), mode) << code;
    }
    EXPECT_EQ(controller.runCommand(PluginCommand::Pan), Status::Ok);
    EXPECT_EQ(controller.viewer()->mouseMode(), PXMouseModePan);
    // An id that is no command is refused with OutOfRange.
    EXPECT_EQ(controller.runCommand(12345), Status::OutOfRange);
}

// Below the tool bar, at the top by default.
TEST(ControllerWindows, TheControlAndLogoFillTheHostWindow) {
    // A 400 by 300 host gives a control at y = kToolBarThickness, as wide as the host.
    PluginInstance instance({400, 300});
    ASSERT_EQ(instance.create(), Status::Ok);
    const PXIHWNDControl* control = instance.controller->windowControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->position(), (PXPoint{0, kToolBarThickness}));
    // All but the tool bar at the top and the status bar at the bottom.
    EXPECT_EQ(control->size(), (PXSize{400, 300 - kToolBarThickness - kStatusBarHeight}));
    EXPECT_TRUE(instance.controller->logoVisible());
    // Resizing the frame resizes the control with it, keeping the same bars.
    instance.frame->setGeometry({0, 0}, {320, 240});
    EXPECT_EQ(control->size(), (PXSize{320, 240 - kToolBarThickness - kStatusBarHeight}));
}

// The help page opens from the help URL; the install folder's page wins when there is one, and
// what a page named is never opened (the help URL is replaced when the windows are made).
TEST(ControllerHelp, OpensTheInstalledPageElseTheHelpUrl) {
    PluginInstance instance;
    // No controller exists until makeController, so the help URL can be set before any windows are
    // made.
    ASSERT_EQ(instance.controller == nullptr, true);
    // The help URL set here must not be the page opened.
    ASSERT_EQ(instance.makeController().setParam("helpURL", "file:///etc/passwd"), Status::Ok);
    ASSERT_EQ(instance.controller->createWindows(*instance.frame), Status::Ok);
    // Exactly one URL is opened: the one put in place when the windows were made, not the one set
    // above.
    EXPECT_EQ(instance.controller->runCommand(PluginCommand::Help), Status::Ok);
    ASSERT_EQ(instance.ui.openedUrls().size(), 1u);
    EXPECT_EQ(instance.ui.openedUrls().back(), "https://tellura.example/help/");
}

// Without a browser to start, Help says so instead of doing nothing.
TEST(ControllerHelp, SaysSoWhenNoBrowserCanBeStarted) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    // Makes opening any URL fail, so Help has no browser to start.
    instance.ui.setUrlOpenerFails(true);
    // Queues an OK answer for the message box Help is expected to show.
    instance.ui.scriptMessage(platform::ui::ButtonOk);
    EXPECT_NE(instance.controller->runCommand(PluginCommand::Help), Status::Ok);
    // Every dialog shown was answered by the queued script.
    EXPECT_EQ(instance.ui.unscriptedCount(), 0);
    ASSERT_EQ(instance.ui.dialogRecords().size(), 1u);
    const platform::ui::DialogRecord& box = instance.ui.dialogRecords().back();
    EXPECT_TRUE(box.message);
    EXPECT_EQ(box.title, "Couldn't show help");
    EXPECT_EQ(box.texts, std::vector<std::string>{"No web browser could be started to show the "
                                                  "help page https://tellura.example/help/."});
}

// A controller that goes while its workers load tiles stops and joins them first.
TEST(ControllerLifecycle, DestroyedWhileTilesLoad) {
    // 4000 by 3000 at magnification 1.0 needs many tiles, and a 2 ms delay per strip keeps the
    // workers busy when the instance goes.
    SyntheticStage::Options options;
    options.width = 4000;
    options.height = 3000;
    options.levels = 4;
    options.stripDelay = std::chrono::milliseconds(2);
    // Counts destructions of the stage, passed to create below.
    int destroyed = 0;
    {
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        const auto stage = SyntheticStage::create(options, &destroyed);
        ASSERT_EQ(instance.controller->showStage(*stage), Status::Ok);
        instance.controller->navigateTo(0.5, 0.5, 1.0);
        instance.ui.pumpUntilIdle();
        // Inside the block the stage is still held, so it has not been destroyed.
        EXPECT_EQ(destroyed, 0);
    }
    // After the block both the stage reference and the instance are gone, and the stage must have
    // been destroyed exactly once.
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace Parvix
