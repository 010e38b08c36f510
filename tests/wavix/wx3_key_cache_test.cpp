/*
 * Checks the key-to-slot cache and the data cache built on it against their rules for slots,
 * eviction and pins. PXKeyRefCache maps component keys to slot indices below its capacity, hands
 * free slots out from the top, and when full evicts the least recently used slot that is not
 * pinned. It returns kEnd when there is no slot to give. A retain keeps a slot from eviction until
 * the matching release. PXDataCache adds a datum per slot, and shared_ptr counts show when it is
 * dropped. A last test runs random operations through the cache and through ReferenceLru, a
 * list-and-map model of the same rules, and compares every answer.
 */
#include "support/fixtures/AllocationProbe.h"
#include "wavix/cache/PXDataCache.h"
#include "wavix/cache/PXKeyRefCache.h"
#include "wavix/cache/WX3ComponentCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace Parvix {
namespace {

using Key = WX3ComponentDesc;
using RefCache = PXKeyRefCache<Key, WX3ComponentKeyOps>;
// Slot index that find, insert and remove return when there is no slot to give.
constexpr std::uint32_t kEnd = RefCache::Marks::kEnd;

// Builds a key. Band and subband default to zero, so most tests vary only the subblock.
Key key(std::uint32_t subblock, std::uint16_t band = 0, std::uint8_t subband = 0) {
    return {subblock, band, subband};
}

// The init result is checked with EXPECT rather than ASSERT, so a failed init is reported and the
// caller still gets the cache object back.
std::unique_ptr<RefCache> refCache(std::uint64_t buckets, std::uint64_t capacity) {
    auto cache = std::make_unique<RefCache>();
    EXPECT_EQ(cache->init(buckets, capacity), Status::Ok);
    return cache;
}

TEST(KeyCache, HashPlacesSubbandSubblockAndBand) {
    // Subband takes the top byte, subblock the next four bytes and band the next two, and the low
    // byte stays zero. Reading the bytes in order gives 0x9E, then 0x12345678, then 0xABCD, then
    // 0x00.
    EXPECT_EQ(WX3ComponentKeyOps::hash(key(0x12345678, 0xABCD, 0x9E)), 0x9E12345678ABCD00u);
}

TEST(KeyCache, FreeSlotsAreHandedOutFromTheTop) {
    auto cache = refCache(7, 4);
    Key evicted;
    // With capacity 4 the slots are 0 to 3, so the first insert gets slot 3 and the second gets
    // slot 2.
    EXPECT_EQ(cache->insert(key(1), evicted), 3u);
    EXPECT_EQ(cache->insert(key(2), evicted), 2u);
    // Free slots were still available, so nothing was evicted and evicted stays unset.
    EXPECT_FALSE(evicted.isSet());
}

TEST(KeyCache, EvictsTheLeastRecentlyUsed) {
    struct Case {
        const char* name;
        bool touchA;
        std::uint32_t evicted;
    };
    // The subblocks are the character codes of A to D. Untouched, A is the oldest and is evicted;
    // touching A makes B the oldest.
    for (const Case& c : {Case{"plain", false, 'A'}, Case{"A touched", true, 'B'}}) {
        SCOPED_TRACE(c.name);
        // Capacity 3, so the fourth key has to evict one of the first three.
        auto cache = refCache(5, 3);
        Key evicted;
        for (std::uint32_t k : {'A', 'B', 'C'})
            ASSERT_NE(cache->insert(key(k), evicted), kEnd);
        if (c.touchA)
            cache->touch(cache->find(key('A')));
        ASSERT_NE(cache->insert(key('D'), evicted), kEnd);
        EXPECT_EQ(evicted, key(c.evicted));
        EXPECT_EQ(cache->find(key(c.evicted)), kEnd);
        EXPECT_NE(cache->find(key('D')), kEnd);
        // An eviction swaps one key for another, so the size stays at the capacity.
        EXPECT_EQ(cache->size(), 3u);
    }
}

TEST(KeyCache, PinnedSlotsAreNeverEvicted) {
    auto cache = refCache(5, 3);
    Key evicted;
    // With capacity 3 and one slot pinned, the 50 inserts below cycle through the two other slots
    // only.
    const std::uint32_t pinned = cache->insert(key(100), evicted);
    ASSERT_TRUE(cache->retain(pinned));
    for (std::uint32_t k = 0; k < 50; ++k)
        ASSERT_NE(cache->insert(key(k), evicted), kEnd);
    EXPECT_EQ(cache->find(key(100)), pinned);
    // Touching a pinned slot leaves it out of the recency list.
    cache->touch(pinned);
    for (std::uint32_t k = 50; k < 60; ++k)
        ASSERT_NE(cache->insert(key(k), evicted), kEnd);
    EXPECT_EQ(cache->find(key(100)), pinned);
    // Released, it is the newest and goes after the two others.
    ASSERT_TRUE(cache->release(pinned));
    // From newest, recency is now 100, 59, 58. Key 60 evicts 58 and key 61 evicts 59, which leaves
    // 100 the oldest, so key 62 evicts it.
    ASSERT_NE(cache->insert(key(60), evicted), kEnd);
    ASSERT_NE(cache->insert(key(61), evicted), kEnd);
    EXPECT_EQ(cache->find(key(100)), pinned);
    ASSERT_NE(cache->insert(key(62), evicted), kEnd);
    EXPECT_EQ(evicted, key(100));
}

TEST(KeyCache, InsertFailsWhenEverySlotIsPinned) {
    auto cache = refCache(5, 2);
    Key evicted;
    for (std::uint32_t k : {1u, 2u})
        ASSERT_TRUE(cache->retain(cache->insert(key(k), evicted)));
    // Both slots of the capacity 2 are pinned, so insert gives no slot and evicts nothing, and
    // both keys stay findable.
    EXPECT_EQ(cache->insert(key(3), evicted), kEnd);
    EXPECT_FALSE(evicted.isSet());
    EXPECT_NE(cache->find(key(1)), kEnd);
    EXPECT_NE(cache->find(key(2)), kEnd);
}

// The 256th retain fails with the count still at 255. Then 255 releases bring the count back to
// zero, and one more release fails.
TEST(KeyCache, PinCountStopsAt255) {
    auto cache = refCache(5, 2);
    Key evicted;
    const std::uint32_t slot = cache->insert(key(1), evicted);
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(cache->retain(slot)) << i;
    EXPECT_FALSE(cache->retain(slot));
    EXPECT_EQ(cache->pinCount(slot), 255);
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(cache->release(slot)) << i;
    EXPECT_FALSE(cache->release(slot));
}

TEST(KeyCache, KeysWithAnUnsetFieldAreNeverFound) {
    auto cache = refCache(5, 4);
    Key evicted;
    // Each key has one field at all ones: band 0xFFFF, subblock 0xFFFFFFFF or subband 0xFF. Insert
    // still hands out a slot, but find does not return it.
    for (const Key& k : {key(1, 0xFFFF, 0), key(0xFFFFFFFF, 0, 0), key(1, 0, 0xFF)}) {
        ASSERT_NE(cache->insert(k, evicted), kEnd);
        EXPECT_EQ(cache->find(k), kEnd);
    }
}

TEST(KeyCache, RemovingAChainHeadKeepsTheRestFindable) {
    // One bucket: every key shares the chain; removing each position in turn.
    for (std::uint32_t removed = 0; removed < 3; ++removed) {
        SCOPED_TRACE(removed);
        // One bucket and capacity 4 put all three keys on one chain without any eviction.
        auto cache = refCache(1, 4);
        Key evicted;
        for (std::uint32_t k = 0; k < 3; ++k)
            ASSERT_NE(cache->insert(key(k), evicted), kEnd);
        ASSERT_NE(cache->remove(key(removed)), kEnd);
        // A second remove of the same key finds nothing and returns kEnd.
        EXPECT_EQ(cache->remove(key(removed)), kEnd);
        for (std::uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(cache->find(key(k)) != kEnd, k != removed) << k;
    }
}

TEST(KeyCache, ARemovedPinnedSlotComesBackUnpinned) {
    // With capacity 1 the removed pinned slot is the only slot, so the next insert has to reuse
    // it.
    auto cache = refCache(3, 1);
    Key evicted;
    const std::uint32_t slot = cache->insert(key(1), evicted);
    ASSERT_TRUE(cache->retain(slot));
    ASSERT_EQ(cache->remove(key(1)), slot);
    ASSERT_EQ(cache->insert(key(2), evicted), slot);
    // Removal cleared the pin, so key 2 can be evicted and key 3 takes the same slot.
    EXPECT_EQ(cache->pinCount(slot), 0);
    EXPECT_EQ(cache->insert(key(3), evicted), slot);
    EXPECT_EQ(evicted, key(2));
}

TEST(KeyCache, InitRefusesWhatItCannotHold) {
    RefCache cache;
    // Zero buckets are refused, and so is a capacity of 2 to the 32nd, one past the largest 32-bit
    // count.
    EXPECT_EQ(cache.init(0, 4), Status::InvalidArgument);
    EXPECT_EQ(cache.init(1, std::uint64_t(1) << 32), Status::InvalidArgument);
    // The allocation probe makes init's allocations fail. It is switched off before the EXPECTs
    // run.
    fixtures::failAllocationsAfter(0);
    const int status = cache.init(9973, 50000);
    fixtures::stopFailingAllocations();
    EXPECT_EQ(status, Status::NoMemory);
    Key evicted;
    // A cache whose init failed still answers find and insert, both with kEnd.
    EXPECT_EQ(cache.find(key(1)), kEnd);
    EXPECT_EQ(cache.insert(key(1), evicted), kEnd);
}

// A datum whose release the test can see: the cache holds one reference.
using Tracked = std::shared_ptr<int>;
using TrackedCache = PXDataCache<Key, WX3ComponentKeyOps, Tracked>;

TEST(DataCache, ReleasesTheDatumOfEvictedRemovedAndRemainingKeys) {
    std::vector<Tracked> data;
    for (int i = 0; i < 4; ++i)
        data.push_back(std::make_shared<int>(i));
    {
        // The first argument is the capacity: with 2 here, the third insert evicts key 0. The last
        // argument turns on pinning.
        TrackedCache cache(2, 3, true);
        ASSERT_EQ(cache.init(), Status::Ok);
        ASSERT_TRUE(cache.insert(key(0), data[0]));
        ASSERT_TRUE(cache.insert(key(1), data[1]));
        ASSERT_TRUE(cache.insert(key(2), data[2]));
        // Only the vector's reference is left, so eviction dropped the cache's copy of the datum.
        EXPECT_EQ(data[0].use_count(), 1) << "evicted";
        EXPECT_EQ(*cache.data(cache.find(key(2))), 2);
        ASSERT_TRUE(cache.remove(key(1)));
        EXPECT_EQ(data[1].use_count(), 1) << "removed";
        EXPECT_FALSE(cache.remove(key(1)));
        ASSERT_TRUE(cache.insert(key(3), data[3]));
        // Keys 2 and 3 are held, so each has one reference in the vector and one in the cache.
        EXPECT_EQ(data[2].use_count(), 2);
        EXPECT_EQ(data[3].use_count(), 2);
    }
    // Destroying the cache dropped the data of the keys it still held.
    EXPECT_EQ(data[2].use_count(), 1);
    EXPECT_EQ(data[3].use_count(), 1);
}

TEST(DataCache, PinningOnlyWhenAskedFor) {
    TrackedCache plain(2, 3, false);
    ASSERT_EQ(plain.init(), Status::Ok);
    ASSERT_TRUE(plain.insert(key(0), nullptr));
    // Built without pinning, the cache refuses retain.
    EXPECT_FALSE(plain.retain(plain.find(key(0))));
    TrackedCache pinning(1, 3, true);
    ASSERT_EQ(pinning.init(), Status::Ok);
    ASSERT_TRUE(pinning.insert(key(0), nullptr));
    ASSERT_TRUE(pinning.retain(pinning.find(key(0))));
    // Capacity 1 with its only slot pinned leaves insert nothing to evict.
    EXPECT_FALSE(pinning.insert(key(1), nullptr));
}

// A component datum is known-empty, holds a component, or is unknown. Removing a key returns its
// slot's datum to unknown, which is seen here through the slot index kept from before the remove.
TEST(DataCache, ComponentDatumsTellTheirThreeStates) {
    WX3ComponentCache cache(4, 7, true);
    ASSERT_EQ(cache.init(), Status::Ok);
    ASSERT_TRUE(cache.insert(key(1), WX3ComponentDatum::knownEmpty()));
    ASSERT_TRUE(cache.insert(key(2), WX3ComponentDatum(std::make_unique<WX3ComponentData>())));
    EXPECT_TRUE(cache.data(cache.find(key(1))).isKnownEmpty());
    EXPECT_NE(cache.data(cache.find(key(2))).component(), nullptr);
    const std::uint32_t slot = cache.find(key(2));
    ASSERT_TRUE(cache.remove(key(2)));
    EXPECT_TRUE(cache.data(slot).isUnknown());
}

TEST(DataCache, IteratorVisitsEveryHeldKeyOnce) {
    // Capacity 16 holds all 12 keys, so only the removes of 0, 3, 6 and 9 change what is held.
    TrackedCache cache(16, 5, true);
    ASSERT_EQ(cache.init(), Status::Ok);
    std::set<std::uint32_t> expected;
    for (std::uint32_t k = 0; k < 12; ++k) {
        ASSERT_TRUE(cache.insert(key(k, 1, 2), std::make_shared<int>(int(k))));
        expected.insert(k);
    }
    for (std::uint32_t k = 0; k < 12; k += 3)
        if (cache.remove(key(k, 1, 2)))
            expected.erase(k);
    // A multiset, so a key visited twice would show up as a difference.
    std::multiset<std::uint32_t> seen;
    for (PXDataCacheIterator<TrackedCache> it(cache); !it.atEnd(); it.advance()) {
        seen.insert(it.key().subblock);
        // Each datum was made from its subblock, which ties the iterator's data to its key.
        EXPECT_EQ(*it.data(), int(it.key().subblock));
    }
    EXPECT_EQ(seen, std::multiset<std::uint32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(cache.size(), expected.size());
}

// A plain LRU with pins, written from the cache's rules, to hold the cache's answers against.
class ReferenceLru {
public:
    explicit ReferenceLru(std::size_t capacity) : m_capacity(capacity) {}

    bool contains(const Key& k) const { return m_entries.count(asTuple(k)) != 0; }
    std::size_t size() const { return m_entries.size(); }

    // false when every entry is pinned; `evicted` unset when nothing was evicted.
    bool insert(const Key& k, Key& evicted) {
        // Reset first, so that an unset evicted means nothing was evicted.
        evicted = Key{};
        if (m_entries.size() == m_capacity) {
            // A full map with an empty recency list means every entry is pinned.
            if (m_lru.empty())
                return false;
            evicted = m_lru.back();
            m_lru.pop_back();
            m_entries.erase(asTuple(evicted));
        }
        m_lru.push_front(k);
        // Only called for absent keys. A new entry starts unpinned at the front, as the newest.
        m_entries[asTuple(k)] = Entry{0, m_lru.begin()};
        return true;
    }
    void touch(const Key& k) {
        Entry& e = m_entries.at(asTuple(k));
        // Touching a pinned key changes nothing, as in the cache.
        if (e.pins == 0) {
            m_lru.erase(e.place);
            m_lru.push_front(k);
            e.place = m_lru.begin();
        }
    }
    void remove(const Key& k) {
        // Copied, because the map entry is erased below.
        const Entry e = m_entries.at(asTuple(k));
        if (e.pins == 0)
            m_lru.erase(e.place);
        m_entries.erase(asTuple(k));
    }
    bool retain(const Key& k) {
        Entry& e = m_entries.at(asTuple(k));
        if (e.pins == 255)
            return false;
        // Only the first pin takes the key off the recency list.
        if (e.pins++ == 0)
            m_lru.erase(e.place);
        return true;
    }
    bool release(const Key& k) {
        Entry& e = m_entries.at(asTuple(k));
        if (e.pins == 0)
            return false;
        // Only the last release puts the key back, as the newest.
        if (--e.pins == 0) {
            m_lru.push_front(k);
            e.place = m_lru.begin();
        }
        return true;
    }
    std::set<std::tuple<int, int, int>> keys() const {
        std::set<std::tuple<int, int, int>> out;
        for (const auto& [k, e] : m_entries)
            out.insert(k);
        return out;
    }

private:
    // pins counts retains. place points into m_lru and is valid only while pins is zero, because a
    // pinned key is off the list.
    struct Entry {
        int pins;
        std::list<Key>::iterator place;
    };
    // Map key ordered subband, subblock, band. The cache's iterator keys are built in the same
    // order for comparison.
    static std::tuple<int, int, int> asTuple(const Key& k) {
        return {k.subband, int(k.subblock), k.band};
    }

    std::size_t m_capacity;
    // Keys that are not pinned, newest at the front; eviction takes from the back.
    std::list<Key> m_lru;
    std::map<std::tuple<int, int, int>, Entry> m_entries;
};

// Keys come from 160 values against capacity 48 and 13 buckets, so evictions and shared chains are
// frequent. Each step checks that find agrees with the model. For a held key it then touches it
// (40 percent), removes it (15), retains it (20) or releases it (25).
TEST(KeyCache, RandomOperationsAgreeWithAReferenceLruWithPins) {
    constexpr std::size_t kCapacity = 48;
    auto cache = refCache(13, kCapacity);
    ReferenceLru reference(kCapacity);
    std::mt19937 random(20261213);
    auto randomKey = [&] {
        // n picks subblock n mod 40, band n / 40 mod 2 and subband n / 80. For n = 123 that gives
        // subblock 3, band 1, subband 1.
        const auto n = random() % 160;
        return key(n % 40, std::uint16_t(n / 40 % 2), std::uint8_t(n / 80));
    };
    for (int op = 0; op < 100000; ++op) {
        const Key k = randomKey();
        const std::uint32_t slot = cache->find(k);
        ASSERT_EQ(slot != kEnd, reference.contains(k)) << "op " << op;
        const auto choice = random() % 100;
        // An absent key is inserted. The cache and the model must agree on success and on the
        // evicted key, unset included.
        if (slot == kEnd) {
            Key evicted;
            Key expectedEvicted;
            const bool expected = reference.insert(k, expectedEvicted);
            ASSERT_EQ(cache->insert(k, evicted) != kEnd, expected) << "op " << op;
            ASSERT_EQ(evicted, expectedEvicted) << "op " << op;
        } else if (choice < 40) {
            cache->touch(slot);
            reference.touch(k);
        } else if (choice < 55) {
            ASSERT_EQ(cache->remove(k), slot);
            reference.remove(k);
        } else if (choice < 75) {
            // Bursts now and then reach the pin count's ceiling.
            const int times = random() % 50 == 0 ? 300 : 1;
            for (int i = 0; i < times; ++i)
                ASSERT_EQ(cache->retain(slot), reference.retain(k)) << "op " << op;
        } else {
            ASSERT_EQ(cache->release(slot), reference.release(k)) << "op " << op;
        }
        ASSERT_EQ(cache->size(), reference.size());
        // Every thousand steps, the iterator's full key set is compared with the model's.
        if (op % 1000 == 0) {
            std::set<std::tuple<int, int, int>> held;
            for (PXKeyCacheIterator<RefCache> it(*cache); !it.atEnd(); it.advance())
                held.insert({it.key().subband, int(it.key().subblock), it.key().band});
            ASSERT_EQ(held, reference.keys()) << "op " << op;
        }
    }
}

} // namespace
} // namespace Parvix
