/*
 * Implements the lock kinds that decide which of a locked image's keys guards each plane record,
 * plus the record-level calls that encipher and decipher through those keys. A lock reads or
 * writes its own header first and then its keys. prepareKeys sets each key's mode and, when
 * locking, asks providers for keys. On reading, decryptPlaneRecord finds a record's key index,
 * unlocks that key once under the lock's mutex and deciphers in place. Scale and scene locks map a
 * plane's subband to an index with scaleKeyIndex; scene locks use the index stored in each record
 * instead.
 */
#include "wavix/lock/PXLock.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

namespace Parvix {

std::string PXLock::describe(int index) const {
    return "the portion locked with key " + std::to_string(index);
}

bool PXLock::writeLock(std::vector<std::uint8_t>&) const {
    return true;
}

bool PXLock::readLock(ByteCursor&) {
    return true;
}

// Only locking asks providers here; for unlocking, keys are fetched lazily through unlockKey.
// Under KeyProviderNone each key keeps the content key setMode generated. The first failing key
// stops the loop, and earlier keys stay in the new mode.
bool PXLock::prepareKeys(int mode) {
    if (mode != PXKeyModeLock && mode != PXKeyModeUnlock)
        return false;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        PXWX3Key& key = *m_keys[i];
        if (!key.setMode(mode))
            return false;
        if (mode == PXKeyModeLock && m_providerType != KeyProviderNone) {
            key.setProviderType(m_providerType);
            if (!key.acquireKey(describe(int(i)), m_scope.get()))
                return false;
        }
    }
    return true;
}

bool PXLock::readKeys(ByteCursor& cursor, bool oldLayout) {
    if (!readLock(cursor))
        return false;
    // Keys are read into a local vector and swapped in only when all succeed, so a short header
    // leaves the previous keys in place.
    std::vector<std::unique_ptr<PXWX3Key>> keys(static_cast<std::size_t>(keyCount()));
    for (auto& key : keys) {
        key = std::make_unique<PXWX3Key>();
        if (!key->read(cursor, oldLayout))
            return false;
    }
    m_keys = std::move(keys);
    return true;
}

bool PXLock::writeKeys(std::vector<std::uint8_t>& out) const {
    if (!writeLock(out))
        return false;
    for (const auto& key : m_keys)
        if (!key->write(out))
            return false;
    return true;
}

PXWX3Key* PXLock::keyAt(std::int64_t index) {
    if (index < 0 || std::size_t(index) >= m_keys.size())
        return nullptr;
    return m_keys[std::size_t(index)].get();
}

std::int64_t PXLock::normaliseKeyIndex(std::uint32_t stored) const {
    const int count = keyCount();
    if (count <= 0)
        return -1;
    // The "no key" marker is the all-ones value of the smallest width that fits the count: with 10
    // keys it is 0xFF, with 300 keys 0xFFFF. Any other out-of-range value passes through, and
    // keyAt later rejects it.
    const std::uint32_t unset = count <= 254 ? 0xFFu : count <= 65534 ? 0xFFFFu : 0xFFFFFFFFu;
    return stored == unset ? -1 : std::int64_t(stored);
}

void PXLock::bindScope(std::shared_ptr<const KeyProviderRegistryImp> scope) {
    const std::lock_guard lock(m_unlockMutex);
    m_scope = std::move(scope);
}

bool PXLock::unlockKey(std::int64_t index) {
    PXWX3Key* key = keyAt(index);
    if (!key)
        return false;
    // Holding the mutex across the provider call means threads needing the same key ask the
    // provider only once.
    const std::lock_guard lock(m_unlockMutex);
    // Another thread may have unlocked it while this one waited.
    if (key->isUnlocked())
        return true;
    return key->acquireKey(describe(int(index)), m_scope.get());
}

PXLock::BufferMatch PXLock::matchKeyBuffer(int providerType,
                                           std::span<const std::uint8_t> buffer) const {
    // The digest is computed before the mutex is taken; only reading the keys' stored digests
    // needs the mutex.
    Sha1Digest digest;
    computeSha1(buffer.data(), buffer.size(), digest);
    const std::lock_guard lock(m_unlockMutex);
    BufferMatch match = BufferMatch::NoLockedKeys;
    // One matching locked key is enough. OpensNone means locked keys of this type exist but none
    // matched; NoLockedKeys remains only if there are none.
    for (const auto& key : m_keys) {
        if (key->providerType() != providerType || !key->isLocked())
            continue;
        if (key->lockedWith(digest))
            return BufferMatch::Opens;
        match = BufferMatch::OpensNone;
    }
    return match;
}

