#include "platform/ui/DrawContext.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Parvix::platform::ui {

namespace {
// A dashed pen draws this many pixels, then leaves as many out.
constexpr int DashLength = 4;

// The blit's rows: a whole window is painted on the UI thread, so the inner loops carry no
// branch and no call and the compiler can vectorise them.
void greyRow(const std::uint8_t* in, std::uint32_t* out, int count) {
    for (int x = 0; x < count; ++x) {
        const std::uint32_t grey = in[x];
        out[x] = grey * 0x010101u;
    }
}

void bgrRow(const std::uint8_t* in, std::uint32_t* out, int count) {
    for (int x = 0; x < count; ++x, in += 3) {
        out[x] = (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
    }
}

// A row already copied to `staged`, merged into `out`.
void mergeRow(const std::uint32_t* staged, std::uint32_t* out, int count, RasterOp op) {
    for (int x = 0; x < count; ++x) {
        out[x] = op == RasterOp::Xor ? (out[x] ^ staged[x]) & 0xFFFFFFu
                                     : (out[x] | staged[x]) & 0xFFFFFFu;
    }
}
} // namespace

DrawContext::DrawContext(cairo_surface_t* surface, Rect clip)
    : m_surface(surface), m_data(nullptr), m_stride(0), m_width(0), m_height(0) {
    cairo_surface_flush(m_surface);
    m_data = cairo_image_surface_get_data(m_surface);
    m_stride = cairo_image_surface_get_stride(m_surface);
    m_width = cairo_image_surface_get_width(m_surface);
    m_height = cairo_image_surface_get_height(m_surface);
    m_clip = clip.intersect(Rect{0, 0, m_width, m_height});
    if (m_data == nullptr) {
        m_clip = {};
    }
}

DrawContext::~DrawContext() {
    cairo_surface_mark_dirty(m_surface);
}

std::uint32_t* DrawContext::row(int y) const {
    return reinterpret_cast<std::uint32_t*>(m_data + static_cast<std::ptrdiff_t>(y) * m_stride);
}

void DrawContext::blit(const Picture& picture, Rect dest, Point source) {
    blit(picture, dest, source, RasterOp::Copy);
}

void DrawContext::blit(const Picture& picture, Rect dest, Point source, RasterOp op) {
    if (picture.bits == nullptr || (picture.bands != 1 && picture.bands != 3)) {
        return;
    }
    // Where the picture would land, then only what the clip lets through.
    const Rect covered =
        Rect{dest.left - source.x, dest.top - source.y, dest.left - source.x + picture.width,
             dest.top - source.y + picture.height};
    const Rect area = dest.intersect(covered).intersect(m_clip);
    if (area.empty()) {
        return;
    }
    const int stride = Picture::rowBytes(picture.width, picture.bands);
    const int count = area.right - area.left;
    // Combining ops convert a row aside first, so the row converters stay branch-free.
    std::vector<std::uint32_t> staged(op == RasterOp::Copy ? 0 : std::size_t(count));
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* in =
            picture.bits + static_cast<std::ptrdiff_t>(y - dest.top + source.y) * stride +
            static_cast<std::ptrdiff_t>(area.left - dest.left + source.x) * picture.bands;
        std::uint32_t* out = row(y) + area.left;
        std::uint32_t* target = op == RasterOp::Copy ? out : staged.data();
        if (picture.bands == 1) {
            greyRow(in, target, count);
        } else {
            bgrRow(in, target, count);
        }
        if (op != RasterOp::Copy) {
            mergeRow(staged.data(), out, count, op);
        }
    }
}

void DrawContext::fillRect(Rect rect, Colour colour) {
    const Rect area = rect.intersect(m_clip);
    if (area.empty()) {
        return;
    }
    const std::uint32_t value = colour.rgb();
    for (int y = area.top; y < area.bottom; ++y) {
        std::uint32_t* out = row(y);
        for (int x = area.left; x < area.right; ++x) {
            out[x] = value;
        }
    }
}

void DrawContext::plot(int x, int y) {
    if (!m_clip.contains({x, y})) {
        return;
    }
    std::uint32_t& pixel = row(y)[x];
    const std::uint32_t pen = m_pen.colour.rgb();
    switch (m_op) {
    case RasterOp::Copy:
        pixel = pen;
        break;
    case RasterOp::Xor:
        pixel = (pixel ^ pen) & 0xFFFFFFu;
        break;
    case RasterOp::Or:
        pixel = (pixel | pen) & 0xFFFFFFu;
        break;
    }
}

// Bresenham's line from `from` up to but not including `to`. Its pixel at step k is known in
// closed form (the major axis moves every step, the minor one rounds k x minor / major to the
// nearest, halves going forward), so only the steps whose major coordinate falls inside the clip
// are walked: a line whose ends lie far outside the window costs what its visible part costs.
void DrawContext::segment(Point from, Point to, int& dashPhase) {
    const std::int64_t dx = std::abs(std::int64_t{to.x} - from.x);
    const std::int64_t dy = std::abs(std::int64_t{to.y} - from.y);
    const std::int64_t steps = std::max(dx, dy);
    const int phase = dashPhase;
    dashPhase = int((phase + steps) % (2 * DashLength));
    if (steps == 0 || m_clip.empty()) {
        return;
    }
    const bool alongX = dx >= dy;
    const std::int64_t sx = from.x < to.x ? 1 : -1;
    const std::int64_t sy = from.y < to.y ? 1 : -1;
    const std::int64_t majorStart = alongX ? from.x : from.y;
    const std::int64_t majorSign = alongX ? sx : sy;
    const std::int64_t low = alongX ? m_clip.left : m_clip.top;
    const std::int64_t high = alongX ? m_clip.right : m_clip.bottom;
    // The steps whose major coordinate majorStart + majorSign x k lies in [low, high).
    const std::int64_t first = majorSign > 0 ? low - majorStart : majorStart - high + 1;
    const std::int64_t last = majorSign > 0 ? high - majorStart : majorStart - low + 1;
    const std::uint64_t minor = std::uint64_t(alongX ? dy : dx);
    const std::uint64_t major = std::uint64_t(steps);
    for (std::int64_t k = std::max<std::int64_t>(first, 0); k < std::min(last, steps); ++k) {
        if (m_pen.style == PenStyle::Dashed && ((phase + k) / DashLength) % 2 != 0) {
            continue;
        }
        // Both factors are below 2^32, so the product fits.
        const std::uint64_t product = minor * std::uint64_t(k);
        const std::int64_t across =
            std::int64_t(product / major + (2 * (product % major) >= major));
        const std::int64_t x = alongX ? from.x + sx * k : from.x + sx * across;
        const std::int64_t y = alongX ? from.y + sy * across : from.y + sy * k;
        if (y >= m_clip.top && y < m_clip.bottom && x >= m_clip.left && x < m_clip.right) {
            plot(int(x), int(y));
        }
    }
}

void DrawContext::line(Point from, Point to) {
    int phase = 0;
    segment(from, to, phase);
}

void DrawContext::polyline(std::span<const Point> points) {
    int phase = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        segment(points[i - 1], points[i], phase);
    }
}

Colour DrawContext::pixel(Point p) const {
    if (m_data == nullptr || p.x < 0 || p.y < 0 || p.x >= m_width || p.y >= m_height) {
        return {};
    }
    return Colour::fromRgb(row(p.y)[p.x]);
}

} // namespace Parvix::platform::ui
