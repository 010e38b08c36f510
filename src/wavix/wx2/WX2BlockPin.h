#pragma once

#include "wavix/wx2/WX2BlockKey.h"
#include "wavix/wx2/WX2BlockValues.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class WX2BlockCache;

// Keeps one entry of a block cache from being evicted for as long as it lives, and the value it
// pinned alive with it. Pins of one key count: the entry rejoins the least-recently-used list,
// at its head, when the last goes. An empty pin keeps nothing; so does one whose cache has been
// cleared since, or erased its value. The cache must outlive its pins.
class WX2BlockPin {
public:
    WX2BlockPin() = default;
    WX2BlockPin(WX2BlockPin&& other) noexcept;
    WX2BlockPin& operator=(WX2BlockPin&& other) noexcept;
    WX2BlockPin(const WX2BlockPin&) = delete;
    WX2BlockPin& operator=(const WX2BlockPin&) = delete;
    ~WX2BlockPin();

    bool empty() const { return m_cache == nullptr; }
    // Null for an empty pin.
    const std::shared_ptr<const WX2BlockValue>& value() const { return m_value; }
    void reset();

private:
    friend class WX2BlockCache;
    WX2BlockPin(WX2BlockCache& cache, const WX2BlockKey& key, std::uint64_t generation,
                std::uint64_t life, std::shared_ptr<const WX2BlockValue> value)
        : m_cache(&cache), m_key(key), m_generation(generation), m_life(life),
          m_value(std::move(value)) {}

    WX2BlockCache* m_cache = nullptr;
    WX2BlockKey m_key;
    std::uint64_t m_generation = 0;
    std::uint64_t m_life = 0;
    std::shared_ptr<const WX2BlockValue> m_value;
};

} // namespace Parvix
