#include "support/stream/PXIONullStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// Workers count what they would write through the shared null stream at the same time; each
// must see exactly its own bytes, and (under ThreadSanitizer) touch no state another one uses.
TEST(SharedNullStreamThreads, WorkersCountOnlyTheirOwnBytes) {
    constexpr int kWrites = 20000;
    constexpr std::uint32_t kBytes[] = {3, 7};
    std::latch start(2);
    std::vector<std::int64_t> counted(2, -1);
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            PXIONullStream& stream = sharedNullStream();
            start.arrive_and_wait();
            if (!stream.isOpened() && stream.open() != 0)
                return;
            const std::int64_t before = stream.tell();
            std::uint8_t buffer[8] = {};
            for (int i = 0; i < kWrites; ++i) {
                if (stream.write(buffer, kBytes[w]) != kBytes[w])
                    return;
            }
            counted[std::size_t(w)] = stream.tell() - before;
            (void)stream.close();
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(counted[0], std::int64_t(kWrites) * kBytes[0]);
    EXPECT_EQ(counted[1], std::int64_t(kWrites) * kBytes[1]);
}

} // namespace
} // namespace Parvix
