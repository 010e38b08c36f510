#include "RecordingHandler.h"
#include "platform/ui/GtkUi.h"

#include <gtk/gtkx.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace Parvix::platform::ui {
namespace {

using namespace std::chrono_literals;

// Blits a BGR picture whose left half is one colour and right half another.
struct PictureHandler : WindowHandler {
    static constexpr int Width = 64;
    static constexpr int Height = 48;
    std::array<std::uint8_t, Width * 3 * Height> bits{};
    std::atomic<int> paints{0};
    bool show = false;

    PictureHandler() {
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                std::uint8_t* p = &bits[(y * Width + x) * 3];
                // Blue, green, red.
                p[0] = x < Width / 2 ? 0x10 : 0xC0;
                p[1] = x < Width / 2 ? 0x80 : 0x20;
                p[2] = x < Width / 2 ? 0xF0 : 0x40;
            }
        }
    }
    void onPaint(DrawContext& dc, Rect update) override {
        ++paints;
        if (show) {
            dc.blit({bits.data(), Width, Height, 3}, update, {update.left, update.top});
        } else {
            dc.fillRect(update, {});
        }
    }
};

// Reads the window's pixels back from the X server.
bool screenShows(GdkWindow* window, Point p, Colour expected) {
    if (window == nullptr) {
        return false;
    }
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_get_from_window(window, p.x, p.y, 1, 1), g_object_unref);
    if (!pixbuf) {
        return false;
    }
    const guchar* px = gdk_pixbuf_get_pixels(pixbuf.get());
    return Colour{px[0], px[1], px[2]} == expected;
}

TEST(GtkWindows, APostFromAWorkerPaintsAndTheServerShowsThePicture) {
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);
    PictureHandler handler;
    const auto window = ui->createWindow(WindowParent::topLevel(), {0, 0},
                                         {PictureHandler::Width, PictureHandler::Height}, handler);
    ASSERT_NE(window, nullptr);
    // Shown and painted black first.
    ASSERT_TRUE(ui->pumpUntil(
        [&] {
            return screenShows(gtk.gdkWindow(window->id()), {1, 1}, Colour{});
        },
        10s));
    EXPECT_EQ(window->size(), (Size{PictureHandler::Width, PictureHandler::Height}));

    const int before = handler.paints.load();
    std::atomic<bool> posted{false};
    std::jthread worker([&] {
        ui->post(window->id(), [&] {
            handler.show = true;
            window->invalidate();
            window->update();
        });
        posted = true;
    });
    ASSERT_TRUE(ui->pumpUntil(
        [&] {
            return posted && handler.paints.load() > before &&
                   screenShows(gtk.gdkWindow(window->id()), {5, 40}, {0xF0, 0x80, 0x10}) &&
                   screenShows(gtk.gdkWindow(window->id()), {60, 3}, {0x40, 0x20, 0xC0});
        },
        10s));
}

struct WidgetRelease {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// Fills its window with one colour.
struct FillHandler : WindowHandler {
    Colour colour;
    explicit FillHandler(Colour c) : colour(c) {}
    void onPaint(DrawContext& dc, Rect update) override { dc.fillRect(update, colour); }
};

TEST(GtkWindows, ChildAndEmbeddedWindowsShowOnTheirParents) {
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);

    // A child over a layer window: reading the parent back shows the child's pixels.
    FillHandler parentHandler({0x40, 0x40, 0x40});
    FillHandler childHandler({0x11, 0x22, 0x33});
    const auto parent = ui->createWindow(WindowParent::topLevel(), {0, 0}, {64, 48}, parentHandler);
    ASSERT_NE(parent, nullptr);
    const auto child =
        ui->createWindow(WindowParent::child(parent->id()), {40, 8}, {16, 16}, childHandler);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(ui->pumpUntil(
        [&] {
            GdkWindow* window = gtk.gdkWindow(parent->id());
            return screenShows(window, {45, 12}, childHandler.colour) &&
                   screenShows(window, {39, 12}, parentHandler.colour) &&
                   screenShows(window, {45, 24}, parentHandler.colour);
        },
        10s));

    // A window embedded through XEmbed into a foreign socket, as a browser hosts the plug-in:
    // reading the host's socket window back shows the embedded window's pixels.
    const std::unique_ptr<GtkWidget, WidgetRelease> host(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* socket = gtk_socket_new();
    gtk_widget_set_size_request(socket, 32, 32);
    gtk_container_add(GTK_CONTAINER(host.get()), socket);
    gtk_widget_show_all(host.get());
    FillHandler embeddedHandler({0xA0, 0x10, 0x70});
    const auto embedded =
        ui->createWindow(WindowParent::foreign(gtk_socket_get_id(GTK_SOCKET(socket))), {0, 0},
                         {32, 32}, embeddedHandler);
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(ui->pumpUntil(
        [&] {
            return screenShows(gtk_widget_get_window(socket), {16, 16}, embeddedHandler.colour);
        },
        10s));

    // A foreign id that names no window is an error of the embedder, not a reason to stop.
    const auto stray =
        ui->createWindow(WindowParent::foreign(0x7FFFFF0), {0, 0}, {8, 8}, embeddedHandler);
    ui->pumpUntil([] { return false; }, 200ms);
}

// The window manager's close button: the window stays (its owner destroys it) and the owner
// hears of it on the UI thread.
TEST(GtkWindows, ACloseRequestReachesTheHandlerAndLeavesTheWindow) {
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);
    struct CloseHandler : FillHandler {
        CloseHandler() : FillHandler({1, 2, 3}) {}
        void onClose() override { ++closes; }
        int closes = 0;
    } handler;
    const auto window = ui->createWindow(WindowParent::topLevel(), {0, 0}, {32, 32}, handler);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui->pumpUntil([&] { return gtk.gdkWindow(window->id()) != nullptr; }, 10s));
    gpointer area = nullptr;
    gdk_window_get_user_data(gtk.gdkWindow(window->id()), &area);
    ASSERT_NE(area, nullptr);
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(area))));
    ASSERT_TRUE(ui->pumpUntil([&] { return handler.closes == 1; }, 10s));
    EXPECT_NE(gtk.gdkWindow(window->id()), nullptr);
}

} // namespace
} // namespace Parvix::platform::ui
