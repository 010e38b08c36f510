#pragma once

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/cache/PXKeyRefCache.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix {

// A keyed cache with one datum per slot. A datum owns what it refers to: replacing it (when its
// slot is reused after an eviction, or on remove) and destroying the cache release it.
template <class Key, class KeyOps, class Data, std::unsigned_integral Index = std::uint32_t,
          std::unsigned_integral Pin = std::uint8_t>
class PXDataCache {
public:
    using Marks = PXCacheIndex<Index>;
    using IndexType = Index;
    using KeyCache = PXKeyCache<Key, KeyOps, Index>;
    using RefCache = PXKeyRefCache<Key, KeyOps, Index, Pin>;
    using Table = typename KeyCache::Table;

    // pinning: slots can be retained; makeDefault gives the datum of an empty slot.
    PXDataCache(
        std::uint64_t capacity, std::uint64_t buckets, bool pinning,
        Data (*makeDefault)() = [] { return Data(); })
        : m_capacity(capacity), m_buckets(buckets), m_pinning(pinning), m_makeDefault(makeDefault) {
    }

    // Status::InvalidArgument for no buckets or counts that reach the index marks,
    // Status::NoMemory when the arrays cannot be had.
    [[nodiscard]] int init() {
        m_data.clear();
        m_refs = nullptr;
        const int status = statusOf([&] {
            if (m_pinning) {
                auto refs = std::make_unique<RefCache>();
                m_refs = refs.get();
                m_keys = std::move(refs);
            } else {
                m_keys = std::make_unique<KeyCache>();
            }
            if (const int keys = m_keys->init(m_buckets, m_capacity))
                return keys;
            m_data.reserve(m_capacity);
            for (std::uint64_t slot = 0; slot < m_capacity; ++slot)
                m_data.push_back(m_makeDefault());
            return int(Status::Ok);
        });
        if (status != Status::Ok) {
            m_keys = nullptr;
            m_refs = nullptr;
            m_data.clear();
        }
        return status;
    }

    // A slot for the key holding `data`; the datum of an evicted key is released first. False
    // when every slot is pinned.
    bool insert(const Key& key, Data data) {
        Key evicted;
        const Index slot = m_keys->insert(key, evicted);
        if (slot == Marks::kEnd)
            return false;
        m_data[slot] = std::move(data);
        return true;
    }

    // Forgets the key and releases its datum; false when it was not held.
    bool remove(const Key& key) {
        const Index slot = m_keys->remove(key);
        if (slot == Marks::kEnd)
            return false;
        m_data[slot] = m_makeDefault();
        return true;
    }

    Index find(const Key& key) const { return m_keys->find(key); }
    void touch(Index slot) { m_keys->touch(slot); }
    // False without pinning, as for a slot whose count cannot change.
    bool retain(Index slot) { return m_refs != nullptr && m_refs->retain(slot); }
    bool release(Index slot) { return m_refs != nullptr && m_refs->release(slot); }

    Data& data(Index slot) { return m_data[slot]; }
    const Data& data(Index slot) const { return m_data[slot]; }
    const Key& key(Index slot) const { return m_keys->key(slot); }
    std::uint64_t size() const { return m_keys ? m_keys->size() : 0; }
    const Table& table() const { return m_keys->table(); }

private:
    std::uint64_t m_capacity;
    std::uint64_t m_buckets;
    bool m_pinning;
    Data (*m_makeDefault)();
    std::unique_ptr<KeyCache> m_keys;
    RefCache* m_refs = nullptr; // m_keys itself when pinning
    std::vector<Data> m_data;
};

// Every key held by a data cache with its datum, in the order of its hash table.
template <class Cache>
class PXDataCacheIterator : public PXHashTableIterator<typename Cache::Table> {
public:
    explicit PXDataCacheIterator(Cache& cache)
        : PXHashTableIterator<typename Cache::Table>(cache.table()), m_cache(cache) {}
    const auto& key() const { return m_cache.key(this->slot()); }
    auto& data() const { return m_cache.data(this->slot()); }

private:
    Cache& m_cache;
};

} // namespace Parvix
