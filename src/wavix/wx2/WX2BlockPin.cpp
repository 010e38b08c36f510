#include "wavix/wx2/WX2BlockPin.h"

#include "wavix/wx2/WX2BlockCache.h"

#include <utility>

namespace Parvix {

WX2BlockPin::WX2BlockPin(WX2BlockPin&& other) noexcept
    : m_cache(std::exchange(other.m_cache, nullptr)), m_key(other.m_key),
      m_generation(other.m_generation), m_life(other.m_life), m_value(std::move(other.m_value)) {}

WX2BlockPin& WX2BlockPin::operator=(WX2BlockPin&& other) noexcept {
    if (this != &other) {
        // Released after the new one is taken over: a pin moved onto one of the same key never
        // lets the entry rejoin the list in between.
        WX2BlockPin old(std::move(*this));
        m_cache = std::exchange(other.m_cache, nullptr);
        m_key = other.m_key;
        m_generation = other.m_generation;
        m_life = other.m_life;
        m_value = std::move(other.m_value);
    }
    return *this;
}

WX2BlockPin::~WX2BlockPin() {
    reset();
}

void WX2BlockPin::reset() {
    if (WX2BlockCache* cache = std::exchange(m_cache, nullptr))
        cache->unpin(m_key, m_generation, m_life);
    m_value.reset();
}

} // namespace Parvix
