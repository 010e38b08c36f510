// The NPAPI face over the library's GTK layer, as a browser with a display prints it.
#include "BrowserPage.h"
#include "LibraryOnDisplay.h"
#include "PluginSources.h"
#include "platform/npapi/NpapiFunctions.h"
#include "platform/ui/DrawContext.h"
#include "plugin/face/PluginModule.h"
#include "plugin/npapi/NpapiEntryPoints.h"
#include "plugin/npapi/PXNSPluginBase.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/ThreadSanitizer.h"

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>

namespace Parvix {
namespace {

namespace np = platform::npapi;
namespace ui = platform::ui;
using namespace std::chrono_literals;

// A browser whose page goes away while it prints the instance: it destroys the instance from its
// own loop `delay` after it asked for the print, as a page that navigates away does.
struct NavigatingBrowser {
    np::NPNetscapeFuncs browserFuncs{};
    np::NPPluginFuncs plugin{};
    np::NPInstance instance{};
    bool printing = false;
    bool destroyed = false;
    bool destroyedWhilePrinting = false;

    NavigatingBrowser() {
        browserFuncs.version = 0x001B;
        browserFuncs.getvalue = test::answerDocumentUrl;
        plugin.size = sizeof plugin;
        EXPECT_EQ(npGetEntryPoints(&plugin), np::kNoError);
        EXPECT_EQ(npInitialize(&browserFuncs), np::kNoError);
    }
    ~NavigatingBrowser() {
        if (!destroyed)
            (void)plugin.destroy(&instance, nullptr);
        EXPECT_EQ(npShutdown(), np::kNoError);
    }
    NavigatingBrowser(const NavigatingBrowser&) = delete;
    NavigatingBrowser& operator=(const NavigatingBrowser&) = delete;

    void destroyAfter(std::chrono::milliseconds delay) {
        g_timeout_add(
            guint(delay.count()),
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<NavigatingBrowser*>(data);
                self->destroyedWhilePrinting = self->printing;
                (void)self->plugin.destroy(&self->instance, nullptr);
                self->destroyed = true;
                return G_SOURCE_REMOVE;
            },
            this);
    }
};

// With a display the browser's print runs no loop of the plug-in's own: a browser that destroys
// the instance from its loop (the page navigates away) does so once the print has returned, never
// inside it, where the print would go on over the freed instance.
TEST(NpapiShellGtk, APrintRunsNoNestedLoopTheBrowserCouldDestroyTheInstanceIn) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
    const test::LibraryOnDisplay library;
    ui::Ui& layer = library.layer;
    ASSERT_FALSE(layer.headless()) << "no display: run under xvfb-run";
    test::browserPage() = "file://" + library.dir.path() + "/page.html";
    const std::string source = test::fileSource(library.image);

    const std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> page(gtk_window_new(GTK_WINDOW_TOPLEVEL),
                                                                &gtk_widget_destroy);
    gtk_window_set_default_size(GTK_WINDOW(page.get()), 320, 240);
    gtk_widget_show_all(page.get());
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> paper(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 240), &cairo_surface_destroy);

    // The destroy is asked for before the print, or while a print that settled the view would
    // still be waiting for it.
    for (const auto delay : {0ms, 20ms, 50ms}) {
        SCOPED_TRACE(delay.count());
        NavigatingBrowser browser;
        const char* names[] = {"src"};
        const char* values[] = {source.c_str()};
        ASSERT_EQ(browser.plugin.newp("image/x-wavix", &browser.instance, np::kModeEmbed, 1, names,
                                      values, nullptr),
                  np::kNoError);
        np::NPWindow window;
        window.window = gdk_x11_window_get_xid(gtk_widget_get_window(page.get()));
        window.width = 320;
        window.height = 240;
        window.clipRect = {0, 0, 320, 240};
        ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
        auto& shell = *static_cast<PXNSPluginBase*>(browser.instance.pluginData);
        ASSERT_TRUE(layer.pumpUntil([&] { return shell.control()->controller().hasImage(); }, 20s));

        browser.destroyAfter(delay);
        {
            ui::DrawContext dc(paper.get(), {0, 0, 320, 240});
            np::NPPrint print{&dc, 0, 0, 320, 240};
            browser.printing = true;
            browser.plugin.print(&browser.instance, &print);
            browser.printing = false;
        }
        EXPECT_TRUE(layer.pumpUntil([&] { return browser.destroyed; }, 5s));
        EXPECT_FALSE(browser.destroyedWhilePrinting);
        EXPECT_EQ(browser.instance.pluginData, nullptr);
    }
}

} // namespace
} // namespace Parvix
