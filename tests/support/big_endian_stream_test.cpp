/*
 * Checks that PXBigEndianStream reads and writes fixed-width values most significant byte first
 * over memory streams. It also checks the failure rules: a scalar or array read fails when any
 * byte is missing, an array count whose byte size would wrap reads nothing, and a write past the
 * end of a bounded PXIOSubStream fails. The last test covers PXByteBuffer: its capacity only grows
 * and keeps old content, and a moved-from buffer behaves like a new one.
 */
#include "support/fixtures/StreamBytes.h"
#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXByteBuffer.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOSubStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;

TEST(BigEndianStream, ReadsMostSignificantByteFirst) {
    auto stream = memoryStreamWith(
        {0x12, 0x34, 0xAB, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0xDE, 0xAD, 0xBE, 0xEF});
    PXBigEndianStream in(*stream);
    std::uint16_t u16 = 0;
    std::uint8_t u8 = 0;
    std::uint64_t u64 = 0;
    std::uint32_t u32 = 0;
    ASSERT_TRUE(in.readU16(u16));
    EXPECT_EQ(u16, 0x1234);
    ASSERT_TRUE(in.readU8(u8));
    EXPECT_EQ(u8, 0xAB);
    ASSERT_TRUE(in.readU64(u64));
    // The eight bytes 00 00 00 01 00 00 00 02 give a high word of 1 and a low word of 2, so the
    // value is 2^32 + 2.
    EXPECT_EQ(u64, (std::uint64_t(1) << 32) + 2);
    ASSERT_TRUE(in.readU32(u32));
    EXPECT_EQ(u32, 0xDEADBEEFu);
}

TEST(BigEndianStream, WritesMostSignificantByteFirst) {
    auto stream = newMemoryStream();
    PXBigEndianStream out(*stream);
    ASSERT_TRUE(out.writeU32(0x01020304));
    ASSERT_TRUE(out.writeU8(0xFE));
    ASSERT_TRUE(out.writeU16(0xA1B2));
    ASSERT_TRUE(out.writeU64(0x1122334455667788ull));
    EXPECT_EQ(contentOf(*stream), (Bytes{1, 2, 3, 4, 0xFE, 0xA1, 0xB2, 0x11, 0x22, 0x33, 0x44, 0x55,
                                         0x66, 0x77, 0x88}));
}

TEST(BigEndianStream, ReadU32ArrayNeedsEveryByte) {
    // Read as three groups of four: 0,0,0,1 is 1; 0,0,1,0 is 256; FF FF FF FF is 0xFFFFFFFF.
    const Bytes twelve = {0, 0, 0, 1, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    auto full = memoryStreamWith(twelve);
    std::uint32_t values[3] = {};
    ASSERT_TRUE(PXBigEndianStream(*full).readU32Array(values, 3));
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 256u);
    EXPECT_EQ(values[2], 0xFFFFFFFFu);

    auto eleven = memoryStreamWith(Bytes(twelve.begin(), twelve.end() - 1));
    // Eleven bytes hold two whole values and only three bytes of the third, so the whole call
    // fails.
    EXPECT_FALSE(PXBigEndianStream(*eleven).readU32Array(values, 3));
}

TEST(BigEndianStream, ACountWhoseByteSizeWrapsReadsNothing) {
    // 4 x 0x40000001 is 2^32 + 4 bytes: a wrapping size would read 4 bytes and then convert a
    // billion values into a 3-value array.
    auto stream = memoryStreamWith({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    std::uint32_t values[3] = {7, 7, 7};
    EXPECT_FALSE(PXBigEndianStream(*stream).readU32Array(values, 0x40000001u));
    // The stream position and the array are untouched, so the count is rejected before any byte is
    // read.
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_EQ(values[0], 7u);
}

TEST(BigEndianStream, EveryReadFailsAtTheEnd) {
    auto stream = memoryStreamWith({});
    PXBigEndianStream in(*stream);
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    EXPECT_FALSE(in.readU8(u8));
    EXPECT_FALSE(in.readU16(u16));
    EXPECT_FALSE(in.readU32(u32));
    EXPECT_FALSE(in.readU64(u64));
    EXPECT_FALSE(in.readU32Array(&u32, 1));
    // and so does a read that finds only part of its bytes
    auto three = memoryStreamWith({1, 2, 3});
    EXPECT_FALSE(PXBigEndianStream(*three).readU32(u32));
}

TEST(BigEndianStream, AWriteCutShortFails) {
    auto backing = newMemoryStream();
    PXIOSubStream window;
    ASSERT_EQ(window.setUp(*backing, 0, 3), 0);
    ASSERT_EQ(window.open(), 0);
    PXBigEndianStream out(window);
    EXPECT_TRUE(out.writeU16(0x0102));
    EXPECT_FALSE(out.writeU16(0x0304)); // only its first byte fits
    EXPECT_FALSE(out.writeU8(5));
    // The failed writeU16 still stored its first byte, 3, in the last free place; the writeU8
    // after it added nothing.
    EXPECT_EQ(contentOf(*backing), (Bytes{1, 2, 3}));
}

TEST(ByteBuffer, GrowsToTheSizeAskedAndNeverShrinks) {
    PXByteBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_FALSE(buffer.resize(0)); // a new buffer holds no block
    EXPECT_FALSE(buffer.grew());

    ASSERT_TRUE(buffer.resize(100));
    EXPECT_TRUE(buffer.grew());
    EXPECT_EQ(buffer.capacity(), 100u);
    buffer.fill(0x3C);

    // A smaller request only changes size: capacity stays 100 and grew() reports false.
    ASSERT_TRUE(buffer.resize(50));
    EXPECT_FALSE(buffer.grew());
    EXPECT_EQ(buffer.capacity(), 100u);
    EXPECT_EQ(buffer.size(), 50u);
    buffer.fill(0x11);

    ASSERT_TRUE(buffer.resize(200));
    EXPECT_TRUE(buffer.grew());
    EXPECT_EQ(buffer.size(), 200u);
    // Growth keeps the content up to the old capacity.
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + 50), Bytes(50, 0x11));
    // Bytes 50 to 99 keep the first fill of 0x3C, since the second fill only covered the 50-byte
    // size.
    EXPECT_EQ(Bytes(buffer.data() + 50, buffer.data() + 100), Bytes(50, 0x3C));

    PXByteBuffer moved = std::move(buffer);
    EXPECT_EQ(moved.size(), 200u);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_TRUE(buffer.resize(1)); // a moved-from buffer grows again like a new one
}

} // namespace
} // namespace Parvix
