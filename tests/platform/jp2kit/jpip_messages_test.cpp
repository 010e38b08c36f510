/*
 * Tests JpipMessageParser and JpipDataBinCache on hand-built JPIP replies. Each table case is fed
 * to a fresh parser and cache twice, once whole and once a byte at a time. Both ways must agree on
 * acceptance, failed state, end reason and the exact set of bins left in the cache's snapshot.
 * Further tests check that only new bytes or a new end advance additions(), and that a reply cut
 * mid-message keeps what came. They also check that id limits drop bins along with their byte
 * counts, and that a piece at a huge offset is held while its bin stays empty.
 */
#include "JpipBytes.h"
#include "platform/jp2kit/JpipDataBins.h"
#include "platform/jp2kit/JpipMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace JpipClass = jp2kit::JpipClass;
using jp2kit::JpipDataBinCache;
using jp2kit::JpipMessageParser;
using jp2kit_test::binMessage;
using jp2kit_test::concat;
using jp2kit_test::kWindowDone;
using Bytes = std::vector<std::uint8_t>;

// One bin the snapshot must hold after a case: its class, its id, its bytes from offset zero, and
// whether its end has arrived.
struct ExpectedBin {
    int klass;
    std::uint64_t id;
    Bytes bytes;
    bool complete;
};

// One table row: the reply bytes, whether the parser accepts them, every bin the cache must then
// hold and no others, and the expected end reason, which is 0 when the reply carries no end
// message.
struct ParseCase {
    const char* name;
    Bytes reply;
    bool accepted;
    std::vector<ExpectedBin> bins;
    int endReason;
};

// Narrows each int to a byte, so the table can mix numbers with character literals.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values)
        out.push_back(std::uint8_t(v));
    return out;
}

