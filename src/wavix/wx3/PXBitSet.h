#pragma once

#include <cstdint>
#include <vector>

namespace Parvix {

// A fixed number of bits, bit b in byte b / 8 under mask 1 << (b mod 8), with a count of the set
// ones.
class PXBitSet {
public:
    // Every bit set; PXUtilException(8) when memory runs out.
    void resize(std::uint16_t count);
    // A bit at or beyond the count is ignored.
    void set(std::uint16_t bit);
    void clearAll();
    void setAll();
    bool isSet(std::uint16_t bit) const;
    std::uint16_t count() const { return m_count; }
    std::uint16_t setCount() const { return m_setCount; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::uint16_t m_count = 0;
    std::uint16_t m_setCount = 0;
    std::vector<std::uint8_t> m_bytes;
};

} // namespace Parvix
