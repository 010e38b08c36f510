/*
 * Builds and collapses the quad-tree of subbands that decodes one rectangle of the image.
 * buildSubbandTree works out the full size and scale at the requested level. build then recurses
 * down the low-low children, giving each child the region its parent's inverse step reads and each
 * detail child a leaf number; the deepest low-low band is numbered 0. firstLeaf and nextLeaf walk
 * the leaves in that order. inverseTransformTree collapses the tree bottom-up: inverseTransform
 * lifts pairs of child columns vertically, then each row horizontally, and the children are freed
 * afterwards.
 */
#include "wavix/wx2/WX2Subband.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/stage/PXIDelegates.h"
#include "wavix/wx2/WX2Lifting.h"
#include "wavix/wx2/WX2Limits_internal.h"

#include <memory>
#include <vector>

namespace Parvix {

namespace {

constexpr long double Zeta = 1.1496044397354126;
constexpr long double InverseZeta = 0.8698644206960049;
constexpr float ZetaSquared = 1.3215904235839844f;
using wx2::DeepestMagnification;
using wx2::MaxExtent;

// One pass's columns of a band, each a row of a transposed temporary.
struct WX2PassColumns {
    WX2Plane samples;
    std::size_t size = 0;
};

// The low band takes the extra sample of an odd size: 7 splits into 4 low and 3 high.
std::int64_t childSize(std::int64_t size, bool high) {
    return high ? size / 2 : (size + 1) / 2;
}

void checkRegion(const WX2Subband& node) {
    const WX2Rect& r = node.region;
    // Refuses an empty region, and one reaching outside the node's full extent.
    if (r.x0 < 0 || r.x0 > r.x1 || r.x1 >= node.fullWidth || r.y0 < 0 || r.y0 > r.y1 ||
        r.y1 >= node.fullHeight) {
        throw PXUtilException(Status::WX2RegionOutside);
    }
}

void build(WX2Subband& node, int level, const WX2Geometry& image) {
    checkRegion(node);
    node.setShape(image.bands, node.region.width(), node.region.height());
    // Recursion stops at image.levels. A node at that level keeps its planes' shape and has no
    // children.
    if (level >= image.levels) {
        return;
    }
    // Created in the order [0][0], [1][0], [0][1], [1][1].
    for (auto [h, v] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        auto child =
            throwingNoMemory([] { return std::make_unique<WX2Subband>(); }, Status::WX2NoMemory);
        child->setPool(node.pool());
        child->region = childRegion(node.region, node.fullWidth, node.fullHeight, h, v);
        child->fullWidth = childSize(node.fullWidth, h == 1);
        child->fullHeight = childSize(node.fullHeight, v == 1);
        const long double fh = h == 0 ? Zeta : InverseZeta;
        const long double fv = v == 0 ? Zeta : InverseZeta;
        // Each low direction multiplies the scale by Zeta and each high direction by InverseZeta,
        // so the low-low child carries Zeta squared times its parent's scale.
        child->scale = static_cast<float>(fv * (fh * node.scale));
        if (h == 0 && v == 0) {
            build(*child, level + 1, image);
        } else {
            checkRegion(*child);
            child->setShape(image.bands, child->region.width(), child->region.height());
            // The detail bands of decomposition level `level + 1`.
            child->leafNumber = 3 * (image.levels - level) - 3 + h + 2 * v;
        }
        node.setChild(h, v, std::move(child));
    }
}

} // namespace

WX2Range wx2ChildRange(std::int64_t first, std::int64_t last, std::int64_t parentSize, bool high) {
    // For a parent range [10, 20], the low child gets start ceil(7/2) = 4 and end floor(23/2) =
    // 11, and the high child gets start ceil(5/2) = 3 and end 11. end is held at least start + 4
    // before start is clamped at 0, and end is then capped at the child's last sample. A child
    // with no samples ends at -1, so the range is empty.
    std::int64_t start = wx2CeilHalf(first - (high ? 5 : 3));
    std::int64_t end = wx2FloorHalf(last + 3);
    end = std::max(end, start + 4);
    start = std::max<std::int64_t>(start, 0);
    end = std::min(end, childSize(parentSize, high) - 1);
    return {start, end};
}

WX2Rect childRegion(const WX2Rect& parent, std::int64_t parentWidth, std::int64_t parentHeight,
                    int h, int v) {
    const WX2Range cols = wx2ChildRange(parent.x0, parent.x1, parentWidth, h == 1);
    const WX2Range rows = wx2ChildRange(parent.y0, parent.y1, parentHeight, v == 1);
    return {cols.first, rows.first, cols.last, rows.last};
}

void WX2Subband::setChild(int h, int v, std::unique_ptr<WX2Subband> node) {
    node->parent = this;
    m_children[h][v] = std::move(node);
}

std::unique_ptr<WX2Subband> buildSubbandTree(const WX2Geometry& image, const WX2Rect& rect,
                                             int level, WX2PlanePool* pool) {
    if (level > image.levels) {
        throw PXUtilException(Status::WX2LevelBeyond);
    }
    if (level < DeepestMagnification) {
        throw PXUtilException(Status::WX2ExtentOverflow);
    }
    auto root =
        throwingNoMemory([] { return std::make_unique<WX2Subband>(); }, Status::WX2NoMemory);
    root->setPool(pool);
    root->region = rect;
    std::int64_t w = image.width;
    std::int64_t h = image.height;
    float scale = 1.0f;
    // Each positive level halves the size, rounding up, and multiplies the scale by ZetaSquared:
    // width 1001 at level 2 gives 501, then 251. A negative level doubles the size per step and
    // divides the scale by the same power.
    if (level >= 0) {
        for (int i = 0; i < level; ++i) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
            scale *= ZetaSquared;
        }
    } else {
        w <<= -level;
        h <<= -level;
        float power = 1.0f;
        for (int i = 0; i < -level; ++i) {
            power *= ZetaSquared;
        }
        scale = 1.0f / power;
    }
    if (w > MaxExtent || h > MaxExtent) {
        throw PXUtilException(Status::WX2ExtentOverflow);
    }
    root->fullWidth = w;
    root->fullHeight = h;
    root->scale = scale;
    build(*root, level, image);
    // When the level equals image.levels, the root itself is the only leaf.
    if (root->isLeaf()) {
        root->leafNumber = 0;
        return root;
    }
    WX2Subband* deepest = root.get();
    while (!deepest->isLeaf()) {
        deepest = deepest->child(0, 0);
    }
    deepest->leafNumber = 0;
    return root;
}

