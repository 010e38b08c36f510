#pragma once

#include "wavix/wx2/Array2D.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace Parvix {

class PXIInterruptDelegate;
class WX2PlaneCoverage;

// What the subband tree needs of an image.
struct WX2Geometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int levels = 0;
    int bands = 1;
};

// The rows or columns of a child band that an inverse step over [first, last] of a parent of
// full extent `parentSize` reads; `high` picks the high-pass child. May be empty (last < first)
// when the child has no samples.
struct WX2Range {
    std::int64_t first = 0;
    std::int64_t last = -1;
};
WX2Range wx2ChildRange(std::int64_t first, std::int64_t last, std::int64_t parentSize, bool high);

// The child region [h][v] of a parent region in a parent subband of full size w x h.
WX2Rect childRegion(const WX2Rect& parent, std::int64_t parentWidth, std::int64_t parentHeight,
                    int h, int v);

// One node of the quad-tree that decodes a rectangle: the root holds the rectangle at the tree's
// level, inner nodes are synthesised from their four children, leaves are stored subbands.
class WX2Subband : public Array2D<float> {
public:
    WX2Rect region;
    std::int64_t fullWidth = 0;
    std::int64_t fullHeight = 0;
    float scale = 1.0f;
    int leafNumber = -1;
    WX2Subband* parent = nullptr;

    bool isLeaf() const { return !m_children[0][0]; }
    WX2Subband* child(int h, int v) const { return m_children[h][v].get(); }
    void setChild(int h, int v, std::unique_ptr<WX2Subband> node);

    // One node from its four children, every band; the children keep their planes. Throws
    // 8024-8028 for children that do not line up, 8040 when interrupted.
    void inverseTransform(PXIInterruptDelegate* interrupt);
    // Collapses the subtree into this node's planes, deleting the children as it goes.
    void inverseTransformTree(PXIInterruptDelegate* interrupt);

    // What two consecutive strips share: a tree of `current`'s shape over the intersections
    // with `next`, holding `current`'s leaf coefficients there; null when the deepest low band
    // shares nothing. Throws 8012 (bands), 8013 (shapes), 8014 (a leaf sharing nothing).
    static std::unique_ptr<WX2Subband> mergeOverlap(const WX2Subband& current,
                                                    const WX2Subband& next);
    // What `next` still has to decode below `overlap` (which may be null). Throws 8014 (an
    // overlap that is not a top part of its node), 8015 (bands), 8016 (shapes).
    static std::unique_ptr<WX2Subband> remainderTree(const WX2Subband& next,
                                                     const WX2Subband* overlap);
    // Copies the source leaves' rows into the target leaves. Throws 8011 (shapes), 8023 (a
    // source region that is not rows of its target's region).
    static void copyInto(WX2Subband& target, const WX2Subband& source);

    // Writes the rows of a leaf (part of its region, across its width) into its planes, and tells
    // the coverage which rectangles of each plane it wrote.
    using LeafRowsDecoder =
        std::function<void(WX2Subband& leaf, const WX2Rect& rows, WX2PlaneCoverage& coverage)>;
    // Fills the leaves of `next` as the remainder tree, copyInto and copyInto again would, in leaf
    // order, without a tree of its own for the remainder: each leaf takes the rows `overlap` holds
    // (none when it is null) and has the rows below them decoded straight into its planes; what
    // neither wrote is zero. Throws as remainderTree: 8014 (an overlap that is not a top part of
    // its node), 8015 (bands), 8016 (shapes).
    static void continueStrip(WX2Subband& next, WX2Subband* overlap, const LeafRowsDecoder& decode);

    bool regionEmpty() const { return region.x1 < region.x0 || region.y1 < region.y0; }

private:
    std::array<std::array<std::unique_ptr<WX2Subband>, 2>, 2> m_children;
};

// The tree of a rectangle at level `level` (negative magnifies), planes unallocated; its nodes
// take their planes from the pool when one is given. 8008 for a region outside its subband or
// empty, 8009 for a level beyond the image's, 8117 for an extent beyond 2^31 - 1 or a level below
// -20.
std::unique_ptr<WX2Subband> buildSubbandTree(const WX2Geometry& image, const WX2Rect& rect,
                                             int level, WX2PlanePool* pool = nullptr);

// The leaves in leaf-number order.
WX2Subband* firstLeaf(WX2Subband& root);
WX2Subband* nextLeaf(WX2Subband& leaf);

} // namespace Parvix
