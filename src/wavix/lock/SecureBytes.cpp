/*
 * Owns a byte array that is zeroed with explicit_bzero before it is freed, whether on destruction,
 * on assignment or on release. Copies get a new array, while moves hand the array over and leave
 * the source empty.
 */
#include "wavix/lock/SecureBytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Parvix {

void wipeBytes(void* bytes, std::size_t size) noexcept {
    if (bytes && size)
        explicit_bzero(bytes, size);
}

SecureBytes::SecureBytes(std::size_t size)
    : m_bytes(size ? std::make_unique<std::uint8_t[]>(size) : nullptr), m_size(size) {}

SecureBytes::SecureBytes(std::span<const std::uint8_t> bytes) : SecureBytes(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), m_bytes.get());
}

SecureBytes::SecureBytes(std::string_view text) : SecureBytes(text.size()) {
    std::copy(text.begin(), text.end(), m_bytes.get());
}

SecureBytes::SecureBytes(const SecureBytes& other) : SecureBytes(other.bytes()) {}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0)) {}

// Taking other by value serves both copy and move assignment. The old bytes are wiped before the
// new ones are taken, so other's destructor has nothing left to wipe.
SecureBytes& SecureBytes::operator=(SecureBytes other) noexcept {
    release();
    m_bytes = std::move(other.m_bytes);
    m_size = std::exchange(other.m_size, 0);
    return *this;
}

SecureBytes::~SecureBytes() {
    release();
}

void SecureBytes::release() noexcept {
    wipeBytes(m_bytes.get(), m_size);
    m_bytes.reset();
    m_size = 0;
}

} // namespace Parvix
