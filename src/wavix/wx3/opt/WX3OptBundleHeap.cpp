/*
 * Keeps bundles in a binary min-heap stored from index 1 of a vector. push sifts the new entry up,
 * and pop moves the last entry to the root and sifts it down. Entries are ordered by key, then by
 * the bundle's precedence, with the smaller value first.
 */
#include "wavix/wx3/opt/WX3OptBundleHeap.h"

#include "core/PXNoMemory.h"

namespace Parvix {

WX3OptBundleHeap::WX3OptBundleHeap(std::size_t capacity) {
    throwingNoMemory([&] {
        // The extra slot is the unused index 0, and the reserve keeps up to `capacity` pushes from
        // reallocating.
        m_entries.reserve(capacity + 1);
        m_entries.resize(1);
    });
}

bool WX3OptBundleHeap::isBefore(const Entry& a, const Entry& b) {
    if (a.first != b.first)
        return a.first < b.first;
    return a.second.precedence < b.second.precedence;
}

void WX3OptBundleHeap::push(double key, const WX3OptBundle& bundle) {
    throwingNoMemory([&] { m_entries.emplace_back(key, bundle); });
    std::size_t i = m_entries.size() - 1;
    // The parent of i is i / 2, so an entry pushed at i = 5 is compared with 2 and then 1.
    while (i > 1 && isBefore(m_entries[i], m_entries[i / 2])) {
        std::swap(m_entries[i], m_entries[i / 2]);
        i /= 2;
    }
}

WX3OptBundle WX3OptBundleHeap::pop() {
    const WX3OptBundle top = m_entries[1].second;
    // With one bundle left, index 1 is also the back, so it is copied onto itself and popped, n
    // becomes 1 and no sift runs.
    m_entries[1] = m_entries.back();
    m_entries.pop_back();
    const std::size_t n = m_entries.size();
    std::size_t i = 1;
    while (2 * i < n) {
        std::size_t child = 2 * i;
        if (child + 1 < n && isBefore(m_entries[child + 1], m_entries[child]))
            ++child;
        if (!isBefore(m_entries[child], m_entries[i]))
            break;
        std::swap(m_entries[i], m_entries[child]);
        i = child;
    }
    return top;
}

} // namespace Parvix
