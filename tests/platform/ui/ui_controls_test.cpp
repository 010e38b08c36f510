/*
 * Checks how a DrawContext merges pictures and pen lines into cairo RGB24 surfaces under the Or,
 * Xor and Copy raster operations, and what state the headless layer's slider and window tooltips
 * keep. The drawing tests lay down one known pattern with patterned(), draw over it, then read
 * every pixel back through shown() and compare it with a value computed from the same bytes. A
 * pixel changed outside the clip, or merged from the wrong source offset, shows as a mismatch at
 * its own coordinates. The slider test drives setRange, setPosition, setPageSize and userMoved,
 * and records what the callback is told.
 */
#include "platform/ui/DrawContext.h"
#include "platform/ui/HeadlessUi.h"
#include "platform/ui/Slider.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix::platform::ui {
namespace {

// Deleter that lets a unique_ptr destroy the cairo surface when the test scope ends.
struct ControlsSurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using ControlsSurface = std::unique_ptr<cairo_surface_t, ControlsSurfaceRelease>;

// A 4 x 2 surface whose pixel (x, y) is 0x102030 + 0x010101 * (x + 4 y), with some bits of
// every byte set and some clear.
ControlsSurface patterned() {
    // RGB24 keeps no alpha, so read-back values compare only the three colour bytes.
    ControlsSurface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 2));
    DrawContext dc(s.get(), {0, 0, 4, 2});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            dc.fillRect({x, y, x + 1, y + 1}, Colour::fromRgb(0x102030u + 0x010101u * (x + 4 * y)));
    return s;
}

std::uint32_t shown(cairo_surface_t* s, int x, int y) {
    // A context made only to read one pixel back as 0xRRGGBB, the same form fromRgb takes.
    return DrawContext(s, {}).pixel({x, y}).rgb();
}

TEST(PictureBlitOp, OrAndXorMergeEachByteInsideTheClipOnly) {
    // 3 x 2 pictures, rows padded to 4 bytes: grey and blue-green-red.
    const std::array<std::uint8_t, 8> grey = {0x0F, 0x80, 0xFF, 0xEE, 0x01, 0x00, 0x42, 0xEE};
    const std::array<std::uint8_t, 24> bgr = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0xFF, 0x00,
                                              0x0F, 0xEE, 0xEE, 0xEE, 0x40, 0x40, 0x40, 0x00,
                                              0x00, 0x00, 0x81, 0x82, 0x84, 0xEE, 0xEE, 0xEE};
    struct Case {
        const char* what;
        Picture picture;
        RasterOp op;
    };
    const Case cases[] = {
        {"grey or", {grey.data(), 3, 2, 1}, RasterOp::Or},
        {"bgr or", {bgr.data(), 3, 2, 3}, RasterOp::Or},
        {"grey xor", {grey.data(), 3, 2, 1}, RasterOp::Xor},
        {"bgr copy", {bgr.data(), 3, 2, 3}, RasterOp::Copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ControlsSurface s = patterned();
        const ControlsSurface before = patterned();
        // The picture from its pixel (1, 0) to the surface's (1, 0), clipped at x = 3.
        {
            // The clip {0, 0, 3, 2} and a destination starting at x = 1 leave only columns 1 and 2
            // writable. Column 3 lies inside the destination but outside the clip.
            DrawContext dc(s.get(), {0, 0, 3, 2});
            dc.blit(c.picture, {1, 0, 4, 2}, {1, 0}, c.op);
        }
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
                const std::uint32_t old = shown(before.get(), x, y);
                // Column 0 lies left of the destination and column 3 right of the clip, so both
                // must still match the untouched copy.
                if (x < 1 || x >= 3) {
                    EXPECT_EQ(shown(s.get(), x, y), old);
                    continue;
                }
                // The destination starts at surface x = 1 and the source at picture x = 1, so
                // surface column x reads picture column x. For example, grey at (1, 0) reads byte
                // 0x80, giving 0x808080; Or with the old 0x102031 gives 0x90A0B1.
                const int stride = Picture::rowBytes(3, c.picture.bands);
                const std::uint8_t* p = c.picture.bits + y * stride + x * c.picture.bands;
                // A grey byte is repeated into all three channels. BGR bytes are blue, green, red
                // in memory order, so p[2] becomes the top byte.
                const std::uint32_t source =
                    c.picture.bands == 1
                        ? p[0] * 0x010101u
                        : (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
                // Copy replaces the pixel, while Or and Xor combine bitwise with it. The pattern
                // has both set and clear bits in every byte, so a channel that is not merged
                // shows.
                const std::uint32_t want = c.op == RasterOp::Or    ? (old | source)
                                           : c.op == RasterOp::Xor ? (old ^ source)
                                                                   : source;
                EXPECT_EQ(shown(s.get(), x, y), want);
            }
        }
    }
}