// The cases are named by what they test. A variable-length number of nine bytes is accepted and
// one of ten refused, both for an offset and for a bin id. Messages for another codestream, or for
// a main header with another id, are accepted but stored in no bin, so their bins list is empty.
const ParseCase kCases[] = {
    {"main_header_complete",
     bytes({0x50, 0x06, 0x00, 0x05, 1, 2, 3, 4, 5}),
     true,
     {{JpipClass::MainHeader, 0, bytes({1, 2, 3, 4, 5}), true}},
     0},
    // The second message leaves class and codestream out: they are the first one's.
    {"omitted_class_and_codestream",
     concat({bytes({0x60, 0x08, 0x00, 0x00, 0x02, 'a', 'b'}), bytes({0x30, 0x02, 0x01, 'c'})}),
     true,
     {{JpipClass::Metadata, 0, bytes({'a', 'b', 'c'}), true}},
     0},
    // Class 1 carries an extra number after the length; its bytes go to the precinct bin.
    {"extended_precinct_with_aux",
     bytes({0x43, 0x01, 0x00, 0x02, 0x85, 0x01, 7, 8}),
     true,
     {{JpipClass::Precinct, 3, bytes({7, 8}), false}},
     0},
    {"window_done",
     concat({bytes({0x50, 0x06, 0x00, 0x01, 9}), kWindowDone}),
     true,
     {{JpipClass::MainHeader, 0, bytes({9}), true}},
     2},
    {"eor_with_body_skipped", bytes({0x00, 0x01, 0x02, 0xAA, 0xBB}), true, {}, 1},
    {"nine_byte_offset",
     bytes({0x50, 0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01, 4}),
     true,
     {{JpipClass::MainHeader, 0, bytes({4}), true}},
     0},
    {"ten_byte_offset",
     bytes({0x50, 0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01, 4}),
     false,
     {},
     0},
    {"ten_byte_bin_id",
     bytes({0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x06, 0x00, 0x00}),
     false,
     {},
     0},
    {"reserved_class", bytes({0x40, 0x03, 0x00, 0x01, 1}), false, {}, 0},
    {"indicator_zero", bytes({0x10, 0x00, 0x01, 1}), false, {}, 0},
    // Offset 2^62 and length 2^62: their end is past 2^63.
    {"offset_plus_length_past_2_63",
     concat({bytes({0x40, 0x00}), bytes({0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
             bytes({0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00})}),
     false,
     {},
     0},
    {"other_codestream_dropped", bytes({0x70, 0x06, 0x01, 0x00, 0x01, 1}), true, {}, 0},
    {"main_header_other_id_dropped", bytes({0x51, 0x06, 0x00, 0x01, 1}), true, {}, 0},
    // A later piece waits beside the bin until the gap before it is filled.
    {"out_of_order_pieces",
     concat({binMessage(JpipClass::TileHeader, 1, 2, bytes({3, 4}), true),
             binMessage(JpipClass::TileHeader, 1, 0, bytes({1, 2}), false)}),
     true,
     {{JpipClass::TileHeader, 1, bytes({1, 2, 3, 4}), true}},
     0},
    {"gap_not_filled",
     binMessage(JpipClass::TileHeader, 1, 2, bytes({3, 4}), true),
     true,
     {{JpipClass::TileHeader, 1, {}, false}},
     0},
    {"empty_message_completes",
     binMessage(JpipClass::Metadata, 0, 0, {}, true),
     true,
     {{JpipClass::Metadata, 0, {}, true}},
     0},
    // A bin's bytes never change. Sent again, or overlapping what came, they must agree with it;
    // bytes that do not, bytes past the bin's end, or another end, are not this image's.
    {"same_bytes_again",
     concat({binMessage(JpipClass::MainHeader, 0, 0, bytes({1, 2, 3}), true),
             binMessage(JpipClass::MainHeader, 0, 0, bytes({1, 2, 3}), true)}),
     true,
     {{JpipClass::MainHeader, 0, bytes({1, 2, 3}), true}},
     0},
    {"overlap_that_agrees",
     concat({binMessage(JpipClass::TileHeader, 1, 0, bytes({1, 2}), false),
             binMessage(JpipClass::TileHeader, 1, 1, bytes({2, 3, 4}), true)}),
     true,
     {{JpipClass::TileHeader, 1, bytes({1, 2, 3, 4}), true}},
     0},
    {"other_bytes_where_some_came",
     concat({binMessage(JpipClass::MainHeader, 0, 0, bytes({1, 2, 3}), true),
             binMessage(JpipClass::MainHeader, 0, 0, bytes({1, 9, 3}), true)}),
     false,
     {},
     0},
    {"bytes_past_the_end",
     concat({binMessage(JpipClass::Precinct, 4, 0, bytes({1, 2}), true),
             binMessage(JpipClass::Precinct, 4, 2, bytes({3}), false)}),
     false,
     {},
     0},
    {"another_end",
     concat({binMessage(JpipClass::Precinct, 4, 0, bytes({1, 2, 3}), true),
             binMessage(JpipClass::Precinct, 4, 0, bytes({1, 2}), true)}),
     false,
     {},
     0},
    {"an_end_before_what_came",
     concat({binMessage(JpipClass::Precinct, 4, 0, bytes({1, 2, 3}), false),
             binMessage(JpipClass::Precinct, 4, 0, bytes({1}), true)}),
     false,
     {},
     0},
    {"an_end_before_a_piece_beyond_a_gap",
     concat({binMessage(JpipClass::Precinct, 4, 4, bytes({5}), false),
             binMessage(JpipClass::Precinct, 4, 0, bytes({1, 2}), true)}),
     false,
     {},
     0},
    {"a_piece_beyond_a_gap_that_disagrees",
     concat({binMessage(JpipClass::TileHeader, 1, 2, bytes({3, 4}), false),
             binMessage(JpipClass::TileHeader, 1, 3, bytes({9}), false)}),
     false,
     {},
     0},
};

class ParseTable : public testing::TestWithParam<ParseCase> {};

// Checks each expected bin through the snapshot and through binState, which must report the same
// byte count and completeness. The final size check fails the test if the snapshot holds any bin
// not listed. An ASSERT here returns only from this helper.
void expectBins(const JpipDataBinCache& cache, const std::vector<ExpectedBin>& bins) {
    const jp2kit::JpipBinSnapshot snapshot = cache.snapshot();
    std::size_t present = 0;
    for (const ExpectedBin& e : bins) {
        const jp2kit::JpipBin* bin = snapshot.find(e.klass, e.id);
        ASSERT_NE(bin, nullptr) << e.klass << "/" << e.id;
        ++present;
        EXPECT_EQ(bin->bytes, e.bytes);
        EXPECT_EQ(bin->complete, e.complete);
        EXPECT_EQ(cache.binState(e.klass, e.id),
                  std::make_pair(std::int64_t(e.bytes.size()), e.complete));
    }
    EXPECT_EQ(snapshot.bins.size(), present);
}

// The same reply fed whole or one byte at a time must give the same outcome, so no case may depend
// on where the input is split.
TEST_P(ParseTable, WholeAndByteByByteFillTheSameCache) {
    const ParseCase& c = GetParam();
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        JpipMessageParser parser;
        JpipDataBinCache cache;
        bool ok = true;
        // feed comes before && so every later byte still reaches the parser after a refusal; ok
        // ends false if any single call returned false.
        if (byteByByte)
            for (const std::uint8_t b : c.reply)
                ok = parser.feed(std::span(&b, 1), cache) && ok;
        else
            ok = parser.feed(c.reply, cache);
        // A refused reply must also leave the parser failed, and the cache is not checked in that
        // case.
        EXPECT_EQ(ok, c.accepted);
        EXPECT_EQ(parser.failed(), !c.accepted);
        if (!c.accepted)
            continue;
        // Every accepted case ends on a message boundary, whether it was fed whole or byte by
        // byte.
        EXPECT_TRUE(parser.atBoundary());
        EXPECT_EQ(parser.ended(), c.endReason != 0);
        EXPECT_EQ(parser.endReason(), c.endReason);
        expectBins(cache, c.bins);
    }
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Jpip, ParseTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only what adds to a bin counts as new: its bytes, or its end, not bytes that came before.
TEST(JpipMessages, BytesSentAgainAddNothing) {
    JpipDataBinCache cache;
    // Each call uses a fresh parser on the one shared cache and returns the cache's running
    // additions() count afterwards.
    const auto feed = [&cache](const Bytes& reply) {
        JpipMessageParser parser;
        EXPECT_TRUE(parser.feed(reply, cache));
        return cache.additions();
    };
    const std::uint64_t first = feed(binMessage(JpipClass::Precinct, 0, 0, bytes({1, 2}), false));
    EXPECT_GT(first, 0u);
    EXPECT_EQ(feed(binMessage(JpipClass::Precinct, 0, 0, bytes({1, 2}), false)), first);
    // A prefix of bytes already held adds nothing either.
    EXPECT_EQ(feed(binMessage(JpipClass::Precinct, 0, 0, bytes({1}), false)), first);
    // An empty message at offset 2 that carries the end adds only the end, and that still counts
    // as new.
    const std::uint64_t ended = feed(binMessage(JpipClass::Precinct, 0, 2, {}, true));
    EXPECT_GT(ended, first);
    // Resending the whole bin with its end, once the bin is already complete, leaves the count
    // unchanged.
    EXPECT_EQ(feed(binMessage(JpipClass::Precinct, 0, 0, bytes({1, 2}), true)), ended);
}

// feed succeeds on a reply that stops before its message's body ends, and atBoundary then reports
// that the parser is still inside that message.
TEST(JpipMessages, AReplyCutInsideAMessageIsNotAtABoundary) {
    const Bytes reply = bytes({0x50, 0x06, 0x00, 0x05, 1, 2});
    JpipMessageParser parser;
    JpipDataBinCache cache;
    EXPECT_TRUE(parser.feed(reply, cache));
    EXPECT_FALSE(parser.atBoundary());
    // The bytes that came are kept; the bin is not complete.
    EXPECT_EQ(cache.binState(JpipClass::MainHeader, 0), std::make_pair(std::int64_t(2), false));
}

// With setIdLimits(4, 100), tile-header 3 is kept while tile-header 4 and tile 9 are dropped.
// Precinct 99 is kept while 100 and 2^30 are dropped. Bytes of dropped bins are not counted, so
// bytesReceived ends at 2.
TEST(JpipMessages, IdsBeyondTheLimitsAreDropped) {
    JpipDataBinCache cache;
    cache.setIdLimits(4, 100);
    JpipMessageParser parser;
    const Bytes reply = concat({binMessage(JpipClass::TileHeader, 3, 0, bytes({1}), true),
                                binMessage(JpipClass::TileHeader, 4, 0, bytes({1}), true),
                                binMessage(JpipClass::Tile, 9, 0, bytes({1}), true),
                                binMessage(JpipClass::Precinct, 99, 0, bytes({1}), true),
                                binMessage(JpipClass::Precinct, 100, 0, bytes({1}), true),
                                binMessage(JpipClass::Precinct, 1u << 30, 0, bytes({1}), true)});
    ASSERT_TRUE(parser.feed(reply, cache));
    const auto snapshot = cache.snapshot();
    EXPECT_NE(snapshot.find(JpipClass::TileHeader, 3), nullptr);
    EXPECT_NE(snapshot.find(JpipClass::Precinct, 99), nullptr);
    EXPECT_EQ(snapshot.bins.size(), 2u);
    EXPECT_EQ(cache.bytesReceived(), 2);
}

// The byte held beyond the gap still counts in bytesReceived, even though the precinct bin itself
// reports zero bytes and no end.
TEST(JpipMessages, AHugeOffsetAllocatesNothing) {
    JpipDataBinCache cache;
    JpipMessageParser parser;
    // Offset 2^62 - 1, one byte: kept beside the bin, which stays empty.
    const Bytes reply =
        concat({bytes({0x40, 0x00}), bytes({0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
                bytes({0x01, 0x2A})});
    ASSERT_TRUE(parser.feed(reply, cache));
    EXPECT_EQ(cache.binState(JpipClass::Precinct, 0), std::make_pair(std::int64_t(0), false));
    EXPECT_EQ(cache.bytesReceived(), 1);
}

} // namespace
} // namespace Parvix
