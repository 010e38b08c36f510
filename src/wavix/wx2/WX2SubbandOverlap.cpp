/*
 * Builds and fills trees of subbands whose leaves hold float planes, for a strip that continues
 * where the previous strip left off. mergeOverlap makes a tree shaped like current whose leaves
 * cover the rows current and next share, and copies current's samples into it. remainderTree makes
 * a tree of the rows of next that lie below such an overlap. continueStrip fills next's leaves by
 * copying each overlap leaf into its top rows and handing the rows below to the decoder. Each
 * public entry point checks plane counts and tree shape before walking, since the walks pair
 * children (or leaves) of two trees by position.
 */
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "wavix/wx2/WX2PlaneCoverage.h"
#include "wavix/wx2/WX2Subband.h"

#include <algorithm>
#include <cstring>

namespace Parvix {

namespace {

// Inverted bounds mark an empty rectangle; its x1 of -1 is what mergeOverlap tests for no overlap.
constexpr WX2Rect Empty{0, 0, -1, -1};

// Compares only the split structure, leaf against leaf and the four children in turn; regions and
// planes are ignored.
bool sameShape(const WX2Subband& a, const WX2Subband& b) {
    if (a.isLeaf() != b.isLeaf()) {
        return false;
    }
    if (a.isLeaf()) {
        return true;
    }
    for (int h = 0; h < 2; ++h) {
        for (int v = 0; v < 2; ++v) {
            if (!sameShape(*a.child(h, v), *b.child(h, v))) {
                return false;
            }
        }
    }
    return true;
}

// Bounds are inclusive: x 0..9 with x 5..20 gives 5..9, while 0..4 with 5..20 gives Empty.
WX2Rect intersect(const WX2Rect& a, const WX2Rect& b) {
    const WX2Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                    std::min(a.y1, b.y1)};
    return r.x1 < r.x0 || r.y1 < r.y0 ? Empty : r;
}

// The region may be empty, and then the planes are shaped 0 by 0.
std::unique_ptr<WX2Subband> nodeLike(const WX2Subband& model, const WX2Rect& region) {
    auto node =
        throwingNoMemory([] { return std::make_unique<WX2Subband>(); }, Status::WX2NoMemory);
    node->setPool(model.pool());
    node->region = region;
    node->fullWidth = model.fullWidth;
    node->fullHeight = model.fullHeight;
    node->scale = model.scale;
    node->leafNumber = model.leafNumber;
    const bool empty = node->regionEmpty();
    node->setShape(model.planeCount(), empty ? 0 : region.width(), empty ? 0 : region.height());
    return node;
}

// Copies the rows and columns of `from` that `to` covers; both regions in the same subband.
void copyRect(WX2Subband& to, const WX2Subband& from) {
    // Every row below is written, copied or zeroed.
    to.allocateForOverwrite();
    // A plane that from lacks is written as zeros. With from.x0 4, to.x0 8 and from.width 16, row
    // from.y0+2 starts reading at src + 2*16 + 4.
    for (int b = 0; b < to.planeCount(); ++b) {
        const float* src = from.hasPlane(b) ? from.plane(b) : nullptr;
        float* dst = to.plane(b);
        for (std::int64_t y = to.region.y0; y <= to.region.y1; ++y) {
            float* row = dst + (y - to.region.y0) * to.width();
            if (src == nullptr) {
                std::fill(row, row + to.width(), 0.0f);
                continue;
            }
            const float* in =
                src + (y - from.region.y0) * from.width() + (to.region.x0 - from.region.x0);
            std::memcpy(row, in, static_cast<std::size_t>(to.width()) * sizeof(float));
        }
    }
}

// Below the root each leaf must overlap; an empty intersection there throws WX2MergeLeaf, while a
// root that is itself an empty leaf is returned as it is.
std::unique_ptr<WX2Subband> merge(const WX2Subband& current, const WX2Subband& next, bool root) {
    auto node = nodeLike(current, intersect(current.region, next.region));
    if (current.isLeaf()) {
        if (!node->regionEmpty()) {
            copyRect(*node, current);
        } else if (!root) {
            throw PXUtilException(Status::WX2MergeLeaf);
        }
        return node;
    }
    for (auto [h, v] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        node->setChild(h, v, merge(*current.child(h, v), *next.child(h, v), false));
    }
    return node;
}

// The overlap must share next's columns and top row and end no lower. With next rows 0..99 and
// overlap rows 0..39 the remainder is rows 40..99; an overlap reaching row 99 leaves Empty.
std::unique_ptr<WX2Subband> remainder(const WX2Subband& next, const WX2Subband* overlap) {
    WX2Rect region = next.region;
    if (overlap != nullptr && !overlap->regionEmpty()) {
        const WX2Rect& o = overlap->region;
        if (o.x0 != region.x0 || o.x1 != region.x1 || o.y0 != region.y0 || o.y1 > region.y1) {
            throw PXUtilException(Status::WX2MergeLeaf);
        }
        region = o.y1 == region.y1 ? Empty : WX2Rect{region.x0, o.y1 + 1, region.x1, region.y1};
    }
    auto node = nodeLike(next, region);
    if (!next.isLeaf()) {
        for (auto [h, v] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
            node->setChild(
                h, v,
                remainder(*next.child(h, v), overlap != nullptr ? overlap->child(h, v) : nullptr));
        }
    }
    return node;
}

// A source leaf must span exactly the target's columns and lie within its rows; its planes land at
// row s.y0 - t.y0 of the target. Empty source leaves and planes the source lacks are skipped.
void copyLeaves(WX2Subband& target, const WX2Subband& source) {
    if (!target.isLeaf()) {
        for (int h = 0; h < 2; ++h) {
            for (int v = 0; v < 2; ++v) {
                copyLeaves(*target.child(h, v), *source.child(h, v));
            }
        }
        return;
    }
    if (source.regionEmpty()) {
        return;
    }
    const WX2Rect& s = source.region;
    const WX2Rect& t = target.region;
    if (s.x0 != t.x0 || s.x1 != t.x1 || s.y0 < t.y0 || s.y1 > t.y1 ||
        source.planeCount() != target.planeCount()) {
        throw PXUtilException(Status::WX2CopyLeaf);
    }
    WX2PlaneCoverage coverage(target, t);
    for (int b = 0; b < target.planeCount(); ++b) {
        if (!source.hasPlane(b)) {
            continue;
        }
        std::memcpy(target.plane(b) + (s.y0 - t.y0) * target.width(), source.plane(b),
                    static_cast<std::size_t>(source.width() * source.height()) * sizeof(float));
        coverage.written(b, s);
    }
    coverage.finish();
}

// The rows of a next leaf below its overlap leaf (the whole region without one, none when the
// overlap reaches its last row), as remainder() cuts them.
WX2Rect rowsBelow(const WX2Subband& next, const WX2Subband* overlap) {
    const WX2Rect& region = next.region;
    if (overlap == nullptr || overlap->regionEmpty()) {
        return region;
    }
    const WX2Rect& o = overlap->region;
    if (o.x0 != region.x0 || o.x1 != region.x1 || o.y0 != region.y0 || o.y1 > region.y1) {
        throw PXUtilException(Status::WX2MergeLeaf);
    }
    return o.y1 == region.y1 ? Empty : WX2Rect{region.x0, o.y1 + 1, region.x1, region.y1};
}

} // namespace

