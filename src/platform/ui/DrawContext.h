#pragma once

#include "platform/ui/UiGeometry.h"

#include <cairo.h>

#include <cstdint>
#include <span>

namespace Parvix::platform::ui {

// A top-down picture with rows padded to 4 bytes: 1 band is 8-bit grey (value i shows as
// (i, i, i)), 3 bands are blue, green, red bytes per pixel. Not owned.
struct Picture {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int bands = 1;

    static int rowBytes(int width, int bands) { return (width * bands + 3) / 4 * 4; }
};

enum class PenStyle { Solid, Dashed };
struct Pen {
    Colour colour;
    PenStyle style = PenStyle::Solid;
};

// Copy replaces a pixel with the pen's colour; Xor flips the pixel's bytes by the pen's, so
// drawing the same figure twice restores what was there; Or sets the bits the pen's colour has
// and keeps the others (a disabled button's picture merges into what is under it).
enum class RasterOp { Copy, Xor, Or };

// Drawing over one cairo image surface (CAIRO_FORMAT_RGB24), clipped to a rectangle. Every
// operation writes the surface's bytes itself: pens are 1 pixel wide without antialiasing and
// the raster operations are exact, which cairo's own drawing is not.
class DrawContext {
public:
    DrawContext(cairo_surface_t* surface, Rect clip);
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;
    ~DrawContext();

    Size size() const { return {m_width, m_height}; }
    Rect clip() const { return m_clip; }

    // Copies dest's area from the picture, starting at its pixel `source`; what lies outside
    // the picture or the clip is left alone.
    void blit(const Picture& picture, Rect dest, Point source);
    // The same with the picture's bytes combined with the surface's by `op`.
    void blit(const Picture& picture, Rect dest, Point source, RasterOp op);
    void fillRect(Rect rect, Colour colour);

    void setPen(Pen pen) { m_pen = pen; }
    void setRasterOp(RasterOp op) { m_op = op; }
    // Lines leave out their last point, so the shared corners of a polyline are drawn once
    // (which matters under Xor); the dash pattern runs on across the segments.
    void line(Point from, Point to);
    void polyline(std::span<const Point> points);

    Colour pixel(Point p) const;

private:
    void segment(Point from, Point to, int& dashPhase);
    void plot(int x, int y);
    std::uint32_t* row(int y) const;

    cairo_surface_t* m_surface;
    std::uint8_t* m_data;
    int m_stride;
    int m_width;
    int m_height;
    Rect m_clip;
    Pen m_pen;
    RasterOp m_op = RasterOp::Copy;
};

} // namespace Parvix::platform::ui
