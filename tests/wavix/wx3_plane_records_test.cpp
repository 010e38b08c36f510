/*
 * Tests plane record coding: the two varint forms, the production plane writers against the test
 * encoder's bytes, and the readers of record headers, bodies and reply records. writeWith feeds a
 * descriptor list through a production writer. readBack parses the payload with the record readers
 * into the same list form. The main test then checks, for every layout setting, that both the
 * bytes and the round trip agree. The remaining tests feed short, damaged or hand-made byte
 * strings to the readers and to the component's readRecord.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/PlaneRecords.h"
#include "wavix/wx3/WX3ComponentData.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3Varint.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;

TEST(WX3Varint, EncodingsAndReadersOfBothForms) {
    struct Case {
        std::uint64_t value;
        std::uint8_t flags;
        int c;
        Bytes bytes;
    };
    // The top c bits of the first byte carry flags, the next bit marks that more bytes follow, and
    // the rest holds the low value bits; each later byte gives 7 bits. For example, 32 with c = 2
    // needs a second byte: 0x80 for the flag, 0x20 for continuation and no value bits, then 0x01,
    // worth 1 << 5.
    const Case cases[] = {
        {0, 0x00, 0, {0x00}},
        {127, 0x00, 0, {0x7F}},
        {128, 0x00, 0, {0x80, 0x01}},
        {0, 0x80, 1, {0x80}},
        {63, 0x80, 1, {0xBF}},
        {64, 0x00, 1, {0x40, 0x01}},
        {5, 0xC0, 2, {0xC5}},
        {32, 0x80, 2, {0xA0, 0x01}},
        {(std::uint64_t(1) << 54) - 1, 0x40, 2, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    // Each case is encoded by both the production and the test encoder and then read back, so the
    // two must agree byte for byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " c=" << c.c);
        const WX3VarintBytes encoded = encodeVarint(c.value, c.flags, c.c);
        EXPECT_EQ(Bytes(encoded.bytes.begin(), encoded.bytes.begin() + encoded.count), c.bytes);
        EXPECT_EQ(testenc::varint(c.value, c.flags, c.c), c.bytes);
        auto stream = memoryStreamWith(c.bytes);
        WX3RecordInput input(*stream, c.bytes.size());
        WX3VarintRead read;
        ASSERT_EQ(readVarint(input, c.c, read), Status::Ok);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.count, c.bytes.size());
        // Only the top c bits of the first byte are compared as flags. With c = 2 the mask is 0xC0
        // & ~0x3F = 0xC0; with c = 0 it is 0, and nothing is compared.
        EXPECT_EQ(read.first & 0xC0 & ~(0xFF >> c.c), c.flags & ~(0xFF >> c.c));
    }
    // 56 - c bits do not fit eight bytes.
    EXPECT_EQ(encodeVarint(std::uint64_t(1) << 54, 0, 2).count, 0u);

    // The 32-bit form takes the fourth byte whole; the 64-bit form refuses a ninth byte.
    const Bytes four = testenc::varint32((1u << 27) + 5, 0x00, 1);
    // With c = 1, the first three bytes give 6 + 7 + 7 = 20 value bits and the whole fourth byte
    // gives 8 more, so 2^27 + 5, which needs 28 bits, fits in exactly four bytes.
    ASSERT_EQ(four.size(), 4u);
    auto stream = memoryStreamWith(four);
    WX3RecordInput input(*stream, four.size());
    WX3VarintRead read;
    ASSERT_EQ(readVarint32(input, 1, read), Status::Ok);
    EXPECT_EQ(read.value, (1u << 27) + 5);

    const Bytes overlong(9, 0xFF);
    auto longStream = memoryStreamWith(overlong);
    WX3RecordInput longInput(*longStream, overlong.size());
    // Nine bytes that all ask for more go past the eight-byte limit of the 64-bit form.
    EXPECT_EQ(readVarint(longInput, 0, read), Status::WX3VarintTooLong);
    const Bytes cut = {0x80, 0x80};
    auto cutStream = memoryStreamWith(cut);
    WX3RecordInput cutInput(*cutStream, cut.size());
    // Both bytes ask for more, but the input ends after two.
    EXPECT_EQ(readVarint(cutInput, 0, read), Status::WX3ShortRead);
}

// Two bands of 32 planes: the first with planes 5 to 9 present (one of length 0, one raw), the
// second with plane 0 and plane 31 present; then a long run of empty subblocks.
testenc::Descriptors sampleDescriptors() {
    testenc::Descriptors d(64);
    for (int p = 5; p <= 9; ++p) {
        testenc::Record r;
        r.raw = p == 7;
        if (p != 8)
            r.data = Bytes(std::size_t(p * 3), std::uint8_t(p));
        r.distortion = std::uint16_t(0x3F00 + p);
        r.keyIndex = std::uint32_t(p);
        d[std::size_t(p)] = r;
    }
    // A length of 300 cannot fit the at most 7 value bits of a first byte, so it takes a
    // multi-byte varint.
    d[32] = testenc::Record{false, Bytes(300, 0xAB), 0x4000, 2};
    d[63] = testenc::Record{true, Bytes{1, 2, 3}, 0x4001, 1};
    return d;
}

// A trailing skip this large needs a multi-byte varint, and readBack must sum it back from however
// many skip headers carry it.
constexpr std::uint64_t kTrailingSkip = 1000000;

// The payload is kept even when a step fails, and status holds the first failure.
struct Written {
    Bytes payload;
    int status = Status::Ok;
};

// The production writer over the same descriptors.
Written writeWith(const testenc::Descriptors& descriptors, const testenc::PlanesetLayout& layout) {
    auto stream = newMemoryStream();
    std::unique_ptr<WX3FilePlaneWriter> writer;
    // The data-first writer is built directly so the test can pick the offset form (0 for 8-byte
    // offsets, 1 for the older 4-byte form) and the packet header size; the factory call takes
    // neither.
    if (layout.layout == kLayoutDataFirst)
        writer = std::make_unique<WX3DataFirstPlaneWriter>(
            *stream, nullptr, layout.orderingKind, layout.distortion, layout.keyIndexWidth,
            layout.offsetBytes == 8 ? 0 : 1, layout.packetHeaderSize);
    else
        writer = createFilePlaneWriter(layout.orderingKind, layout.layout, *stream, nullptr,
                                       layout.distortion, layout.keyIndexWidth);
    Written out;
    out.status = writer->begin();
    for (std::size_t i = 0; i < descriptors.size() && out.status == Status::Ok; ++i) {
        const auto& d = descriptors[i];
        if (!d) {
            // Empty entries alternate between skip and skipMany(1) by index, so both paths must
            // produce the same bytes as the test writer.
            out.status = i % 2 ? writer->skip() : writer->skipMany(1);
            continue;
        }
        WX3PlaneRecord record;
        // The record borrows the descriptor's bytes, which outlive the writeRecord call; empty
        // data is passed as null.
        record.set(d->data.empty() ? nullptr : d->data.data(), std::uint32_t(d->data.size()),
                   d->distortion, d->raw);
        record.keyIndex = d->keyIndex;
        out.status = writer->writeRecord(WX3PlaneDesc{}, record);
    }
    if (out.status == Status::Ok)
        out.status = writer->skipMany(kTrailingSkip);
    if (out.status == Status::Ok)
        out.status = writer->finish();
    out.payload = contentOf(*stream);
    return out;
}

// Reads a payload back with the record readers into one entry per descriptor.
testenc::Descriptors readBack(const Bytes& payload, const testenc::PlanesetLayout& layout,
                              std::uint64_t& trailing) {
    testenc::Descriptors out;
    // The header area starts after a ten-byte prefix, whose bytes 2 to 9 hold the record count
    // that is checked at the end.
    std::uint64_t headerStart = 10;
    std::uint64_t bodyStart = 10;
    if (layout.layout == kLayoutDataFirst) {
        std::uint64_t offset = 0;
        for (int i = 0; i < layout.offsetBytes; ++i)
            offset = (offset << 8) | payload[std::size_t(10 + i)];
        // The older form counts from the packet's first byte.
        headerStart = layout.offsetBytes == 8 ? offset : offset - layout.packetHeaderSize;
        // Bodies follow the offset field, and the header area starts where they end.
        bodyStart = 10 + std::uint64_t(layout.offsetBytes);
    }
    auto headers = memoryStreamWith(payload);
    auto bodies = memoryStreamWith(payload);
    EXPECT_EQ(headers->seek(std::int64_t(headerStart), PXSeekBegin), Status::Ok);
    EXPECT_EQ(bodies->seek(std::int64_t(bodyStart), PXSeekBegin), Status::Ok);
    WX3RecordInput headerInput(*headers, payload.size() - headerStart);
    const bool interleaved = layout.layout == kLayoutInterleaved;
    // Interleaved bodies sit between the headers and are read from headerInput, so the separate
    // body input gets no bytes.
    WX3RecordInput bodyInput(*bodies, interleaved ? 0 : headerStart - bodyStart);
    std::uint64_t records = 0;
    trailing = 0;
    while (headerInput.left() > 0) {
        WX3RecordHeader header;
        EXPECT_EQ(readRecordHeader(headerInput, layout.wideVarints, header), Status::Ok);
        // Stops once any expectation has failed, since a header that failed to read gives nothing
        // to go on.
        if (::testing::Test::HasFailure())
            return out;
        if (!header.isRecord) {
            // Skip headers are only added up, since one long skip may arrive as several headers.
            trailing += header.value;
            continue;
        }
        // Pending skips become empty entries before the record, so each record lands at its
        // plane's index.
        out.resize(out.size() + trailing);
        trailing = 0;
        WX3PlaneRecord record;
        EXPECT_EQ(readRecordBody(interleaved ? headerInput : bodyInput, header, layout.distortion,
                                 layout.keyIndexWidth, record),
                  Status::Ok);
        testenc::Record r;
        r.raw = record.isRaw();
        if (record.data() != nullptr)
            r.data.assign(record.data(), record.data() + record.length);
        // When the layout has no distortion, the entry gets 0, which matches what kept expects.
        r.distortion = layout.distortion ? record.distortionValue : 0;
        r.keyIndex = record.keyIndex;
        out.push_back(r);
        ++records;
    }
    std::uint64_t count = 0;
    // Bytes 2 to 9 hold the record count, big-endian.
    for (int i = 0; i < 8; ++i)
        count = (count << 8) | payload[std::size_t(2 + i)];
    EXPECT_EQ(count, records);
    // Data-first bodies must fill exactly the gap up to the header area.
    EXPECT_EQ(bodyInput.left(), 0u) << "bodies end where the header area starts";
    return out;
}

TEST(WX3PlaneWriter, WritersMatchTheTestWriterAndReadBack) {
    const testenc::Descriptors descriptors = sampleDescriptors();
    for (const std::uint8_t layoutCode : {kLayoutInterleaved, kLayoutDataFirst})
        for (const int offsetBytes : {8, 4})
            for (const std::uint8_t keyWidth : {0, 1, 2, 4})
                for (const bool distortion : {false, true})
                    for (const bool wide : {true, false}) {
                        // An offset width belongs only to the data-first layout, so the
                        // interleaved layout runs once, with 8, leaving 48 combinations.
                        if (layoutCode == kLayoutInterleaved && offsetBytes == 4)
                            continue;
                        testenc::PlanesetLayout layout;
                        layout.layout = layoutCode;
                        layout.offsetBytes = offsetBytes;
                        // Only the older 4-byte form counts its offset from the packet's first
                        // byte, which here is 23 bytes before the payload.
                        layout.packetHeaderSize = offsetBytes == 4 ? 23 : 0;
                        layout.keyIndexWidth = keyWidth;
                        layout.distortion = distortion;
                        layout.wideVarints = wide;
                        SCOPED_TRACE(testing::Message()
                                     << "layout " << int(layoutCode) << " offset " << offsetBytes
                                     << " key " << int(keyWidth) << " distortion " << distortion
                                     << " wide " << wide);
                        const Written written = writeWith(descriptors, layout);
                        ASSERT_EQ(written.status, Status::Ok);
                        // The production writer must match the test writer byte for byte.
                        EXPECT_EQ(written.payload,
                                  testenc::planesetPayload(descriptors, kTrailingSkip, layout));
                        std::uint64_t trailing = 0;
                        testenc::Descriptors back = readBack(written.payload, layout, trailing);
                        // What the layout keeps of each record.
                        testenc::Descriptors kept = descriptors;
                        // A layout without distortion or key index keeps neither, so the expected
                        // entries zero them.
                        for (auto& d : kept)
                            if (d) {
                                d->distortion = distortion ? d->distortion : 0;
                                d->keyIndex = keyWidth != 0 ? d->keyIndex : 0;
                            }
                        EXPECT_EQ(back, kept);
                        // The skips after the last record must add back up to the trailing run.
                        EXPECT_EQ(trailing, kTrailingSkip);
                    }
}

// A long skip in the older varint form is split by the test writer and read back whole.
TEST(WX3PlaneWriter, LongSkipsOfTheOlderFormReadBack) {
    testenc::Descriptors descriptors(1);
    descriptors[0] = testenc::Record{false, Bytes{7}, 0, 0};
    testenc::PlanesetLayout layout;
    layout.wideVarints = false;
    // This skip needs 28 value bits.
    const std::uint64_t skip = (std::uint64_t(1) << 27) + 3;
    const Bytes payload = testenc::planesetPayload(descriptors, skip, layout);
    std::uint64_t trailing = 0;
    const testenc::Descriptors back = readBack(payload, layout, trailing);
    EXPECT_EQ(back, descriptors);
    EXPECT_EQ(trailing, skip);
}

TEST(WX3PlaneWriter, RefusedLayoutsAndWidths) {
    auto stream = newMemoryStream();
    // The factory has no writer for the raster-block layout and returns null.
    EXPECT_EQ(createFilePlaneWriter(1, kLayoutRasterBlock, *stream, nullptr, false, 0), nullptr);
    // Offset form 2 is neither of the two forms, so begin refuses it.
    WX3DataFirstPlaneWriter badOffset(*stream, nullptr, 1, false, 0, 2);
    EXPECT_EQ(badOffset.begin(), Status::WX3BadWriterLayout);
    // Key width 3 passes begin; the refusal comes only when a record is written.
    WX3InterleavedPlaneWriter badKey(*stream, 1, 0, false, 3);
    ASSERT_EQ(badKey.begin(), Status::Ok);
    WX3PlaneRecord record;
    EXPECT_EQ(badKey.writeRecord(WX3PlaneDesc{}, record), Status::WX3ShortWrite);
}

TEST(WX3RecordReaders, DamagedRecords) {
    WX3PlaneRecord record;
    WX3RecordHeader header;
    {
        const Bytes zeroSkip = {0x00};
        auto s = memoryStreamWith(zeroSkip);
        WX3RecordInput input(*s, zeroSkip.size());
        // A skip of 0 in the wide form is refused as a short read.
        EXPECT_EQ(readRecordHeader(input, true, header), Status::WX3ShortRead);
    }
    // A length far beyond the packet must fail as a short read, not as an allocation.
    const WX3RecordHeader huge{true, false, std::uint64_t(1) << 50, 8};
    const Bytes body = {1, 2, 3, 4};
    {
        auto s = memoryStreamWith(body);
        WX3RecordInput input(*s, body.size());
        EXPECT_EQ(readRecordBody(input, huge, false, 0, record), Status::WX3ShortRead);
    }
    {
        auto s = memoryStreamWith(body);
        WX3RecordInput input(*s, body.size());
        // The body reader refuses key width 3 too.
        EXPECT_EQ(readRecordBody(input, WX3RecordHeader{true, false, 1, 1}, false, 3, record),
                  Status::WX3KeyWidthUnsupported);
    }
    {
        // Limited to 3 of the stream's 4 bytes: a 4-byte body is short.
        auto s = memoryStreamWith(body);
        WX3RecordInput input(*s, 3);
        EXPECT_EQ(readRecordBody(input, WX3RecordHeader{true, false, 4, 1}, false, 0, record),
                  Status::WX3ShortRead);
    }
}

TEST(WX3RecordReaders, ReplyRecords) {
    struct Case {
        const char* name;
        std::uint8_t startFlags;
        std::uint32_t startLength;
        std::uint8_t keyWidth;
        Bytes bytes;
        int status;
        std::uint8_t flags;
        std::uint32_t length;
        std::uint16_t distortion;
        std::uint32_t key;
        Bytes data;
        std::uint64_t left; // bytes not read
    };
    // In 'header only', the bytes after the leading byte give length 5, distortion 0x3F80 in two
    // bytes and key 7 in the two bytes of width 2, with no data after them. 'data after a known
    // header' starts from a record that already has a header of length 3, so the reply carries
    // only the three data bytes after its leading byte.
    const Case cases[] = {
        {"empty: nothing follows", 0, 0, 4, {0x00, 0x99}, Status::Ok, 0x00, 0, 0, 0, {}, 1},
        {"header only",
         0,
         0,
         2,
         {0x80, 0x05, 0x3F, 0x80, 0x00, 0x07},
         Status::Ok,
         0x80,
         5,
         0x3F80,
         7,
         {},
         0},
        {"header and data",
         0,
         0,
         1,
         {0xC2, 0x02, 0x12, 0x34, 0x09, 0xAA, 0xBB},
         Status::Ok,
         0xC6,
         2,
         0x1234,
         9,
         {0xAA, 0xBB},
         0},
        {"data after a known header",
         0x80,
         3,
         0,
         {0x40, 1, 2, 3},
         Status::Ok,
         0xC4,
         3,
         0,
         0,
         {1, 2, 3},
         0},
        {"data of an empty record: key index only",
         0,
         0,
         1,
         {0x40, 0x05},
         Status::Ok,
         0x44,
         0,
         0,
         5,
         {},
         0},
        {"width 3 refused",
         0,
         0,
         3,
         {0x80, 0x01, 0, 0, 1, 2, 3, 4},
         Status::WX3KeyWidthUnsupported,
         0,
         0,
         0,
         0,
         {},
         8},
        {"length beyond the reply",
         0,
         0,
         0,
         {0xC0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 1},
         Status::WX3ShortRead,
         0xC0,
         0,
         0,
         0,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX3PlaneRecord record;
        // The start flags and length model a record whose header an earlier reply already filled.
        record.flags = c.startFlags;
        record.length = c.startLength;
        auto s = memoryStreamWith(c.bytes);
        WX3RecordInput input(*s, c.bytes.size());
        bool hasHeader = false;
        bool hasData = false;
        EXPECT_EQ(readReplyRecord(input, c.keyWidth, record, hasHeader, hasData), c.status);
        // left shows how far the reader got: 'width 3 refused' consumes nothing, and 'length
        // beyond the reply' consumes seven of its eight bytes before failing.
        EXPECT_EQ(input.left(), c.left);
        if (c.status != Status::Ok)
            continue;
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_EQ(record.length, c.length);
        EXPECT_EQ(record.distortionValue, c.distortion);
        EXPECT_EQ(record.keyIndex, c.key);
        const Bytes data =
            record.data() ? Bytes(record.data(), record.data() + record.length) : Bytes{};
        EXPECT_EQ(data, c.data);
    }
}

TEST(WX3ComponentData, ReadRecordRaisesMarks) {
    WX3ComponentData component;
    component.reset();
    // Three replies back to back: one byte for plane 5 with nothing in it, five bytes for plane 3
    // with a header and one data byte, and four bytes for plane 8 with a header only, ten in all.
    const Bytes replies = {0x00, 0xC0, 0x01, 0x00, 0x00, 0x5A, 0x80, 0x00, 0x00, 0x00};
    auto s = memoryStreamWith(replies);
    WX3RecordInput input(*s, replies.size());
    // Both flags start true, so the first call must clear them.
    bool hasHeader = true;
    bool hasData = true;
    ASSERT_EQ(component.readRecord(5, input, 0, hasHeader, hasData), Status::Ok);
    EXPECT_FALSE(hasHeader || hasData) << "uncoded";
    EXPECT_EQ(component.dataMark(), 5);
    EXPECT_EQ(component.headerMark(), 5);
    ASSERT_EQ(component.readRecord(3, input, 0, hasHeader, hasData), Status::Ok);
    EXPECT_TRUE(hasHeader && hasData);
    // Plane 3 lies below the marks, so its data leaves them at 5.
    EXPECT_EQ(component.dataMark(), 5);
    EXPECT_TRUE(component.records()[3].isPresent());
    ASSERT_EQ(component.readRecord(8, input, 0, hasHeader, hasData), Status::Ok);
    EXPECT_TRUE(hasHeader && !hasData);
    EXPECT_EQ(component.headerMark(), 8);
    EXPECT_EQ(component.dataMark(), 5);
    // All ten bytes are consumed, so each reply was read exactly to its end.
    EXPECT_EQ(input.left(), 0u);
}

} // namespace
} // namespace Parvix
