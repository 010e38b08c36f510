#include "platform/ui/DrawContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix::platform::ui {
namespace {

struct SurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// A surface filled with one colour, as a window's kept picture starts.
std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(int width, int height, Colour fill) {
    std::unique_ptr<cairo_surface_t, SurfaceRelease> s(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    DrawContext(s.get(), {0, 0, width, height}).fillRect({0, 0, width, height}, fill);
    return s;
}

std::vector<Colour> pixels(cairo_surface_t* s) {
    const DrawContext dc(s, {});
    std::vector<Colour> all;
    for (int y = 0; y < dc.size().height; ++y) {
        for (int x = 0; x < dc.size().width; ++x) {
            all.push_back(dc.pixel({x, y}));
        }
    }
    return all;
}

TEST(PictureBlit, ThreePixelRowsOfGreyAndBgrHonourTheRowPadding) {
    // Two rows each, so a wrong row stride shows in the second row. The bytes after each row's
    // pixels are padding and must not be read as pixels.
    const std::array<std::uint8_t, 8> grey = {10, 128, 255, 0xEE, //
                                              1,  2,   3,   0xEE};
    const std::array<std::uint8_t, 24> bgr = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE, //
        11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE};
    struct Case {
        const char* name;
        Picture picture;
        std::array<Colour, 6> expected;
    };
    const Case cases[] = {
        {"grey",
         {grey.data(), 3, 2, 1},
         {{{10, 10, 10}, {128, 128, 128}, {255, 255, 255}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}},
        {"bgr",
         {bgr.data(), 3, 2, 3},
         {{{3, 2, 1}, {6, 5, 4}, {9, 8, 7}, {13, 12, 11}, {16, 15, 14}, {19, 18, 17}}}},
    };
    EXPECT_EQ(Picture::rowBytes(3, 1), 4);
    EXPECT_EQ(Picture::rowBytes(3, 3), 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = surface(5, 4, {50, 60, 70});
        {
            DrawContext dc(s.get(), {0, 0, 5, 4});
            dc.blit(c.picture, {1, 1, 4, 3}, {0, 0});
        }
        const DrawContext dc(s.get(), {});
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(dc.pixel({1 + i % 3, 1 + i / 3}), c.expected[i]) << i;
        }
        // Around the destination nothing changed.
        EXPECT_EQ(dc.pixel({0, 1}), (Colour{50, 60, 70}));
        EXPECT_EQ(dc.pixel({4, 1}), (Colour{50, 60, 70}));
        EXPECT_EQ(dc.pixel({1, 3}), (Colour{50, 60, 70}));
    }
}

TEST(PictureBlit, CopiesOnlyWhereDestinationPictureAndClipMeet) {
    // A 4 x 2 grey picture whose pixel value is 10 * row + column.
    const std::array<std::uint8_t, 8> grey = {0, 1, 2, 3, 10, 11, 12, 13};
    const Colour before{7, 7, 7};
    const auto s = surface(6, 4, before);
    {
        // The clip keeps column 5 out; the picture ends before row 3.
        DrawContext dc(s.get(), {0, 0, 5, 4});
        dc.blit({grey.data(), 4, 2, 1}, {2, 1, 6, 4}, {1, 0});
    }
    const DrawContext dc(s.get(), {});
    EXPECT_EQ(dc.pixel({2, 1}), (Colour{1, 1, 1}));
    EXPECT_EQ(dc.pixel({4, 2}), (Colour{13, 13, 13}));
    EXPECT_EQ(dc.pixel({5, 1}), before);
    EXPECT_EQ(dc.pixel({2, 3}), before);
    EXPECT_EQ(dc.pixel({1, 1}), before);
}

// Rows long enough for the row loops' wide steps and their remainders, read from an odd column
// and row: every pixel matches its picture bytes and the clip's edge is kept exactly.
TEST(PictureBlit, WideRowsFromOddOffsetsMatchTheirPictureBytes) {
    constexpr int kWidth = 41;
    constexpr int kHeight = 3;
    constexpr Point kSource{3, 1};
    const Colour before{7, 8, 9};
    for (const int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        const int stride = Picture::rowBytes(kWidth, bands);
        std::vector<std::uint8_t> bits(std::size_t(stride) * kHeight);
        for (std::size_t i = 0; i < bits.size(); ++i) {
            bits[i] = std::uint8_t(i * 7 + 3);
        }
        const auto s = surface(kWidth + 2, kHeight + 1, before);
        const Rect clip{1, 0, kWidth, kHeight + 1};
        {
            DrawContext dc(s.get(), clip);
            dc.blit({bits.data(), kWidth, kHeight, bands}, {0, 0, kWidth + 2, kHeight + 1},
                    kSource);
        }
        const DrawContext dc(s.get(), {});
        for (int y = 0; y <= kHeight; ++y) {
            for (int x = 0; x < kWidth + 2; ++x) {
                const int px = x + kSource.x;
                const int py = y + kSource.y;
                Colour expected = before;
                if (clip.contains({x, y}) && px < kWidth && py < kHeight) {
                    const std::uint8_t* in = bits.data() + py * stride + px * bands;
                    expected =
                        bands == 1 ? Colour{in[0], in[0], in[0]} : Colour{in[2], in[1], in[0]};
                }
                ASSERT_EQ(dc.pixel({x, y}), expected) << x << "," << y;
            }
        }
    }
}

TEST(Pens, XorSelectionDrawnTwiceRestoresAndDrawsEachCornerOnce) {
    const auto s = surface(12, 10, {0x20, 0x40, 0x80});
    const std::vector<Colour> original = pixels(s.get());
    const std::array<Point, 5> box = {{{2, 2}, {8, 2}, {8, 6}, {2, 6}, {2, 2}}};
    const Colour yellow{255, 255, 0};
    {
        DrawContext dc(s.get(), {0, 0, 12, 10});
        dc.setPen({yellow, PenStyle::Solid});
        dc.setRasterOp(RasterOp::Xor);
        dc.polyline(box);
    }
    const Colour flipped{0x20 ^ 255, 0x40 ^ 255, 0x80};
    {
        const DrawContext dc(s.get(), {});
        // Corners and edges are flipped once (a corner drawn twice would show the original).
        for (const Point p : {Point{2, 2}, Point{8, 2}, Point{8, 6}, Point{2, 6}, Point{5, 2},
                              Point{8, 4}, Point{5, 6}, Point{2, 4}}) {
            EXPECT_EQ(dc.pixel(p), flipped) << p.x << "," << p.y;
        }
        EXPECT_EQ(dc.pixel({5, 4}), (Colour{0x20, 0x40, 0x80}));
    }
    {
        DrawContext dc(s.get(), {0, 0, 12, 10});
        dc.setPen({yellow, PenStyle::Dashed});
        dc.setRasterOp(RasterOp::Xor);
        dc.polyline(box);
        dc.polyline(box);
        dc.setPen({yellow, PenStyle::Solid});
        dc.polyline(box);
    }
    EXPECT_EQ(pixels(s.get()), original);
}

TEST(Pens, DashedLeavesGapsSolidDoesNotAndCopyPaintsThePenColour) {
    const Colour red{255, 0, 0};
    const Colour back{0, 0, 0};
    struct Case {
        PenStyle style;
        bool gaps;
    };
    for (const Case c : {Case{PenStyle::Solid, false}, Case{PenStyle::Dashed, true}}) {
        const auto s = surface(40, 3, back);
        {
            DrawContext dc(s.get(), {0, 0, 40, 3});
            dc.setPen({red, c.style});
            dc.line({0, 1}, {40, 1});
        }
        const DrawContext dc(s.get(), {});
        int drawn = 0;
        for (int x = 0; x < 40; ++x) {
            const Colour p = dc.pixel({x, 1});
            EXPECT_TRUE(p == red || p == back);
            drawn += p == red ? 1 : 0;
            // One pixel wide: the rows beside the line stay as they were.
            EXPECT_EQ(dc.pixel({x, 0}), back);
            EXPECT_EQ(dc.pixel({x, 2}), back);
        }
        EXPECT_EQ(dc.pixel({0, 1}), red);
        if (c.gaps) {
            EXPECT_GT(drawn, 10);
            EXPECT_LT(drawn, 30);
        } else {
            EXPECT_EQ(drawn, 40);
        }
    }
}

TEST(Pens, DiagonalLineIsOnePixelPerStepWithoutItsEndPointAndClipped) {
    const auto s = surface(8, 8, {});
    {
        DrawContext dc(s.get(), {0, 0, 8, 5});
        dc.setPen({{0, 255, 0}, PenStyle::Solid});
        dc.line({0, 0}, {7, 7});
        dc.line({7, 0}, {5, 2});
    }
    const DrawContext dc(s.get(), {});
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            const bool on = (x == y && y < 5) || (x + y == 7 && y < 2);
            EXPECT_EQ(dc.pixel({x, y}), (on ? Colour{0, 255, 0} : Colour{})) << x << "," << y;
        }
    }
}

