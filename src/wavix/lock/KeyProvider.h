#pragma once

#include "core/PXSharedRef.h"
#include "wavix/lock/SecureBytes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Parvix {

// Key-provider types a lock can name.
inline constexpr int KeyProviderPassword = 1;
// The key's content key is stored as it is: no provider is asked.
inline constexpr int KeyProviderNone = 5;

// Bytes a key provider hands out; copies share them, and the last release zeroes them.
class EncryptSupportSizeAwareBuffer {
public:
    // Throws PXUtilException 8 when the bytes cannot be had.
    void allocate(std::size_t size);
    std::uint8_t* data() { return m_bytes ? m_bytes->data() : nullptr; }
    const std::uint8_t* data() const { return m_bytes ? m_bytes->data() : nullptr; }
    std::size_t size() const { return m_bytes ? m_bytes->size() : 0; }
    bool empty() const { return size() == 0; }
    std::span<const std::uint8_t> bytes() const { return {data(), size()}; }

private:
    PXSharedRef<SecureBytes> m_bytes;
};

// What a key is asked for: the lock's description of the key and the key's mode.
struct KeyRequest {
    std::string_view description;
    int mode = 2;
};

// Hands out a key on demand for locks that name its type.
class KeyProvider {
public:
    KeyProvider() = default;
    KeyProvider(const KeyProvider&) = delete;
    KeyProvider& operator=(const KeyProvider&) = delete;
    virtual ~KeyProvider() = default;

    virtual SecureBytes keyString(const KeyRequest& request) = 0;
    // The bytes of keyString.
    virtual EncryptSupportSizeAwareBuffer keyBuffer(const KeyRequest& request);
    virtual int providerType() const = 0;
    virtual std::string failureMessageId() const;
    // Told that the key did not open the image; throws SecurityException 4012 here.
    virtual int reportFailure();
};

// The password provider: keys derived from a password with SHA-1.
class KeyProviderPwd : public KeyProvider {
public:
    // The 40 upper-case hexadecimal digits of SHA-1 (password + the project's suffix); empty for
    // an empty password.
    SecureBytes keyString(const KeyRequest& request) override;
    // SHA-1 (password) in 20 bytes; empty for an empty password.
    EncryptSupportSizeAwareBuffer keyBuffer(const KeyRequest& request) override;
    int providerType() const override { return KeyProviderPassword; }
    std::string failureMessageId() const override;

    virtual SecureBytes password() = 0;
    virtual SecureBytes passwordText() { return password(); }
};

} // namespace Parvix
