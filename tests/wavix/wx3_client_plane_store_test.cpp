#include "PlanesetFixture.h"
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/PlaneRecords.h"
#include "testenc/WX3Encoder.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3ClientPlaneStoreClient.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FilePlaneStoreClient.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3LocalCopy.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketType.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3SubblockLocator.h"
#include "wavix/wx3/WX3Varint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;
using test::descriptorsOf;
using test::imageOf;
using test::PlanesetFile;
using test::planesetFile;
using test::recordsFor;

// What the server sends for one requested descriptor: nothing known (flag byte 0) or a record.
using ReplyRecord = std::optional<testenc::Record>;

// A reply record as the protocol frames it: flag byte, then length and distortion value when the
// header is known, the key index, and the data when present. `withData` false sends the header
// of a record's data without the data.
void appendReplyRecord(Bytes& out, const ReplyRecord& record, std::uint8_t keyWidth,
                       bool withData = true) {
    if (!record) {
        out.push_back(0);
        return;
    }
    const bool present = withData && !record->data.empty();
    out.push_back(std::uint8_t(0x80 | (present ? 0x40 : 0) | (record->raw ? 0x02 : 0)));
    const Bytes length = testenc::varint(record->data.size(), 0, 0);
    out.insert(out.end(), length.begin(), length.end());
    out.push_back(std::uint8_t(record->distortion >> 8));
    out.push_back(std::uint8_t(record->distortion));
    for (int i = keyWidth - 1; i >= 0; --i)
        out.push_back(std::uint8_t(record->keyIndex >> (8 * i)));
    if (present)
        out.insert(out.end(), record->data.begin(), record->data.end());
}

// One exchange: which descriptors (indices into the subband-order sequence) were requested, and
// the reply to each.
struct Reply {
    std::map<std::size_t, ReplyRecord> records;
};

// Flag byte 0 for plane 0 of every component: the whole image known to be empty.
Reply everyComponentEmpty(const std::vector<WX3PlaneDesc>& descs) {
    Reply reply;
    for (std::size_t i = 0; i < descs.size(); ++i)
        if (descs[i].plane == 0)
            reply.records[i] = std::nullopt;
    return reply;
}

struct Intake {
    int status = -1;
    bool stored = false;
};

Intake take(WX3ClientPlaneStore& store, const Reply& reply, std::size_t total,
            std::optional<Bytes> payload = std::nullopt) {
    WX3RequestBodyWriter writer;
    EXPECT_EQ(writer.init(kOrderingSubband, -1), Status::Ok);
    Bytes records;
    std::size_t next = 0;
    for (const auto& [index, record] : reply.records) {
        if (index > next) {
            EXPECT_EQ(writer.addRun(index - next, false), Status::Ok);
        }
        EXPECT_EQ(writer.addRun(1, true), Status::Ok);
        appendReplyRecord(records, record, store.imageInfo().keyIndexWidth);
        next = index + 1;
    }
    if (next < total) {
        EXPECT_EQ(writer.addRun(total - next, false), Status::Ok);
    }
    WX3RequestBody runs;
    test::readBack(writer, runs);
    const Bytes bytes = payload.value_or(records);
    auto replyStream = memoryStreamWith(bytes);
    WX3RecordInput input(*replyStream, bytes.size());
    Intake out;
    out.status = store.takeReply(runs, input, out.stored);
    return out;
}

// Which descriptors of the subband-order sequence a request asks for: an MSE request, or with
// `data` a data request.
std::vector<bool> requestedOf(WX3ClientPlaneStore& store, const IntRect& rect, int level,
                              int* status = nullptr, bool data = false) {
    WX3RequestBodyWriter writer;
    EXPECT_EQ(writer.init(kOrderingSubband, -1), Status::Ok);
    const int built = data ? store.buildDataRuns(rect, level, writer)
                           : store.buildRequestRuns(rect, level, writer);
    if (status)
        *status = built;
    else
        EXPECT_EQ(built, Status::Ok);
    WX3RequestBody runs;
    test::readBack(writer, runs);
    std::vector<bool> requested;
    while (!runs.atEnd()) {
        std::uint64_t count = 0;
        bool flag = false;
        EXPECT_EQ(runs.readRun(count, flag), Status::Ok);
        requested.insert(requested.end(), count, flag);
    }
    return requested;
}

// What a store without anything asks for: every plane of every needed subblock.
std::vector<bool> neededOf(const WX3ImageInfo& info, const IntRect& rect, int level) {
    WX3SubblockRectLocator locator(info);
    EXPECT_EQ(locator.setRect(rect, level, info.levelCount), Status::Ok);
    std::vector<bool> out;
    for (const WX3PlaneDesc& d : descriptorsOf(info))
        out.push_back(locator.isNeeded(d.subband, d.subblock));
    return out;
}

std::unique_ptr<WX3ClientPlaneStore>
storeOf(const WX3ImageInfo& info, std::uint64_t entries = 50000, std::uint64_t buckets = 9973) {
    auto store = std::make_unique<WX3ClientPlaneStore>(info);
    EXPECT_EQ(store->init(buckets, entries), Status::Ok);
    return store;
}

testenc::Record recordOf(std::size_t length, std::uint8_t seed = 1) {
    testenc::Record r;
    r.data.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        r.data[i] = std::uint8_t(seed + i);
    r.distortion = std::uint16_t(0x100 + seed);
    return r;
}