// Lines are walked only where they can be seen. Bresenham's pixels depend on the ends' difference
// alone, so a window's crop of a line drawn whole on a large surface must equal the same line
// drawn, shifted, into that window alone, however far outside its ends lie; dashes included.
TEST(Pens, LinesFromOutsideTheWindowDrawTheirVisiblePartExactly) {
    constexpr int BigWidth = 900;
    constexpr int BigHeight = 700;
    const Rect window{380, 290, 460, 350};
    const std::array<std::array<Point, 2>, 8> lines = {{
        {{{0, 0}, {899, 699}}},
        {{{899, 10}, {3, 650}}},
        {{{420, 0}, {433, 699}}},
        {{{0, 333}, {899, 301}}},
        {{{899, 320}, {0, 320}}},
        {{{400, 300}, {899, 690}}},
        {{{12, 690}, {450, 310}}},
        {{{410, 699}, {410, 0}}},
    }};
    const Colour back{10, 20, 30};
    for (const PenStyle style : {PenStyle::Solid, PenStyle::Dashed}) {
        for (const auto& ends : lines) {
            const auto whole = surface(BigWidth, BigHeight, back);
            {
                DrawContext dc(whole.get(), {0, 0, BigWidth, BigHeight});
                dc.setPen({{255, 255, 0}, style});
                dc.line(ends[0], ends[1]);
            }
            const auto part = surface(window.width(), window.height(), back);
            {
                DrawContext dc(part.get(), {0, 0, window.width(), window.height()});
                dc.setPen({{255, 255, 0}, style});
                dc.line({ends[0].x - window.left, ends[0].y - window.top},
                        {ends[1].x - window.left, ends[1].y - window.top});
            }
            const DrawContext big(whole.get(), {});
            const DrawContext small(part.get(), {});
            for (int y = 0; y < window.height(); ++y) {
                for (int x = 0; x < window.width(); ++x) {
                    ASSERT_EQ(small.pixel({x, y}), big.pixel({x + window.left, y + window.top}))
                        << ends[0].x << "," << ends[0].y << " to " << ends[1].x << "," << ends[1].y
                        << " at " << x << "," << y;
                }
            }
        }
    }
}

