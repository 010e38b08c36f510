/*
 * Checks that PXIMetadataClassicalReader turns a byte stream into entries of a
 * PXIMetadataDatabase. Each test builds its bytes with the ClassicalMetadataWriter fixture
 * (header, records, end mark), and streamOver puts them in a memory stream rewound to a start
 * offset. readInto then runs one reader over that stream, and find and valuesOf copy the stored
 * entries back out as typed values. Valid streams are checked for types, shapes and the order of
 * entries. Malformed and hostile streams must fail with MetadataMalformed, and the allocation
 * probe checks that memory follows the bytes actually present rather than the sizes the stream
 * claims.
 */
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "support/fixtures/LimitedSeekStream.h"
#include "support/fixtures/MetadataEntries.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOStreamInf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::entryNames;
using Writer = fixtures::ClassicalMetadataWriter;
using Bytes = std::vector<std::uint8_t>;

// Writing leaves the position at the end of the bytes, so the seek is what lets the reader see
// them. A nonzero start lets a test place the metadata block inside a larger stream. Empty input
// skips the write, so an empty stream is read from offset 0 with nothing in it.
std::unique_ptr<PXIOStreamInf> streamOver(const Bytes& bytes, std::int64_t start = 0) {
    auto stream = newMemoryStream();
    EXPECT_NE(stream, nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(stream->write(bytes.data(), std::uint32_t(bytes.size())), bytes.size());
    }
    EXPECT_EQ(stream->seek(start, PXSeekBegin), Status::Ok);
    return stream;
}

// Forwards reads and nothing else: a stream that cannot tell its size or position, like one
// coming from a server.
int readInto(PXIMetadataDatabase& database, PXIOStreamInf& stream) {
    // A new reader is built for each call, and the value returned is the status of its read(),
    // which tests compare with Status values.
    PXIMetadataClassicalReader reader(database, stream);
    return reader.read();
}

// The stream lives only for this call, so tests that inspect the stream after the read build their
// own and use the other overload.
int readInto(PXIMetadataDatabase& database, const Bytes& bytes) {
    const auto stream = streamOver(bytes);
    return readInto(database, *stream);
}

// EXPECT rather than ASSERT so a missing name is reported with the name and null is returned;
// callers that go on to dereference check for null themselves or fail there.
const PXIMetadataEntry* find(const PXIMetadataDatabase& database, const char* name) {
    const PXIMetadataEntry* entry = nullptr;
    EXPECT_EQ(database.findByName(name, entry), Status::Ok) << name;
    return entry;
}

// arrayData hands back the data pointer for every shape, since scalars and vectors also count as
// arrays. The element count comes from dataSize() divided by sizeof(T), e.g. 768 bytes of uint8
// give 768 values. The dimension outputs are ignored.
template <class T>
std::vector<T> valuesOf(const PXIMetadataEntry* entry) {
    int numDimensions = 0;
    const int* dimensions = nullptr;
    const auto* data = static_cast<const T*>(entry->arrayData(numDimensions, dimensions));
    return std::vector<T>(data, data + entry->dataSize() / sizeof(T));
}

// A single value written with no dimensions reads back as a scalar, and the name IMAGE::WIDTH is
// found under tag 113, so the reader's entries take their tags from their names.
TEST(ClassicalMetadataReader, ScalarRecord) {
    const Bytes bytes =
        Writer()
            .header()
            .record("IMAGE::WIDTH", Writer::UInt32, std::vector<std::uint32_t>{1024})
            .end()
            .bytes();
    PXIMetadataDatabase database;
    ASSERT_EQ(readInto(database, bytes), Status::Ok);
    ASSERT_EQ(database.count(), 1);
    const PXIMetadataEntry* width = nullptr;
    ASSERT_EQ(database.findByTag(113, width), Status::Ok);
    EXPECT_TRUE(width->isScalar());
    EXPECT_EQ(width->valueType(), PXMetadataUInt32);
    EXPECT_EQ(*static_cast<const std::uint32_t*>(width->scalarData()), 1024u);
}

// With no dimensions given, a multi-value record reads back as a vector whose element type maps
// from the writer's type code to the PXMetadata type passed in.
template <class T>
void expectRoundTrip(std::uint32_t code, int valueType, const std::vector<T>& values) {
    SCOPED_TRACE(code);
    PXIMetadataDatabase database;
    ASSERT_EQ(readInto(database, Writer().header().record("v", code, values).end().bytes()),
              Status::Ok);
    const PXIMetadataEntry* entry = find(database, "v");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->valueType(), valueType);
    EXPECT_TRUE(entry->isVector());
    EXPECT_EQ(valuesOf<T>(entry), values);
}

