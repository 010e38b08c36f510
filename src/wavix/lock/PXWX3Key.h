#pragma once

#include "wavix/lock/ByteCursor.h"
#include "wavix/lock/Encryption.h"
#include "wavix/lock/KeyProviderRegistry.h"
#include "wavix/lock/SecureBytes.h"
#include "wavix/lock/Sha1.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Parvix {

inline constexpr int PXKeyModeLock = 1;
inline constexpr int PXKeyModeUnlock = 2;

// One stored key of a lock. Once unlocked, a key keeps its own cipher keyed with its content key
// and never changes again, so that any number of threads decipher with it at once.
class PXWX3Key {
public:
    bool read(ByteCursor& cursor, bool oldLayout);
    // The old layout: the provider key's length, 0, provider type, the digest to write, 0.
    bool write(std::vector<std::uint8_t>& out) const;
    bool setMode(int mode);
    bool isUnlocked() const { return m_unlocked.load(std::memory_order_acquire); }
    int providerType() const { return m_providerType; }
    void setProviderType(int type) { m_providerType = type; }

    // Asks a provider (the scope's first, then the process table's) for the key. Callers
    // serialise it per lock.
    bool acquireKey(std::string_view description, const KeyProviderRegistryImp* scope);
    // 2011 when the key is not unlocked or its content key is no usable cipher key.
    [[nodiscard]] int decryptData(std::uint8_t* bytes, std::size_t length) const;
    [[nodiscard]] int encryptData(std::uint8_t* bytes, std::size_t length) const;
    // Whether the key is still locked with this digest of a provider's key buffer.
    bool lockedWith(const Sha1Digest& bufferDigest) const;
    bool isLocked() const { return m_storedDigest.has_value(); }

private:
    bool install(SecureBytes contentKey);

    SecureBytes m_contentKey;
    SecureBytes m_providerKey;
    std::optional<Sha1Digest> m_storedDigest;
    Sha1Digest m_digestToWrite{};
    int m_providerType = KeyProviderNone;
    int m_mode = PXKeyModeUnlock;
    bool m_oldLayout = false;
    bool m_mayAsk = true;
    Encryption m_cipher;
    std::atomic<bool> m_unlocked{false};
};

} // namespace Parvix
