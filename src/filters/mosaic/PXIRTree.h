#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace Parvix {

class PXIGeoCoordinates;
class PXISceneRect;

// A spatial index of image footprints in map units: at most ten branches a node, subtrees
// chosen by least growth of the bounding-circle area, quadratic splits. Entries are only
// inserted and searched, never removed. Searches do not change the tree, so several readers may
// search at once.
class PXIRTree {
public:
    // Closed: rectangles that touch at an edge overlap.
    struct Rect {
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    class SearchBBoxCallback {
    public:
        virtual ~SearchBBoxCallback() = default;
        // `overlap` is the searched rectangle cut to the entry's. A non-zero answer ends the
        // search.
        virtual int onHit(int id, const Rect& entry, const Rect& overlap) = 0;
    };

    static constexpr int kMaxBranches = 10;
    static constexpr int kMinFill = 4;

    struct Node;
    struct Branch {
        Rect rect;
        int id = 0;
        std::unique_ptr<Node> child;
    };
    struct Node {
        explicit Node(int level) : level(level) {}
        int level;
        int count = 0;
        std::array<Branch, kMaxBranches> branches;
    };

    // An empty leaf as root; throws PXUtilException(Status::NoMemory) without memory.
    PXIRTree();
    ~PXIRTree();
    PXIRTree(const PXIRTree&) = delete;
    PXIRTree& operator=(const PXIRTree&) = delete;

    // Status::RTreeNoRoot when a new root cannot be had; PXUtilException(Status::NoMemory) when a
    // split cannot make its node. Non-finite rectangles are refused with Status::OutOfRange:
    // splits compare their growths.
    [[nodiscard]] int insert(const Rect& rect, int id);
    [[nodiscard]] int search(const Rect& rect, SearchBBoxCallback& callback) const;
    // The cover of every entry; (0, 0, 0, 0) when empty.
    Rect bounds() const;
    int size() const { return m_count; }
    const Node& root() const { return *m_root; }

    static double boundingCircleArea(const Rect& r);

private:
    std::unique_ptr<Node> m_root;
    int m_count = 0;
};

// The map rectangle that the pixels of a scene cover under the geo coordinates, rotation
// included: the bounds of the four corners of its pixel block.
PXIRTree::Rect sceneFootprint(const PXISceneRect& scene, const PXIGeoCoordinates& geo);

} // namespace Parvix
