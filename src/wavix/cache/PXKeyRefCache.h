#pragma once

#include "wavix/cache/PXKeyCache.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <vector>

namespace Parvix {

// A keyed cache whose slots can be pinned: a slot with a pin count above 0 is out of the recency
// list and so is never evicted.
template <class Key, class KeyOps, std::unsigned_integral Index = std::uint32_t,
          std::unsigned_integral Pin = std::uint8_t>
class PXKeyRefCache : public PXKeyCache<Key, KeyOps, Index> {
    using Base = PXKeyCache<Key, KeyOps, Index>;

public:
    [[nodiscard]] int init(std::uint64_t buckets, std::uint64_t capacity) override {
        m_pins.clear();
        if (const int status = Base::init(buckets, capacity))
            return status;
        return statusOfVoid([&] { m_pins.assign(capacity, Pin(0)); });
    }

    // False when the count is at its maximum or the slot cannot leave the recency list.
    bool retain(Index slot) {
        Pin& pins = m_pins[slot];
        if (pins == std::numeric_limits<Pin>::max())
            return false;
        if (pins == 0 && !this->unlink(slot))
            return false;
        ++pins;
        return true;
    }

    // False when the slot is not pinned or cannot rejoin the recency list.
    bool release(Index slot) {
        Pin& pins = m_pins[slot];
        if (pins == 0)
            return false;
        if (pins == 1 && !this->relink(slot))
            return false;
        --pins;
        return true;
    }

    Pin pinCount(Index slot) const { return m_pins[slot]; }

protected:
    // A removed slot is handed out again unpinned.
    void slotFreed(Index slot) override { m_pins[slot] = 0; }

private:
    std::vector<Pin> m_pins;
};

} // namespace Parvix
