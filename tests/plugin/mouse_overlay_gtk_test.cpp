// The measured polyline on a real window: the screen shows the pixels a headless window holds.
#include "PluginFixture.h"
#include "PluginSources.h"

#include "platform/ui/GtkUi.h"
#include "plugin/ui/MouseOverlay.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "testenc/ImageContainer.h"
#include "viewer/view/PXMouseFlags.h"

#include "support/fixtures/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix::test {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

constexpr ui::Size kFrame{320, 240};
// Window points of the polyline: lines in every direction, one point off the image.
const PXPoint kPolyline[] = {{40, 40}, {200, 40}, {200, 180}, {100, 230}, {4, 120}, {60, 61}};

// A plug-in instance over `u` showing `stage` at magnification 1, the polyline measured with
// Ctrl+left clicks.
struct MeasuredInstance : PluginScene {
    MeasuredInstance(ui::Ui& u, PXIImageStage& stage) : PluginScene(u, kFrame) {
        EXPECT_EQ(create(), Status::Ok);
        EXPECT_EQ(controller->showStage(stage), Status::Ok);
        controller->navigateTo(0.5, 0.5, 1.0);
        for (const PXPoint& p : kPolyline)
            (void)controller->viewer()->mouseDown(p, PXMouseLeftButton | PXMouseControl);
        (void)controller->control()->invalidateRect(nullptr);
    }
};

// The window's pixels as the X server has them, row after row (0xRRGGBB); empty when they
// cannot be read.
std::vector<std::uint32_t> screenPixels(GdkWindow* window, ui::Size size) {
    std::vector<std::uint32_t> out;
    if (!window)
        return out;
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_get_from_window(window, 0, 0, size.width, size.height), g_object_unref);
    if (!pixbuf)
        return out;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* bits = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const guchar* p = bits + y * stride + x * channels;
            out.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    return out;
}

TEST(MouseOverlayGtk, TheScreenShowsTheHeadlessSegments) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
    fixtures::TempDir dir;
    const fixtures::ScopedEnvironment registry("TELLURA_REGISTRY_ROOT", dir.path().c_str());
    const std::string wx4 =
        dir.writeFile("a.wx4", wavixContainer(testenc::kWX4Version, nullptr, 300, 200));

    std::vector<std::uint32_t> expected;
    ui::Size size;
    {
        ui::HeadlessUi headless;
        StageRef<WavixImageReader> stage = openWavixFile(wx4);
        MeasuredInstance instance(headless, *stage);
        settleViewer(headless, *instance.controller->viewer());
        size = {instance.controller->windowControl()->size().width,
                instance.controller->windowControl()->size().height};
        expected = pictureOf(headless, *instance.controller->windowControl());
        ASSERT_EQ(instance.controller->mouseOverlay()->points().size(), std::size(kPolyline));
    }
    ASSERT_GT(std::count(expected.begin(), expected.end(), 0xFF0000u), 300);
    ASSERT_GT(std::count(expected.begin(), expected.end(), 0x0000FFu), 20);

    const std::unique_ptr<ui::Ui> screen = ui::makeUi(ui::UiChoice::Auto);
    ASSERT_FALSE(screen->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<ui::GtkUi&>(*screen);
    // A reader of its own: nothing the headless view read is kept for this one.
    StageRef<WavixImageReader> stage = openWavixFile(wx4);
    MeasuredInstance instance(*screen, *stage);
    const ui::WindowId control = instance.controller->windowControl()->window()->id();
    std::vector<std::uint32_t> shown;
    (void)screen->pumpUntil(
        [&] {
            shown = screenPixels(gtk.gdkWindow(control), size);
            return shown == expected;
        },
        10s);
    expectSamePicture(shown, expected, size.width);
}

} // namespace
} // namespace Parvix::test
