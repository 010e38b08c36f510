// The WX2 block cache: the key's hash, the table size, LRU eviction, entries outside the list,
// replacement of a live key, values that outlive their eviction, pins, erasing, growth, and a
// long random run against a plain model of what the cache must hold.
#include "core/PXStatus.h"
#include "wavix/wx2/WX2BlockCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <tuple>

namespace Parvix {
namespace {

using Value = std::shared_ptr<const WX2BlockValue>;

// A code-block value whose one band holds `tag`, so tests can tell values apart.
Value valueOf(std::uint8_t tag) {
    return std::make_shared<WX2CodeBlockValue>(std::vector<std::vector<std::uint8_t>>{{tag}});
}

int tagOf(const Value& value) {
    const auto* code = dynamic_cast<const WX2CodeBlockValue*>(value.get());
    return code ? code->bands()[0][0] : -1;
}

WX2BlockKey codeKey(std::int32_t k) {
    return WX2BlockKey{0, 0, k};
}

TEST(WX2BlockCache, KeyHash) {
    struct Case {
        WX2BlockKey key;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0x1ae2f37bb34a05},
        {{0, 0, -1}, 0x1aed24e362bb41},
        {{7, 12, 4}, 0x1ae31b2cc132fc},
        {{0x1234, 0xABCD, 0x01020304}, 0x1ae31c18d9056d},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key.hash(), c.hash);
}

TEST(WX2BlockCache, TableSizeIsThePrimeAboveTwiceTheCapacity) {
    struct Case {
        std::uint32_t capacity;
        std::uint32_t tableSize;
    };
    // 50000 and above were out of reach of the shared prime service.
    for (const Case c :
         {Case{10000, 20011}, Case{3, 7}, Case{50000, 100003}, Case{60000, 120011}}) {
        WX2BlockCache cache(c.capacity);
        EXPECT_EQ(cache.tableSize(), c.tableSize);
        EXPECT_EQ(cache.byteCount(), 32 + 4 * std::uint64_t(c.tableSize));
        EXPECT_GE(cache.byteLimit(), 24 * std::uint64_t(c.tableSize) + 32);
    }
}

TEST(WX2BlockCache, EvictsTheLeastRecentlyUsed) {
    WX2BlockCache cache(10000);
    for (std::int32_t k = 0; k <= 10000; ++k)
        ASSERT_TRUE(cache.insert(codeKey(k), valueOf(std::uint8_t(k)), true));
    EXPECT_EQ(cache.count(), 10000u);
    EXPECT_EQ(cache.find(codeKey(0)), nullptr);
    EXPECT_NE(cache.find(codeKey(1)), nullptr);
    ASSERT_TRUE(cache.insert(codeKey(10001), valueOf(1), true));
    EXPECT_NE(cache.findIndex(codeKey(1)), -1);
    EXPECT_EQ(cache.findIndex(codeKey(2)), -1);
    EXPECT_NE(cache.findIndex(codeKey(3)), -1);
}

TEST(WX2BlockCache, UnlistedEntriesAreNeverEvicted) {
    WX2BlockCache cache(3);
    ASSERT_TRUE(cache.insert(codeKey(100), valueOf(100), false));
    for (std::int32_t k = 0; k < 50; ++k)
        ASSERT_TRUE(cache.insert(codeKey(k), valueOf(std::uint8_t(k)), true));
    EXPECT_EQ(tagOf(cache.find(codeKey(100))), 100);
    cache.clear();
    for (std::int32_t k = 0; k < 3; ++k)
        ASSERT_TRUE(cache.insert(codeKey(k), valueOf(std::uint8_t(k)), false));
    EXPECT_FALSE(cache.insert(codeKey(3), valueOf(3), true));
    EXPECT_EQ(cache.count(), 3u);
}

TEST(WX2BlockCache, FindsPastAnEvictedPosition) {
    // Capacity 3, table 7: code blocks 0, 7 and 14 of block 0 of subband 0 share their first
    // position, so 7 sits one probe further than 0.
    WX2BlockCache cache(3);
    ASSERT_TRUE(cache.insert(codeKey(0), valueOf(0), true));
    ASSERT_TRUE(cache.insert(codeKey(7), valueOf(7), true));
    ASSERT_TRUE(cache.insert(codeKey(1), valueOf(1), true));
    ASSERT_TRUE(cache.insert(codeKey(2), valueOf(2), true)); // evicts 0
    EXPECT_EQ(cache.find(codeKey(0)), nullptr);
    EXPECT_EQ(tagOf(cache.find(codeKey(7))), 7);
}

TEST(WX2BlockCache, BlockWithoutDataIsFoundLikeAnyValue) {
    WX2BlockCache cache(4);
    const WX2BlockKey header{3, 9, kWX2HeaderCodeBlock};
    ASSERT_TRUE(cache.insert(header, std::make_shared<WX2BlockHeaderValue>(), true));
    const auto found = std::dynamic_pointer_cast<const WX2BlockHeaderValue>(cache.find(header));
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->hasData());
    EXPECT_TRUE(found->bands().empty());
}

