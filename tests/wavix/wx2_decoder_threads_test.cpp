/*
 * Checks that a WX2Decoder on a shared database gives up the database's lock however a scene ends,
 * and that a second reader waits until the first scene ends. sharedDatabase builds a small encoded
 * database for each case. Each scene runs on a worker thread, and two latches keep that thread
 * alive while the main thread calls freeForAnotherThread. freeForAnotherThread probes the lock
 * from a third, detached thread with a bounded wait.
 */
#include "WX2Decode.h"

#include "image/stage/PXIDelegates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;

// Encodes a 48 x 40 one-band picture with two levels and 16 x 16 blocks, then flags it shared, the
// mode these lock tests depend on; each call returns a fresh database.
std::shared_ptr<WX2FileDBInfo> sharedDatabase() {
    WX2EncodeOptions o;
    o.levels = 2;
    o.blockWidth = 16;
    o.blockHeight = 16;
    auto db = wx2Database(wx2EncodeFile(wx2Picture(48, 40, 1), o));
    db->setShared(true);
    return db;
}

// Whether another thread can take the database's lock within a few seconds. A thread that
// cannot stays blocked; it is detached so the test still ends.
bool freeForAnotherThread(std::shared_ptr<WX2DBInfo> db) {
    // The promise is shared with the probe thread, so it stays alive if that thread is still
    // blocked when the 5-second wait gives up.
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    std::thread([db, taken] {
        if (db->lock() == Status::Ok && db->unlock() == Status::Ok) {
            taken->set_value();
        }
    }).detach();
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST(WX2DecoderLock, ASharedDatabaseIsFreeAfterEveryWayAScenePasses) {
    // Captureless lambdas convert to the plain function pointer run.
    struct Case {
        const char* name;
        void (*run)(WX2Decoder&);
    };
    const Case cases[] = {
        {"interrupted strip, then end",
         [](WX2Decoder& d) {
             // StopAt(3) goes to setScene as its stop hook; the case expects the strip to report
             // WX2Interrupted and endScene to still succeed.
             StopAt stop(3);
             ASSERT_EQ(d.setScene({0, 0, 47, 39}, 0, 8, &stop), Status::Ok);
             PXIBandBuffer buffer(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8), 48, 8);
             EXPECT_EQ(d.decodeStrip(buffer), Status::WX2Interrupted);
             EXPECT_EQ(d.endScene(), Status::Ok);
         }},
        {"two scenes without a strip, then end",
         [](WX2Decoder& d) {
             ASSERT_EQ(d.setScene({0, 0, 47, 39}, 0, 8, nullptr), Status::Ok);
             ASSERT_EQ(d.setScene({0, 0, 9, 9}, 1, 8, nullptr), Status::Ok);
             EXPECT_EQ(d.endScene(), Status::Ok);
         }},
        {"a scene that fails",
         [](WX2Decoder& d) {
             // Level 3 lies beyond the two encoded levels, so setScene refuses; the probe then
             // checks that the failed call left the lock free.
             EXPECT_EQ(d.setScene({0, 0, 9, 9}, 3, 8, nullptr), Status::WX2LevelBeyond);
         }},
        {"end twice",
         [](WX2Decoder& d) {
             ASSERT_EQ(d.setScene({0, 0, 9, 9}, 0, 8, nullptr), Status::Ok);
             EXPECT_EQ(d.endScene(), Status::Ok);
             EXPECT_EQ(d.endScene(), Status::Ok);
         }},
        {"decoder destroyed inside a scene",
         [](WX2Decoder& d) {
             ASSERT_EQ(d.setScene({0, 0, 9, 9}, 0, 8, nullptr), Status::Ok);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = sharedDatabase();
        // The scene runs on a thread of its own, as a pixel-cache worker would, which stays
        // alive while another thread tries the lock (a lock whose owner ended is taken as
        // abandoned, which would hide one left held).
        std::latch ran(1);
        std::latch checked(1);
        // The thread captures the latches, db and c by reference; join at the end of each
        // iteration keeps them alive long enough.
        std::thread worker([&] {
            {
                WX2Decoder decoder(*db);
                // The inner block destroys the decoder before ran is counted down, so the probe
                // sees the state after destruction, which the last case relies on.
                c.run(decoder);
            }
            ran.count_down();
            // The worker stays here, alive, until the main thread has finished probing.
            checked.wait();
        });
        ran.wait();
        EXPECT_TRUE(freeForAnotherThread(db));
        checked.count_down();
        worker.join();
    }
}

TEST(WX2DecoderLock, ASecondReaderWaitsForTheFirstScene) {
    auto db = sharedDatabase();
    WX2Decoder first(*db);
    ASSERT_EQ(first.setScene({0, 0, 47, 39}, 0, 8, nullptr), Status::Ok);
    EXPECT_TRUE(first.holdsLock());
    std::latch started(1);
    std::promise<WX2Pixels> result;
    std::thread second([&] {
        WX2Decoder decoder(*db);
        started.count_down();
        // This decode needs the lock that first still holds, so it should block until
        // first.endScene.
        result.set_value(wx2DecodeRect(decoder, *db, {0, 0, 47, 39}, 0, 8));
    });
    started.wait();
    std::future<WX2Pixels> got = result.get_future();
    // No result within 200 ms shows the second reader is blocked behind the first scene; once
    // endScene runs, it must finish with Ok.
    EXPECT_EQ(got.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(first.endScene(), Status::Ok);
    EXPECT_EQ(got.get().status, Status::Ok);
    second.join();
}

} // namespace
} // namespace Parvix::test
