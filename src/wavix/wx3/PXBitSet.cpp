/*
 * Keeps the bits in bytes sized to the count, with a set count updated on each change so it needs
 * no scan. Bits at or beyond the count are ignored by set and read as clear.
 */
#include "wavix/wx3/PXBitSet.h"

#include "core/PXNoMemory.h"

#include <algorithm>

namespace Parvix {

void PXBitSet::resize(std::uint16_t count) {
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_count = count;
    m_setCount = 0;
    if (count == 0)
        return;
    // Rounds up to whole bytes, so 13 bits take (13 + 7) / 8 = 2 bytes.
    throwingNoMemory([&] { m_bytes.resize((std::size_t(count) + 7) / 8); });
    setAll();
}

void PXBitSet::set(std::uint16_t bit) {
    if (bit >= m_count)
        return;
    std::uint8_t& byte = m_bytes[bit / 8];
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    // Counts a bit only when it changes, so setting it twice counts once.
    if ((byte & mask) == 0) {
        byte |= mask;
        ++m_setCount;
    }
}

void PXBitSet::clearAll() {
    std::fill(m_bytes.begin(), m_bytes.end(), std::uint8_t(0));
    m_setCount = 0;
}

void PXBitSet::setAll() {
    std::fill(m_bytes.begin(), m_bytes.end(), std::uint8_t(0xFF));
    // Leaves the unused high bits of the last byte clear. For 13 bits the last byte becomes (1 <<
    // 5) - 1 = 0x1F.
    if (m_count % 8 != 0 && !m_bytes.empty())
        m_bytes.back() = static_cast<std::uint8_t>((1u << (m_count % 8)) - 1);
    m_setCount = m_count;
}

bool PXBitSet::isSet(std::uint16_t bit) const {
    return bit < m_count && (m_bytes[bit / 8] & (1u << (bit % 8))) != 0;
}

} // namespace Parvix