// Ends two billion pixels out (a view box of a huge image) cost no walk of that length and no
// overflow: in the window, such a line shows what a short line of the same slope through the
// same pixel shows, dash phase included. The window is the surface, crossed at (50, 40).
TEST(Pens, LinesBetweenFarEndsDrawLikeTheirShortCounterparts) {
    constexpr int Big = 2000000000;
    constexpr int Fifth = Big / 5;
    struct Case {
        std::array<Point, 2> far;
        std::array<Point, 2> near;
    };
    const Case cases[] = {
        {{{{50 - Big, 40 - Big / 2}, {50 + Big, 40 + Big / 2}}}, {{{-350, -160}, {450, 240}}}},
        {{{{50 + Big / 2, 40 + Big}, {50 - Big / 2, 40 - Big}}}, {{{250, 440}, {-150, -360}}}},
        {{{{50 - 5 * Fifth, 40 - 3 * Fifth}, {50 + 5 * Fifth, 40 + 3 * Fifth}}},
         {{{-350, -200}, {450, 280}}}},
        {{{{50 - Big, 47}, {50 + Big, 47}}}, {{{-350, 47}, {450, 47}}}},
        // The extremes an int holds.
        {{{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}}}, {{{-1024, -1024}, {1023, 1023}}}},
        // Never meets the window.
        {{{{-Big, -Big}, {Big, 10 - Big}}}, {{{0, 0}, {0, 0}}}},
    };
    for (const PenStyle style : {PenStyle::Solid, PenStyle::Dashed}) {
        for (const Case& c : cases) {
            std::vector<Colour> drawn[2];
            for (int i = 0; i < 2; ++i) {
                const std::array<Point, 2>& ends = i == 0 ? c.far : c.near;
                const auto s = surface(100, 80, {});
                {
                    DrawContext dc(s.get(), {0, 0, 100, 80});
                    dc.setPen({{0, 255, 0}, style});
                    dc.line(ends[0], ends[1]);
                }
                drawn[i] = pixels(s.get());
            }
            EXPECT_EQ(drawn[0], drawn[1]) << c.far[0].x << "," << c.far[0].y;
            EXPECT_EQ(std::count(drawn[0].begin(), drawn[0].end(), Colour{}) == 8000,
                      c.near[0] == c.near[1]);
        }
    }
}

} // namespace
} // namespace Parvix::platform::ui
