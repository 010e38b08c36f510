#pragma once

#include "core/IntRect.h"

#include <vector>

namespace Parvix::cache_rects {

// The pieces of e outside i (which lies inside e), appended to `out` when not empty, in the
// order above, below, left, right.
void appendPiecesOutside(const IntRect& e, const IntRect& i, std::vector<IntRect>& out);

// Takes `tile` out of every rectangle of `uncovered`: rectangles it misses stay in order and
// the pieces of those it meets follow them. Answers whether it met any.
bool subtract(std::vector<IntRect>& uncovered, const IntRect& tile);

// Joins rectangles that share a whole edge until no two do.
void mergeAdjacent(std::vector<IntRect>& rects);

// The rectangle at a level `steps` finer: each edge scaled by 2^steps and rounded.
IntRect toFinerLevel(const IntRect& rect, double steps);
// The rectangle at a magnification f times smaller: each edge divided by f and rounded.
IntRect dividedBy(const IntRect& rect, double f);

} // namespace Parvix::cache_rects
