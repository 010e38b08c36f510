/*
 * Turns the double-valued scene into integer pixels by rounding each edge on its own. Extents and
 * inclusive far corners are computed as differences of rounded edges, kept within int32. It also
 * builds scenes from integer rectangles and clips them to a box anchored at the origin.
 */
#include "image/scene/PXISceneRect.h"

#include "core/PXSaturate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Parvix {

std::int32_t roundToPixel(double v) {
    // 2.5 gives 3, 2.49 gives 2, -0.5 gives 0 and -1.5 gives -1.
    return saturatingCast<std::int32_t>(std::floor(v + 0.5));
}

namespace {
// Differences of saturated edges, kept inside int32.
std::int32_t span(std::int32_t far, std::int32_t near) {
    // Saturated edges can differ by INT_MAX - INT_MIN, so the difference is taken in 64 bits and
    // clamped.
    const std::int64_t d = std::int64_t(far) - near;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        d, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
} // namespace

std::int32_t PXISceneRect::leftColumn() const {
    return roundToPixel(m_x);
}
std::int32_t PXISceneRect::topRow() const {
    return roundToPixel(m_y);
}
std::int32_t PXISceneRect::rightColumn() const {
    // The inclusive last column is the rounded far edge minus 1: x = 0.4 with width 9.7 reaches
    // 10.1, which rounds to 10, so column 9. Going through span keeps INT_MIN - 1 from
    // overflowing.
    return span(roundToPixel(m_x + m_width), 1);
}
std::int32_t PXISceneRect::bottomRow() const {
    return span(roundToPixel(m_y + m_height), 1);
}

std::int32_t PXISceneRect::numColumns() const {
    // x = 0.6 with width 9.8 gives edges 1 and 10, so 9 columns, although the width alone would
    // round to 10.
    return span(roundToPixel(m_x + m_width), roundToPixel(m_x));
}

std::int32_t PXISceneRect::numRows() const {
    return span(roundToPixel(m_y + m_height), roundToPixel(m_y));
}

std::int32_t PXISceneRect::centerColumn() const {
    return span(roundToPixel(m_x + m_width / 2), 1);
}

std::int32_t PXISceneRect::centerRow() const {
    return span(roundToPixel(m_y + m_height / 2), 1);
}

void PXISceneRect::corners(std::int32_t& x0, std::int32_t& y0, std::int32_t& x1,
                           std::int32_t& y1) const {
    x0 = leftColumn();
    y0 = topRow();
    x1 = rightColumn();
    y1 = bottomRow();
}

IntRect PXISceneRect::toRect() const {
    IntRect rect;
    corners(rect.x0, rect.y0, rect.x1, rect.y1);
    return rect;
}

void PXISceneRect::setFromRect(const IntRect& rect, double magnification) {
    m_x = rect.x0;
    m_y = rect.y0;
    m_width = static_cast<double>(rect.width());
    m_height = static_cast<double>(rect.height());
    m_magnification = magnification;
}

PXISceneRect PXISceneRect::clippedTo(double width, double height) const {
    // A scene at (-2,3,10,10) clipped to 5 x 20 becomes (0,3,5,10); a scene entirely outside gets
    // extents of 0, not negative ones.
    const double x = std::max(m_x, 0.0);
    const double y = std::max(m_y, 0.0);
    const double w = std::max(std::min(width, m_x + m_width) - x, 0.0);
    const double h = std::max(std::min(height, m_y + m_height) - y, 0.0);
    return PXISceneRect(x, y, w, h, m_magnification);
}

} // namespace Parvix