// Values sit at the edges of each range (-128 and 127, 0xFFFF, -1e-300), so any narrowing or byte
// swapping on the way in would change them.
TEST(ClassicalMetadataReader, EveryTypeCodeInHostOrder) {
    expectRoundTrip<std::uint8_t>(Writer::UInt8, PXMetadataUInt8, {0, 1, 255});
    expectRoundTrip<std::int8_t>(Writer::Int8, PXMetadataInt8, {-128, 0, 127});
    expectRoundTrip<std::uint16_t>(Writer::UInt16, PXMetadataUInt16, {0x1234, 0xFFFF});
    expectRoundTrip<std::int16_t>(Writer::Int16, PXMetadataInt16, {-2, 0x1234});
    expectRoundTrip<std::uint32_t>(Writer::UInt32, PXMetadataUInt32, {0x12345678, 7});
    expectRoundTrip<std::int32_t>(Writer::Int32, PXMetadataInt32, {-70000, 70000});
    expectRoundTrip<float>(Writer::Float32, PXMetadataFloat32, {1.5f, -0.1f});
    expectRoundTrip<double>(Writer::Float64, PXMetadataFloat64, {6378137.0, -1e-300});
}

// Lines up three shapes: a vector of two texts with one of them empty, a single text with no
// dimensions (a scalar), and a 3 by 256 byte table whose 768 values are i * 7 cut to 8 bits, so
// neighbouring values differ.
TEST(ClassicalMetadataReader, TextsAndArrays) {
    std::vector<std::uint8_t> lut(768);
    for (std::size_t i = 0; i < lut.size(); ++i)
        lut[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes bytes = Writer()
                            .header()
                            .textRecord("USER::KEYWORDS", {"aerial", ""}, {2})
                            .textRecord("IMAGE::WKT", {"LOCAL_CS[\"x\"]"})
                            .record("IMAGE::INPUT_LUT", Writer::UInt8, lut, {3, 256})
                            .end()
                            .bytes();
    PXIMetadataDatabase database;
    ASSERT_EQ(readInto(database, bytes), Status::Ok);

    const PXIMetadataEntry* keywords = find(database, "USER::KEYWORDS");
    int length = 0;
    // ASCII entries hold an array of text pointers, so the vector data is read as const char*
    // const*.
    const auto* texts = static_cast<const char* const*>(keywords->vectorData(length));
    ASSERT_EQ(length, 2);
    EXPECT_EQ(keywords->valueType(), PXMetadataAscii);
    EXPECT_STREQ(texts[0], "aerial");
    EXPECT_STREQ(texts[1], "");

    const PXIMetadataEntry* wkt = find(database, "IMAGE::WKT");
    ASSERT_TRUE(wkt->isScalar());
    EXPECT_STREQ(*static_cast<const char* const*>(wkt->scalarData()), "LOCAL_CS[\"x\"]");

    const PXIMetadataEntry* table = find(database, "IMAGE::INPUT_LUT");
    int numDimensions = 0;
    const int* dimensions = nullptr;
    table->arrayData(numDimensions, dimensions);
    ASSERT_EQ(numDimensions, 2);
    EXPECT_EQ(dimensions[0], 3);
    EXPECT_EQ(dimensions[1], 256);
    EXPECT_EQ(valuesOf<std::uint8_t>(table), lut);
}

// Found by the fuzz target: a length of 0 beside lengths whose product would not fit.
TEST(ClassicalMetadataReader, EmptyArrayWithHugeDimensions) {
    // The count is 0 while three dimensions of 0x7FFFFFFF multiply to about 9.9e27, beyond any
    // 64-bit product. The reader must still accept the record as empty, with four dimensions and a
    // data size of 0.
    const Bytes bytes =
        Writer()
            .header()
            .recordHead("E", Writer::Float64, 0, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0})
            .end()
            .bytes();
    PXIMetadataDatabase database;
    ASSERT_EQ(readInto(database, bytes), Status::Ok);
    const PXIMetadataEntry* entry = find(database, "E");
    ASSERT_NE(entry, nullptr);
    int numDimensions = 0;
    const int* dimensions = nullptr;
    entry->arrayData(numDimensions, dimensions);
    EXPECT_EQ(numDimensions, 4);
    EXPECT_EQ(entry->dataSize(), 0u);
}

