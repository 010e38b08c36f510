/*
 * Stress test in which three threads share one WX3ClientPlaneStore. A download thread feeds the
 * same full reply twenty times, a decoder thread copies records for each subband and block, and a
 * client thread asks for coverage and builds request runs. Every thread adds to one shared atomic
 * fault counter. The done flag stops both reader loops once the download thread finishes.
 */
#include "PlanesetFixture.h"
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/PlaneRecords.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3ClientPlaneStoreClient.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3Varint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;

// The download job takes replies into a store too small for the image, evicting as it goes,
// while a decoder copies records and the streaming client asks for coverage and request runs:
// every copy is whole (a present record holds its bytes, all equal to the plane's number).
TEST(WX3ClientPlaneStoreThreads, DecoderCopiesWhileRepliesEvict) {
    const WX3ImageInfo info = test::imageOf(128, 128, 2, 16, 2);
    WX3ClientPlaneStore store(info);
    ASSERT_EQ(store.init(31, 40), Status::Ok);
    std::uint64_t total = 0;
    {
        // Counts the descriptors in subband ordering so that a single run can request all of them.
        WX3PlaneDescIter walk;
        ASSERT_TRUE(walk.init(info, kOrderingSubband));
        for (walk.start(); !walk.isDone(); walk.next())
            ++total;
    }
    // Every descriptor requested; plane p's record holds p + 1 bytes of value p.
    WX3RequestBodyWriter writer;
    ASSERT_EQ(writer.init(kOrderingSubband, -1), Status::Ok);
    ASSERT_EQ(writer.addRun(total, true), Status::Ok);
    ASSERT_EQ(writer.finish(), Status::Ok);
    auto bodyStream = fixtures::memoryStreamWith({});
    ASSERT_EQ(writer.writeTo(*bodyStream), Status::Ok);
    const Bytes body = fixtures::contentOf(*bodyStream);
    Bytes records;
    for (std::uint64_t d = 0; d < total; ++d) {
        // The plane number wraps modulo 32 so it fits in a byte: descriptor 33 gives plane 1, a
        // record of 2 bytes of value 1.
        const std::uint8_t plane = std::uint8_t(d % 32);
        // Each record is the byte 0xC0, the varint length, two zero bytes, then the payload.
        records.push_back(0xC0);
        const Bytes length = testenc::varint(plane + 1u, 0, 0);
        records.insert(records.end(), length.begin(), length.end());
        records.insert(records.end(), {0, 0});
        records.insert(records.end(), plane + 1u, plane);
    }

    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::thread download([&] {
        for (int round = 0; round < 20; ++round) {
            // Each round builds fresh streams, because reading consumes a stream's position.
            auto in = fixtures::memoryStreamWith(body);
            WX3RequestBody runs;
            auto reply = fixtures::memoryStreamWith(records);
            WX3RecordInput input(*reply, records.size());
            bool stored = false;
            // A round counts as a fault if parsing the body fails, taking the reply fails, or
            // nothing is reported as stored.
            if (runs.read(*in, body.size()) != Status::Ok ||
                store.takeReply(runs, input, stored) != Status::Ok || !stored)
                ++faults;
        }
        done = true;
    });
    std::thread decoder([&] {
        WX3ClientPlaneStoreClient client(store, nullptr);
        std::vector<WX3PlaneRecord> out(64);
        // The loop may finish before any reply arrives, so absent records must be tolerated.
        while (!done) {
            for (std::uint8_t s = 0; s < info.subbandCount(); ++s)
                for (std::uint32_t b = 0; b < 4; ++b) {
                    if (client.readRecords(s, b, out, false) != Status::Ok)
                        ++faults;
                    for (std::size_t k = 0; k < out.size(); ++k) {
                        const WX3PlaneRecord& r = out[k];
                        // Eviction can leave any record absent, so only present copies are
                        // checked.
                        if (!r.isPresent())
                            continue;
                        const std::uint8_t plane = std::uint8_t(k % 32);
                        // Checking the length and the last byte catches a copy that was torn by a
                        // concurrent eviction.
                        if (r.length != plane + 1u || r.data() == nullptr ||
                            r.data()[r.length - 1] != plane)
                            ++faults;
                    }
                }
        }
    });
    std::thread client([&] {
        while (!done) {
            WX3Coverage coverage;
            // The coverage query runs concurrently with replies and evictions, and its counts must
            // stay consistent.
            if (store.coverage({0, 0, 63, 63}, 0, coverage) != Status::Ok ||
                coverage.presentCount > coverage.headerCount)
                ++faults;
            WX3RequestBodyWriter request;
            if (request.init(kOrderingSubband, -1) != Status::Ok ||
                store.buildRequestRuns({0, 0, 3, 3}, 1, request) != Status::Ok)
                ++faults;
        }
    });
    // All threads are joined before the shared counters are read.
    download.join();
    decoder.join();
    client.join();
    EXPECT_EQ(faults.load(), 0);
    // Each successful reply counts as exactly one update.
    EXPECT_EQ(store.updateCount(), 20u);
}

} // namespace
} // namespace Parvix
