/*
 * Checks, on a real GTK display, that the plugin tool bar looks and behaves like its headless
 * rendering. Two ToolBarScenes are built from the same setup: one on HeadlessUi as the reference
 * and one on GtkUi. Each button's on-screen pixels are polled until they equal the headless ones.
 * The test then checks that each GTK button picture carries its tooltip. It also checks that the
 * magnification slider is a visible GtkScale with the headless slider's range and position, that
 * moving the scale changes the viewer, and that disabling the controls makes the scale
 * insensitive.
 */
#include "PluginFixture.h"
#include "core/PXStatus.h"
#include "platform/ui/GtkUi.h"
#include "plugin/ui/CNimbraToolBar.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GtkWidgetSearch.h"
#include "viewer/view/PXMouseFlags.h"

#include <gtk/gtk.h>

#include "support/fixtures/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// The seven buttons, each compared separately below.
constexpr int kToolBarCommands[] = {PluginCommand::ZoomIn,   PluginCommand::ZoomOut,
                                    PluginCommand::Pan,      PluginCommand::Measure,
                                    PluginCommand::FitImage, PluginCommand::ImageProperties,
                                    PluginCommand::Help};

// A controller over `ui` in a 400 x 300 window with an image shown, its tool bar with Pan
// checked and the properties button disabled, so that every look of a button is there.
struct ToolBarScene : test::PluginScene {
    explicit ToolBarScene(ui::Ui& ui) : PluginScene(ui) {
        EXPECT_EQ(create(), Status::Ok);
        // Showing an image enables the bar's controls; without one only Help would be enabled.
        EXPECT_EQ(show(test::syntheticStage(800, 600, 3)), Status::Ok);
        controller->viewer()->setMouseMode(PXMouseModePan);
        controller->toolBar()->button(PluginCommand::ImageProperties)->setEnabled(false);
    }
};

// Reads the window row by row as 0xRRGGBB values, the same layout screenPicture produces, so the
// two vectors compare element by element.
std::vector<std::uint32_t> headlessPicture(ui::HeadlessUi& headless, const ui::Window& window) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < window.size().height; ++y)
        for (int x = 0; x < window.size().width; ++x)
            out.push_back(headless.pixel(window.id(), {x, y}).rgb());
    return out;
}

// What the X server shows of the window; empty until it can be read.
std::vector<std::uint32_t> screenPicture(ui::GtkUi& gtk, const ui::Window& window) {
    // Before GTK has mapped the window this is null or not viewable. The empty result lets the
    // caller's poll try again.
    GdkWindow* shown = gtk.gdkWindow(window.id());
    if (shown == nullptr || !gdk_window_is_viewable(shown))
        return {};
    const ui::Size size = window.size();
    // Grabs the window's area from the server; g_object_unref frees the pixbuf when the pointer
    // goes out of scope.
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixels(
        gdk_pixbuf_get_from_window(shown, 0, 0, size.width, size.height), g_object_unref);
    // A failed grab, or one whose width differs from the window's, counts as not yet readable.
    if (!pixels || gdk_pixbuf_get_width(pixels.get()) != size.width)
        return {};
    // Rows may be padded, so rows are stepped by the rowstride and pixels by the channel count (3,
    // or 4 with alpha). Only the red, green and blue bytes are used.
    const int stride = gdk_pixbuf_get_rowstride(pixels.get());
    const int channels = gdk_pixbuf_get_n_channels(pixels.get());
    const guchar* bytes = gdk_pixbuf_get_pixels(pixels.get());
    std::vector<std::uint32_t> out;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const guchar* p = bytes + y * stride + x * channels;
            out.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
        }
    return out;
}

std::string tooltipOf(GtkWidget* widget) {
    // The tooltip text comes back newly allocated or null. g_free releases it, and null becomes
    // the empty string.
    std::unique_ptr<gchar, decltype(&g_free)> text(gtk_widget_get_tooltip_text(widget), g_free);
    return text ? text.get() : "";
}

