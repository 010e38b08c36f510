/*
 * Implements the block cache as one vector of slot records addressed by quadratic probing, with a
 * doubly linked recency list threaded through those records by position: m_tail is the oldest end
 * and m_head the newest. Each public operation after construction takes m_mutex and then works
 * through private helpers that assume it is held: lookup and freeSlotFor find positions, unlink
 * and linkAtHead keep the list, and evictTail drops the oldest listed value. A record once made
 * stays made until clear or grow rebuilds the table, so probe paths through it stay intact after
 * erase or eviction. Pins take an entry out of the list, and unpin checks the clear generation and
 * the record's life before putting it back.
 */
#include "wavix/wx2/WX2BlockCache.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Parvix {

namespace {

// Sizes reported by byteCount: a fixed base, a cost per table position, and a cost per slot
// record, charged in freeSlotFor when the record is first made.
constexpr std::uint64_t kBaseBytes = 32;
constexpr std::uint64_t kBytesPerPosition = 4;
constexpr std::uint64_t kBytesPerRecord = 20;
// Table size used when the sized table cannot be allocated or would exceed 32-bit positions.
constexpr std::size_t kFallbackPositions = 8;

// Trial division by odd divisors up to the square root; an even number is prime only when it is 2.
// For 9, d = 3 divides it, so the answer is false.
bool isPrime(std::uint64_t n) {
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    for (std::uint64_t d = 3; d * d <= n; d += 2) {
        if (n % d == 0)
            return false;
    }
    return true;
}

// Found by trial division: the table sizes stay small enough for it, and, unlike the shared
// prime service, it has no upper bound below what growth asks for.
std::uint64_t smallestPrimeOver(std::uint64_t n) {
    // The result is strictly above n: for n = 8, the search tries 9 and 10 and returns 11.
    std::uint64_t candidate = n + 1;
    while (!isPrime(candidate))
        ++candidate;
    return candidate;
}

} // namespace

// If tableFor fails (statusOfVoid reports the failure) or returns an empty table for an over-large
// size, kFallbackPositions slots are used instead, and the requested capacity is still kept as the
// entry limit.
WX2BlockCache::WX2BlockCache(std::uint32_t capacity, std::uint64_t byteLimit)
    : m_byteLimit(byteLimit) {
    std::vector<Slot> table;
    if (statusOfVoid([&] { table = tableFor(capacity); }) != Status::Ok || table.empty())
        table = std::vector<Slot>(kFallbackPositions);
    adopt(std::move(table), capacity);
}