// Header versions 0, 1 and -1 are all accepted, whatever the header's second field holds; version
// 2 is rejected in MalformedStreams.
TEST(ClassicalMetadataReader, Versions) {
    for (const std::int16_t version : {0, 1, -1}) {
        PXIMetadataDatabase database;
        const Bytes bytes = Writer()
                                .header(version, 0xBEEF)
                                .record("A", Writer::UInt8, std::vector<std::uint8_t>{1})
                                .end()
                                .bytes();
        EXPECT_EQ(readInto(database, bytes), Status::Ok) << version;
        EXPECT_EQ(database.count(), 1);
    }
}

TEST(ClassicalMetadataReader, MarksAreNotEntriesAndTheEndMarkStopsTheRead) {
    // The block starts inside a larger stream, as it does in the files that carry it.
    Writer writer;
    // Three 0xEE bytes come before the header; the stream is opened at offset 3, so the reader
    // starts exactly at the header.
    writer.raw({0xEE, 0xEE, 0xEE})
        .header()
        .record("IMAGE::SOM", Writer::UInt8, std::vector<std::uint8_t>{0})
        .record("A", Writer::UInt8, std::vector<std::uint8_t>{1})
        .record("IMAGE::EOM", Writer::UInt8, std::vector<std::uint8_t>{0});
    // Measured before the trailing garbage is added, this is the offset just past the IMAGE::EOM
    // record.
    const std::int64_t endOfMark = static_cast<std::int64_t>(writer.bytes().size());
    // Garbage after the end mark: read, it would make the stream malformed.
    writer.raw({0xFF, 0xFF, 0xFF});
    const auto stream = streamOver(writer.bytes(), 3);
    PXIMetadataDatabase database;
    ASSERT_EQ(readInto(database, *stream), Status::Ok);
    // IMAGE::SOM and IMAGE::EOM are consumed as marks, so only A is stored.
    EXPECT_EQ(entryNames(database), std::vector<std::string>{"A"});
    // The reader must stop right after the end mark, neither reading into the 0xFF bytes nor
    // moving back.
    EXPECT_EQ(stream->tell(), endOfMark);
}

// The database already holds B and C before the read. Trace: [B, C], then A gives [B, C, A]. The
// record for B replaces B and moves it to the end, giving [C, A, B]. The second A gives [C, B, A],
// with A holding 3 and B now UInt16.
TEST(ClassicalMetadataReader, LaterRecordsReplaceEarlierEntries) {
    PXIMetadataDatabase database;
    const std::uint8_t old = 9;
    ASSERT_EQ(database.add(PXIMetadataEntry("B", PXMetadataUInt8, &old)), Status::Ok);
    ASSERT_EQ(database.add(PXIMetadataEntry("C", PXMetadataUInt8, &old)), Status::Ok);
    const Bytes bytes = Writer()
                            .header()
                            .record("A", Writer::UInt8, std::vector<std::uint8_t>{1})
                            .record("B", Writer::UInt16, std::vector<std::uint16_t>{2})
                            .record("A", Writer::UInt8, std::vector<std::uint8_t>{3})
                            .end()
                            .bytes();
    ASSERT_EQ(readInto(database, bytes), Status::Ok);
    EXPECT_EQ(entryNames(database), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(valuesOf<std::uint8_t>(find(database, "A")), std::vector<std::uint8_t>{3});
    EXPECT_EQ(find(database, "B")->valueType(), PXMetadataUInt16);
}

// A valid record "A" and then the given bytes, which end the stream.
Bytes afterOneRecord(const Bytes& rest) {
    // No end record follows the raw bytes, so the stream ends inside or right after them. Cases
    // with keepsA rely on A having been read before the fault.
    return Writer()
        .header()
        .record("A", Writer::UInt8, std::vector<std::uint8_t>{1})
        .raw(rest)
        .bytes();
}

// A stream that names the same entries over and over: each record replaces an entry that is not
// the last, so a replacement that moves every later entry would take time in the square of the
// stream's length (minutes here), and one that does not takes a fraction of a second.
TEST(ClassicalMetadataReader, AStormOfRepeatedNamesKeepsTheOrderOfLastWriting) {
    // Each round rewrites all 50000 names in the same order, so after four rounds the order is
    // still N0 to N49999, each holding 3. The final N0 moves alone to the end.
    constexpr int kNames = 50000;
    constexpr int kRounds = 4;
    Writer writer;
    writer.header();
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kNames; ++i)
            writer.record<std::uint32_t>("N" + std::to_string(i), Writer::UInt32,
                                         {std::uint32_t(round)});
    }
    // The first name written once more: it alone moves to the end.
    writer.record<std::uint32_t>("N0", Writer::UInt32, {99});
    PXIMetadataDatabase database;
    ASSERT_EQ(readInto(database, writer.end().bytes()), Status::Ok);
    ASSERT_EQ(database.count(), kNames);
    for (int i : {0, 1, kNames / 2, kNames - 2, kNames - 1}) {
        const PXIMetadataEntry* entry = nullptr;
        ASSERT_EQ(database.entryAt(i, entry), Status::Ok);
        // Position i then holds N(i+1), e.g. 0 holds N1 and 49998 holds N49999, while the last
        // position, 49999, holds N0 with value 99.
        const int expected = i == kNames - 1 ? 0 : i + 1;
        EXPECT_EQ(entry->name(), "N" + std::to_string(expected));
        EXPECT_EQ(*static_cast<const std::uint32_t*>(entry->scalarData()),
                  expected == 0 ? 99u : std::uint32_t(kRounds - 1));
    }
}

