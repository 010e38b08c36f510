#pragma once

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/cache/PXCacheIndex.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// The recency list of a keyed cache: the newest slot at the head, the oldest at the tail. Every
// slot starts outside the list.
template <std::unsigned_integral Index = std::uint32_t>
class PXDoubleLinkList {
public:
    using Marks = PXCacheIndex<Index>;

    // Status::NoMemory when the arrays cannot be had.
    [[nodiscard]] int init(std::uint64_t slots) {
        m_head = m_tail = Marks::kEnd;
        m_older.clear();
        m_newer.clear();
        return statusOfVoid([&] {
            m_older.assign(slots, Marks::kUnlisted);
            m_newer.assign(slots, Marks::kUnlisted);
        });
    }

    bool isListed(Index slot) const { return m_older[slot] != Marks::kUnlisted; }
    Index head() const { return m_head; }
    Index tail() const { return m_tail; }

    // False when the slot is listed already.
    bool pushHead(Index slot) {
        if (isListed(slot))
            return false;
        m_older[slot] = m_head;
        m_newer[slot] = Marks::kEnd;
        if (m_head != Marks::kEnd)
            m_newer[m_head] = slot;
        else
            m_tail = slot;
        m_head = slot;
        return true;
    }

    // False when the slot is not listed.
    bool remove(Index slot) {
        if (!isListed(slot))
            return false;
        const Index older = m_older[slot];
        const Index newer = m_newer[slot];
        if (older != Marks::kEnd)
            m_newer[older] = newer;
        else
            m_tail = newer;
        if (newer != Marks::kEnd)
            m_older[newer] = older;
        else
            m_head = older;
        m_older[slot] = m_newer[slot] = Marks::kUnlisted;
        return true;
    }

private:
    std::vector<Index> m_older;
    std::vector<Index> m_newer;
    Index m_head = Marks::kEnd;
    Index m_tail = Marks::kEnd;
};

} // namespace Parvix
