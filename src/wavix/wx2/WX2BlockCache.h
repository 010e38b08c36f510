#pragma once

#include "wavix/wx2/WX2BlockKey.h"
#include "wavix/wx2/WX2BlockPin.h"
#include "wavix/wx2/WX2BlockValues.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Parvix {

// What a streamed WX2 image holds of the server's block headers and code-block bytes: an
// open-addressing table with quadratic probing, kept at most half full, with a least-recently-used
// list threaded through it by position and eviction by entry count. Values go out by shared
// ownership, so whoever found one keeps it through a later eviction.
//
// A decode that stops inside a code block at a strip's edge resumes at a byte offset of those
// bytes, and a block it has started needs its header's tables on every strip it meets: it pins
// them (WX2BlockPin) until it is done with them. A pinned entry leaves the list, so no insertion
// evicts it, whoever inserts. A cache whose entries are all pinned refuses further insertions
// rather than exceed its capacity: the table must stay at most half full for its probing, and
// what is refused is asked for again by a later request once the decodes have let go.
//
// Safe to share between the threads that download into it and decode from it: every operation
// holds the cache's own mutex, a leaf of the lock order (nothing it calls takes another lock).
class WX2BlockCache {
public:
    // The most entries growth allows: its table of about 2.1 million positions takes some 80 MB,
    // and a 1920 x 1080 view of 8 x 8 code blocks needs about 33000 entries, so no view should
    // get near it.
    static constexpr std::uint32_t kMaxCapacity = std::uint32_t(1) << 20;

    // A table of the smallest prime above twice the capacity (8 positions when it cannot be had);
    // the byte limit is raised to what the bookkeeping can reach, so it never evicts.
    explicit WX2BlockCache(std::uint32_t capacity, std::uint64_t byteLimit = UINT64_MAX);
    WX2BlockCache(const WX2BlockCache&) = delete;
    WX2BlockCache& operator=(const WX2BlockCache&) = delete;

    // Stores the value under the key, evicting least recently used entries while the cache is
    // full. A live key gets the new value in place of its old one (and its place in the list
    // follows `listed`). Entries not listed are never evicted. False when the cache is full and
    // nothing can be evicted.
    [[nodiscard]] bool insert(const WX2BlockKey& key, std::shared_ptr<const WX2BlockValue> value,
                              bool listed);
    // The value, or null; a hit moves a listed entry to the head of the list.
    std::shared_ptr<const WX2BlockValue> find(const WX2BlockKey& key);
    // Pins the live entry and holds its value; an empty pin when the key has none.
    WX2BlockPin pin(const WX2BlockKey& key);
    // The table position of the live entry, or -1; the list is left as it is.
    std::int64_t findIndex(const WX2BlockKey& key) const;
    // Drops the key's value, pinned or not; the pins taken before keep their value and nothing of
    // the entry from then on. False when the key had none.
    bool erase(const WX2BlockKey& key);
    // The live keys of one block's code blocks (not its header), in no order: a walk of the whole
    // table, for when a block claims more code blocks than the cache could hold.
    std::vector<WX2BlockKey> codeBlocksHeld(std::uint16_t subband, std::uint16_t block) const;
    // Drops every value and slot record; the pins taken before keep nothing from then on.
    void clear();
    // Raises the capacity, keeping every value and the list's order; a capacity at or below the
    // current one changes nothing. Status::OutOfRange above kMaxCapacity, Status::NoMemory when
    // the larger table cannot be had; the cache is unchanged then.
    [[nodiscard]] int grow(std::uint32_t capacity);

    std::uint32_t capacity() const;
    std::uint32_t count() const;
    std::uint32_t tableSize() const;
    // The cache's own bookkeeping: 32 bytes, 4 per table position and 20 per slot record made.
    std::uint64_t byteCount() const;
    std::uint64_t byteLimit() const;

private:
    friend class WX2BlockPin;

    struct Slot {
        WX2BlockKey key;
        std::shared_ptr<const WX2BlockValue> value;
        std::int32_t older = -1;
        std::int32_t newer = -1;
        // Live pins of the entry: while there are any, a listed entry is out of the list.
        std::uint32_t pins = 0;
        // Counts the values the record has held, so that a pin of an erased value does not
        // release one stored later under the same key.
        std::uint64_t life = 0;
        bool made = false;
        bool listed = false;

        bool inList() const { return listed && pins == 0; }
    };

    static std::vector<Slot> tableFor(std::uint32_t capacity);
    void adopt(std::vector<Slot> table, std::uint32_t capacity);
    std::uint64_t probe(const WX2BlockKey& key, std::uint64_t i) const;
    std::int32_t lookup(const WX2BlockKey& key) const;
    std::int32_t freeSlotFor(const WX2BlockKey& key);
    void unlink(std::int32_t position);
    void linkAtHead(std::int32_t position);
    bool evictTail();
    void unpin(const WX2BlockKey& key, std::uint64_t generation, std::uint64_t life);

    // Guards every field below; a leaf lock.
    mutable std::mutex m_mutex;
    std::vector<Slot> m_table;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_count = 0;
    std::int32_t m_head = -1;
    std::int32_t m_tail = -1;
    std::uint64_t m_byteCount = 0;
    std::uint64_t m_byteLimit = 0;
    // Counts the clears, so that a pin taken before one does not release an entry made after.
    std::uint64_t m_generation = 0;
};

} // namespace Parvix
