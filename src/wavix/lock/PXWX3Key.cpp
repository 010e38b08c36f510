/*
 * Carries one key of a lock through its life: read from or written to the lock header, set to
 * locking or unlocking mode, and unlocked by a provider whose answer is checked against a stored
 * SHA-1 digest. install is the single point that stores the content key, keys the cipher, drops
 * the stored digest and publishes the unlocked flag. After that, decryptData and encryptData use
 * the cipher with no further locking. In the new layout the stored content key is itself
 * enciphered with the provider's buffer and is deciphered on unlock; in the old layout the buffer
 * is the content key.
 */
#include "wavix/lock/PXWX3Key.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/util/PXMinStdRandom.h"

#include <algorithm>
#include <limits>

namespace Parvix {

namespace {

Sha1Digest digestOf(std::span<const std::uint8_t> bytes) {
    Sha1Digest digest;
    computeSha1(bytes.data(), bytes.size(), digest);
    return digest;
}

} // namespace

bool PXWX3Key::read(ByteCursor& cursor, bool oldLayout) {
    m_oldLayout = oldLayout;
    std::uint16_t length = 0;
    std::uint16_t ignored16 = 0;
    std::uint8_t type = 0;
    // Per key: a 16-bit length, an extra 16-bit word in the old layout only, and the provider type
    // byte. Next come, in the new layout, length bytes of content key; then a 20-byte digest; then
    // one trailing byte in the old layout only.
    if (!cursor.u16(length) || (oldLayout && !cursor.u16(ignored16)) || !cursor.u8(type))
        return false;
    m_providerType = type;
    std::span<const std::uint8_t> bytes;
    if (!oldLayout) {
        if (!cursor.take(length, bytes))
            return false;
        m_contentKey = throwingNoMemory([&] { return SecureBytes(bytes); });
        // A key stored as it is has no digest; setMode installs it directly.
        if (type == KeyProviderNone)
            return true;
    }
    Sha1Digest digest;
    if (!cursor.take(digest.size(), bytes))
        return false;
    std::copy(bytes.begin(), bytes.end(), digest.begin());
    m_storedDigest = digest;
    std::uint8_t ignored8 = 0;
    return !oldLayout || cursor.u8(ignored8);
}

bool PXWX3Key::write(std::vector<std::uint8_t>& out) const {
    const std::size_t n = m_providerKey.size();
    // The length is stored in 16 bits, so a provider key longer than 65535 bytes cannot be
    // written.
    if (n > std::numeric_limits<std::uint16_t>::max())
        return false;
    out.insert(out.end(),
               {std::uint8_t(n >> 8), std::uint8_t(n), 0, 0, std::uint8_t(m_providerType)});
    out.insert(out.end(), m_digestToWrite.begin(), m_digestToWrite.end());
    out.push_back(0);
    return true;
}

bool PXWX3Key::setMode(int mode) {
    if (mode != PXKeyModeLock && mode != PXKeyModeUnlock)
        return false;
    m_mode = mode;
    if (mode == PXKeyModeLock) {
        // Locking always starts from BlowfishMaxKey new bytes; acquireKey replaces them when a
        // provider answers.
        SecureBytes fresh(BlowfishMaxKey);
        PXMinStdRandom random(255);
        for (auto& byte : fresh.bytes())
            byte = std::uint8_t(random.next());
        return install(std::move(fresh));
    }
    // A key stored as it is needs no provider: it is open from the start.
    if (m_providerType == KeyProviderNone && !isUnlocked())
        return install(std::move(m_contentKey));
    return true;
}

bool PXWX3Key::install(SecureBytes contentKey) {
    m_contentKey = std::move(contentKey);
    // A content key the cipher refuses leaves the cipher without a key: decryptData then answers
    // 2011 instead of passing enciphered bytes on.
    if (Encryption::keyLengthStatus(m_contentKey.size()) == Encryption::KeyUsable)
        m_cipher.setKey(m_contentKey.data(), m_contentKey.size());
    // Clearing the digest makes isLocked false, so matchKeyBuffer skips this key from then on.
    m_storedDigest.reset();
    // The release store pairs with the acquire load in isUnlocked: a thread that sees true also
    // sees the content key and cipher set above.
    m_unlocked.store(true, std::memory_order_release);
    return true;
}

bool PXWX3Key::acquireKey(std::string_view description, const KeyProviderRegistryImp* scope) {
    // Once a provider has given an empty buffer, this key does not ask again for each later
    // record.
    if (!m_mayAsk)
        return false;
    PXSharedRef<KeyProvider> provider;
    if (scope)
        provider = scope->findProvider(m_providerType);
    if (!provider)
        provider = findProvider(m_providerType);
    if (!provider)
        return false;
    // Up to three buffers are requested. Only a buffer of unusable length leads to another try;
    // every other outcome returns.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const EncryptSupportSizeAwareBuffer buffer = provider->keyBuffer({description, m_mode});
        if (buffer.empty()) {
            m_mayAsk = false;
            return false;
        }
        if (buffer.size() > std::numeric_limits<std::uint16_t>::max() ||
            Encryption::keyLengthStatus(buffer.size()) != Encryption::KeyUsable)
            continue;
        if (m_mode == PXKeyModeLock) {
            m_providerKey = SecureBytes(buffer.bytes());
            // The cipher gets at most the first 20 bytes of the buffer, and the written digest
            // covers those same bytes: a 30-byte buffer keys the cipher with bytes 0–19.
            const auto head = buffer.bytes().first(std::min<std::size_t>(buffer.size(), 20));
            m_digestToWrite = digestOf(head);
            return install(SecureBytes(head));
        }
        // A mismatch, or a key that has no stored digest, is reported to the provider once and
        // returns without retrying.
        if (!m_storedDigest || digestOf(buffer.bytes()) != *m_storedDigest) {
            try {
                provider->reportFailure();
            } catch (const PXUtilException&) {
                // The base provider answers a failure by throwing; the record fails either way.
            }
            return false;
        }
        if (m_oldLayout)
            return install(SecureBytes(buffer.bytes()));
        // A temporary cipher keyed with the provider's buffer deciphers the stored content key in
        // place; the result becomes the key for the records.
        Encryption unwrap;
        unwrap.setKey(buffer.data(), buffer.size());
        SecureBytes content = std::move(m_contentKey);
        unwrap.decrypt(content.data(), content.size());
        return install(std::move(content));
    }
    return false;
}

int PXWX3Key::decryptData(std::uint8_t* bytes, std::size_t length) const {
    if (!isUnlocked() || !m_cipher.hasKey())
        return Status::LockRecordLocked;
    m_cipher.decrypt(bytes, length);
    return Status::Ok;
}

int PXWX3Key::encryptData(std::uint8_t* bytes, std::size_t length) const {
    if (!isUnlocked() || !m_cipher.hasKey())
        return Status::LockRecordLocked;
    m_cipher.encrypt(bytes, length);
    return Status::Ok;
}

bool PXWX3Key::lockedWith(const Sha1Digest& bufferDigest) const {
    return m_storedDigest && *m_storedDigest == bufferDigest;
}

} // namespace Parvix
