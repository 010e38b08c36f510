#pragma once

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/cache/PXCacheIndex.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// Keys of a fixed number of slots, chained per bucket. KeyOps gives the key's hash
// (std::uint64_t hash(const Key&)), its unset value (Key unset()) and the match of a wanted key
// against a stored one (bool matches(const Key& wanted, const Key& stored)), which must refuse
// unset keys so that a half-filled key never finds anything. No memory is taken after init.
template <class Key, class KeyOps, std::unsigned_integral Index = std::uint32_t>
class PXHashTable {
public:
    using Marks = PXCacheIndex<Index>;
    using IndexType = Index;

    virtual ~PXHashTable() = default;

    // Status::InvalidArgument for no buckets or counts that reach the index marks,
    // Status::NoMemory when the arrays cannot be had; the table is empty afterwards either way
    // on failure.
    [[nodiscard]] int init(std::uint64_t buckets, std::uint64_t slots) {
        m_heads.clear();
        m_next.clear();
        m_keys.clear();
        if (buckets == 0 || buckets > Marks::kMaxCount || slots > Marks::kMaxCount)
            return Status::InvalidArgument;
        const int status = statusOfVoid([&] {
            m_heads.assign(buckets, Marks::kEnd);
            m_next.assign(slots, Marks::kEnd);
            m_keys.assign(slots, KeyOps::unset());
        });
        if (status != Status::Ok) {
            m_heads.clear();
            m_next.clear();
            m_keys.clear();
        }
        return status;
    }

    // Enters the key at the head of its bucket's chain.
    virtual void insert(Index slot, const Key& key) {
        m_keys[slot] = key;
        Index& head = m_heads[bucketOf(key)];
        m_next[slot] = head;
        head = slot;
    }

    Index find(const Key& key) const {
        if (m_heads.empty())
            return Marks::kEnd;
        for (Index slot = m_heads[bucketOf(key)]; slot != Marks::kEnd; slot = m_next[slot])
            if (KeyOps::matches(key, m_keys[slot]))
                return slot;
        return Marks::kEnd;
    }

    // find, and takes the slot out of its chain; its key is left unset.
    Index findAndUnhash(const Key& key) {
        if (m_heads.empty())
            return Marks::kEnd;
        Index* link = &m_heads[bucketOf(key)];
        while (*link != Marks::kEnd) {
            const Index slot = *link;
            if (KeyOps::matches(key, m_keys[slot])) {
                *link = m_next[slot];
                m_next[slot] = Marks::kEnd;
                m_keys[slot] = KeyOps::unset();
                return slot;
            }
            link = &m_next[slot];
        }
        return Marks::kEnd;
    }

    const Key& key(Index slot) const { return m_keys[slot]; }
    std::uint64_t bucketCount() const { return m_heads.size(); }
    Index head(std::uint64_t bucket) const { return m_heads[bucket]; }
    Index next(Index slot) const { return m_next[slot]; }

private:
    std::uint64_t bucketOf(const Key& key) const { return KeyOps::hash(key) % m_heads.size(); }

    std::vector<Index> m_heads;
    std::vector<Index> m_next;
    std::vector<Key> m_keys;
};

// Every hashed slot, bucket by bucket, each chain from its head. The table must not change
// while the walk lasts.
template <class Table>
class PXHashTableIterator {
public:
    using Index = typename Table::IndexType;

    explicit PXHashTableIterator(const Table& table) : m_table(table) { seekBucket(); }

    bool atEnd() const { return m_slot == Table::Marks::kEnd; }
    Index slot() const { return m_slot; }
    void advance() {
        m_slot = m_table.next(m_slot);
        if (m_slot == Table::Marks::kEnd) {
            ++m_bucket;
            seekBucket();
        }
    }

private:
    void seekBucket() {
        m_slot = Table::Marks::kEnd;
        for (; m_bucket < m_table.bucketCount(); ++m_bucket) {
            m_slot = m_table.head(m_bucket);
            if (m_slot != Table::Marks::kEnd)
                return;
        }
    }

    const Table& m_table;
    std::uint64_t m_bucket = 0;
    Index m_slot = Table::Marks::kEnd;
};

} // namespace Parvix
