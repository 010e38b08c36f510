/*
 * Tests how WX3PacketType reads and writes packet headers, and how packets made by WX3PacketDB
 * read their payloads. Header reads are checked field by field from memory streams, across every
 * field width, reserved bits and input that ends early. Header writes are checked for the
 * narrowest widths and for patching the length once the payload size is known. Packet tests go
 * through readPacket, which has the database create the packet for a type and then read a payload
 * of a given length. Each case compares only the returned status, plus equality and whether
 * writing is refused.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "wavix/wx3/WX3ContentsPacket.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketDB.h"
#include "wavix/wx3/WX3PacketType.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;

// These seven bytes read as type 1, with no keys, image id 7 and length 42 (0x2A), and
// readHeaderSize counts all seven of them.
TEST(WX3PacketType, ReadsTheWorkedHeader) {
    auto stream = memoryStreamWith({0x01, 0x04, 0x00, 0x00, 0x00, 0x07, 0x2A});
    WX3PacketType type;
    std::uint64_t length = 0;
    ASSERT_EQ(type.readHeader(*stream, length), 0);
    EXPECT_EQ(type.type(), 1);
    EXPECT_EQ(type.keyA(), 0u);
    EXPECT_EQ(type.keyB(), 0u);
    EXPECT_EQ(type.imageId(), 7u);
    EXPECT_EQ(type.version1(), 0);
    EXPECT_EQ(type.version2(), 0);
    EXPECT_EQ(length, 42u);
    EXPECT_EQ(type.readHeaderSize(), 7u);
}

// The 0x91 case shows that a header with reserved bits set is still read to its end and its fields
// filled before WX3Unsupported is returned.
TEST(WX3PacketType, ReadsEveryWidthAndRefusesReservedBitsOnlyAfterTheWholeHeader) {
    struct Case {
        Bytes bytes;
        int status;
        std::uint32_t keyA, keyB, reserved, imageId;
        std::uint64_t length;
    };
    const Case cases[] = {
        // Keys of 4 and 2 bytes, reserved word, image id, version bytes, 2-byte length.
        {{0x42, 0xED, 0, 0, 1, 0, 0x01, 0x02, 0, 0, 0, 9, 0, 0, 0, 5, 1, 0, 0x01, 0x00},
         0,
         256,
         258,
         9,
         5,
         256},
        {{0x00, 0x52, 0xFF, 0x10, 0, 0, 0, 3}, 0, 255, 0x10, 0, 0, 3},
        {{0x91, 0x04, 0x00, 0x00, 0x00, 0x07, 0x2A}, Status::WX3Unsupported, 0, 0, 0, 7, 42},
        {{0x01, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00}, Status::WX3ShortRead, 0, 0, 0, 7, 0},
        {{0x01}, Status::WX3ShortRead, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto stream = memoryStreamWith(c.bytes);
        WX3PacketType type;
        std::uint64_t length = 0;
        EXPECT_EQ(type.readHeader(*stream, length), c.status) << int(c.bytes[0]);
        // After a short read, neither the position nor the fields are pinned down, so only the
        // status is compared.
        if (c.status == Status::WX3ShortRead)
            continue;
        // Both the accepted headers and the refused 0x91 header must leave the stream exactly at
        // their end.
        EXPECT_EQ(stream->tell(), std::int64_t(c.bytes.size()));
        EXPECT_EQ(type.keyA(), c.keyA);
        EXPECT_EQ(type.keyB(), c.keyB);
        EXPECT_EQ(type.reserved(), c.reserved);
        EXPECT_EQ(type.imageId(), c.imageId);
        EXPECT_EQ(length, c.length);
    }
}

// Type 2, keyA 3 and image id 9 give a 15-byte header whose last eight bytes are 0xFF placeholders
// for the length; lengthOffset records where they start.
TEST(WX3PacketType, WritesTheSmallestWidthsAndPatchesTheLength) {
    const WX3PacketType type(2, 3, 0, 9);
    auto stream = memoryStreamWith({});
    std::uint64_t lengthOffset = 0;
    ASSERT_EQ(type.writeHeader(*stream, lengthOffset), 0);
    EXPECT_EQ(contentOf(*stream), (Bytes{0x02, 0x47, 0x03, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
                                         0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(type.headerSize(), 15u);
    // Moving 20 bytes past the header stands in for a written payload. patchLength then stores 20
    // (0x14) as eight big-endian bytes at offset 7 and leaves the stream back at 35 = 15 + 20.
    ASSERT_EQ(stream->seek(20, PXSeekCurrent), 0);
    ASSERT_EQ(type.patchLength(*stream, lengthOffset, 20), 0);
    EXPECT_EQ(stream->tell(), 35);
    const Bytes all = contentOf(*stream);
    EXPECT_EQ(Bytes(all.begin() + 7, all.begin() + 15), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x14}));

    // The key width grows with the value: 255 takes one byte, 256 takes two and WX3Any takes four.
    // Every header still ends in the eight-byte length, so headerSize must equal the full written
    // size.
    const std::pair<std::uint32_t, Bytes> keys[] = {
        {255, {0x00, 0x43, 0xFF}},
        {256, {0x00, 0x83, 0x01, 0x00}},
        {WX3Any, {0x00, 0xC3, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& [key, head] : keys) {
        auto out = memoryStreamWith({});
        const WX3PacketType keyed(0, key, 0, 0);
        ASSERT_EQ(keyed.writeHeader(*out, lengthOffset), 0);
        const Bytes written = contentOf(*out);
        EXPECT_EQ(Bytes(written.begin(), written.end() - 8), head) << key;
        EXPECT_EQ(keyed.headerSize(), written.size()) << key;
    }
}

// A field matches when it is equal or either side is WX3Any, so a candidate with image id WX3Any
// still matches a pattern with image id 0.
TEST(WX3PacketType, PatternsMatchOnMinusOneOrEquality) {
    const WX3PacketType pattern(6, WX3Any, WX3Any, 0);
    EXPECT_TRUE(pattern.matches(WX3PacketType(6, 0, 0, 0)));
    EXPECT_TRUE(pattern.matches(WX3PacketType(6, 0, 0, WX3Any)));
    EXPECT_FALSE(pattern.matches(WX3PacketType(6, 0, 0, 2)));
    EXPECT_FALSE(pattern.matches(WX3PacketType(1, 0, 0, 0)));
    // Version bytes and the reserved word take no part.
    EXPECT_TRUE(pattern.matches(WX3PacketType(6, 4, 5, 0, 1, 0)));
}

// Reads a payload of `length` from `bytes` into the packet made for `type`.
int readPacket(WX3PacketDB& db, const WX3PacketType& type, const Bytes& bytes, std::uint64_t length,
               std::unique_ptr<WX3Packet>& packet) {
    auto stream = memoryStreamWith(bytes);
    // The packet class comes from the type. The stream is a local that is destroyed on return, so
    // only what readPayload stores in the packet is left afterwards.
    packet = db.createPacket(type);
    return packet->readPayload(*stream, length);
}

TEST(WX3Packet, PayloadLengthsAreCheckedBeforeAnythingIsAllocated) {
    WX3PacketDB db;
    struct Case {
        const char* what;
        WX3PacketType type;
        Bytes bytes;
        std::uint64_t length;
        int status;
    };
    // A metadata payload starts with a big-endian count of following bytes. With count 3 and
    // length 6, the payload would need 4 + 3 = 7 bytes, so it is a short read; count 2 fits
    // exactly in 6.
    const Case cases[] = {
        {"unknown to the end", {0, 0, 0, 0}, {1, 2, 3}, DBLengthToEnd, 0},
        {"unknown past the end", {0, 0, 0, 0}, {1, 2, 3}, 4, Status::WX3ShortRead},
        {"unknown of 2^63", {0, 0, 0, 0}, {1, 2}, std::uint64_t(1) << 63, 0},
        {"metadata n past the payload",
         {2, 1, 0, 0},
         {0, 0, 0, 3, 1, 2, 3, 4},
         6,
         Status::WX3ShortRead},
        {"metadata n huge", {2, 1, 0, 0}, {0xFF, 0xFF, 0xFF, 0xF0, 1}, 5, Status::WX3ShortRead},
        {"metadata", {2, 1, 0, 0}, {0, 0, 0, 2, 7, 8}, 6, 0},
        {"contents v0 of 5", {6, 0, 0, 0}, {0, 0, 0, 1, 0}, 5, Status::WX3ShortRead},
        {"contents v2", {6, 0, 0, 0, 2, 0}, {0, 0, 0, 1}, 4, Status::WX3Unsupported},
        {"contents v1 under 4", {6, 0, 0, 0, 1, 0}, {0, 0, 0}, 3, Status::WX3ShortRead},
        {"planeset v1",
         {4, 0, 0, 1, 1, 0},
         {0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
         10,
         Status::WX3Unsupported},
        {"planeset minor 2",
         {4, 0, 0, 1, 0, 2},
         {0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
         10,
         Status::WX3Unsupported},
        {"WX2 range past the end", {7, 0, 0, 1}, {1, 2, 3}, 4, Status::WX3ShortRead},
    };
    for (const Case& c : cases) {
        std::unique_ptr<WX3Packet> packet;
        EXPECT_EQ(readPacket(db, c.type, c.bytes, c.length, packet), c.status) << c.what;
    }
    // DBLengthToEnd takes whatever is left in the stream, here all three bytes.
    std::unique_ptr<WX3Packet> unknown;
    ASSERT_EQ(readPacket(db, {0, 0, 0, 0}, {1, 2, 3}, DBLengthToEnd, unknown), 0);
    EXPECT_EQ(static_cast<WX3UnknownPacket&>(*unknown).bytes(), (Bytes{1, 2, 3}));
}

TEST(WX3Packet, EqualityComparesEveryByteOfUnknownAndMetadataPayloads) {
    WX3PacketDB db;
    std::unique_ptr<WX3Packet> a;
    std::unique_ptr<WX3Packet> b;
    // Equal up to the zero byte, different after it.
    ASSERT_EQ(readPacket(db, {2, 1, 0, 0}, {0, 0, 0, 3, 'a', 0, 'x'}, 7, a), 0);
    ASSERT_EQ(readPacket(db, {2, 1, 0, 0}, {0, 0, 0, 3, 'a', 0, 'y'}, 7, b), 0);
    EXPECT_FALSE(a->equals(*b));
    ASSERT_EQ(readPacket(db, {0, 0, 0, 0}, {'a', 0, 'x'}, 3, a), 0);
    ASSERT_EQ(readPacket(db, {0, 0, 0, 0}, {'a', 0, 'y'}, 3, b), 0);
    EXPECT_FALSE(a->equals(*b));
    // b is re-read from the same bytes as a, which makes the two packets equal.
    ASSERT_EQ(readPacket(db, {0, 0, 0, 0}, {'a', 0, 'x'}, 3, b), 0);
    EXPECT_TRUE(a->equals(*b));
}

TEST(WX3Packet, ObjectsThatCannotBeWrittenSaySo) {
    WX3PacketDB db;
    std::unique_ptr<WX3Packet> planeset;
    // The ten-byte planeset reads with its plane data starting at offset 10, right after the
    // payload, and a record count of 9.
    ASSERT_EQ(readPacket(db, {4, 0, 0, 1}, {1, 2, 0, 0, 0, 0, 0, 0, 0, 9}, 10, planeset), 0);
    EXPECT_EQ(static_cast<WX3PlanesetPacket&>(*planeset).planeDataOffset(), 10u);
    EXPECT_EQ(static_cast<WX3PlanesetPacket&>(*planeset).recordCount(), 9u);
    std::unique_ptr<WX3Packet> wx2;
    ASSERT_EQ(readPacket(db, {7, 0, 0, 1}, {1, 2, 3}, 3, wx2), 0);
    EXPECT_EQ(static_cast<WX3WX2Packet&>(*wx2).payloadEnd(), 3u);
    auto out = memoryStreamWith({});
    // Both packet types read successfully but refuse writePayload with WX3NotWritable.
    EXPECT_EQ(planeset->writePayload(*out), Status::WX3NotWritable);
    EXPECT_EQ(wx2->writePayload(*out), Status::WX3NotWritable);
}

} // namespace
} // namespace Parvix
