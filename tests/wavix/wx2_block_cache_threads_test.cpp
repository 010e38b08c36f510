// One block cache shared by a downloading thread and decoding threads: every operation holds the
// cache's own lock, a value found stays whole while others evict it, and an entry a decode has
// pinned stays in the cache however much the others insert.
#include "wavix/wx2/WX2BlockCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// Every band of the value for code block k holds k's low byte, 64 times.
std::shared_ptr<const WX2BlockValue> valueFor(std::int32_t k) {
    return std::make_shared<WX2CodeBlockValue>(
        std::vector<std::vector<std::uint8_t>>(3, std::vector<std::uint8_t>(64, std::uint8_t(k))));
}

bool wholeFor(const std::shared_ptr<const WX2BlockValue>& value, std::int32_t k) {
    const auto* code = dynamic_cast<const WX2CodeBlockValue*>(value.get());
    if (!code || code->bands().size() != 3)
        return false;
    for (const auto& band : code->bands()) {
        if (band != std::vector<std::uint8_t>(64, std::uint8_t(k)))
            return false;
    }
    return true;
}

constexpr std::int32_t kKeys = 200;
constexpr int kRounds = 20000;

// The download: code blocks 0 to kKeys - 1 of one block over and over, `each` told after every
// insertion its round and whether the value was stored.
template <class Each>
void insertRoundRobin(WX2BlockCache& cache, Each each) {
    for (int round = 0; round < kRounds; ++round) {
        const std::int32_t k = round % kKeys;
        each(round, cache.insert(WX2BlockKey{1, 2, k}, valueFor(k), true));
    }
}

TEST(WX2BlockCacheThreads, IntakeAndLookupsRunTogether) {
    WX2BlockCache cache(64);
    std::atomic<bool> failed{false};
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
        insertRoundRobin(cache, [&](int round, bool stored) {
            if (!stored)
                failed = true;
            if (round % 5000 == 4999 && cache.grow(64 + std::uint32_t(round) / 500) != 0)
                failed = true;
        });
    });
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::int32_t k = (round * 7 + t) % kKeys;
                const auto value = cache.find(WX2BlockKey{1, 2, k});
                if (value && !wholeFor(value, k))
                    failed = true;
                (void)cache.findIndex(WX2BlockKey{1, 2, (k + 1) % kKeys});
                if (cache.count() > cache.capacity())
                    failed = true;
            }
        });
    }
    threads.clear();
    EXPECT_FALSE(failed.load());
    EXPECT_LE(cache.count(), cache.capacity());
}

TEST(WX2BlockCacheThreads, PinnedEntriesOutlastAnotherThreadsInsertions) {
    WX2BlockCache cache(32);
    std::atomic<bool> failed{false};
    std::atomic<int> pinnedLookups{0};
    std::atomic<bool> downloading{true};
    for (std::int32_t k = 0; k < 32; ++k)
        ASSERT_TRUE(cache.insert(WX2BlockKey{1, 2, k}, valueFor(k), true));
    std::vector<std::jthread> threads;
    // An insertion is refused only while the decoders' pins fill the cache.
    threads.emplace_back([&] {
        insertRoundRobin(cache, [](int, bool) {});
        downloading = false;
    });
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; downloading || round < kRounds / 10; ++round) {
                const std::int32_t k = (round * 13 + t) % kKeys;
                const WX2BlockPin pin = cache.pin(WX2BlockKey{1, 2, k});
                if (pin.empty())
                    continue;
                // Several strips of one decode, while the download goes on.
                for (int strip = 0; strip < 10; ++strip) {
                    if (cache.find(WX2BlockKey{1, 2, k}) == nullptr || !wholeFor(pin.value(), k))
                        failed = true;
                    ++pinnedLookups;
                    std::this_thread::yield();
                }
            }
        });
    }
    threads.clear();
    EXPECT_FALSE(failed.load());
    EXPECT_GT(pinnedLookups.load(), 0);
    EXPECT_LE(cache.count(), cache.capacity());
    // With every pin gone the whole cache can be evicted again.
    for (std::int32_t k = 0; k < 32; ++k)
        ASSERT_TRUE(cache.insert(WX2BlockKey{9, 9, k}, valueFor(k), true));
    EXPECT_EQ(cache.findIndex(WX2BlockKey{1, 2, 0}), -1);
}

} // namespace
} // namespace Parvix
