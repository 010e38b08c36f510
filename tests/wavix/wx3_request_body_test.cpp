/*
 * Tests the request body, where a writer turns runs of descriptors, each requested or skipped,
 * into bytes and a reader gives the runs back. bodyOf drives the writer through init, addRun,
 * finish and writeTo, and runsOf reads runs until atEnd. The cases cover the byte form of runs and
 * their merging, emptiness, the cut a size budget makes, refusal of malformed bodies, and the runs
 * a client plane writer makes from absent and present records.
 */
#include "support/fixtures/StreamBytes.h"
#include "wavix/wx3/WX3ClientPlaneWriter.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3Varint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;

// Defaulted equality lets whole run lists be compared with EXPECT_EQ.
struct BodyRun {
    std::uint64_t count;
    bool requested;
    friend bool operator==(const BodyRun&, const BodyRun&) = default;
};

// The whole body a writer gives for these runs.
Bytes bodyOf(const std::vector<BodyRun>& runs, std::int32_t maxRequestSize = -1,
             bool* empty = nullptr) {
    WX3RequestBodyWriter writer;
    // Kind 5 is the kind runsOf checks and withHead writes. A maxRequestSize of -1 leaves the list
    // uncut.
    EXPECT_EQ(writer.init(5, maxRequestSize), Status::Ok);
    for (const BodyRun& run : runs)
        EXPECT_EQ(writer.addRun(run.count, run.requested), Status::Ok);
    EXPECT_EQ(writer.finish(), Status::Ok);
    if (empty)
        *empty = writer.isEmpty();
    auto out = fixtures::memoryStreamWith({});
    EXPECT_EQ(writer.writeTo(*out), Status::Ok);
    return fixtures::contentOf(*out);
}

Bytes withHead(Bytes runs) {
    // Prefixes the magic, kind 5 and the run byte count N as a single byte. That matches the
    // writer's varint only while N fits in one byte, as it does in every case that uses this.
    runs.insert(runs.begin(), {'p', 'r', 'c', 0x01, 5, std::uint8_t(runs.size())});
    return runs;
}

// The runs read back from a whole body.
std::vector<BodyRun> runsOf(const Bytes& body) {
    auto in = fixtures::memoryStreamWith(body);
    WX3RequestBody reader;
    EXPECT_EQ(reader.read(*in, body.size()), Status::Ok);
    EXPECT_EQ(reader.kind(), 5);
    std::vector<BodyRun> runs;
    while (!reader.atEnd()) {
        BodyRun run{};
        const int status = reader.readRun(run.count, run.requested);
        EXPECT_EQ(status, Status::Ok);
        if (status != Status::Ok)
            break;
        runs.push_back(run);
    }
    return runs;
}