TEST(WX2BlockCache, InsertingALiveKeyReplacesItsValue) {
    // Capacity 3, table 7: 0 and 7 share a first position. With 0 evicted and its position
    // free, a second insert of 7 must replace 7's value, not add a second copy at that position
    // at the cost of evicting another entry.
    WX2BlockCache cache(3);
    ASSERT_TRUE(cache.insert(codeKey(0), valueOf(0), true));
    ASSERT_TRUE(cache.insert(codeKey(7), valueOf(7), true));
    ASSERT_TRUE(cache.insert(codeKey(1), valueOf(1), true));
    ASSERT_TRUE(cache.insert(codeKey(2), valueOf(2), true)); // evicts 0
    ASSERT_NE(cache.find(codeKey(7)), nullptr);
    ASSERT_TRUE(cache.insert(codeKey(7), valueOf(70), true));
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(tagOf(cache.find(codeKey(7))), 70);
    EXPECT_EQ(tagOf(cache.find(codeKey(1))), 1);
    EXPECT_EQ(tagOf(cache.find(codeKey(2))), 2);
}

TEST(WX2BlockCache, AValueFoundOutlivesItsEviction) {
    WX2BlockCache cache(1);
    WX2HeaderBand band;
    band.empty = false;
    band.values = {1, 2, 3};
    ASSERT_TRUE(cache.insert(WX2BlockKey{1, 2, -1},
                             std::make_shared<WX2BlockHeaderValue>(std::vector{band}), true));
    const auto held =
        std::dynamic_pointer_cast<const WX2BlockHeaderValue>(cache.find(WX2BlockKey{1, 2, -1}));
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(cache.insert(codeKey(5), valueOf(5), true));
    EXPECT_EQ(cache.find(WX2BlockKey{1, 2, -1}), nullptr);
    EXPECT_EQ(held->bands()[0].values, (std::vector<std::uint8_t>{1, 2, 3}));
}

// A pinned entry leaves the list until its last pin goes, then rejoins it at the head; a live
// key inserted again keeps its pins.
TEST(WX2BlockCache, PinnedEntriesStayUntilTheirLastPinGoes) {
    WX2BlockCache cache(3);
    for (std::int32_t k = 0; k < 3; ++k)
        ASSERT_TRUE(cache.insert(codeKey(k), valueOf(std::uint8_t(k)), true));
    WX2BlockPin first = cache.pin(codeKey(0));
    WX2BlockPin second = cache.pin(codeKey(0));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(tagOf(first.value()), 0);
    EXPECT_TRUE(cache.pin(codeKey(9)).empty());
    ASSERT_TRUE(cache.insert(codeKey(3), valueOf(3), true));   // evicts 1
    ASSERT_TRUE(cache.insert(codeKey(4), valueOf(4), true));   // evicts 2
    ASSERT_TRUE(cache.insert(codeKey(0), valueOf(100), true)); // a new value, still pinned
    WX2BlockPin moved = std::move(first);
    EXPECT_TRUE(first.empty());
    ASSERT_TRUE(cache.insert(codeKey(5), valueOf(5), true)); // evicts 3
    moved.reset();
    ASSERT_TRUE(cache.insert(codeKey(6), valueOf(6), true)); // evicts 4
    EXPECT_EQ(cache.findIndex(codeKey(4)), -1);
    EXPECT_EQ(tagOf(second.value()), 0);
    second.reset();
    ASSERT_TRUE(cache.insert(codeKey(7), valueOf(7), true)); // evicts 5
    EXPECT_EQ(tagOf(cache.find(codeKey(6))), 6);
    ASSERT_TRUE(cache.insert(codeKey(8), valueOf(8), true)); // evicts 0, now the oldest
    EXPECT_EQ(cache.findIndex(codeKey(0)), -1);
    EXPECT_EQ(cache.count(), 3u);
}