// The index of (component, plane) in the subband-order sequence.
std::size_t indexOf(const std::vector<WX3PlaneDesc>& descs, std::uint8_t subband,
                    std::uint32_t subblock, std::uint16_t band, std::uint8_t plane) {
    for (std::size_t i = 0; i < descs.size(); ++i)
        if (descs[i] == WX3PlaneDesc{subband, subblock, band, plane})
            return i;
    ADD_FAILURE() << "no such descriptor";
    return 0;
}

TEST(WX3ClientPlaneStore, EmptyStoreRequestsEveryPlaneOfTheSceneAndNothingElse) {
    const WX3ImageInfo info = imageOf(100, 70, 2, 16, 2);
    auto store = storeOf(info);
    struct Case {
        IntRect rect;
        int level;
    };
    for (const Case& c : {Case{{0, 0, 99, 69}, 0}, Case{{10, 5, 30, 20}, 0},
                          Case{{0, 0, 24, 17}, 1}, Case{{3, 3, 12, 9}, 2}}) {
        SCOPED_TRACE(testing::Message() << c.rect.x0 << "," << c.rect.y0 << " level " << c.level);
        WX3Coverage coverage;
        ASSERT_EQ(store->coverage(c.rect, c.level, coverage), Status::Ok);
        EXPECT_FALSE(coverage.complete);
        EXPECT_EQ(coverage.headerCount + coverage.headerBytes + coverage.presentCount +
                      coverage.presentBytes,
                  0u);
        const std::vector<bool> needed = neededOf(info, c.rect, c.level);
        EXPECT_EQ(requestedOf(*store, c.rect, c.level), needed);
        const bool whole = c.level == 0 && c.rect.x1 == 99;
        EXPECT_EQ(std::count(needed.begin(), needed.end(), false) == 0, whole);
    }
    WX3Coverage coverage;
    EXPECT_EQ(store->coverage({0, 0, 200, 10}, 0, coverage), Status::WX3NotFound);
}