// An ASCII record of many empty texts is one byte per text in the stream but a text reference
// per value once read: the reader must hold that array once, not once per copy it makes.
TEST(ClassicalMetadataReader, ManyEmptyTextsCostOneArrayOfReferences) {
    constexpr std::uint32_t kTexts = 1u << 20;
    Writer writer;
    // 2^20 texts, each a lone zero byte, declared as a vector of that length.
    writer.header().recordHead("T", Writer::Ascii, kTexts, {kTexts});
    writer.raw(Bytes(kTexts, 0));
    const Bytes bytes = writer.end().bytes();
    auto stream = streamOver(bytes);
    PXIMetadataDatabase database;
    // The stream and the reader are built before the probe is reset, so only what read() allocates
    // is measured.
    PXIMetadataClassicalReader reader(database, *stream);
    const std::size_t held = fixtures::heldBytes();
    fixtures::resetAllocationProbe();
    // The stream is just over 1 MiB, so the limit is about 12 MiB. The stored texts and one array
    // of references take 9 MiB, while a second reference array brings it to 17 MiB and fails.
    ASSERT_EQ(reader.read(), Status::Ok);
    // The entry's texts and their references: 1 + 8 bytes a text; a second array is 8 more.
    EXPECT_LT(fixtures::peakAllocationGrowth(held), 12 * bytes.size());
    const PXIMetadataEntry* entry = nullptr;
    ASSERT_EQ(database.findByName("T", entry), Status::Ok);
    int length = 0;
    const auto* texts = static_cast<const char* const*>(entry->vectorData(length));
    ASSERT_EQ(length, int(kTexts));
    EXPECT_STREQ(texts[kTexts - 1], "");
}