std::vector<WX2BlockCache::Slot> WX2BlockCache::tableFor(std::uint32_t capacity) {
    // Twice the capacity, computed in 64 bits, keeps the table at most half full; for example,
    // capacity 1000 gives 2003 positions. With a prime size and a load of at most one half, the
    // first half of a quadratic probe sequence hits distinct positions, so an insertion finds
    // room.
    const std::uint64_t size = smallestPrimeOver(2 * std::uint64_t(capacity));
    // Positions are 32-bit; a table beyond them could never be allocated anyway.
    if (size > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return {};
    return std::vector<Slot>(size);
}

// Expects a table whose records are all unmade, and resets the list and count to match. The byte
// count starts at the base plus 4 per position. The limit is raised to the base plus 24 per
// position, which is the most the count can reach once every position is made (4 + 20 each).
void WX2BlockCache::adopt(std::vector<Slot> table, std::uint32_t capacity) {
    m_table = std::move(table);
    m_capacity = capacity;
    m_count = 0;
    m_head = -1;
    m_tail = -1;
    m_byteCount = kBaseBytes + kBytesPerPosition * m_table.size();
    m_byteLimit = std::max(m_byteLimit, 24 * std::uint64_t(m_table.size()) + kBaseBytes);
}

// Step i lands i² past the hash, modulo the table size: for hash 100 in 11 positions, steps 0, 1
// and 2 give positions 1, 2 and 5.
std::uint64_t WX2BlockCache::probe(const WX2BlockKey& key, std::uint64_t i) const {
    return (key.hash() + i * i) % m_table.size();
}

// Follows the key's probe path until it reaches an unmade record, where no stored key lies further
// along, or a record holding the key. A matching record whose value was dropped answers -1, and at
// most m_capacity steps are taken.
std::int32_t WX2BlockCache::lookup(const WX2BlockKey& key) const {
    for (std::uint64_t i = 0; i < m_capacity; ++i) {
        const auto position = std::int32_t(probe(key, i));
        const Slot& slot = m_table[std::size_t(position)];
        if (!slot.made)
            return -1;
        if (slot.key == key)
            return slot.value ? position : -1;
    }
    return -1;
}

// Returns the first record on the key's probe path that holds no value. An unmade record is marked
// made and charged 20 bytes; a made record emptied by erase or eviction is reused without a
// charge. Returns -1 when m_capacity probes find neither.
std::int32_t WX2BlockCache::freeSlotFor(const WX2BlockKey& key) {
    for (std::uint64_t i = 0; i < m_capacity; ++i) {
        const auto position = std::int32_t(probe(key, i));
        Slot& slot = m_table[std::size_t(position)];
        if (!slot.made) {
            slot.made = true;
            m_byteCount += kBytesPerRecord;
            return position;
        }
        if (!slot.value)
            return position;
    }
    return -1;
}

// Must be called only for an entry in the list. An entry with no older neighbour was the tail, and
// one with no newer neighbour was the head.
void WX2BlockCache::unlink(std::int32_t position) {
    Slot& slot = m_table[std::size_t(position)];
    if (slot.older >= 0)
        m_table[std::size_t(slot.older)].newer = slot.newer;
    else
        m_tail = slot.newer;
    if (slot.newer >= 0)
        m_table[std::size_t(slot.newer)].older = slot.older;
    else
        m_head = slot.older;
    slot.older = -1;
    slot.newer = -1;
}

// The entry becomes the newest; in an empty list it is also the tail.
void WX2BlockCache::linkAtHead(std::int32_t position) {
    Slot& slot = m_table[std::size_t(position)];
    slot.older = m_head;
    slot.newer = -1;
    if (m_head >= 0)
        m_table[std::size_t(m_head)].newer = position;
    else
        m_tail = position;
    m_head = position;
}

// Drops the oldest listed value, but its record stays made. Returns false on an empty list, which
// is what ends insert's eviction loop.
bool WX2BlockCache::evictTail() {
    if (m_tail < 0)
        return false;
    const std::int32_t position = m_tail;
    unlink(position);
    Slot& slot = m_table[std::size_t(position)];
    slot.value.reset();
    slot.listed = false;
    --m_count;
    return true;
}

// A key that is already live is updated in place, with no counting or eviction. A new key first
// evicts from the tail until one more entry fits; if only pinned or unlisted entries remain,
// nothing is stored.
bool WX2BlockCache::insert(const WX2BlockKey& key, std::shared_ptr<const WX2BlockValue> value,
                           bool listed) {
    const std::lock_guard lock(m_mutex);
    std::int32_t position = lookup(key);
    if (position < 0) {
        // The body is empty because evictTail does the work; the loop stops once there is room or
        // the list is empty.
        while (std::uint64_t(m_count) + 1 > m_capacity && evictTail()) {
        }
        if (std::uint64_t(m_count) + 1 > m_capacity)
            return false;
        position = freeSlotFor(key);
        if (position < 0)
            return false;
        // A reused record's pins were its earlier key's.
        m_table[std::size_t(position)].pins = 0;
        // A new life for the record, so pins of whatever value it held before no longer match in
        // unpin.
        ++m_table[std::size_t(position)].life;
        ++m_count;
    }
    Slot& slot = m_table[std::size_t(position)];
    // The entry leaves the list before listed changes, since inList depends on it. Relinking
    // afterwards makes any stored listed, unpinned entry the newest.
    if (slot.inList())
        unlink(position);
    // A live key keeps its pins: its holders go on reading the value they pinned.
    slot.key = key;
    slot.value = std::move(value);
    slot.listed = listed;
    if (slot.inList())
        linkAtHead(position);
    return true;
}

// A hit moves a listed, unpinned entry to the head. The shared pointer is returned by value under
// the lock, so the caller keeps the value through a later eviction.
std::shared_ptr<const WX2BlockValue> WX2BlockCache::find(const WX2BlockKey& key) {
    const std::lock_guard lock(m_mutex);
    const std::int32_t position = lookup(key);
    if (position < 0)
        return nullptr;
    if (m_table[std::size_t(position)].inList()) {
        unlink(position);
        linkAtHead(position);
    }
    return m_table[std::size_t(position)].value;
}

// The entry is unlinked before pins is raised, because afterwards inList would be false and the
// entry could no longer be found in the list. The pin records the clear generation and the
// record's life so that unpin can recognise a stale release.
WX2BlockPin WX2BlockCache::pin(const WX2BlockKey& key) {
    const std::lock_guard lock(m_mutex);
    const std::int32_t position = lookup(key);
    if (position < 0)
        return {};
    Slot& slot = m_table[std::size_t(position)];
    if (slot.inList())
        unlink(position);
    ++slot.pins;
    return WX2BlockPin(*this, key, m_generation, slot.life, slot.value);
}

void WX2BlockCache::unpin(const WX2BlockKey& key, std::uint64_t generation, std::uint64_t life) {
    const std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    // A pinned entry is never evicted, but it may have been erased, and its key stored again.
    const std::int32_t position = lookup(key);
    if (position < 0)
        return;
    Slot& slot = m_table[std::size_t(position)];
    // After erase, pins is 0; after reuse, life differs. Either way, this release belongs to an
    // earlier value.
    if (slot.pins == 0 || slot.life != life)
        return;
    --slot.pins;
    // After the last release, a listed entry returns to the list as the newest.
    if (slot.inList())
        linkAtHead(position);
}

std::int64_t WX2BlockCache::findIndex(const WX2BlockKey& key) const {
    const std::lock_guard lock(m_mutex);
    return lookup(key);
}

// Drops the value even when it is pinned. Zeroing pins makes the releases of earlier pins stop at
// unpin's pins check.
bool WX2BlockCache::erase(const WX2BlockKey& key) {
    const std::lock_guard lock(m_mutex);
    const std::int32_t position = lookup(key);
    if (position < 0)
        return false;
    Slot& slot = m_table[std::size_t(position)];
    if (slot.inList())
        unlink(position);
    // The record stays made: the probe sequences of other keys pass through it.
    slot.value.reset();
    slot.listed = false;
    slot.pins = 0;
    --m_count;
    return true;
}

std::vector<WX2BlockKey> WX2BlockCache::codeBlocksHeld(std::uint16_t subband,
                                                       std::uint16_t block) const {
    std::vector<WX2BlockKey> keys;
    const std::lock_guard lock(m_mutex);
    // Pinned and unlisted entries count here. Erased or evicted records keep their key but no
    // value, so they are skipped.
    for (const Slot& slot : m_table)
        if (slot.value && slot.key.subband == subband && slot.key.block == block &&
            slot.key.codeBlock != kWX2HeaderCodeBlock)
            keys.push_back(slot.key);
    return keys;
}

// Unmakes every record, so probe paths start empty again. The generation bump turns every
// outstanding pin's release into a no-op, and the capacity is kept.
void WX2BlockCache::clear() {
    const std::lock_guard lock(m_mutex);
    for (Slot& slot : m_table)
        slot = Slot{};
    ++m_generation;
    adopt(std::move(m_table), m_capacity);
}

int WX2BlockCache::grow(std::uint32_t capacity) {
    const std::lock_guard lock(m_mutex);
    if (capacity <= m_capacity)
        return Status::Ok;
    if (capacity > kMaxCapacity)
        return Status::OutOfRange;
    std::vector<Slot> table;
    // On failure nothing has been swapped yet, so the cache is as it was.
    if (statusOfVoid([&] { table = tableFor(capacity); }) != Status::Ok || table.empty())
        return Status::NoMemory;
    // Entries outside the list (unlisted or pinned) first, their order meaning nothing, then
    // the list's from the oldest, each linked in at the head, so the list keeps its order.
    std::vector<Slot> old = std::move(table);
    // After the swap, old holds the current entries and m_table holds the fresh table that adopt
    // takes over. oldTail is read before adopt resets m_tail.
    std::swap(old, m_table);
    const std::int32_t oldTail = m_tail;
    adopt(std::move(m_table), capacity);
    // Rehashes one entry into the fresh table, keeping its pins and life. Because the generation
    // is unchanged, pins taken before growth still release the entry.
    auto move = [&](Slot& from) {
        const std::int32_t position = freeSlotFor(from.key);
        Slot& to = m_table[std::size_t(position)];
        to.key = from.key;
        to.value = std::move(from.value);
        to.listed = from.listed;
        to.pins = from.pins;
        to.life = from.life;
        if (to.inList())
            linkAtHead(position);
        ++m_count;
    };
    for (Slot& slot : old) {
        if (slot.value && !slot.inList())
            move(slot);
    }
    // Walking from the old tail along newer links and linking each entry at the head rebuilds the
    // order: with A older than B, A ends at the tail and B at the head.
    for (std::int32_t position = oldTail; position >= 0;) {
        Slot& slot = old[std::size_t(position)];
        const std::int32_t newer = slot.newer;
        move(slot);
        position = newer;
    }
    return Status::Ok;
}

std::uint32_t WX2BlockCache::capacity() const {
    const std::lock_guard lock(m_mutex);
    return m_capacity;
}

std::uint32_t WX2BlockCache::count() const {
    const std::lock_guard lock(m_mutex);
    return m_count;
}

std::uint32_t WX2BlockCache::tableSize() const {
    const std::lock_guard lock(m_mutex);
    return std::uint32_t(m_table.size());
}

std::uint64_t WX2BlockCache::byteCount() const {
    const std::lock_guard lock(m_mutex);
    return m_byteCount;
}

std::uint64_t WX2BlockCache::byteLimit() const {
    const std::lock_guard lock(m_mutex);
    return m_byteLimit;
}

} // namespace Parvix