bool locksRefuseProvider(std::span<PXLock* const> locks, KeyProvider& provider) {
    // The buffer is requested once and compared against every lock, so the provider is asked a
    // single time however many locks there are.
    const EncryptSupportSizeAwareBuffer buffer = provider.keyBuffer({"", PXKeyModeUnlock});
    bool lockedKeys = false;
    for (const PXLock* lock : locks) {
        if (!lock)
            continue;
        const auto match = lock->matchKeyBuffer(provider.providerType(), buffer.bytes());
        // The provider is accepted as soon as any one lock opens.
        if (match == PXLock::BufferMatch::Opens)
            return false;
        lockedKeys = lockedKeys || match == PXLock::BufferMatch::OpensNone;
    }
    return lockedKeys;
}

std::int64_t scaleKeyIndex(std::uint8_t top, std::uint8_t base, std::uint8_t subband) {
    // Subband 0 is level 0, subbands 1–4 are level 1 and 5–8 are level 2. With base 3: subband 5
    // gives difference 1, bumped to index 2 because 5 % 4 == 1; subband 6 gives 1; subband 9 gives
    // 0; subband 13 gives -1. Any index above top also becomes -1.
    const int level = (subband + 3) / 4;
    const int difference = base - level;
    if (difference < 0)
        return -1;
    const int index = difference + (difference != 0 && subband % 4 == 1 ? 1 : 0);
    return index > top ? -1 : index;
}

std::string PXLockImage::describe(int) const {
    return "this image";
}

std::int64_t PXLockScale::keyIndexOf(const LockPlane& plane) const {
    return scaleKeyIndex(m_top, m_base, plane.subband);
}

std::string PXLockScale::describe(int index) const {
    return "scale " + std::to_string(index);
}

bool PXLockScale::writeLock(std::vector<std::uint8_t>& out) const {
    out.push_back(m_top);
    out.push_back(m_base);
    return true;
}

bool PXLockScale::readLock(ByteCursor& cursor) {
    return cursor.u8(m_top) && cursor.u8(m_base);
}

bool PXLockScene::writeLock(std::vector<std::uint8_t>& out) const {
    PXLockScale::writeLock(out);
    for (const std::uint32_t v : m_region)
        out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                               std::uint8_t(v)});
    return true;
}

bool PXLockScene::readLock(ByteCursor& cursor) {
    if (!PXLockScale::readLock(cursor))
        return false;
    // Stops at the first word the cursor cannot supply.
    for (std::uint32_t& v : m_region)
        if (!cursor.u32(v))
            return false;
    return true;
}

std::unique_ptr<PXLock> createLock(int kind) {
    switch (kind) {
    case PXLockKindImage:
        return std::make_unique<PXLockImage>();
    case PXLockKindScale:
        return std::make_unique<PXLockScale>();
    case PXLockKindScene:
        return std::make_unique<PXLockScene>();
    default:
        return nullptr;
    }
}

int decryptPlaneRecord(PXLock* lock, const LockPlane& plane, LockRecord& record) {
    // Whatever goes wrong while unlocking (a provider that throws, exhausted memory) leaves the
    // record enciphered: the caller sees only that it cannot be read.
    try {
        if (!lock)
            return Status::LockRecordLocked;
        // Scene locks take the index stored in the record; the other kinds derive it from the
        // plane.
        const std::int64_t index = lock->recordsCarryKeyIndex()
                                       ? lock->normaliseKeyIndex(record.keyIndex)
                                       : lock->keyIndexOf(plane);
        // A negative index means the plane is not locked, and its bytes are left as they are.
        if (index < 0)
            return Status::Ok;
        PXWX3Key* key = lock->keyAt(index);
        if (!key)
            return Status::LockRecordLocked;
        // Checking isUnlocked first skips the lock's mutex once a key is already open.
        if (!key->isUnlocked() && !lock->unlockKey(index))
            return Status::LockRecordLocked;
        return key->decryptData(record.data.data(), record.data.size());
    } catch (...) {
        return Status::LockRecordLocked;
    }
}

int encryptPlaneRecord(PXLock& lock, const LockPlane& plane, LockRecord& record) {
    const std::int64_t index = lock.keyIndexOf(plane);
    if (lock.recordsCarryKeyIndex())
        record.keyIndex = std::uint32_t(index);
    // keyAt returns null for -1, so a plane without a key keeps its plain bytes.
    if (PXWX3Key* key = lock.keyAt(index))
        static_cast<void>(key->encryptData(record.data.data(), record.data.size()));
    return Status::Ok;
}

} // namespace Parvix