// A cache full of pins refuses insertions rather than grow past its capacity; growth keeps the
// pins, and a pin taken before a clear releases nothing of what came after.
TEST(WX2BlockCache, PinsThroughAFullCacheGrowthAndClear) {
    WX2BlockCache cache(2);
    ASSERT_TRUE(cache.insert(codeKey(0), valueOf(0), true));
    ASSERT_TRUE(cache.insert(codeKey(1), valueOf(1), true));
    WX2BlockPin a = cache.pin(codeKey(0));
    WX2BlockPin b = cache.pin(codeKey(1));
    EXPECT_FALSE(cache.insert(codeKey(2), valueOf(2), true));
    EXPECT_EQ(cache.count(), 2u);
    ASSERT_EQ(cache.grow(4), Status::Ok);
    for (std::int32_t k = 2; k < 20; ++k)
        ASSERT_TRUE(cache.insert(codeKey(k), valueOf(std::uint8_t(k)), true));
    EXPECT_EQ(tagOf(cache.find(codeKey(0))), 0);
    EXPECT_EQ(tagOf(cache.find(codeKey(1))), 1);
    a.reset();
    for (std::int32_t k = 20; k < 24; ++k)
        ASSERT_TRUE(cache.insert(codeKey(k), valueOf(std::uint8_t(k)), true));
    EXPECT_EQ(cache.findIndex(codeKey(0)), -1);
    EXPECT_NE(cache.findIndex(codeKey(1)), -1);

    cache.clear();
    ASSERT_TRUE(cache.insert(codeKey(1), valueOf(41), true));
    WX2BlockPin after = cache.pin(codeKey(1));
    b.reset();
    for (std::int32_t k = 30; k < 40; ++k)
        ASSERT_TRUE(cache.insert(codeKey(k), valueOf(std::uint8_t(k)), true));
    EXPECT_EQ(tagOf(cache.find(codeKey(1))), 41);
}

// An erased entry is gone whether pinned or not, and its record still leads a lookup past it; a
// pin of the erased value releases nothing of the value stored later under its key, which keeps
// its own pin. The block's code blocks held are listed without its header or other blocks'.
TEST(WX2BlockCache, ErasedEntriesAndTheirPins) {
    WX2BlockCache cache(3);
    const WX2BlockKey header{0, 0, kWX2HeaderCodeBlock};
    const WX2BlockKey other{0, 1, 0};
    ASSERT_TRUE(cache.insert(header, valueOf(9), true));
    ASSERT_TRUE(cache.insert(codeKey(0), valueOf(0), true));
    ASSERT_TRUE(cache.insert(codeKey(1), valueOf(1), true));
    std::vector<WX2BlockKey> held = cache.codeBlocksHeld(0, 0);
    std::sort(held.begin(), held.end(),
              [](const WX2BlockKey& a, const WX2BlockKey& b) { return a.codeBlock < b.codeBlock; });
    EXPECT_EQ(held, (std::vector<WX2BlockKey>{codeKey(0), codeKey(1)}));
    WX2BlockPin stale = cache.pin(codeKey(0));
    EXPECT_TRUE(cache.erase(codeKey(0)));
    EXPECT_FALSE(cache.erase(codeKey(0)));
    EXPECT_EQ(cache.findIndex(codeKey(0)), -1);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(tagOf(stale.value()), 0);
    EXPECT_EQ(cache.codeBlocksHeld(0, 0), std::vector<WX2BlockKey>{codeKey(1)});

    ASSERT_TRUE(cache.insert(codeKey(0), valueOf(50), true));
    WX2BlockPin fresh = cache.pin(codeKey(0));
    stale.reset();
    ASSERT_TRUE(cache.insert(other, valueOf(2), true));                // evicts the header
    ASSERT_TRUE(cache.insert(WX2BlockKey{0, 1, 1}, valueOf(3), true)); // evicts code block 1
    ASSERT_TRUE(cache.insert(WX2BlockKey{0, 1, 2}, valueOf(4), true)); // evicts `other`
    EXPECT_EQ(cache.findIndex(header), -1);
    EXPECT_EQ(cache.findIndex(other), -1);
    EXPECT_EQ(tagOf(cache.find(codeKey(0))), 50);
    fresh.reset();
    EXPECT_EQ(cache.count(), 3u);
}