// One component in each state the store knows, and what a request then asks of it.
TEST(WX3ClientPlaneStore, RequestRunsFollowWhatEachComponentHolds) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    const IntRect all{0, 0, 31, 31};
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint8_t, ReplyRecord>> planes; // plane, reply
        int requestedFrom;                                        // 32: none requested
    };
    const std::vector<Case> cases = {
        {"nothing known", {}, 0},
        {"known empty", {{0, std::nullopt}}, 32},
        {"header mark 5", {{5, recordOf(0)}, {2, recordOf(4)}}, 6},
        {"header mark 31", {{31, recordOf(3)}}, 32},
        {"header mark 0", {{0, recordOf(2)}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = storeOf(info);
        Reply reply;
        for (const auto& [plane, record] : c.planes)
            reply.records[indexOf(descs, 1, 0, 0, plane)] = record;
        const Intake intake = take(*store, reply, descs.size());
        ASSERT_EQ(intake.status, Status::Ok);
        const std::vector<bool> requested = requestedOf(*store, all, 0);
        ASSERT_EQ(requested.size(), descs.size());
        for (std::size_t i = 0; i < descs.size(); ++i) {
            const bool ours = descs[i].subband == 1 && descs[i].subblock == 0;
            EXPECT_EQ(requested[i], !ours || descs[i].plane >= c.requestedFrom) << i;
        }
    }
}

// A reply may leave any plane header-only, also below planes that got their data, and names the
// planes the image does not code with flag byte 0: a data request asks for every coded plane
// whose data is missing, wherever it lies, and not again for a plane a data reply named uncoded.
// The leading uncoded planes that a header reply names before their component exists are asked
// for once more, so that a component without data goes out as one run.
TEST(WX3ClientPlaneStore, DataRequestsAskForEveryMissingCodedPlane) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    const IntRect all{0, 0, 31, 31};
    // Per plane of one component: 'u' uncoded (flag byte 0), 'h' header only, 'd' header and
    // data, '.' not in the reply.
    using Planes = const char*;
    struct Case {
        const char* name;
        std::vector<Planes> replies; // each 32 characters
        Planes wanted;               // 'r' where the data request asks, '.' elsewhere
    };
    const Planes headers = "uuuhhhhhhhhhhhhhhhhhhhhhhhhhhhhh";
    const Planes capped = "uuuddhdhhhhhhhhhhhhhhhhhhhhhhhhh";
    const std::vector<Case> cases = {
        {"nothing known", {}, "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
        {"every plane uncoded",
         {"uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"},
         "................................"},
        {"headers known, no data yet", {headers}, "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
        {"a data reply without data for the component",
         {headers, headers},
         "...rrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
        {"header-only planes below planes with data",
         {headers, capped},
         ".....r.rrrrrrrrrrrrrrrrrrrrrrrrr"},
        {"a later reply fills some of the gaps",
         {headers, capped, ".....h.dhddddddddddddddddddddddd"},
         ".....r..r......................."},
        {"uncoded planes above header-only ones",
         {"uuuhhhhhhhuuuuuuuuuuuuuuuuuuuuuu"},
         "...rrrrrrr......................"},
        {"data above every header-only plane",
         {"uuhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh", "uuhdhdhdhdhdhdhdhdhdhdhdhdhdhdhd"},
         "..r.r.r.r.r.r.r.r.r.r.r.r.r.r.r."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = storeOf(info);
        for (const Planes planes : c.replies) {
            // A plane's header tells the same length with its data or without.
            Reply reply;
            Bytes payload;
            for (std::uint8_t plane = 0; plane < 32; ++plane) {
                if (planes[plane] == '.')
                    continue;
                reply.records[indexOf(descs, 1, 0, 0, plane)] = std::nullopt;
                appendReplyRecord(payload,
                                  planes[plane] == 'u' ? ReplyRecord() : recordOf(3, plane), 0,
                                  planes[plane] == 'd');
            }
            ASSERT_EQ(take(*store, reply, descs.size(), payload).status, Status::Ok);
        }
        const std::vector<bool> requested = requestedOf(*store, all, 0, nullptr, true);
        ASSERT_EQ(requested.size(), descs.size());
        for (std::uint8_t plane = 0; plane < 32; ++plane)
            EXPECT_EQ(requested[indexOf(descs, 1, 0, 0, plane)], c.wanted[plane] == 'r')
                << "plane " << int(plane);
    }
}

void expectCoverage(const WX3Coverage& got, const WX3Coverage& want) {
    EXPECT_EQ(got.complete, want.complete);
    EXPECT_EQ(got.headerCount, want.headerCount);
    EXPECT_EQ(got.headerBytes, want.headerBytes);
    EXPECT_EQ(got.presentCount, want.presentCount);
    EXPECT_EQ(got.presentBytes, want.presentBytes);
}

TEST(WX3ClientPlaneStore, CoverageCountsKnownAndPresentRecords) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 2);
    const auto descs = descriptorsOf(info);
    auto store = storeOf(info);
    // Everything known: subband 0 band 0 has a present record of 5 bytes and a header-only one
    // (length 0); every other component is known empty.
    Reply reply = everyComponentEmpty(descs);
    reply.records[indexOf(descs, 0, 0, 0, 3)] = recordOf(5);
    reply.records[indexOf(descs, 0, 0, 0, 4)] = recordOf(0);
    ASSERT_EQ(take(*store, reply, descs.size()).status, Status::Ok);
    WX3Coverage coverage;
    ASSERT_EQ(store->coverage({0, 0, 31, 31}, 0, coverage), Status::Ok);
    expectCoverage(coverage, {true, 2, 5, 1, 5});
}

// A flag byte 0 stores "known empty": the component is not requested again, and the client
// reads it as 32 empty records.
TEST(WX3ClientPlaneStore, FlagByteZeroMarksAComponentKnownEmpty) {
    const WX3ImageInfo info = imageOf(64, 64, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    auto store = storeOf(info);
    Reply reply;
    for (std::uint8_t plane = 0; plane < 32; ++plane)
        reply.records[indexOf(descs, 2, 1, 0, plane)] = std::nullopt;
    ASSERT_EQ(take(*store, reply, descs.size()).status, Status::Ok);
    const std::vector<bool> requested = requestedOf(*store, {0, 0, 63, 63}, 0);
    for (std::uint8_t plane = 0; plane < 32; ++plane)
        EXPECT_FALSE(requested[indexOf(descs, 2, 1, 0, plane)]);
    WX3ClientPlaneStoreClient client(*store, nullptr);
    EXPECT_FALSE(client.hasData(2, 0, 3));
    std::vector<WX3PlaneRecord> records(32);
    ASSERT_EQ(client.readRecords(2, 1, records, false), Status::Ok);
    for (const WX3PlaneRecord& r : records)
        EXPECT_EQ(r.flags, 0);
}

TEST(WX3ClientPlaneStore, LeastRecentlyUsedComponentIsEvictedAndRequestedAgain) {
    const WX3ImageInfo info = imageOf(64, 64, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    // Three entries; each reply stores one component (subband 1, subblocks 0 to 3).
    auto store = storeOf(info, 3, 7);
    for (std::uint32_t subblock = 0; subblock < 4; ++subblock) {
        Reply reply;
        reply.records[indexOf(descs, 1, subblock, 0, 0)] = recordOf(3, std::uint8_t(subblock));
        ASSERT_EQ(take(*store, reply, descs.size()).status, Status::Ok);
    }
    WX3ClientPlaneStoreClient client(*store, nullptr);
    EXPECT_FALSE(client.hasData(1, 0, 0));
    for (std::uint32_t subblock = 1; subblock < 4; ++subblock)
        EXPECT_TRUE(client.hasData(1, subblock, subblock)) << subblock;
    // A scene of subblock 0 alone asks for its planes again.
    const std::vector<bool> requested = requestedOf(*store, {0, 0, 7, 7}, 0);
    EXPECT_TRUE(requested[indexOf(descs, 1, 0, 0, 0)]);
}

TEST(WX3ClientPlaneStore, HasChangedOnceAfterAReplyThatStored) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    auto store = storeOf(info);
    WX3ClientPlaneStoreClient client(*store, nullptr);
    EXPECT_FALSE(client.hasChanged());
    Reply reply;
    reply.records[3] = recordOf(2);
    ASSERT_EQ(take(*store, reply, descs.size()).status, Status::Ok);
    EXPECT_TRUE(client.hasChanged());
    EXPECT_FALSE(client.hasChanged());
    EXPECT_EQ(take(*store, Reply{}, descs.size()).status, Status::Ok);
    EXPECT_FALSE(client.hasChanged());
}

// got-data: an exchange stored something exactly when the update count rose.
TEST(WX3ClientPlaneStore, StoredTellsWhetherTheUpdateCountRose) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    auto store = storeOf(info);
    Reply emptyComponent;
    emptyComponent.records[40] = std::nullopt;
    Reply record;
    record.records[7] = recordOf(4);
    struct Step {
        const char* name;
        Reply reply;
        std::optional<Bytes> payload;
        int status;
        bool stored;
    };
    const std::vector<Step> steps = {
        {"no runs requested", Reply{}, std::nullopt, Status::Ok, false},
        {"a requested record missing from the reply", record, Bytes{}, Status::WX3ShortRead, false},
        {"a record", record, std::nullopt, Status::Ok, true},
        {"a component newly known empty", emptyComponent, std::nullopt, Status::Ok, true},
        // Nothing the store did not know: no answer to what was asked.
        {"the same component empty again", emptyComponent, std::nullopt, Status::WX3MalformedReply,
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::uint32_t before = store->updateCount();
        const Intake intake = take(*store, step.reply, descs.size(), step.payload);
        EXPECT_EQ(intake.status, step.status);
        EXPECT_EQ(intake.stored, step.stored);
        EXPECT_EQ(store->updateCount(), before + (step.stored ? 1u : 0u));
    }
}

// Replies to one component whose plane headers the store knows, step after step: a reply that
// says a plane whose header is known to be coded is not (as another image, or none, answers),
// gives such a plane another length, or brings nothing the store did not know, is no answer:
// it stores nothing and the same planes are asked for again. Planes the image does not code are
// knowledge like any other, and so is a part of the data.
TEST(WX3ClientPlaneStore, RepliesThatContradictTheStoreOrBringNothingNewAreMalformed) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    auto store = storeOf(info);
    // Per plane: 'u' not coded (flag byte 0), 'h' the header of 5 data bytes alone, 'd' that
    // header and its data, 'D' a header and data of 7 bytes, '.' not asked for.
    struct Step {
        const char* name;
        const char* planes; // 32 characters
        int status;
        bool stored;
    };
    const Step steps[] = {
        {"the headers of planes 3 to 10", "...hhhhhhhh.....................", Status::Ok, true},
        {"every plane asked for answered as not coded", "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu",
         Status::WX3MalformedReply, false},
        {"a plane of a known header given another length", "uuuDhhhhhhhuuuuuuuuuuuuuuuuuuuuu",
         Status::WX3MalformedReply, false},
        {"the planes past the known headers not coded", "uuuhhhhhhhhuuuuuuuuuuuuuuuuuuuuu",
         Status::Ok, true},
        {"the same headers again", "...hhhhhhhh.....................", Status::WX3MalformedReply,
         false},
        {"one plane's data, the others' headers", "...dhhhhhhh.....................", Status::Ok,
         true},
        {"the rest of the data", "....ddddddd.....................", Status::Ok, true},
        {"data the store holds", "...d............................", Status::WX3MalformedReply,
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Reply reply;
        Bytes payload;
        for (std::uint8_t plane = 0; plane < 32; ++plane) {
            const char kind = step.planes[plane];
            if (kind == '.')
                continue;
            reply.records[indexOf(descs, 1, 0, 0, plane)] = std::nullopt;
            const std::size_t length = kind == 'D' ? 7 : 5;
            if (kind == 'u') {
                appendReplyRecord(payload, std::nullopt, 0);
                continue;
            }
            appendReplyRecord(payload, recordOf(length, plane), 0, kind != 'h');
        }
        const std::uint32_t updates = store->updateCount();
        const std::vector<bool> asked = requestedOf(*store, {0, 0, 31, 31}, 0, nullptr, true);
        const Intake intake = take(*store, reply, descs.size(), payload);
        EXPECT_EQ(intake.status, step.status);
        EXPECT_EQ(intake.stored, step.stored);
        EXPECT_EQ(store->updateCount(), updates + (step.stored ? 1u : 0u));
        if (!step.stored) {
            EXPECT_EQ(requestedOf(*store, {0, 0, 31, 31}, 0, nullptr, true), asked);
        }
    }
    WX3Coverage coverage;
    ASSERT_EQ(store->coverage({0, 0, 7, 7}, 0, coverage), Status::Ok);
    EXPECT_EQ(coverage.presentBytes, 40u);
}

// A scene of components all known empty (a black border) knows no plane header at all and is
// still as good as it gets.
TEST(WX3ClientPlaneStore, BestQualityOfASceneOfEmptyComponents) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    auto store = storeOf(info);
    Reply reply = everyComponentEmpty(descs);
    ASSERT_EQ(take(*store, reply, descs.size()).status, Status::Ok);
    WX3Coverage coverage;
    ASSERT_EQ(store->coverage({0, 0, 31, 31}, 0, coverage), Status::Ok);
    EXPECT_TRUE(coverage.complete);
    EXPECT_EQ(coverage.headerCount, 0u);
    EXPECT_TRUE(coverage.isBestQuality(1.0f));

    struct Case {
        WX3Coverage coverage;
        float threshold;
        bool best;
    };
    const std::vector<Case> cases = {
        {{false, 0, 0, 0, 0}, 0.5f, false},   // something unknown
        {{true, 4, 100, 4, 100}, 1.0f, true}, // all present
        {{true, 4, 100, 3, 60}, 0.75f, true}, // threshold reached
        {{true, 4, 100, 2, 60}, 0.75f, false},
        {{true, 4, 100, 3, 100}, 1.0f, true}, // the fourth a plane of length 0
        {{true, 2, 0, 0, 0}, 1.0f, true},     // only planes of length 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.coverage.isBestQuality(c.threshold), c.best)
            << c.coverage.headerCount << " " << c.coverage.presentCount;
}

struct FileStore {
    std::unique_ptr<WX3FilePlaneStore> store;
    std::unique_ptr<WX3FilePlaneStoreClient> client;
};

FileStore openFileStore(const WX3ImageInfo& info, const PlanesetFile& file) {
    FileStore out;
    out.store = std::make_unique<WX3FilePlaneStore>(info, kWX3MemoryModelFull);
    const WX3FilePlaneReaderOptions options{info.distortion != 0, info.keyIndexWidth, false, false};
    auto index = createFilePlaneReader(info, *file.packet,
                                       WX3ReaderStream::own(memoryStreamWith(file.bytes)), options);
    EXPECT_NE(index, nullptr);
    EXPECT_EQ(out.store->open(*index), Status::Ok);
    out.client = std::make_unique<WX3FilePlaneStoreClient>(
        *out.store,
        createFilePlaneReader(info, *file.packet,
                              WX3ReaderStream::own(memoryStreamWith(file.bytes)), options),
        nullptr);
    return out;
}

// Every descriptor of the image requested and answered with the records written, in subband
// order whatever the file's ordering.
Reply wholeReply(const WX3ImageInfo& info, std::uint8_t kind, const testenc::Descriptors& records) {
    std::map<std::tuple<int, std::uint32_t, int, int>, ReplyRecord> byDesc;
    WX3PlaneDescIter walk;
    EXPECT_TRUE(walk.init(info, kind));
    std::size_t d = 0;
    for (walk.start(); !walk.isDone(); walk.next(), ++d) {
        const WX3PlaneDesc& c = walk.current();
        byDesc[{c.subband, c.subblock, c.band, c.plane}] = records[d];
    }
    Reply reply;
    const auto descs = descriptorsOf(info);
    for (std::size_t i = 0; i < descs.size(); ++i)
        reply.records[i] =
            byDesc.at({descs[i].subband, descs[i].subblock, descs[i].band, descs[i].plane});
    return reply;
}

bool sameRecords(const WX3PlaneRecord& a, const WX3PlaneRecord& b, bool distortion) {
    const std::uint8_t mask = std::uint8_t(~WX3PlaneRecord::kOwns);
    if ((a.flags & mask) != (b.flags & mask))
        return false;
    if (!a.isHeaderKnown() && !a.isPresent())
        return true;
    if (a.length != b.length || a.keyIndex != b.keyIndex ||
        (distortion && a.distortionValue != b.distortionValue))
        return false;
    return !a.isPresent() || std::equal(a.data(), a.data() + a.length, b.data());
}

// Reads every subblock through both clients and compares the records and hasData.
void expectSameAsFile(WX3PlaneStoreClient& ours, WX3PlaneStoreClient& file,
                      const WX3ImageInfo& info) {
    std::vector<WX3PlaneRecord> got(std::size_t(info.bandCount) * 32);
    std::vector<WX3PlaneRecord> want(got.size());
    for (std::uint8_t s = 0; s < info.subbandCount(); ++s) {
        const WX3Subband& band = info.subbands()[s];
        for (std::uint32_t b = 0; b < std::uint32_t(band.rows) * band.columns; ++b) {
            ASSERT_EQ(ours.readRecords(s, b, got, false), Status::Ok);
            ASSERT_EQ(file.readRecords(s, b, want, false), Status::Ok);
            for (std::size_t k = 0; k < got.size(); ++k)
                ASSERT_TRUE(sameRecords(want[k], got[k], info.distortion != 0))
                    << "subband " << int(s) << " subblock " << b << " slot " << k;
            EXPECT_EQ(ours.hasData(s, b, b), file.hasData(s, b, b));
        }
    }
}

struct ImageCase {
    const char* name;
    WX3ImageInfo info;
    std::uint8_t kind; // the file's ordering
};

std::vector<ImageCase> imageCases() {
    return {
        {"3 bands, pipe order, distortion, key width 2", imageOf(150, 90, 2, 32, 3, true, 2),
         kOrderingPipe},
        {"1 band, subband order", imageOf(61, 200, 3, 16, 1), kOrderingSubband},
        {"2 bands, pipe order, key width 4", imageOf(64, 64, 1, 64, 2, false, 4), kOrderingPipe},
    };
}

TEST(WX3ClientPlaneStore, ReplyIntakeGivesTheFileStoresRecords) {
    for (const ImageCase& c : imageCases()) {
        SCOPED_TRACE(c.name);
        const testenc::Descriptors records = recordsFor(c.info, c.kind, c.info.width);
        testenc::PlanesetLayout layout;
        layout.orderingKind = c.kind;
        layout.layout = kLayoutDataFirst;
        layout.distortion = c.info.distortion != 0;
        layout.keyIndexWidth = c.info.keyIndexWidth;
        const PlanesetFile file = planesetFile(testenc::planesetPayload(records, 0, layout));
        FileStore fileStore = openFileStore(c.info, file);

        auto store = storeOf(c.info);
        const Intake intake =
            take(*store, wholeReply(c.info, c.kind, records), descriptorsOf(c.info).size());
        ASSERT_EQ(intake.status, Status::Ok);
        EXPECT_TRUE(intake.stored);
        WX3ClientPlaneStoreClient client(*store, nullptr);
        expectSameAsFile(client, *fileStore.client, c.info);

        // The whole image is now known: nothing more to ask for, at best quality.
        WX3Coverage coverage;
        const IntRect all{0, 0, std::int32_t(c.info.width) - 1, std::int32_t(c.info.height) - 1};
        ASSERT_EQ(store->coverage(all, 0, coverage), Status::Ok);
        EXPECT_TRUE(coverage.complete);
        EXPECT_TRUE(coverage.isBestQuality(1.0f));
        const std::vector<bool> requested = requestedOf(*store, all, 0);
        EXPECT_EQ(std::count(requested.begin(), requested.end(), true), 0);

        // A local copy gives a fresh store the same records.
        auto loaded = storeOf(c.info);
        EXPECT_EQ(loaded->loadLocalCopy(*fileStore.client, c.kind), Status::Ok);
        EXPECT_EQ(loaded->updateCount(), 1u);
        WX3ClientPlaneStoreClient loadedClient(*loaded, nullptr);
        expectSameAsFile(loadedClient, *fileStore.client, c.info);
    }
}

// A component known empty before the copy is replaced by the copy's records.
TEST(WX3ClientPlaneStore, LocalCopyReplacesKnownEmptyComponents) {
    const ImageCase c = imageCases()[1];
    const testenc::Descriptors records = recordsFor(c.info, c.kind, 5);
    testenc::PlanesetLayout layout;
    layout.orderingKind = c.kind;
    const PlanesetFile file = planesetFile(testenc::planesetPayload(records, 0, layout));
    FileStore fileStore = openFileStore(c.info, file);
    auto store = storeOf(c.info);
    const auto descs = descriptorsOf(c.info);
    Reply reply = everyComponentEmpty(descs);
    ASSERT_EQ(take(*store, reply, descs.size()).status, Status::Ok);
    ASSERT_EQ(store->loadLocalCopy(*fileStore.client, c.kind), Status::Ok);
    WX3ClientPlaneStoreClient client(*store, nullptr);
    expectSameAsFile(client, *fileStore.client, c.info);
}

// A reply is taken whole or not at one: one that does not parse, or whose records leave bytes
// over, stores nothing, neither into a component the store holds nor as a new one.
TEST(WX3ClientPlaneStore, FaultyRepliesGiveTheirStatusAndStoreNothing) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    // Planes 0 and 1 of a component whose plane 2 is held, and plane 0 of the next component.
    Reply three;
    three.records[0] = recordOf(3);
    three.records[1] = recordOf(4);
    three.records[32] = recordOf(5);
    Bytes firstTwo;
    appendReplyRecord(firstTwo, recordOf(3), 0);
    appendReplyRecord(firstTwo, recordOf(4), 0);
    Bytes whole = firstTwo;
    appendReplyRecord(whole, recordOf(5), 0);
    Bytes truncatedData = whole;
    truncatedData.pop_back();
    Bytes longLength = firstTwo;
    longLength.insert(longLength.end(), {0xC0, 0x7F, 0, 0, 1, 2});
    Bytes trailing = whole;
    trailing.push_back(0);
    struct Case {
        const char* name;
        Bytes payload;
        int status;
    };
    const std::vector<Case> cases = {
        {"last record missing", firstTwo, Status::WX3ShortRead},
        {"last record's data cut", truncatedData, Status::WX3ShortRead},
        {"length beyond the bytes left", longLength, Status::WX3ShortRead},
        {"a zero byte after the last record", trailing, Status::WX3MalformedReply},
        {"zeros, one more than a byte per descriptor", Bytes(4, 0), Status::WX3MalformedReply},
        {"zeros as long as the records", Bytes(whole.size(), 0), Status::WX3MalformedReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = storeOf(info);
        Reply held;
        held.records[2] = recordOf(2);
        ASSERT_EQ(take(*store, held, descs.size()).status, Status::Ok);
        const std::uint32_t updates = store->updateCount();
        WX3Coverage before;
        ASSERT_EQ(store->coverage({0, 0, 31, 31}, 0, before), Status::Ok);

        const Intake intake = take(*store, three, descs.size(), c.payload);
        EXPECT_EQ(intake.status, c.status);
        EXPECT_FALSE(intake.stored);
        EXPECT_EQ(store->updateCount(), updates);
        WX3Coverage after;
        ASSERT_EQ(store->coverage({0, 0, 31, 31}, 0, after), Status::Ok);
        EXPECT_EQ(after.complete, before.complete);
        EXPECT_EQ(after.headerCount, before.headerCount);
        EXPECT_EQ(after.presentBytes, before.presentBytes);
        WX3ClientPlaneStoreClient client(*store, nullptr);
        std::vector<WX3PlaneRecord> records(32);
        ASSERT_EQ(client.readRecords(descs[0].subband, descs[0].subblock, records, false),
                  Status::Ok);
        for (const std::size_t plane : {0u, 1u})
            EXPECT_FALSE(records[plane].isHeaderKnown() || records[plane].isPresent()) << plane;
        EXPECT_TRUE(records[2].isPresent());
        EXPECT_FALSE(client.hasData(descs[32].subband, descs[32].subblock, descs[32].subblock));
        // Nothing was learnt of the next component, so it is asked for again.
        EXPECT_TRUE(requestedOf(*store, {0, 0, 31, 31}, 0)[32]);
    }
}

// Zeros say "nothing coded" one byte per requested descriptor, and that only: fewer are cut
// short, more leave bytes no record accounts for.
TEST(WX3ClientPlaneStore, ZerosAreNothingCodedOnlyAtOneBytePerDescriptor) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const auto descs = descriptorsOf(info);
    Reply component;
    for (std::size_t i = 32; i < 64; ++i)
        component.records[i] = std::nullopt;
    struct Case {
        std::size_t zeros;
        int status;
    };
    const Case cases[] = {
        {31, Status::WX3ShortRead}, {32, Status::Ok}, {33, Status::WX3MalformedReply}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zeros);
        auto store = storeOf(info);
        const Intake intake = take(*store, component, descs.size(), Bytes(c.zeros, 0));
        EXPECT_EQ(intake.status, c.status);
        EXPECT_EQ(intake.stored, c.status == Status::Ok);
        EXPECT_EQ(store->updateCount(), c.status == Status::Ok ? 1u : 0u);
        // Known empty, the component is not asked for again; otherwise it is.
        const std::vector<bool> requested = requestedOf(*store, {0, 0, 31, 31}, 0);
        EXPECT_EQ(requested[32], c.status != Status::Ok);
    }
}

TEST(WX3ClientPlaneStore, RunsThatDoNotFitTheImageAreRefused) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    const std::size_t total = descriptorsOf(info).size();
    auto store = storeOf(info);
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::vector<std::pair<std::uint64_t, bool>> runs;
        int status;
    };
    const std::vector<Case> cases = {
        {"unknown ordering kind", 9, {{1, true}}, Status::WX3NotFound},
        {"requested past the last descriptor",
         kOrderingSubband,
         {{total, false}, {1, true}},
         Status::WX3NotFound},
        {"skip past the end, then nothing", kOrderingSubband, {{total + 50, false}}, Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX3RequestBodyWriter writer;
        ASSERT_EQ(writer.init(c.kind, -1), Status::Ok);
        for (const auto& [count, requested] : c.runs)
            ASSERT_EQ(writer.addRun(count, requested), Status::Ok);
        WX3RequestBody runs;
        test::readBack(writer, runs);
        const Bytes records;
        auto replyStream = memoryStreamWith(records);
        WX3RecordInput input(*replyStream, records.size());
        bool stored = true;
        EXPECT_EQ(store->takeReply(runs, input, stored), c.status);
        EXPECT_FALSE(stored);
    }
}