TEST(ToolBarOnScreen, ButtonsShowTheHeadlessPixelsAndTheSliderIsANativeControl) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
    const auto made = ui::makeUi(ui::UiChoice::Auto);
    // A headless result means no display was found. Failing here keeps the test from comparing the
    // headless path with itself.
    ASSERT_FALSE(made->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<ui::GtkUi&>(*made);
    fixtures::TempDir dir;
    // Both scenes read settings from the same empty temporary registry, so they start alike.
    const fixtures::ScopedEnvironment registry("TELLURA_REGISTRY_ROOT", dir.path().c_str());

    ui::HeadlessUi headless;
    ToolBarScene expected(headless);
    // The reference is settled before the GTK scene is built, so its pixels are final when read.
    headless.pumpUntilIdle();
    ToolBarScene shown(gtk);

    for (const int command : kToolBarCommands) {
        SCOPED_TRACE(command);
        const ui::Window& want = *expected.controller->toolBar()->button(command)->window();
        const ui::Window& got = *shown.controller->toolBar()->button(command)->window();
        ASSERT_EQ(got.size(), want.size());
        const std::vector<std::uint32_t> picture = headlessPicture(headless, want);
        std::vector<std::uint32_t> screen;
        // GTK draws asynchronously, so the grab is retried for up to 10 seconds until it equals
        // the reference; screen keeps the last grab.
        EXPECT_TRUE(gtk.pumpUntil(
            [&] {
                screen = screenPicture(gtk, got);
                return screen == picture;
            },
            10s));
        // On a timeout with a grab of the right size, this reports where the pictures differ. An
        // empty grab is left to the failed EXPECT_TRUE.
        if (screen.size() == picture.size())
            test::expectSamePicture(screen, picture, want.size().width);
    }

    // Each button's picture carries its tooltip.
    for (const int command : kToolBarCommands) {
        const ui::Window& button = *shown.controller->toolBar()->button(command)->window();
        // The button's overlay holds its picture widget as its single child, and the tooltip must
        // be on that child.
        GtkWidget* picture = gtk_bin_get_child(GTK_BIN(gtk.overlayOf(button.id())));
        EXPECT_EQ(tooltipOf(picture), button.tooltip()) << command;
        EXPECT_FALSE(button.tooltip().empty());
    }

    const ui::Slider& slider = *shown.controller->toolBar()->slider();
    EXPECT_TRUE(slider.native());
    // In the 400 x 300 window the slider runs from x = 100 to 300 of the tool bar and is 20 px
    // high.
    EXPECT_EQ(slider.bounds(), (ui::Rect{100, 0, 300, 20}));
    EXPECT_EQ(slider.minimum(), expected.controller->toolBar()->slider()->minimum());
    EXPECT_EQ(slider.maximum(), expected.controller->toolBar()->slider()->maximum());
    EXPECT_EQ(slider.position(), expected.controller->toolBar()->slider()->position());
    // The scale is found by searching the tool bar's overlay for the first GtkScale.
    GtkWidget* scale =
        fixtures::findWidget(gtk.overlayOf(shown.controller->toolBar()->window()->id()),
                             [](GtkWidget* widget) { return GTK_IS_SCALE(widget); });
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(tooltipOf(scale), "Magnification");
    EXPECT_TRUE(gtk_widget_get_visible(scale));
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(scale)), slider.position());
    // The person drags the thumb one level coarser: the view follows, as the slider's record.
    const double before = shown.controller->viewer()->magnification();
    // Setting the GtkRange value acts like a drag: one level up halves the magnification, and the
    // slider's recorded position follows the scale.
    gtk_range_set_value(GTK_RANGE(scale), slider.position() + 1);
    EXPECT_EQ(shown.controller->viewer()->magnification(), before / 2);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(scale)), slider.position());
    // Disabled, it takes no drags.
    shown.controller->toolBar()->enableControls(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(scale));
}

} // namespace
} // namespace Parvix