TEST(PictureBlitOp, AnOrPenSetsItsBitsAndKeepsTheOthers) {
    const ControlsSurface s = patterned();
    {
        DrawContext dc(s.get(), {0, 0, 4, 2});
        // The pen sets the top bit of red and the low bit of blue. Row 0 must keep its pattern,
        // and row 1 must gain exactly those bits.
        dc.setPen({Colour::fromRgb(0x800001u)});
        dc.setRasterOp(RasterOp::Or);
        dc.line({0, 1}, {4, 1});
    }
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(shown(s.get(), x, 0), 0x102030u + 0x010101u * x);
        EXPECT_EQ(shown(s.get(), x, 1), (0x102030u + 0x010101u * (x + 4)) | 0x800001u);
    }
}

struct SliderParent final : WindowHandler {
    // Paints the update area with the default colour; the window exists only to host the slider.
    void onPaint(DrawContext& dc, Rect update) override { dc.fillRect(update, {}); }
};

TEST(HeadlessSlider, KeepsItsStateAndTellsOnlyTheUsersMoves) {
    HeadlessUi ui;
    SliderParent handler;
    const auto parent = ui.createWindow(WindowParent::topLevel(), {0, 0}, {200, 30}, handler);
    ASSERT_NE(parent, nullptr);
    std::vector<int> told;
    const auto slider = Slider::create(*parent, SliderOrientation::Vertical, {5, 6, 25, 106},
                                       [&](int position) { told.push_back(position); });
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->native());
    EXPECT_EQ(slider->orientation(), SliderOrientation::Vertical);
    EXPECT_EQ(slider->bounds(), (Rect{5, 6, 25, 106}));

    // Trace: the range -5..8 clamps 20 to 8, and setPosition(3) then moves the thumb to 3. The
    // range 4..6 pulls 3 up to 4, and the reversed 7..2 collapses to 7..7, putting the thumb at 7.
    slider->setRange(-5, 8);
    slider->setPosition(20);
    EXPECT_EQ(slider->position(), 8) << "kept inside the range";
    slider->setPosition(3);
    // A range that leaves the thumb outside moves it in; a reversed range is one position.
    slider->setRange(4, 6);
    EXPECT_EQ(slider->position(), 4);
    slider->setRange(7, 2);
    EXPECT_EQ(slider->minimum(), 7);
    EXPECT_EQ(slider->maximum(), 7);
    EXPECT_EQ(slider->position(), 7);
    EXPECT_TRUE(told.empty()) << "setPosition and setRange are not the user's";

    slider->setRange(-1, 8);
    // A page size of 0 is raised to 1.
    slider->setPageSize(0);
    EXPECT_EQ(slider->pageSize(), 1);
    // The position is 7 after the range -1..8. Moving to 2 tells 2, a repeated 2 tells nothing,
    // and 99 clamps to 8 and tells 8. Once the slider is disabled, the move to 0 is dropped.
    slider->userMoved(2);
    slider->userMoved(2);
    slider->userMoved(99);
    slider->setEnabled(false);
    slider->userMoved(0);
    EXPECT_EQ(told, (std::vector<int>{2, 8})) << "told once per change, never while disabled";
    EXPECT_EQ(slider->position(), 8);

    // A negative size is an empty slider.
    slider->setBounds({100, 0, 60, 20});
    // The right edge 60 lies left of the left edge 100, so it is raised to 100, giving a width of
    // zero.
    EXPECT_EQ(slider->bounds(), (Rect{100, 0, 100, 20}));
    EXPECT_TRUE(slider->bounds().empty());
    slider->setTicks({0, 1, 2});
    slider->setTooltip("Magnification");
    EXPECT_EQ(slider->ticks(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(slider->tooltip(), "Magnification");
}

TEST(HeadlessTooltip, AWindowKeepsItsText) {
    HeadlessUi ui;
    SliderParent handler;
    auto window = ui.createWindow(WindowParent::topLevel(), {0, 0}, {10, 10}, handler);
    ASSERT_NE(window, nullptr);
    // A new window's tooltip is empty, and setting an empty text clears it again.
    EXPECT_EQ(window->tooltip(), "");
    window->setTooltip("Zoom in");
    EXPECT_EQ(window->tooltip(), "Zoom in");
    window->setTooltip("");
    EXPECT_EQ(window->tooltip(), "");
}

} // namespace
} // namespace Parvix::platform::ui