// A scene needing more components than the store holds grows the store, keeping what it held;
// every component the scene needs then stays.
TEST(WX3ClientPlaneStore, StoreGrowsForASceneNeedingMoreComponents) {
    const WX3ImageInfo info = imageOf(128, 128, 2, 16, 2);
    const auto descs = descriptorsOf(info);
    auto store = storeOf(info, 8, 7);
    Reply first;
    first.records[indexOf(descs, 0, 0, 1, 2)] = recordOf(6);
    ASSERT_EQ(take(*store, first, descs.size()).status, Status::Ok);

    const IntRect all{0, 0, 127, 127};
    const std::vector<bool> requested = requestedOf(*store, all, 0);
    const std::size_t components = descs.size() / 32;
    EXPECT_GE(store->capacity(), components);
    WX3ClientPlaneStoreClient client(*store, nullptr);
    EXPECT_TRUE(client.hasData(0, 0, 0));

    // The whole reply stays: the scene is complete afterwards.
    Reply everything;
    for (std::size_t i = 0; i < descs.size(); ++i)
        if (requested[i])
            everything.records[i] = recordOf(2, std::uint8_t(i));
    ASSERT_EQ(take(*store, everything, descs.size()).status, Status::Ok);
    WX3Coverage coverage;
    ASSERT_EQ(store->coverage(all, 0, coverage), Status::Ok);
    EXPECT_TRUE(coverage.complete);
    EXPECT_TRUE(coverage.isBestQuality(1.0f));
}

