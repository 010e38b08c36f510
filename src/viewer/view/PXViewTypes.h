#pragma once

#include <cstdint>

namespace Parvix {

// A position in window pixels (or image pixels at the view's magnification).
struct PXPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PXPoint&, const PXPoint&) = default;
};

// A width and height in window pixels.
struct PXSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PXSize&, const PXSize&) = default;
};

// A position in fractions of the image size, or in map coordinates.
struct PXPointD {
    double x = 0;
    double y = 0;
    friend bool operator==(const PXPointD&, const PXPointD&) = default;
};

} // namespace Parvix