void WX2Subband::continueStrip(WX2Subband& next, WX2Subband* overlap,
                               const LeafRowsDecoder& decode) {
    if (overlap != nullptr) {
        if (overlap->planeCount() != next.planeCount()) {
            throw PXUtilException(Status::WX2RemainderBands);
        }
        if (!sameShape(next, *overlap)) {
            throw PXUtilException(Status::WX2RemainderShape);
        }
    }
    // Same shapes: the two walks meet the same leaves in the same order.
    WX2Subband* shared = overlap != nullptr ? firstLeaf(*overlap) : nullptr;
    // Same shapes mean the two leaf walks meet the same leaves in the same order.
    for (WX2Subband* leaf = firstLeaf(next); leaf != nullptr; leaf = nextLeaf(*leaf)) {
        // Taken before shared advances, so above is the overlap leaf paired with this leaf.
        const WX2Subband* above = shared;
        if (shared != nullptr) {
            shared = nextLeaf(*shared);
        }
        // Computed before the empty test, so a mismatched overlap throws even for an empty next
        // leaf.
        const WX2Rect rows = rowsBelow(*leaf, above);
        if (leaf->regionEmpty()) {
            continue;
        }
        WX2PlaneCoverage coverage(*leaf, leaf->region);
        if (above != nullptr && !above->regionEmpty()) {
            for (int b = 0; b < leaf->planeCount(); ++b) {
                if (!above->hasPlane(b)) {
                    continue;
                }
                // rowsBelow has checked that the overlap shares this leaf's columns and top row,
                // so its block is the first rows of the plane.
                std::memcpy(leaf->plane(b), above->plane(b),
                            static_cast<std::size_t>(above->width() * above->height()) *
                                sizeof(float));
                coverage.written(b, above->region);
            }
        }
        // No decode call when the overlap reaches the leaf's last row.
        if (rows.y1 >= rows.y0) {
            decode(*leaf, rows, coverage);
        }
        coverage.finish();
    }
}

std::unique_ptr<WX2Subband> WX2Subband::mergeOverlap(const WX2Subband& current,
                                                     const WX2Subband& next) {
    if (current.planeCount() != next.planeCount()) {
        throw PXUtilException(Status::WX2MergeBands);
    }
    if (!sameShape(current, next)) {
        throw PXUtilException(Status::WX2MergeShape);
    }
    const WX2Subband* c = &current;
    const WX2Subband* n = &next;
    // Only the leftmost leaves, reached through child(0, 0), decide whether an overlap exists;
    // null means none.
    while (!c->isLeaf()) {
        c = c->child(0, 0);
        n = n->child(0, 0);
    }
    if (intersect(c->region, n->region).x1 < 0) {
        return nullptr;
    }
    return merge(current, next, true);
}

// The same plane count and shape checks as continueStrip, made before any node is built.
std::unique_ptr<WX2Subband> WX2Subband::remainderTree(const WX2Subband& next,
                                                      const WX2Subband* overlap) {
    if (overlap != nullptr) {
        if (overlap->planeCount() != next.planeCount()) {
            throw PXUtilException(Status::WX2RemainderBands);
        }
        if (!sameShape(next, *overlap)) {
            throw PXUtilException(Status::WX2RemainderShape);
        }
    }
    return remainder(next, overlap);
}

// Only the shape is checked here; copyLeaves checks each leaf's region and plane count.
void WX2Subband::copyInto(WX2Subband& target, const WX2Subband& source) {
    if (!sameShape(target, source)) {
        throw PXUtilException(Status::WX2CopyShape);
    }
    copyLeaves(target, source);
}

} // namespace Parvix