// Beyond the ceiling the scene is requested one level coarser, as the same scene at that level
// would be.
TEST(WX3ClientPlaneStore, SceneBeyondTheCeilingIsRequestedALevelCoarser) {
    const WX3ImageInfo info = imageOf(4096, 4096, 2, 8, 2);
    auto store = storeOf(info);
    const std::vector<bool> full = requestedOf(*store, {0, 0, 4095, 4095}, 0);
    auto other = storeOf(info);
    const std::vector<bool> coarser = requestedOf(*other, {0, 0, 2047, 2047}, 1);
    EXPECT_EQ(full, coarser);
    EXPECT_LE(store->capacity(), WX3ClientPlaneStore::kMaxEntries);
    EXPECT_GT(store->capacity(), 50000u);
}

// Headers may claim far more components than the store could ever hold (a 165-byte schema
// reply names 8448^2 pixels of 2305 or 65535 bands, or 2^22 squared in one level, whose coarsest
// subband alone has 2^28 subblocks). Coverage then says the scene is incomplete without a
// look-up per component, and a request that even the coarsest level cannot fit is refused
// instead of walking every component.
TEST(WX3ClientPlaneStore, ClaimsBeyondTheCeilingAreAnsweredWithoutWalkingThem) {
    struct Case {
        std::uint32_t side;
        std::uint8_t levels;
        std::uint16_t bands;
        std::uint16_t subblock;
    };
    for (const Case& c : {Case{8448, 2, 2305, 16}, Case{8448, 2, 65535, 16}, Case{1024, 0, 200, 16},
                          Case{1u << 22, 1, 1, 128}}) {
        SCOPED_TRACE(testing::Message() << c.side << " px, " << c.bands << " bands");
        const WX3ImageInfo info = imageOf(c.side, c.side, c.levels, c.subblock, c.bands);
        auto store = storeOf(info);
        const IntRect all{0, 0, std::int32_t(c.side) - 1, std::int32_t(c.side) - 1};
        WX3Coverage coverage;
        ASSERT_EQ(store->coverage(all, 0, coverage), Status::Ok);
        EXPECT_FALSE(coverage.complete);
        EXPECT_EQ(coverage.headerCount, 0u);
        WX3RequestBodyWriter writer;
        ASSERT_EQ(writer.init(kOrderingSubband, -1), Status::Ok);
        EXPECT_EQ(store->buildRequestRuns(all, 0, writer), Status::WX3Unsupported);
        EXPECT_EQ(store->buildDataRuns(all, 0, writer), Status::WX3Unsupported);
    }
}

