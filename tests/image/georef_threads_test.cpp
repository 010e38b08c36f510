/*
 * Four threads each turn forty "EPSG:" codes for UTM north zones into WKT and read the exact EPSG
 * code back, all at the same time. Any failed call or mismatched code is counted in one shared
 * atomic. The count is checked only after every thread has been joined.
 */
#include "core/PXStatus.h"
#include "image/georef/PXSpatialReference.h"
#include "support/fixtures/GeoTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// Threads resolving and examining systems at once share the caches and GDAL: each gets its own
// system back.
TEST(GeoreferencingThreadsTest, ConcurrentQueriesGetTheirOwnAnswers) {
    if (!fixtures::configureGeoLibraries())
        GTEST_SKIP() << "GDAL data or PROJ not installed";
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < kRounds; ++round) {
                // Zones run from 1 to 60, and the threads' ranges overlap, so the same code is
                // resolved by several threads at once. For example, thread 1 in round 25 gets 1 +
                // (40 + 25) % 60 = 6, which is EPSG:32606.
                const int zone = 1 + (t * kRounds + round) % 60;
                const std::string input = "EPSG:" + std::to_string(32600 + zone);
                std::optional<std::string> wkt;
                int code = 0;
                // The `||` short-circuits, so `wkt` is dereferenced only after `wktFromUserInput`
                // has answered Ok.
                if (wktFromUserInput(input.c_str(), wkt) != Status::Ok ||
                    exactEpsgFromWkt(wkt->c_str(), code) != Status::Ok || code != 32600 + zone)
                    ++wrong;
            }
        });
    }
    // Every thread must be joined before `wrong` is read. Destroying a joinable `std::thread`
    // calls `std::terminate`.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace Parvix