TEST(RequestBody, RunsAreWrittenAsFlaggedVarints) {
    struct Case {
        const char* name;
        std::vector<BodyRun> runs;
        Bytes bytes;
    };
    // The two 64 cases differ only in the 0x80 bit of the first byte. Runs of one kind are written
    // once: 5 plus 3 requested becomes 8, written 0x88, then 2 skipped is 0x02. A zero run between
    // two requested runs still lets them merge into the single byte 0x88.
    const Case cases[] = {
        {"63 requested", {{63, true}}, {0xBF}},
        {"64 requested", {{64, true}}, {0xC0, 0x01}},
        {"64 skipped", {{64, false}}, {0x40, 0x01}},
        {"2^13 skipped", {{8192, false}}, {0x40, 0x80, 0x01}},
        {"same kind merges", {{5, true}, {3, true}, {2, false}}, {0x88, 0x02}},
        {"count 0 vanishes", {{4, true}, {0, false}, {4, true}}, {0x88}},
        {"skips merge", {{1, false}, {2, false}, {1, true}}, {0x03, 0x81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes body = bodyOf(c.runs);
        EXPECT_EQ(body, withHead(c.bytes));
        // The expected read-back drops zero runs and sums neighbours of the same kind.
        std::vector<BodyRun> merged;
        for (const BodyRun& run : c.runs)
            if (run.count != 0) {
                if (!merged.empty() && merged.back().requested == run.requested)
                    merged.back().count += run.count;
                else
                    merged.push_back(run);
            }
        EXPECT_EQ(runsOf(body), merged);
    }
}

TEST(RequestBody, RunsByteCountIsAPlainVarint) {
    // 200 alternating runs: 200 bytes of runs, N = 200 = C8 01.
    std::vector<BodyRun> runs;
    for (int i = 0; i < 200; ++i)
        runs.push_back({1, i % 2 == 0});
    const Bytes body = bodyOf(runs);
    ASSERT_EQ(body.size(), 4u + 1 + 2 + 200);
    EXPECT_EQ(body[5], 0xC8);
    EXPECT_EQ(body[6], 0x01);
    EXPECT_EQ(runsOf(body), runs);
}

TEST(RequestBody, NothingRequestedLeavesTheBodyEmpty) {
    struct Case {
        std::vector<BodyRun> runs;
        bool empty;
    };
    // Skipped descriptors alone leave the body empty; a single requested descriptor anywhere makes
    // it non-empty.
    for (const Case& c : {Case{{}, true}, Case{{{7, false}}, true},
                          Case{{{7, false}, {1, true}}, false}, Case{{{1, true}}, false}}) {
        bool empty = false;
        bodyOf(c.runs, -1, &empty);
        EXPECT_EQ(empty, c.empty) << c.runs.size();
    }
}

TEST(RequestBody, BudgetCutsTheListAndSkipsTheRest) {
    std::mt19937 random(768);
    std::vector<BodyRun> runs;
    std::vector<bool> wanted;
    for (int i = 0; i < 2000; ++i) {
        // Runs of 1 to 5000 descriptors alternate between requested and skipped, and wanted
        // expands them to one flag per descriptor.
        const BodyRun run{1 + random() % 5000, i % 2 == 0};
        runs.push_back(run);
        wanted.insert(wanted.end(), run.count, run.requested);
    }
    const Bytes body = bodyOf(runs, 768);
    const std::vector<BodyRun> got = runsOf(body);
    ASSERT_GE(got.size(), 2u);
    EXPECT_FALSE(got.back().requested);
    // The budget holds every run before the final skipped one, which finish adds unchecked.
    const std::uint64_t runBytes = body.size() - 4 - 1 - 2;
    const std::uint64_t finalRun = encodeVarint(got.back().count, 0, 1).count;
    EXPECT_LT(runBytes - finalRun, 750u);
    EXPECT_GT(runBytes - finalRun, 740u) << "the budget is used up to the cut";
    // Up to the cut every descriptor keeps its choice, and the final run covers all the rest.
    std::uint64_t at = 0;
    for (std::size_t i = 0; i + 1 < got.size(); ++i)
        for (std::uint64_t d = 0; d < got[i].count; ++d, ++at)
            ASSERT_EQ(wanted[at], got[i].requested) << at;
    // The kept runs plus the final skip's count cover every descriptor, so the cut loses none.
    EXPECT_EQ(at + got.back().count, wanted.size());
    // Without a setting nothing is cut.
    EXPECT_EQ(runsOf(bodyOf(runs, -1)), runs);
}

TEST(RequestBody, ReadRefusesBadBodies) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t bodyLength;
        int status;
    };
    const Bytes good = withHead({0x83});
    // The nine-byte case gives eight 0x80 continuation bytes and is refused as too long, not as a
    // short read.
    const Case cases[] = {
        {"other magic", {'p', 'r', 'c', 0x02, 5, 1, 0x83}, 7, Status::WX3Unsupported},
        {"short magic", {'p', 'r'}, 2, Status::WX3ShortRead},
        {"no kind", {'p', 'r', 'c', 0x01}, 4, Status::WX3ShortRead},
        {"no N", {'p', 'r', 'c', 0x01, 5}, 5, Status::WX3ShortRead},
        {"N past the body", good, good.size() - 1, Status::WX3ShortRead},
        {"N past the stream", withHead({0x83, 0x84}), 1000, Status::WX3ShortRead},
        {"N of nine bytes",
         {'p', 'r', 'c', 1, 5, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
         13,
         Status::WX3VarintTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.bytes;
        // With its last byte removed, the stream ends inside the two run bytes that N = 2
        // promises, while the body length claims 1000.
        if (std::string(c.name) == "N past the stream")
            bytes.pop_back();
        auto in = fixtures::memoryStreamWith(bytes);
        WX3RequestBody body;
        EXPECT_EQ(body.read(*in, c.bodyLength), c.status);
    }
}

TEST(RequestBody, ARunReachingPastNIsAShortRead) {
    // N = 1 but the run's varint continues into the byte after the body.
    const Bytes bytes = {'p', 'r', 'c', 0x01, 5, 1, 0xC0, 0x01};
    auto in = fixtures::memoryStreamWith(bytes);
    WX3RequestBody body;
    ASSERT_EQ(body.read(*in, bytes.size()), Status::Ok);
    std::uint64_t count = 0;
    bool requested = false;
    // 0xC0 needs a second byte, as in the 64 requested case, so the run reads past N even though
    // the stream has the 0x01.
    EXPECT_EQ(body.readRun(count, requested), Status::WX3ShortRead);
    // After the failure, rewind puts the reader back at the first run.
    ASSERT_EQ(body.rewind(), Status::Ok);
    EXPECT_FALSE(body.atEnd());
}

TEST(RequestBody, ClientPlaneWriterRequestsWhatIsNotPresent) {
    WX3RequestBodyWriter body;
    ASSERT_EQ(body.init(5, -1), Status::Ok);
    WX3ClientPlaneWriter writer(body);
    WX3PlaneRecord absent;
    WX3PlaneRecord present;
    static const std::uint8_t data[3] = {1, 2, 3};
    present.set(data, 3, 0, false);
    ASSERT_TRUE(present.isPresent());
    const WX3PlaneDesc desc{};
    ASSERT_EQ(writer.begin(), Status::Ok);
    // Absent records become requested runs, and present records and skips join skipped runs. Ten
    // skips, two absent, one present plus a skip, then one absent give 10, 2, 2 and 1.
    ASSERT_EQ(writer.skipMany(10), Status::Ok);
    ASSERT_EQ(writer.writeRecord(desc, absent), Status::Ok);
    ASSERT_EQ(writer.writeRecord(desc, absent), Status::Ok);
    ASSERT_EQ(writer.writeRecord(desc, present), Status::Ok);
    ASSERT_EQ(writer.skip(), Status::Ok);
    ASSERT_EQ(writer.writeRecord(desc, absent), Status::Ok);
    ASSERT_EQ(writer.finish(), Status::Ok);
    ASSERT_EQ(body.finish(), Status::Ok);
    auto out = fixtures::memoryStreamWith({});
    ASSERT_EQ(body.writeTo(*out), Status::Ok);
    EXPECT_EQ(runsOf(fixtures::contentOf(*out)),
              (std::vector<BodyRun>{{10, false}, {2, true}, {2, false}, {1, true}}));
}

} // namespace
} // namespace Parvix