// A scene beyond the ceiling still counts the records the store holds of it, and only those.
TEST(WX3ClientPlaneStore, CoverageBeyondTheCeilingCountsWhatTheStoreHolds) {
    constexpr std::uint16_t kBands = 200;
    // One level, 16 x 16 subblocks: 64 columns of subblocks, 128 rows.
    const WX3ImageInfo info = imageOf(1024, 2048, 0, 16, kBands);
    const std::size_t total = std::size_t(info.totalSubblocks()) * kBands * 32;
    const auto indexAt = [&](std::uint32_t subblock, std::uint16_t band, std::uint8_t plane) {
        return (std::size_t(subblock) * kBands + band) * 32 + plane;
    };
    auto store = storeOf(info);
    Reply reply;
    reply.records[indexAt(0, 0, 3)] = recordOf(5);
    reply.records[indexAt(0, 0, 4)] = recordOf(0);
    reply.records[indexAt(65, 199, 0)] = recordOf(7);
    // Row 120 of subblocks lies below the scene.
    reply.records[indexAt(120 * 64, 1, 0)] = recordOf(11);
    ASSERT_EQ(take(*store, reply, total).status, Status::Ok);

    // The top three quarters: 96 x 64 subblocks of 200 bands, beyond the ceiling.
    WX3Coverage coverage;
    ASSERT_EQ(store->coverage({0, 0, 1023, 1535}, 0, coverage), Status::Ok);
    expectCoverage(coverage, {false, 3, 12, 2, 12});
}

