#pragma once

#include <cstddef>
#include <vector>

namespace Parvix {

// Which slots of an append-only list are still live, and the slot of the n-th live one, each in
// logarithmic time (a Fenwick tree of live counts). It lets a list leave a gap where an element
// was removed instead of moving every later element, and still answer by position.
class PXLiveOrder {
public:
    std::size_t slots() const { return m_nodes.size(); }

    // Adds a live slot at the end; throws std::bad_alloc and then changes nothing.
    void append() {
        const std::size_t i = m_nodes.size() + 1;
        // Node i covers the slots (i - lowbit(i), i]: the new one and older ones below it.
        m_nodes.push_back(prefix(i - 1) - prefix(i - lowBit(i)) + 1);
    }

    // Drops the last slots down to `count`; never allocates.
    void truncate(std::size_t count) {
        if (count < m_nodes.size())
            m_nodes.resize(count);
    }

    // The slot is no longer live; it must have been.
    void remove(std::size_t slot) {
        for (std::size_t i = slot + 1; i <= m_nodes.size(); i += lowBit(i))
            --node(i);
    }

    // The slot of the live element at position `rank` (from 0); rank must be below the number
    // of live slots.
    std::size_t slotOf(std::size_t rank) const {
        std::size_t i = 0;
        std::size_t left = rank + 1;
        std::size_t step = 1;
        while (step * 2 <= m_nodes.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (i + step <= m_nodes.size() && node(i + step) < left) {
                i += step;
                left -= node(i);
            }
        }
        // Node i + 1 is the first whose prefix reaches rank + 1; its slot is i.
        return i;
    }

    // `count` slots, all live; never allocates when count is not above slots().
    void resetAllLive(std::size_t count) {
        m_nodes.resize(count);
        for (std::size_t i = 1; i <= count; ++i)
            node(i) = lowBit(i);
    }

private:
    static std::size_t lowBit(std::size_t i) { return i & (~i + 1); }
    std::size_t& node(std::size_t i) { return m_nodes[i - 1]; }
    std::size_t node(std::size_t i) const { return m_nodes[i - 1]; }

    // Live slots among the first i.
    std::size_t prefix(std::size_t i) const {
        std::size_t sum = 0;
        for (; i > 0; i -= lowBit(i))
            sum += node(i);
        return sum;
    }

    // Node i (from 1, stored at i - 1) counts the live slots (i - lowbit(i), i].
    std::vector<std::size_t> m_nodes;
};

} // namespace Parvix
