/*
 * Intersects inclusive rectangles through the larger low corner and the smaller high corner;
 * intersect replaces a crossed result with the canonical empty rectangle.
 */
#include "core/IntRect.h"

#include <algorithm>

namespace Parvix {

bool IntRect::intersectWith(const IntRect& other) {
    x0 = std::max(x0, other.x0);
    y0 = std::max(y0, other.y0);
    x1 = std::min(x1, other.x1);
    y1 = std::min(y1, other.y1);
    return x0 <= x1 && y0 <= y1;
}

IntRect& IntRect::intersect(const IntRect& other) {
    if (!intersectWith(other))
        *this = IntRect{0, 1, -1, 0};
    return *this;
}

} // namespace Parvix