TEST(WX3ClientPlaneStore, InitRefusesSizesItCannotHold) {
    const WX3ImageInfo info = imageOf(32, 32, 1, 16, 1);
    struct Case {
        std::uint64_t buckets;
        std::uint64_t entries;
        int status;
    };
    for (const Case& c :
         {Case{0, 10, Status::InvalidArgument}, Case{10, 0, Status::InvalidArgument},
          Case{10, WX3ClientPlaneStore::kMaxEntries + 1, Status::InvalidArgument},
          Case{9973, 50000, Status::Ok}}) {
        WX3ClientPlaneStore store(info);
        EXPECT_EQ(store.init(c.buckets, c.entries), c.status) << c.entries;
    }
}

// A container holding one image of the id with the payload as its planeset.
Bytes copyWith(std::uint32_t imageId, const testenc::ImageRecord& record, const Bytes& payload) {
    testenc::PacketHeader planeset = testenc::typed(4, 0, imageId);
    planeset.version2 = 1; // the 64-bit varints the payload holds
    return testenc::ContainerWriter().image(imageId, record).packet(planeset, payload).bytes();
}

WX3ImageInfo infoOfCopy(const Bytes& bytes, std::uint32_t imageId) {
    auto stream = memoryStreamWith(bytes);
    WX3FileSimpleContainer container(*stream, false);
    EXPECT_EQ(container.open(), Status::Ok);
    WX3FileSimpleImageSource source(container, imageId);
    EXPECT_EQ(source.open(), Status::Ok);
    WX3ImageInfo info = source.imageInfo();
    info.imageId = imageId;
    return info;
}

