/*
 * Builds and searches an in-memory R-tree of rectangles, each with an integer id. insert refuses
 * non-finite corners and descends by chooseSubtree to a leaf at level 0. On the way back up it
 * refreshes each parent rectangle from its child's cover and places any sibling made by a split,
 * splitting again when a node is full. A split of the root grows the tree by one level. search
 * walks every branch that overlaps the query, closed edges included, and hands each leaf hit to
 * the callback with the overlap.
 */
#include "filters/mosaic/PXIRTree.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXISceneRect.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace Parvix {

namespace {

using Rect = PXIRTree::Rect;
using Node = PXIRTree::Node;
using Branch = PXIRTree::Branch;

// The smallest rectangle that holds both.
Rect unite(const Rect& a, const Rect& b) {
    return {std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax),
            std::max(a.ymax, b.ymax)};
}

// A closed test: rectangles sharing only an edge or a corner overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return a.xmax >= b.xmin && b.xmax >= a.xmin && a.ymax >= b.ymin && b.ymax >= a.ymin;
}

// The union of a node's branch rectangles; an empty node, such as a fresh root, gives the zero
// rectangle.
Rect coverOf(const Node& node) {
    if (node.count == 0)
        return {};
    Rect cover = node.branches[0].rect;
    for (int i = 1; i < node.count; ++i)
        cover = unite(cover, node.branches[i].rect);
    return cover;
}

// An allocation failure is thrown as PXUtilException with Status::NoMemory, out of the recursive
// insert.
std::unique_ptr<Node> newNode(int level) {
    std::unique_ptr<Node> node(new (std::nothrow) Node(level));
    if (!node)
        throw PXUtilException(Status::NoMemory);
    return node;
}

// Picks the branch whose rectangle grows least in bounding-circle area when it takes r. A tie goes
// to the smaller rectangle, and a full tie to the lower index.
int chooseSubtree(const Node& n, const Rect& r) {
    int best = 0;
    double bestGrowth = 0, bestArea = 0;
    for (int i = 0; i < n.count; ++i) {
        const double area = PXIRTree::boundingCircleArea(n.branches[i].rect);
        const double growth = PXIRTree::boundingCircleArea(unite(n.branches[i].rect, r)) - area;
        if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = i;
            bestGrowth = growth;
            bestArea = area;
        }
    }
    return best;
}

// The caller makes sure there is room, so count stays at most kMaxBranches.
void addTo(Node& node, Branch&& b) {
    node.branches[node.count++] = std::move(b);
}

// n holds ten branches; with b they are shared between n and a new node of n's level, which is
// returned as a branch for the parent.
Branch split(Node& n, Branch&& b) {
    // Eleven entries to share; no group may pass 7, so each group keeps at least kMinFill (4).
    constexpr int kAll = PXIRTree::kMaxBranches + 1;
    constexpr int kMaxFill = kAll - PXIRTree::kMinFill;
    std::unique_ptr<Node> other = newNode(n.level);
    std::array<Branch, kAll> buffer;
    std::array<double, kAll> area{};
    std::array<bool, kAll> taken{};
    for (int i = 0; i < PXIRTree::kMaxBranches; ++i)
        buffer[i] = std::move(n.branches[i]);
    buffer[kAll - 1] = std::move(b);
    n.count = 0;
    for (int i = 0; i < kAll; ++i)
        area[i] = PXIRTree::boundingCircleArea(buffer[i].rect);

    // The seeds are the pair whose joint circle wastes the most over their own two. The first pair
    // always starts the comparison, so seeds exist even when every waste is negative.
    int seedA = 0, seedB = 1;
    double worst = 0;
    bool first = true;
    for (int i = 0; i < kAll; ++i) {
        for (int j = i + 1; j < kAll; ++j) {
            const double waste =
                PXIRTree::boundingCircleArea(unite(buffer[i].rect, buffer[j].rect)) - area[i] -
                area[j];
            if (first || waste > worst) {
                worst = waste;
                seedA = i;
                seedB = j;
                first = false;
            }
        }
    }
    Node* groups[2] = {&n, other.get()};
    Rect cover[2] = {buffer[seedA].rect, buffer[seedB].rect};
    double coverArea[2] = {area[seedA], area[seedB]};
    taken[seedA] = taken[seedB] = true;
    addTo(n, std::move(buffer[seedA]));
    addTo(*other, std::move(buffer[seedB]));
    auto assign = [&](int i, int g) {
        cover[g] = unite(cover[g], buffer[i].rect);
        coverArea[g] = PXIRTree::boundingCircleArea(cover[g]);
        taken[i] = true;
        addTo(*groups[g], std::move(buffer[i]));
    };

    // Each round gives one entry to a group: the entry whose growth differs most between the two
    // groups, given to the group that grows less.
    while (n.count + other->count < kAll && n.count < kMaxFill && other->count < kMaxFill) {
        double d = 0.0;
        int choice = -1, group = 0;
        for (int i = 0; i < kAll; ++i) {
            if (taken[i])
                continue;
            const double gA =
                PXIRTree::boundingCircleArea(unite(cover[0], buffer[i].rect)) - coverArea[0];
            const double gB =
                PXIRTree::boundingCircleArea(unite(cover[1], buffer[i].rect)) - coverArea[1];
            if (gB - gA > d) {
                choice = i;
                group = 0;
                d = gB - gA;
            } else if (gA - gB > d) {
                choice = i;
                group = 1;
                d = gA - gB;
            } else if (gA - gB == d) {
                choice = i;
                if (coverArea[1] > coverArea[0])
                    group = 0;
                else if (n.count != other->count)
                    group = n.count < other->count ? 0 : 1;
                else
                    group = 1;
            }
        }
        // Equal growths of every entry still pick one above; only NaN growths leave none, and
        // finite rectangles are all insert lets in.
        if (choice < 0)
            break;
        assign(choice, group);
    }
    // Once a group holds 7, the rest go to the smaller one: with n at 7 and the new node at 2, the
    // last two bring it to 4.
    const int rest = n.count < other->count ? 0 : 1;
    for (int i = 0; i < kAll; ++i) {
        if (!taken[i])
            assign(i, rest);
    }
    Branch result;
    // The new node leaves as a branch for the parent, with its cover as its rectangle; the caller
    // refreshes n's own rectangle.
    result.rect = coverOf(*other);
    result.child = std::move(other);
    return result;
}