TEST(WX2BlockCache, SixtyThousandEntriesAndGrowth) {
    WX2BlockCache cache(10000);
    auto keyOf = [](std::uint32_t i) {
        return WX2BlockKey{std::uint16_t(i % 13), std::uint16_t(i / 13 % 400), std::int32_t(i)};
    };
    for (std::uint32_t i = 0; i < 10000; ++i)
        ASSERT_TRUE(cache.insert(keyOf(i), valueOf(std::uint8_t(i)), i % 10 != 0));
    ASSERT_EQ(cache.grow(60000), Status::Ok);
    EXPECT_EQ(cache.capacity(), 60000u);
    EXPECT_EQ(cache.tableSize(), 120011u);
    EXPECT_EQ(cache.count(), 10000u);
    for (std::uint32_t i = 10000; i < 60000; ++i)
        ASSERT_TRUE(cache.insert(keyOf(i), valueOf(std::uint8_t(i)), true));
    EXPECT_EQ(cache.count(), 60000u);
    for (std::uint32_t i = 0; i < 60000; ++i)
        ASSERT_EQ(tagOf(cache.find(keyOf(i))), std::uint8_t(i)) << i;
    // The list kept its order through growth: the oldest listed entry goes first.
    ASSERT_TRUE(cache.insert(keyOf(60000), valueOf(0), true));
    EXPECT_EQ(cache.findIndex(keyOf(1)), -1);
    EXPECT_NE(cache.findIndex(keyOf(0)), -1);
    EXPECT_NE(cache.findIndex(keyOf(2)), -1);

    EXPECT_EQ(cache.grow(WX2BlockCache::kMaxCapacity + 1), Status::OutOfRange);
    EXPECT_EQ(cache.grow(100), Status::Ok);
    EXPECT_EQ(cache.capacity(), 60000u);
    EXPECT_EQ(cache.count(), 60000u);
}

// What the cache must hold: every live key with its value, and the listed keys from newest to
// oldest.
class ReferenceCache {
public:
    explicit ReferenceCache(std::uint32_t capacity) : m_capacity(capacity) {}

    bool insert(const WX2BlockKey& key, int value, bool listed) {
        if (auto it = m_values.find(key); it != m_values.end()) {
            m_order.remove(key);
        } else {
            while (m_values.size() + 1 > m_capacity && !m_order.empty()) {
                m_values.erase(m_order.back());
                m_order.pop_back();
            }
            if (m_values.size() + 1 > m_capacity)
                return false;
        }
        m_values[key] = value;
        if (listed)
            m_order.push_front(key);
        return true;
    }
    int find(const WX2BlockKey& key, bool refresh) {
        const auto it = m_values.find(key);
        if (it == m_values.end())
            return -1;
        if (refresh && std::find(m_order.begin(), m_order.end(), key) != m_order.end()) {
            m_order.remove(key);
            m_order.push_front(key);
        }
        return it->second;
    }
    bool erase(const WX2BlockKey& key) {
        m_order.remove(key);
        return m_values.erase(key) > 0;
    }
    void clear() {
        m_values.clear();
        m_order.clear();
    }
    void grow(std::uint32_t capacity) { m_capacity = std::max(m_capacity, capacity); }
    std::size_t count() const { return m_values.size(); }

private:
    struct Less {
        bool operator()(const WX2BlockKey& a, const WX2BlockKey& b) const {
            return std::tie(a.subband, a.block, a.codeBlock) <
                   std::tie(b.subband, b.block, b.codeBlock);
        }
    };
    std::uint32_t m_capacity;
    std::map<WX2BlockKey, int, Less> m_values;
    std::list<WX2BlockKey> m_order;
};

TEST(WX2BlockCache, RandomOperationsAgreeWithTheReference) {
    std::mt19937 random(20261213);
    WX2BlockCache cache(40);
    ReferenceCache reference(40);
    std::uniform_int_distribution<int> operation(0, 99);
    std::uniform_int_distribution<int> keyPart(0, 9);
    std::uniform_int_distribution<int> tag(0, 255);
    auto randomKey = [&] {
        return WX2BlockKey{std::uint16_t(keyPart(random)), std::uint16_t(keyPart(random)),
                           keyPart(random) - 1};
    };
    std::uint32_t capacity = 40;
    for (int step = 0; step < 100000; ++step) {
        const int op = operation(random);
        const WX2BlockKey key = randomKey();
        if (op < 45) {
            const int value = tag(random);
            const bool listed = op % 9 != 0;
            ASSERT_EQ(cache.insert(key, valueOf(std::uint8_t(value)), listed),
                      reference.insert(key, value, listed))
                << step;
        } else if (op < 75) {
            ASSERT_EQ(tagOf(cache.find(key)), reference.find(key, true)) << step;
        } else if (op < 94) {
            ASSERT_EQ(cache.findIndex(key) >= 0, reference.find(key, false) >= 0) << step;
        } else if (op < 98) {
            ASSERT_EQ(cache.erase(key), reference.erase(key)) << step;
        } else if (op == 98 && step % 7 == 0) {
            cache.clear();
            reference.clear();
        } else if (op == 99 && capacity < 400) {
            capacity += 20;
            ASSERT_EQ(cache.grow(capacity), Status::Ok);
            reference.grow(capacity);
        }
        ASSERT_EQ(cache.count(), reference.count()) << step;
    }
}

} // namespace
} // namespace Parvix
