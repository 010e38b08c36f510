#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Parvix {

// A growable byte block (per-band strip data of the writers). It grows to the size asked for and
// never shrinks.
class PXByteBuffer {
public:
    PXByteBuffer();
    PXByteBuffer(const PXByteBuffer&) = delete;
    PXByteBuffer& operator=(const PXByteBuffer&) = delete;
    // A moved-from buffer is left as a new one: no block, nothing in use.
    PXByteBuffer(PXByteBuffer&& other) noexcept;
    PXByteBuffer& operator=(PXByteBuffer&& other) noexcept;

    // The size becomes `size`. A size beyond the capacity reallocates (keeping the content) and
    // sets grew; one that fits clears it. When the block cannot grow it is freed and the buffer
    // left empty without a block, grew set. True when a block is held afterwards.
    [[nodiscard]] bool resize(std::uint32_t size);
    // Sets the bytes in use to `value`.
    void fill(std::uint8_t value);
    bool grew() const { return m_grew; }

    std::uint8_t* data() { return m_data.get(); }
    const std::uint8_t* data() const { return m_data.get(); }
    std::uint32_t size() const { return m_size; }
    std::uint32_t capacity() const { return m_capacity; }

private:
    struct Free {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };

    std::uint32_t m_capacity = 0;
    std::uint32_t m_size = 0;
    std::unique_ptr<std::uint8_t, Free> m_data;
    bool m_grew = false;
};

} // namespace Parvix
