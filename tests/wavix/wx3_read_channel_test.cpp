/*
 * Checks the varint readers and the buffered read channel against byte streams built in memory.
 * Each varint case goes through the buffer reader and, when that succeeds, through the stream
 * reader over the same bytes, so the two must agree. The channel tests give two channels one
 * stream and require their cursors to stay apart. They then read record headers through a channel,
 * where the packet's limit and the stream's end fail with different statuses.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/PlaneRecords.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3ReadChannel.h"
#include "wavix/wx3/WX3Varint.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;

TEST(WX3Varint, BufferedReadsOfBothForms) {
    struct Case {
        Bytes bytes;
        int c;
        bool wide;
        int status;
        std::uint64_t value;
        std::uint32_t count;
    };
    const Bytes eight = testenc::varint((std::uint64_t(1) << 54) - 1, 0x40, 2);
    const Bytes four = testenc::varint32((1u << 27) + 5, 0x00, 1);
    // In the first case only the first byte is the varint: count 1, and 0xEE is left unread. Nine
    // 0xFF bytes run past the eight-byte length the third case reaches, so they fail as too long
    // rather than as exhausted.
    const Case cases[] = {
        {{0x05, 0xEE}, 0, true, Status::Ok, 5, 1},
        {{0xA0, 0x01}, 2, true, Status::Ok, 32, 2},
        {eight, 2, true, Status::Ok, (std::uint64_t(1) << 54) - 1, 8},
        {four, 1, false, Status::Ok, (1u << 27) + 5, 4},
        // The buffer ends inside the varint: the channel could not supply the rest.
        {{}, 0, true, Status::WX3ChannelExhausted, 0, 0},
        {{0xA0}, 2, true, Status::WX3ChannelExhausted, 0, 0},
        {Bytes(four.begin(), four.begin() + 3), 1, false, Status::WX3ChannelExhausted, 0, 0},
        {Bytes(9, 0xFF), 0, true, Status::WX3VarintTooLong, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, c=" << c.c);
        WX3VarintRead read;
        const int status = c.wide ? readVarintFromBuffer(c.bytes, c.c, read)
                                  : readVarint32FromBuffer(c.bytes, c.c, read);
        EXPECT_EQ(status, c.status);
        if (status != Status::Ok)
            continue;
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.count, c.count);
        // The stream readers agree.
        auto stream = memoryStreamWith(c.bytes);
        WX3RecordInput input(*stream, c.bytes.size());
        WX3VarintRead direct;
        ASSERT_EQ(c.wide ? readVarint(input, c.c, direct) : readVarint32(input, c.c, direct),
                  Status::Ok);
        EXPECT_EQ(direct.value, read.value);
    }
}

// Each byte is i*7 plus the index of its 256-byte page, so the pattern does not repeat every 256
// bytes and a read from the wrong offset shows up as a mismatch.
Bytes countingBytes(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t(i * 7 + i / 256);
    return out;
}

// Two channels over one stream keep their own positions; reads cross refills and seeks inside
// the buffer only move the cursor.
TEST(WX3ReadChannel, ChannelsShareOneStream) {
    const Bytes bytes = countingBytes(3 * WX3ReadChannel::kCapacity + 17);
    auto stream = memoryStreamWith(bytes);
    WX3ReadChannel a(*stream), b(*stream);
    ASSERT_EQ(a.resize(WX3ReadChannel::kCapacity), Status::Ok);
    ASSERT_EQ(b.resize(WX3ReadChannel::kCapacity), Status::Ok);
    // a's ten-byte read takes three bytes from one fill and seven from the next, while b reads
    // inside the first buffer.
    a.seek(WX3ReadChannel::kCapacity - 3);
    b.seek(100);
    Bytes got(10);
    ASSERT_EQ(a.read(got.data(), 10), Status::Ok);
    EXPECT_EQ(got, Bytes(bytes.begin() + WX3ReadChannel::kCapacity - 3,
                         bytes.begin() + WX3ReadChannel::kCapacity + 7));
    ASSERT_EQ(b.read(got.data(), 10), Status::Ok);
    EXPECT_EQ(got, Bytes(bytes.begin() + 100, bytes.begin() + 110));
    // A record body longer than the buffer.
    Bytes big(2 * WX3ReadChannel::kCapacity + 5);
    // a continues at kCapacity + 7 and stops at 3 * kCapacity + 12, five bytes short of the
    // stream's end.
    ASSERT_EQ(a.read(big.data(), big.size()), Status::Ok);
    EXPECT_EQ(big, Bytes(bytes.begin() + WX3ReadChannel::kCapacity + 7,
                         bytes.begin() + 3 * WX3ReadChannel::kCapacity + 12));
    b.seek(101);
    ASSERT_EQ(b.read(got.data(), 1), Status::Ok);
    EXPECT_EQ(got[0], bytes[101]);
    // Five bytes are left; six cannot be had.
    EXPECT_EQ(a.read(got.data(), 6), Status::WX3ChannelExhausted);
    // Release leaves the shared stream at b's own position, 101 plus the one byte read.
    ASSERT_EQ(b.release(), Status::Ok);
    EXPECT_EQ(stream->tell(), 102);
}

// A record header read through a channel: cut off by the packet's end it is a short read, cut
// off by the stream's end the channel is spent.
TEST(WX3ReadChannel, RecordHeadersThroughAChannel) {
    const Bytes header = testenc::varint(300, 0x80, 2);
    ASSERT_EQ(header.size(), 2u);
    Bytes bytes = header;
    bytes.push_back(0x00);
    auto stream = memoryStreamWith(bytes);
    WX3ReadChannel channel(*stream);
    ASSERT_EQ(channel.resize(WX3ReadChannel::kCapacity), Status::Ok);

    WX3RecordHeader read;
    WX3RecordInput whole(channel, bytes.size());
    ASSERT_EQ(readRecordHeader(whole, true, read), Status::Ok);
    EXPECT_TRUE(read.isRecord);
    EXPECT_EQ(read.value, 300u);
    EXPECT_EQ(read.headerBytes, 2u);
    EXPECT_EQ(channel.position(), 2u);
    EXPECT_EQ(whole.left(), 1u);

    channel.seek(0);
    // Limited to one byte, the input ends inside the two-byte header: a short read, even though
    // the channel holds more.
    WX3RecordInput packetEnds(channel, 1);
    EXPECT_EQ(readRecordHeader(packetEnds, true, read), Status::WX3ShortRead);

    auto cut = memoryStreamWith(Bytes(header.begin(), header.begin() + 1));
    WX3ReadChannel cutChannel(*cut);
    ASSERT_EQ(cutChannel.resize(WX3ReadChannel::kCapacity), Status::Ok);
    // Here the input allows 100 bytes but the stream holds only the header's first byte, so it is
    // the channel that runs dry.
    WX3RecordInput streamEnds(cutChannel, 100);
    EXPECT_EQ(readRecordHeader(streamEnds, true, read), Status::WX3ChannelExhausted);
}

} // namespace
} // namespace Parvix
