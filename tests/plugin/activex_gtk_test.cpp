// The COM-style control over the library's GTK layer, as a container with a display draws it.
#include "LibraryOnDisplay.h"
#include "platform/com/Moniker.h"
#include "platform/com/OleControl.h"
#include "platform/com/Text.h"
#include "platform/com/UrlClientSite.h"
#include "platform/ui/DrawContext.h"
#include "plugin/activex/CNimbraPlugin.h"
#include "plugin/face/PluginModule.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/ThreadSanitizer.h"
#include "viewer/window/PXIHWNDControl.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace Parvix {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using namespace std::chrono_literals;

// With a display the container's draw runs no loop of the control's own: work posted before it
// is still waiting when it returns, so nothing (the container's own release of the control among
// it) can run inside the draw.
TEST(ActiveXControlGtk, ADrawRunsNoNestedLoop) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
    const test::LibraryOnDisplay library;
    ui::Ui& layer = library.layer;
    ASSERT_FALSE(layer.headless()) << "no display: run under xvfb-run";
    const fixtures::TempDir& dir = library.dir;
    const std::string& image = library.image;

    auto control = com::makeObject<CNimbraPlugin>();
    ASSERT_EQ(control->SetClientSite(
                  com::makeObject<com::UrlClientSite>("file://" + dir.path() + "/page.html").get()),
              com::S_OK);
    auto bag = com::makeObject<com::MemoryPropertyBag>();
    ASSERT_EQ(bag->Write(u"src", com::VARIANT::bstr(com::toUtf16("file://" + image))), com::S_OK);
    ASSERT_EQ(control->Load(bag.get()), com::S_OK);
    ASSERT_EQ(control->CreateControlWindow(0, {0, 0, 320, 240}), com::S_OK);
    ASSERT_TRUE(layer.pumpUntil([&] { return control->controller().hasImage(); }, 20s));

    bool ran = false;
    layer.post(control->controller().windowControl()->window()->id(), [&] { ran = true; });
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 240), &cairo_surface_destroy);
    {
        ui::DrawContext dc(surface.get(), {0, 0, 320, 240});
        EXPECT_EQ(control->Draw(&dc, {0, 0, 320, 240}), com::S_OK);
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(layer.pumpUntil([&] { return ran; }, 5s));
}

} // namespace
} // namespace Parvix
