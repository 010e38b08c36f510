#pragma once

#include "wavix/lock/ByteCursor.h"
#include "wavix/lock/KeyProviderRegistry.h"
#include "wavix/lock/PXWX3Key.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace Parvix {

// What a lock needs of a plane: where it sits in the wavelet pyramid.
struct LockPlane {
    std::uint8_t subband = 0;
    std::uint32_t subblock = 0;
    std::uint16_t band = 0;
    std::uint8_t plane = 0;
};

// The bytes of one plane record and the key index stored with it.
struct LockRecord {
    std::span<std::uint8_t> data;
    std::uint32_t keyIndex = 0;
};

inline constexpr int PXLockKindImage = 1;
inline constexpr int PXLockKindScale = 2;
inline constexpr int PXLockKindScene = 3;

// The keys of a locked image and the rule that picks a plane's key.
class PXLock {
public:
    PXLock() = default;
    PXLock(const PXLock&) = delete;
    PXLock& operator=(const PXLock&) = delete;
    virtual ~PXLock() = default;

    // The key index of a plane, or -1 when the plane is not locked.
    virtual std::int64_t keyIndexOf(const LockPlane& plane) const = 0;
    virtual int lockKind() const = 0;
    virtual int keyCount() const = 0;
    virtual std::string describe(int index) const;
    virtual bool recordsCarryKeyIndex() const { return false; }
    virtual bool writeLock(std::vector<std::uint8_t>& out) const;
    virtual bool readLock(ByteCursor& cursor);

    bool prepareKeys(int mode);
    bool readKeys(ByteCursor& cursor, bool oldLayout);
    bool writeKeys(std::vector<std::uint8_t>& out) const;
    // Null for an index outside the key array.
    PXWX3Key* keyAt(std::int64_t index);
    std::int64_t normaliseKeyIndex(std::uint32_t stored) const;

    // The type new keys take when locking.
    void setProviderType(int type) { m_providerType = type; }
    // The reader's own providers, asked before the process table.
    void bindScope(std::shared_ptr<const KeyProviderRegistryImp> scope);
    // Unlocks a key once: concurrent callers wait and then see the first one's result.
    bool unlockKey(std::int64_t index);
    // Whether a provider's key buffer opens a still locked key of its type. Changes nothing.
    enum class BufferMatch { NoLockedKeys, Opens, OpensNone };
    BufferMatch matchKeyBuffer(int providerType, std::span<const std::uint8_t> buffer) const;

private:
    std::vector<std::unique_ptr<PXWX3Key>> m_keys;
    int m_providerType = KeyProviderNone;
    // Guards unlocking the keys (their digests, providers' answers and ciphers while they change)
    // and the bound scope. Lock order: plane store -> this mutex -> provider tables (a leaf).
    mutable std::mutex m_unlockMutex;
    std::shared_ptr<const KeyProviderRegistryImp> m_scope;
};

// The scale rule shared by scale and scene locks.
std::int64_t scaleKeyIndex(std::uint8_t top, std::uint8_t base, std::uint8_t subband);

class PXLockImage : public PXLock {
public:
    std::int64_t keyIndexOf(const LockPlane&) const override { return 0; }
    int lockKind() const override { return PXLockKindImage; }
    int keyCount() const override { return 1; }
    std::string describe(int index) const override;
};

class PXLockScale : public PXLock {
public:
    std::int64_t keyIndexOf(const LockPlane& plane) const override;
    int lockKind() const override { return PXLockKindScale; }
    int keyCount() const override { return m_top + 1; }
    std::string describe(int index) const override;
    bool writeLock(std::vector<std::uint8_t>& out) const override;
    bool readLock(ByteCursor& cursor) override;

protected:
    std::uint8_t m_top = 0;
    std::uint8_t m_base = 0;
};

// A scene lock read from a file has no region object (only locking code attaches one), so its
// records carry their key index and keyIndexOf falls back on the scale rule.
class PXLockScene : public PXLockScale {
public:
    int lockKind() const override { return PXLockKindScene; }
    bool recordsCarryKeyIndex() const override { return true; }
    bool writeLock(std::vector<std::uint8_t>& out) const override;
    bool readLock(ByteCursor& cursor) override;

private:
    std::array<std::uint32_t, 4> m_region = {0, 1, 0xFFFFFFFFu, 0};
};

// Whether a password provider opens none of the locks' still locked keys of its type while some
// exist: a password to refuse at once. Asks the provider for its key buffer.
bool locksRefuseProvider(std::span<PXLock* const> locks, KeyProvider& provider);

// A new lock of kind 1, 2 or 3; null otherwise.
std::unique_ptr<PXLock> createLock(int kind);

// 0 when the record is not locked or was deciphered in place; 2011 when it cannot be
// deciphered. Never throws.
[[nodiscard]] int decryptPlaneRecord(PXLock* lock, const LockPlane& plane, LockRecord& record);
[[nodiscard]] int encryptPlaneRecord(PXLock& lock, const LockPlane& plane, LockRecord& record);

} // namespace Parvix
