// One block cache shared by a downloading thread and decoding threads: every operation holds the
// cache's own lock, and a value found stays whole while others evict it.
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

TEST(WX2BlockCacheThreads, IntakeAndLookupsRunTogether) {
    WX2BlockCache cache(64);
    std::atomic<bool> failed{false};
    constexpr std::int32_t kKeys = 200;
    constexpr int kRounds = 20000;
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            const std::int32_t k = round % kKeys;
            if (!cache.insert(WX2BlockKey{1, 2, k}, valueFor(k), true))
                failed = true;
            if (round % 5000 == 4999 && cache.grow(64 + std::uint32_t(round) / 500) != 0)
                failed = true;
        }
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

} // namespace
} // namespace Parvix
