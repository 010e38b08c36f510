#pragma once

#include "wavix/wx3/opt/WX3OptBand.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace Parvix {

// Bundles by key, the smallest on top; of equal keys the bundle of the higher precedence, so the
// order does not hang on the order of the pushes.
class WX3OptBundleHeap {
public:
    // Room for `capacity` bundles: exhausted memory throws PXUtilException(Status::NoMemory).
    explicit WX3OptBundleHeap(std::size_t capacity);

    void push(double key, const WX3OptBundle& bundle);
    // The bundle on top, taken off; the heap must not be empty.
    WX3OptBundle pop();
    bool isEmpty() const { return m_entries.size() <= 1; }

private:
    using Entry = std::pair<double, WX3OptBundle>;
    static bool isBefore(const Entry& a, const Entry& b);

    // Index 0 is unused, so the children of i are 2i and 2i + 1.
    std::vector<Entry> m_entries;
};

} // namespace Parvix
