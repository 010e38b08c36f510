/*
 * Keeps one block from the malloc family behind a unique_ptr whose deleter calls free, so that
 * resize can hand it to realloc. The capacity only rises, and size is the part that fill and
 * callers treat as in use.
 */
#include "support/stream/PXByteBuffer.h"

#include <cstring>
#include <utility>

namespace Parvix {

PXByteBuffer::PXByteBuffer() {
    (void)resize(0);
}

PXByteBuffer::PXByteBuffer(PXByteBuffer&& other) noexcept
    : m_capacity(std::exchange(other.m_capacity, 0)), m_size(std::exchange(other.m_size, 0)),
      m_data(std::move(other.m_data)), m_grew(std::exchange(other.m_grew, false)) {}

PXByteBuffer& PXByteBuffer::operator=(PXByteBuffer&& other) noexcept {
    if (this != &other) {
        m_capacity = std::exchange(other.m_capacity, 0);
        m_size = std::exchange(other.m_size, 0);
        m_data = std::move(other.m_data);
        m_grew = std::exchange(other.m_grew, false);
    }
    return *this;
}

bool PXByteBuffer::resize(std::uint32_t size) {
    if (size <= m_capacity) {
        m_grew = false;
        m_size = size;
        return m_data != nullptr;
    }
    m_grew = true;
    void* grown = std::realloc(m_data.get(), size);
    if (!grown) {
        // realloc leaves the old block in place when it fails, so reset frees it here and the
        // buffer is left without one.
        m_data.reset();
        m_capacity = 0;
        m_size = 0;
        return false;
    }
    (void)m_data.release();
    m_data.reset(static_cast<std::uint8_t*>(grown));
    m_capacity = size;
    m_size = size;
    return true;
}

void PXByteBuffer::fill(std::uint8_t value) {
    if (m_data)
        std::memset(m_data.get(), value, m_size);
}

} // namespace Parvix
