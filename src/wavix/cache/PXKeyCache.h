#pragma once

#include "core/PXStatus.h"
#include "wavix/cache/PXDoubleLinkList.h"
#include "wavix/cache/PXHashTable.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// A fixed number of keyed slots that forgets the least recently used key when a new one needs
// room. All memory is taken at init; no operation after it allocates.
template <class Key, class KeyOps, std::unsigned_integral Index = std::uint32_t>
class PXKeyCache {
public:
    using Marks = PXCacheIndex<Index>;
    using IndexType = Index;
    using Table = PXHashTable<Key, KeyOps, Index>;

    virtual ~PXKeyCache() = default;

    // Status::InvalidArgument for no buckets or counts that reach the index marks,
    // Status::NoMemory when the arrays cannot be had. The free list hands out n - 1 first.
    [[nodiscard]] virtual int init(std::uint64_t buckets, std::uint64_t capacity) {
        m_capacity = 0;
        m_used = 0;
        m_freeTop = Marks::kEnd;
        m_freeNext.clear();
        if (const int status = m_table.init(buckets, capacity))
            return status;
        if (const int status = m_list.init(capacity))
            return status;
        if (const int status = statusOfVoid([&] { m_freeNext.assign(capacity, Marks::kEnd); }))
            return status;
        for (std::uint64_t slot = 0; slot < capacity; ++slot)
            pushFree(Index(slot));
        m_capacity = capacity;
        return Status::Ok;
    }

    // Takes a listed slot out of the recency list; false when it was not listed.
    virtual bool unlink(Index slot) { return m_list.remove(slot); }
    // Puts an unlisted slot back as the newest; false when it was listed.
    virtual bool relink(Index slot) { return m_list.pushHead(slot); }
    // The number of keys held.
    virtual std::uint64_t size() const { return m_used; }

    Index find(const Key& key) const { return m_table.find(key); }
    Index findAndUnhash(const Key& key) { return m_table.findAndUnhash(key); }

    // Makes a listed slot the newest; a pinned slot stays out of the list.
    void touch(Index slot) {
        if (m_list.remove(slot))
            m_list.pushHead(slot);
    }

    // A slot for the key, from the free list or else by evicting the least recently used listed
    // slot, whose key goes to `evicted` (left unset otherwise); kEnd when every slot is pinned.
    // The key is not looked up first: the caller inserts only keys it did not find.
    Index insert(const Key& key, Key& evicted) {
        evicted = KeyOps::unset();
        Index slot = popFree();
        if (slot == Marks::kEnd) {
            slot = m_list.tail();
            if (slot == Marks::kEnd)
                return Marks::kEnd;
            evicted = m_table.key(slot);
            m_table.findAndUnhash(evicted);
            m_list.remove(slot);
            --m_used;
        }
        m_table.insert(slot, key);
        m_list.pushHead(slot);
        ++m_used;
        return slot;
    }

    // Forgets the key; its slot (kEnd when the key is not held) goes back to the free list.
    Index remove(const Key& key) {
        const Index slot = m_table.findAndUnhash(key);
        if (slot == Marks::kEnd)
            return slot;
        m_list.remove(slot);
        slotFreed(slot);
        pushFree(slot);
        --m_used;
        return slot;
    }

    std::uint64_t capacity() const { return m_capacity; }
    const Table& table() const { return m_table; }
    const Key& key(Index slot) const { return m_table.key(slot); }

protected:
    // A removed slot is about to go back to the free list.
    virtual void slotFreed(Index) {}

private:
    void pushFree(Index slot) {
        m_freeNext[slot] = m_freeTop;
        m_freeTop = slot;
    }
    Index popFree() {
        const Index slot = m_freeTop;
        if (slot != Marks::kEnd)
            m_freeTop = m_freeNext[slot];
        return slot;
    }

    Table m_table;
    PXDoubleLinkList<Index> m_list;
    std::vector<Index> m_freeNext;
    Index m_freeTop = Marks::kEnd;
    std::uint64_t m_capacity = 0;
    std::uint64_t m_used = 0;
};

// Every key held by a cache, in the order of its hash table.
template <class Cache>
class PXKeyCacheIterator : public PXHashTableIterator<typename Cache::Table> {
public:
    explicit PXKeyCacheIterator(const Cache& cache)
        : PXHashTableIterator<typename Cache::Table>(cache.table()), m_cache(cache) {}
    const auto& key() const { return m_cache.key(this->slot()); }

private:
    const Cache& m_cache;
};

} // namespace Parvix
