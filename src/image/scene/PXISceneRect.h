#pragma once

#include "core/IntRect.h"

#include <cstdint>

namespace Parvix {

// The unit of every read: a rectangle of an image at a magnification, in doubles so a view can
// sit between pixels. The integer pixels it covers come from its rounded edges (floor(v + 0.5)),
// never from its rounded extent, so two scenes that share an edge neither overlap nor leave a gap.
class PXISceneRect {
public:
    PXISceneRect() = default;
    PXISceneRect(double x, double y, double width, double height, double magnification)
        : m_x(x), m_y(y), m_width(width), m_height(height), m_magnification(magnification) {}

    double x() const { return m_x; }
    double y() const { return m_y; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    double magnification() const { return m_magnification; }
    double rightEdge() const { return m_x + m_width; }
    double bottomEdge() const { return m_y + m_height; }

    std::int32_t leftColumn() const;
    std::int32_t topRow() const;
    std::int32_t rightColumn() const;
    std::int32_t bottomRow() const;
    std::int32_t numColumns() const;
    std::int32_t numRows() const;
    std::int32_t centerColumn() const;
    std::int32_t centerRow() const;

    void corners(std::int32_t& x0, std::int32_t& y0, std::int32_t& x1, std::int32_t& y1) const;
    IntRect toRect() const;
    void setFromRect(const IntRect& rect, double magnification);
    // The scene cut to (0, 0, width, height) at the same magnification.
    PXISceneRect clippedTo(double width, double height) const;

    friend bool operator==(const PXISceneRect&, const PXISceneRect&) = default;

private:
    double m_x = 0;
    double m_y = 0;
    double m_width = 0;
    double m_height = 0;
    // -1 marks the default scene, which no stage accepts.
    double m_magnification = -1.0;
};

// floor(v + 0.5) as a 32-bit integer, saturated at the int range (NaN gives 0) so a hostile
// scene cannot make the conversion undefined.
std::int32_t roundToPixel(double v);

} // namespace Parvix