// A copy is found by the streamed image's id; another image's copy, or a copy without the id,
// leaves the store as it was.
TEST(WX3ClientPlaneStore, LocalCopyLoadsByTheStreamedImagesId) {
    testenc::ImageRecord record;
    record.width = 80;
    record.height = 60;
    record.levels = 2;
    record.subblock = 16;
    record.bands = 2;
    WX3ImageInfo shape = imageOf(80, 60, 2, 16, 2);
    const testenc::Descriptors records = recordsFor(shape, kOrderingPipe, 3);
    testenc::PlanesetLayout layout;
    layout.orderingKind = kOrderingPipe;
    layout.layout = kLayoutDataFirst;
    const Bytes payload = testenc::planesetPayload(records, 0, layout);
    const Bytes copy = copyWith(3, record, payload);
    const WX3ImageInfo info = infoOfCopy(copy, 3);

    auto store = storeOf(info);
    auto stream = memoryStreamWith(copy);
    ASSERT_EQ(loadLocalCopy(*store, *stream), Status::Ok);
    EXPECT_EQ(store->updateCount(), 1u);
    const PlanesetFile file = planesetFile(payload);
    FileStore fileStore = openFileStore(info, file);
    WX3ClientPlaneStoreClient client(*store, nullptr);
    expectSameAsFile(client, *fileStore.client, info);

    testenc::ImageRecord wider = record;
    wider.width = 81;
    struct Case {
        const char* name;
        Bytes copy;
        int status;
    };
    const std::vector<Case> cases = {
        {"another image's copy", copyWith(3, wider, payload), Status::WX3LocalCopyMismatch},
        {"no image of the id", copyWith(1, record, payload), Status::WX3BadState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = storeOf(info);
        auto in = memoryStreamWith(c.copy);
        EXPECT_EQ(loadLocalCopy(*fresh, *in), c.status);
        EXPECT_EQ(fresh->updateCount(), 0u);
        WX3Coverage coverage;
        ASSERT_EQ(fresh->coverage({0, 0, 79, 59}, 0, coverage), Status::Ok);
        EXPECT_FALSE(coverage.complete);
        EXPECT_EQ(coverage.headerCount, 0u);
    }
}

} // namespace
} // namespace Parvix