WX2Subband* firstLeaf(WX2Subband& root) {
    WX2Subband* node = &root;
    while (!node->isLeaf()) {
        node = node->child(0, 0);
    }
    return node;
}

WX2Subband* nextLeaf(WX2Subband& leaf) {
    WX2Subband* p = leaf.parent;
    if (p == nullptr) {
        return nullptr;
    }
    // Siblings follow the order [0][0], [1][0], [0][1], [1][1]. From the last one, the walk moves
    // to [1][0] of the grandparent, one level up. That is the next leaf number, as in 3 followed
    // by 4.
    if (&leaf == p->child(0, 0)) {
        return p->child(1, 0);
    }
    if (&leaf == p->child(1, 0)) {
        return p->child(0, 1);
    }
    if (&leaf == p->child(0, 1)) {
        return p->child(1, 1);
    }
    // After [1][1] come the parent's three siblings.
    WX2Subband* grand = p->parent;
    return grand == nullptr ? nullptr : grand->child(1, 0);
}

void WX2Subband::inverseTransform(PXIInterruptDelegate* interrupt) {
    WX2Subband& c00 = *child(0, 0);
    WX2Subband& c10 = *child(1, 0);
    WX2Subband& c01 = *child(0, 1);
    WX2Subband& c11 = *child(1, 1);
    // The vertical pass lifts a low child and a high child column by column with the same index.
    // So c00 and c01 must share their columns, and so must c10 and c11.
    if (c00.region.x0 != c01.region.x0 || c00.region.x1 != c01.region.x1) {
        throw PXUtilException(Status::WX2LowColumns);
    }
    if (c00.width() != c01.width()) {
        throw PXUtilException(Status::WX2LowWidths);
    }
    if (c10.region.x0 != c11.region.x0 || c10.region.x1 != c11.region.x1) {
        throw PXUtilException(Status::WX2HighColumns);
    }
    if (c10.width() != c11.width()) {
        throw PXUtilException(Status::WX2HighWidths);
    }
    // Absent or unfilled bands are zeros.
    for (WX2Subband* c : {&c00, &c10, &c01, &c11}) {
        c->allocate();
    }
    const std::int64_t rows = region.height();
    const std::int64_t cols = region.width();
    // Checked after each column of the vertical passes, so a long strip can be stopped partway
    // through.
    auto askInterrupt = [&] {
        if (interrupt != nullptr && interrupt->interruptStatus() != 0) {
            throw PXUtilException(Status::WX2Interrupted);
        }
    };
    // Vertical pass: one column of the node's rows per child column, kept as a row of a
    // transposed temporary.
    // The lifting writes every sample of both passes' outputs, so they start unfilled.
    auto unfilled = [&](std::int64_t samples) {
        return wx2UnfilledPlane(static_cast<std::size_t>(samples), pool());
    };
    auto vertical = [&](int band, WX2Subband& low, WX2Subband& high, WX2PassColumns& temp) {
        // Column c of the low and high children, read stride samples apart, lifts into the rows
        // samples at temp + c * rows. The temporary is thus transposed, and each output column is
        // contiguous.
        temp.samples = unfilled(low.width() * rows);
        temp.size = static_cast<std::size_t>(low.width() * rows);
        for (std::int64_t c = 0; c < low.width(); ++c) {
            liftCdf97(temp.samples.get() + c * rows, region.y0, region.y1, low.plane(band) + c,
                      high.plane(band) + c, static_cast<std::ptrdiff_t>(low.stride()),
                      low.fullHeight, high.fullHeight);
            askInterrupt();
        }
    };
    for (int band = 0; band < planeCount(); ++band) {
        WX2PassColumns lowColumns;
        WX2PassColumns highColumns;
        vertical(band, c00, c01, lowColumns);
        vertical(band, c10, c11, highColumns);
        if (lowColumns.size / static_cast<std::size_t>(c00.width()) !=
            highColumns.size / static_cast<std::size_t>(c10.width())) {
            throw PXUtilException(Status::WX2PassLengths);
        }
        WX2Plane out = unfilled(rows * cols);
        // In the transposed temporaries, sample c of row r lies at r + c * rows. A stride of rows
        // therefore walks across one row, and the full extents c00.fullWidth and c10.fullWidth set
        // the horizontal symmetric extension.
        for (std::int64_t r = 0; r < rows; ++r) {
            liftCdf97(out.get() + r * cols, region.x0, region.x1, lowColumns.samples.get() + r,
                      highColumns.samples.get() + r, static_cast<std::ptrdiff_t>(rows),
                      c00.fullWidth, c10.fullWidth);
        }
        // The new plane, cols wide, replaces this node's plane for that band. The children keep
        // theirs until inverseTransformTree drops them.
        setPlane(band, std::move(out), cols, rows);
    }
}

void WX2Subband::inverseTransformTree(PXIInterruptDelegate* interrupt) {
    if (isLeaf()) {
        return;
    }
    // Only the low-low child is recursed into, because build gives children only to [0][0] nodes.
    // The other three are leaves whose planes are already filled.
    child(0, 0)->inverseTransformTree(interrupt);
    inverseTransform(interrupt);
    for (auto& row : m_children) {
        for (auto& c : row) {
            c.reset();
        }
    }
}

} // namespace Parvix