// Every case must fail with MetadataMalformed, make no single allocation of 64 KiB or more, and
// never store B. When keepsA is set, A, which was read before the fault, must stay.
TEST(ClassicalMetadataReader, MalformedStreams) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool keepsA; // the record before the fault stays
    };
    // "huge array" claims 0xFFFE0001 = 65535 * 65535 doubles, about 32 GiB, with no data behind
    // the claim. "huge text count" claims 2^32 - 1 texts but supplies one. Counts that are above,
    // below or inconsistent with the product of the dimensions are rejected, as is a record with
    // no dimensions and two values.
    const Case cases[] = {
        {"empty stream", {}, false},
        {"truncated header", {0x00}, false},
        {"version 2", Writer().header(2).end().bytes(), false},
        {"ends after the header", Writer().header().bytes(), false},
        {"no end record", afterOneRecord({}), true},
        {"truncated leading word", afterOneRecord({0, 0}), true},
        {"truncated name", afterOneRecord(Writer().u32(0).raw({'I', 'M', 'A'}).bytes()), true},
        {"truncated type code", afterOneRecord(Writer().u32(0).text("B").u16(0).bytes()), true},
        {"11 dimensions",
         afterOneRecord(Writer()
                            .recordHead("B", Writer::UInt8, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})
                            .u8(0)
                            .end()
                            .bytes()),
         true},
        {"negative number of dimensions",
         afterOneRecord(Writer().u32(0).text("B").u32(1).u32(1).u32(0xFFFFFFFF).end().bytes()),
         true},
        {"type code 4", afterOneRecord(Writer().recordHead("B", 4, 1).u32(0).end().bytes()), true},
        {"type code 0", afterOneRecord(Writer().recordHead("B", 0, 1).u8(0).end().bytes()), true},
        {"type code 11", afterOneRecord(Writer().recordHead("B", 11, 1).u8(0).end().bytes()), true},
        {"count above the product",
         afterOneRecord(
             Writer().recordHead("B", Writer::UInt8, 3, {2}).raw({1, 2, 3}).end().bytes()),
         true},
        {"count below the product",
         afterOneRecord(Writer().recordHead("B", Writer::UInt8, 1, {2}).raw({1, 2}).end().bytes()),
         true},
        {"scalar with two values",
         afterOneRecord(Writer().recordHead("B", Writer::UInt8, 2).raw({1, 2}).end().bytes()),
         true},
        {"negative dimension",
         afterOneRecord(Writer().recordHead("B", Writer::UInt8, 0, {0x80000000u, 0}).end().bytes()),
         true},
        {"huge array",
         afterOneRecord(
             Writer().recordHead("B", Writer::Float64, 0xFFFE0001u, {0xFFFF, 0xFFFF}).bytes()),
         true},
        {"huge text count",
         afterOneRecord(
             Writer().recordHead("B", Writer::Ascii, 0xFFFFFFFFu, {0xFFFFFFFFu}).text("x").bytes()),
         false},
        {"truncated numbers",
         afterOneRecord(Writer().recordHead("B", Writer::UInt32, 4, {4}).u32(1).u32(2).bytes()),
         true},
        {"truncated text",
         afterOneRecord(
             Writer().recordHead("B", Writer::Ascii, 2, {2}).text("one").raw({'t'}).bytes()),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase database;
        fixtures::resetAllocationProbe();
        EXPECT_EQ(readInto(database, c.bytes), Status::MetadataMalformed);
        // No case holds more than a few dozen bytes, so an allocation this large could only come
        // from trusting a size claimed by the stream.
        EXPECT_LT(fixtures::largestAllocation(), 64u * 1024) << "memory beyond the stream's bytes";
        if (c.keepsA) {
            EXPECT_EQ(entryNames(database), std::vector<std::string>{"A"});
        }
        // A record that fails partway leaves no B entry behind, even when earlier entries stay.
        EXPECT_FALSE(database.hasName("B"));
    }
}

// LimitedSeekStream with NoSeek wraps the memory stream; a valid stream must read in full through
// it, keeping the order T then N.
TEST(ClassicalMetadataReader, StreamsWithoutASize) {
    const Bytes valid = Writer()
                            .header()
                            .textRecord("T", {"one", "two"})
                            .record("N", Writer::Int32, std::vector<std::int32_t>{-1, 5, 9})
                            .end()
                            .bytes();
    PXIMetadataDatabase database;
    fixtures::LimitedSeekStream stream(streamOver(valid),
                                       fixtures::LimitedSeekStream::Limit::NoSeek);
    ASSERT_EQ(readInto(database, stream), Status::Ok);
    EXPECT_EQ(entryNames(database), (std::vector<std::string>{"T", "N"}));
    EXPECT_EQ(valuesOf<std::int32_t>(find(database, "N")), (std::vector<std::int32_t>{-1, 5, 9}));

    // Claims that cannot be checked in advance are read as the bytes come, so memory follows
    // the bytes that arrive.
    for (const Bytes& hostile :
         {afterOneRecord(Writer()
                             .recordHead("B", Writer::Float64, 0xFFFE0001u, {0xFFFF, 0xFFFF})
                             .u64(1)
                             .bytes()),
          afterOneRecord(Writer()
                             .recordHead("B", Writer::Ascii, 0xFFFFFFFFu, {0xFFFFFFFFu})
                             .text("x")
                             .bytes())}) {
        PXIMetadataDatabase target;
        fixtures::LimitedSeekStream unsized(streamOver(hostile),
                                            fixtures::LimitedSeekStream::Limit::NoSeek);
        fixtures::resetAllocationProbe();
        EXPECT_EQ(readInto(target, unsized), Status::MetadataMalformed);
        EXPECT_LT(fixtures::largestAllocation(), 64u * 1024);
    }
}

} // namespace
} // namespace Parvix
