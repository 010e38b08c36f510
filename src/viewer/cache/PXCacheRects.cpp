/*
 * Rectangle arithmetic for the pixel cache, on rectangles with inclusive integer edges. It takes a
 * tile out of a list of uncovered pieces, joins pieces back into larger rectangles, and carries a
 * rectangle between levels whose scales differ by powers of two. appendPiecesOutside splits a
 * rectangle around its overlap, and mergeAdjacent reduces the pieces before tiles are made of
 * them.
 */
#include "viewer/cache/PXCacheRects_internal.h"

#include "image/scene/PXISceneRect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Parvix::cache_rects {

void appendPiecesOutside(const IntRect& e, const IntRect& i, std::vector<IntRect>& out) {
    // Above and below take e's full width, while left and right take only i's rows, so the four
    // never overlap. Example: e {0,0,9,9} and i {2,3,5,6} give {0,0,9,2}, {0,7,9,9}, {0,3,1,6} and
    // {6,3,9,6}, which is 84 pixels: e's 100 less i's 16.
    const IntRect pieces[] = {
        {e.x0, e.y0, e.x1, i.y0 - 1},
        {e.x0, i.y1 + 1, e.x1, e.y1},
        {e.x0, i.y0, i.x0 - 1, i.y1},
        {i.x1 + 1, i.y0, e.x1, i.y1},
    };
    for (const IntRect& piece : pieces) {
        if (!piece.isEmpty())
            out.push_back(piece);
    }
}

bool subtract(std::vector<IntRect>& uncovered, const IntRect& tile) {
    std::vector<IntRect> kept;
    std::vector<IntRect> pieces;
    bool met = false;
    for (const IntRect& e : uncovered) {
        IntRect i = e;
        if (i.intersectWith(tile)) {
            met = true;
            appendPiecesOutside(e, i, pieces);
        } else {
            kept.push_back(e);
        }
    }
    kept.insert(kept.end(), pieces.begin(), pieces.end());
    uncovered.swap(kept);
    return met;
}

namespace {

IntRect boundingBox(const IntRect& a, const IntRect& b) {
    return IntRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                   std::max(a.y1, b.y1)};
}

std::int64_t area(const IntRect& r) {
    return r.width() * r.height();
}

} // namespace

void mergeAdjacent(std::vector<IntRect>& rects) {
    bool merged = true;
    // A grown rectangle may now fit one passed over earlier, so passes repeat until one joins
    // nothing.
    while (merged) {
        merged = false;
        for (std::size_t a = 0; a < rects.size(); ++a) {
            for (std::size_t b = a + 1; b < rects.size(); ++b) {
                const IntRect& ra = rects[a];
                const IntRect& rb = rects[b];
                if (ra.width() != rb.width() && ra.height() != rb.height())
                    continue;
                const IntRect box = boundingBox(ra, rb);
                // Among disjoint rectangles of equal width or height, the box's area equals the
                // two areas' sum only when they fill it with no gap: {0,0,3,1} and {0,2,3,5} give
                // the box {0,0,3,5}, with 24 = 8 + 16.
                if (area(box) != area(ra) + area(rb))
                    continue;
                rects[a] = box;
                rects.erase(rects.begin() + std::ptrdiff_t(b));
                merged = true;
                // The pass goes on with the rectangle that followed b, now at index b.
                --b;
            }
        }
    }
}

namespace {

// The last pixel before an exclusive edge; an edge at the bottom of the int range has none below
// it.
std::int32_t lastBefore(double edge) {
    return std::max(roundToPixel(edge), std::numeric_limits<std::int32_t>::min() + 1) - 1;
}

} // namespace

IntRect toFinerLevel(const IntRect& rect, double steps) {
    const double f = std::pow(2.0, steps);
    // Far edges are scaled as exclusive ones: {1,1,2,2} one step finer has x1 = lastBefore(3 × 2)
    // = 5, giving {2,2,5,5}.
    return IntRect{roundToPixel(rect.x0 * f), roundToPixel(rect.y0 * f),
                   lastBefore((double(rect.x1) + 1) * f), lastBefore((double(rect.y1) + 1) * f)};
}

IntRect dividedBy(const IntRect& rect, double f) {
    return IntRect{roundToPixel(rect.x0 / f), roundToPixel(rect.y0 / f),
                   lastBefore((double(rect.x1) + 1) / f), lastBefore((double(rect.y1) + 1) / f)};
}

} // namespace Parvix::cache_rects
