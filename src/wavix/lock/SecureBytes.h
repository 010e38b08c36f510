#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace Parvix {

// A fixed-size byte buffer for passwords, key texts, key buffers and content keys: its bytes are
// zeroed when it is released, so no secret stays behind in freed memory. It never grows (a grown
// buffer would leave its old copy behind unzeroed).
class SecureBytes {
public:
    SecureBytes() = default;
    // Throws std::bad_alloc when the bytes cannot be had.
    explicit SecureBytes(std::size_t size);
    explicit SecureBytes(std::span<const std::uint8_t> bytes);
    explicit SecureBytes(std::string_view text);
    SecureBytes(const SecureBytes& other);
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes other) noexcept;
    ~SecureBytes();

    std::uint8_t* data() { return m_bytes.get(); }
    const std::uint8_t* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::span<const std::uint8_t> bytes() const { return {m_bytes.get(), m_size}; }
    std::span<std::uint8_t> bytes() { return {m_bytes.get(), m_size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_bytes.get()), m_size}; }

private:
    void release() noexcept;

    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size = 0;
};

// Zeroes bytes in a way the compiler may not drop as a dead store.
void wipeBytes(void* bytes, std::size_t size) noexcept;

} // namespace Parvix