// Inserts into n; true when n split, with the new sibling in `out`.
bool insertInto(Node& n, Branch&& b, Branch& out) {
    // Above the leaves, the entry goes down the chosen subtree; a split there leaves a sibling
    // that this node must take in turn.
    if (n.level > 0) {
        const int i = chooseSubtree(n, b.rect);
        Node& child = *n.branches[i].child;
        Branch sibling;
        const bool childSplit = insertInto(child, std::move(b), sibling);
        // The child's rectangle is widened after every insert, split or not, so searches keep
        // finding its entries.
        n.branches[i].rect = coverOf(child);
        if (!childSplit)
            return false;
        b = std::move(sibling);
    }
    if (n.count < PXIRTree::kMaxBranches) {
        addTo(n, std::move(b));
        return false;
    }
    // A full node splits, and the sibling climbs to the parent.
    out = split(n, std::move(b));
    return true;
}

int searchIn(const Node& n, const Rect& r, PXIRTree::SearchBBoxCallback& callback) {
    for (int i = 0; i < n.count; ++i) {
        const Branch& b = n.branches[i];
        if (!overlaps(r, b.rect))
            continue;
        int status;
        if (n.level > 0) {
            status = searchIn(*b.child, r, callback);
        } else {
            // The query cut to the entry; its width or height is 0 when they only touch.
            const Rect overlap{std::max(r.xmin, b.rect.xmin), std::max(r.ymin, b.rect.ymin),
                               std::min(r.xmax, b.rect.xmax), std::min(r.ymax, b.rect.ymax)};
            status = callback.onHit(b.id, b.rect, overlap);
        }
        // A non-zero answer from any hit, deeper or here, stops the whole search.
        if (status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

} // namespace

// Grows with the square of the diagonal: a 3 by 4 rectangle gives the constant times 25. Only
// comparisons use it, so the constant's scale does not change any choice.
double PXIRTree::boundingCircleArea(const Rect& r) {
    const double w = r.xmax - r.xmin;
    const double h = r.ymax - r.ymin;
    return 0.78539825 * (w * w + h * h);
}

PXIRTree::PXIRTree() : m_root(newNode(0)) {}

PXIRTree::~PXIRTree() = default;

int PXIRTree::insert(const Rect& rect, int id) {
    if (!std::isfinite(rect.xmin) || !std::isfinite(rect.ymin) || !std::isfinite(rect.xmax) ||
        !std::isfinite(rect.ymax))
        return Status::OutOfRange;
    Branch b;
    b.rect = rect;
    b.id = id;
    Branch sibling;
    // A root split makes a new root one level up, with the old root and its sibling as its two
    // branches.
    if (insertInto(*m_root, std::move(b), sibling)) {
        std::unique_ptr<Node> root(new (std::nothrow) Node(m_root->level + 1));
        if (!root)
            return Status::RTreeNoRoot;
        Branch old;
        old.rect = coverOf(*m_root);
        old.child = std::move(m_root);
        addTo(*root, std::move(old));
        addTo(*root, std::move(sibling));
        m_root = std::move(root);
    }
    ++m_count;
    return Status::Ok;
}

int PXIRTree::search(const Rect& rect, SearchBBoxCallback& callback) const {
    return searchIn(*m_root, rect, callback);
}

PXIRTree::Rect PXIRTree::bounds() const {
    return coverOf(*m_root);
}

// Maps the four corners of the scene's pixel block, taking the right and bottom edges one past the
// last column and row, so a 100-column scene from column 0 spans x 0 to 100. The bounds of the
// four corners hold a rotated block.
PXIRTree::Rect sceneFootprint(const PXISceneRect& scene, const PXIGeoCoordinates& geo) {
    const double m = scene.magnification();
    const double x0 = scene.leftColumn(), y0 = scene.topRow();
    const double x1 = double(scene.rightColumn()) + 1, y1 = double(scene.bottomRow()) + 1;
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    PXIRTree::Rect r;
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        (void)geo.pixelToGeo(corners[i][0], corners[i][1], m, x, y);
        if (i == 0) {
            r = {x, y, x, y};
            continue;
        }
        r.xmin = std::min(r.xmin, x);
        r.ymin = std::min(r.ymin, y);
        r.xmax = std::max(r.xmax, x);
        r.ymax = std::max(r.ymax, y);
    }
    return r;
}

} // namespace Parvix
