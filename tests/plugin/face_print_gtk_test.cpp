// What a browser with a display prints of the plug-in through either face (the NPAPI print, the
// COM-style control's draw), while the view's tiles still come from a slow image server.
#include "BrowserPage.h"
#include "LibraryOnDisplay.h"
#include "platform/com/Moniker.h"
#include "platform/com/OleControl.h"
#include "platform/com/Text.h"
#include "platform/com/UrlClientSite.h"
#include "platform/npapi/NpapiFunctions.h"
#include "platform/ui/DrawContext.h"
#include "plugin/activex/CNimbraPlugin.h"
#include "plugin/npapi/NpapiEntryPoints.h"
#include "plugin/npapi/PXNSPluginBase.h"
#include "plugin/settings/PluginSettings.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/ThreadSanitizer.h"
#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"
#include "testserver/TestServer.h"
#include "viewer/cache/PXIPixelCacheBusy.h"
#include "viewer/window/PXIHWNDControl.h"

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Parvix {
namespace {

namespace com = platform::com;
namespace np = platform::npapi;
namespace ui = platform::ui;
using namespace std::chrono_literals;

constexpr int kPaperWidth = 320;
constexpr int kPaperHeight = 240;
constexpr std::uint32_t kImageWidth = 640;
constexpr std::uint32_t kImageHeight = 480;

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

// One face's instance in the page's window, as a browser holds it: its controller, and its
// print into the browser's paper.
struct Instance {
    std::function<WinController&()> controller;
    std::function<void(ui::DrawContext&)> print;
    std::function<void()> destroy;
};

Instance npapiInstance(np::NPPluginFuncs& plugin, np::NPInstance& instance, std::uint64_t page,
                       const std::string& source) {
    static np::NPNetscapeFuncs browser{};
    browser.version = 0x001B;
    browser.getvalue = test::answerDocumentUrl;
    plugin.size = sizeof plugin;
    EXPECT_EQ(npGetEntryPoints(&plugin), np::kNoError);
    EXPECT_EQ(npInitialize(&browser), np::kNoError);
    const char* names[] = {"src"};
    const char* values[] = {source.c_str()};
    EXPECT_EQ(
        plugin.newp("image/x-wavix-image", &instance, np::kModeEmbed, 1, names, values, nullptr),
        np::kNoError);
    np::NPWindow window{};
    window.window = page;
    window.width = kPaperWidth;
    window.height = kPaperHeight;
    window.clipRect = {0, 0, kPaperWidth, kPaperHeight};
    EXPECT_EQ(plugin.setwindow(&instance, &window), np::kNoError);
    return {[&instance]() -> WinController& {
                return static_cast<PXNSPluginBase*>(instance.pluginData)->control()->controller();
            },
            [&plugin, &instance](ui::DrawContext& dc) {
                np::NPPrint print{&dc, 0, 0, kPaperWidth, kPaperHeight};
                plugin.print(&instance, &print);
            },
            [&plugin, &instance] {
                (void)plugin.destroy(&instance, nullptr);
                EXPECT_EQ(npShutdown(), np::kNoError);
            }};
}

Instance activexInstance(com::ComPtr<CNimbraPlugin>& control, std::uint64_t page,
                         const std::string& source) {
    control = com::makeObject<CNimbraPlugin>();
    EXPECT_EQ(
        control->SetClientSite(com::makeObject<com::UrlClientSite>(test::browserPage()).get()),
        com::S_OK);
    auto bag = com::makeObject<com::MemoryPropertyBag>();
    EXPECT_EQ(bag->Write(u"src", com::VARIANT::bstr(com::toUtf16(source))), com::S_OK);
    EXPECT_EQ(control->Load(bag.get()), com::S_OK);
    EXPECT_EQ(control->CreateControlWindow(page, {0, 0, kPaperWidth, kPaperHeight}), com::S_OK);
    return {[&control]() -> WinController& { return control->controller(); },
            [&control](ui::DrawContext& dc) {
                EXPECT_EQ(control->Draw(&dc, {0, 0, kPaperWidth, kPaperHeight}), com::S_OK);
            },
            [&control] { control = {}; }};
}

// How many pixels of the printed picture area (its top-left `area` pixels) differ from the
// source image at 1:1 around the image's centre, which is the area's.
std::int64_t differingFromSource(cairo_surface_t* paper, ui::Size area,
                                 const testenc::SourceImage& source) {
    cairo_surface_flush(paper);
    const unsigned char* data = cairo_image_surface_get_data(paper);
    const int stride = cairo_image_surface_get_stride(paper);
    const std::uint32_t left = source.width / 2 - std::uint32_t(area.width) / 2;
    const std::uint32_t top = source.height / 2 - std::uint32_t(area.height) / 2;
    std::int64_t differing = 0;
    for (int y = 0; y < area.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < area.width; ++x) {
            const std::uint32_t sx = left + std::uint32_t(x);
            const std::uint32_t sy = top + std::uint32_t(y);
            const std::uint32_t expected = std::uint32_t(source.bands[0].at(sx, sy)) << 16 |
                                           std::uint32_t(source.bands[1].at(sx, sy)) << 8 |
                                           std::uint32_t(source.bands[2].at(sx, sy));
            differing += (row[x] & 0xFFFFFF) != expected;
        }
    }
    return differing;
}

// A browser prints the page while the view's tiles still come from a slow server: the print
// waits for them, and what it prints is the view with them, not the picture the window painted
// before they came. The picture is checked against the encoder's source picture (the coding is
// lossless, the view 1:1).
TEST(FacePrintGtk, APrintDuringASlowDownloadHoldsTheTilesThatCameMeanwhile) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
    const test::LibraryOnDisplay library;
    ui::Ui& layer = library.layer;
    ASSERT_FALSE(layer.headless()) << "no display: run under xvfb-run";
    test::browserPage() = "file://" + library.dir.path() + "/page.html";
    const fixtures::HttpTestEnvironment environment;
    // 0: X11's header, which gdkx.h brings, makes "Status" a macro.
    ASSERT_EQ(writeServerSettings({.transport = "native"}), 0);

    const testenc::SourceImage source =
        testenc::generatedImage(kImageWidth, kImageHeight, 3, 7, 0, 255);
    testenc::EncodeOptions encoding;
    encoding.levels = 3;
    encoding.subblock = 64;
    testserver::ServerOptions slow;
    slow.latency = 800ms;
    // Made before the server whose threads answer through it, so it outlives them.
    testserver::TestServer served(
        {{testenc::encodeImage(source, encoding), std::nullopt, std::nullopt}}, slow);
    fixtures::LoopbackHttpServer http;
    served.attach(http, "/getimage");
    const std::string url = http.url("/getimage?cat=c&img=i");

    const std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> page(gtk_window_new(GTK_WINDOW_TOPLEVEL),
                                                                &gtk_widget_destroy);
    gtk_window_set_default_size(GTK_WINDOW(page.get()), kPaperWidth, kPaperHeight);
    gtk_widget_show_all(page.get());
    const std::uint64_t pageWindow = gdk_x11_window_get_xid(gtk_widget_get_window(page.get()));

    for (const char* face : {"npapi", "activex"}) {
        SCOPED_TRACE(face);
        np::NPPluginFuncs plugin{};
        np::NPInstance npInstance{};
        com::ComPtr<CNimbraPlugin> control;
        const Instance instance = std::string(face) == "npapi"
                                      ? npapiInstance(plugin, npInstance, pageWindow, url)
                                      : activexInstance(control, pageWindow, url);
        ASSERT_TRUE(layer.pumpUntil([&] { return instance.controller().hasImage(); }, 60s));
        WinController& controller = instance.controller();
        PXIPixelCacheFilter* cache = controller.viewer()->pixelCacheFilter();
        ASSERT_NE(cache, nullptr);
        // The fitted view, in and painted; then the view at full size, whose tiles the server
        // is slow to send, painted before they came.
        ASSERT_TRUE(layer.pumpUntil(
            [&] { return !cacheHasJobs(*cache) && controller.windowControl()->hasPicture(); },
            60s));
        (void)layer.pumpUntil([] { return false; }, 300ms);
        controller.navigateTo(0.5, 0.5, 1.0);
        (void)layer.pumpUntil([] { return false; }, 200ms);
        ASSERT_TRUE(cacheHasJobs(*cache)) << "the view's tiles came before the print";

        const Surface paper(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPaperWidth, kPaperHeight),
            &cairo_surface_destroy);
        {
            ui::DrawContext dc(paper.get(), {0, 0, kPaperWidth, kPaperHeight});
            instance.print(dc);
        }
        EXPECT_FALSE(cacheHasJobs(*cache)) << "the print came back before the tiles";
        const PXSize area = controller.windowControl()->size();
        ASSERT_GT(area.width, 100);
        ASSERT_GT(area.height, 100);
        EXPECT_EQ(differingFromSource(paper.get(), {area.width, area.height}, source), 0);
        instance.destroy();
    }
}

} // namespace
} // namespace Parvix
