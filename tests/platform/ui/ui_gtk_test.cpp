#include "RecordingHandler.h"
#include "platform/ui/GtkUi.h"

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

} // namespace
} // namespace Parvix::platform::ui
