#include "PlanesetFixture.h"
#include "core/PXStatus.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/RecordingStream.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/LockEncoder.h"
#include "testenc/PlaneRecords.h"
#include "testenc/WX3Encoder.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FilePlaneStoreClient.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketType.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3ReadChannel.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace Parvix {
namespace {

using test::descriptorsOf;
using test::imageOf;
using test::PlanesetFile;
using test::planesetFile;
using test::recordsFor;

using fixtures::Bytes;
using fixtures::memoryStreamWith;

// A planeset packet as a container holds it: header, payload, and a few bytes of the next packet.
std::uint64_t packetHeaderSize(std::uint8_t minor) {
    testenc::PacketHeader header = testenc::typed(4, 0, 7);
    header.version2 = minor;
    return testenc::headerSize(header);
}

void putU64(Bytes& out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Raster-block data composed of data-first sections: section i holds the records of the
// subblocks whose row is i modulo the block count, every other descriptor skipped.
Bytes rasterBlockPayload(const WX3ImageInfo& info, const std::vector<WX3PlaneDesc>& descs,
                         const testenc::Descriptors& records, std::uint32_t blocks,
                         const testenc::PlanesetLayout& layout) {
    Bytes out = {layout.orderingKind, kLayoutRasterBlock};
    std::uint64_t count = 0;
    for (const auto& r : records)
        count += r.has_value() ? 1 : 0;
    putU64(out, count);
    putU64(out, blocks);
    testenc::PlanesetLayout section = layout;
    section.layout = kLayoutDataFirst;
    for (std::uint32_t block = 0; block < blocks; ++block) {
        testenc::Descriptors part(records.size());
        for (std::size_t d = 0; d < records.size(); ++d) {
            const std::uint32_t columns = info.subbands()[descs[d].subband].columns;
            if (descs[d].subblock / columns % blocks == block)
                part[d] = records[d];
        }
        const Bytes payload = testenc::planesetPayload(part, 0, section);
        out.insert(out.end(), payload.begin() + 10, payload.end());
    }
    return out;
}

// Which records one subblock holds, band after band.
using Expected = std::map<std::pair<int, std::uint32_t>, testenc::Descriptors>;

Expected expectedOf(const WX3ImageInfo& info, const std::vector<WX3PlaneDesc>& descs,
                    const testenc::Descriptors& records) {
    Expected out;
    for (std::uint8_t s = 0; s < info.subbandCount(); ++s) {
        const WX3Subband& band = info.subbands()[s];
        for (std::uint32_t b = 0; b < std::uint32_t(band.rows) * band.columns; ++b)
            out[{s, b}].resize(std::size_t(info.bandCount) * 32);
    }
    for (std::size_t d = 0; d < descs.size(); ++d)
        out[{descs[d].subband, descs[d].subblock}][descs[d].band * 32u + descs[d].plane] =
            records[d];
    return out;
}

// Whether a record read equals the one written: header, length, raw flag, distortion value, key
// index and bytes; an absent one has no flags at all.
testing::AssertionResult sameRecord(const std::optional<testenc::Record>& want,
                                    const WX3PlaneRecord& got, bool distortion) {
    if (!want.has_value()) {
        if (got.flags == 0 && got.data() == nullptr)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "a record where none was written";
    }
    if (!got.isHeaderKnown() || got.length != want->data.size() || got.isRaw() != want->raw ||
        got.keyIndex != want->keyIndex || (distortion && got.distortionValue != want->distortion))
        return testing::AssertionFailure() << "header differs (length " << got.length << ")";
    if (want->data.empty())
        return got.isPresent() ? testing::AssertionFailure() << "length 0 but present"
                               : testing::AssertionSuccess();
    if (!got.isPresent() || Bytes(got.data(), got.data() + got.length) != want->data)
        return testing::AssertionFailure() << "data differs";
    return testing::AssertionSuccess();
}

struct OpenedStore {
    std::unique_ptr<WX3FilePlaneStore> store;
    std::unique_ptr<WX3FilePlaneStoreClient> client;
    int status = -1;
};

// Opens the store as the plane source does (index reader without channels over its own stream),
// then makes a client over a reader of another stream of the same bytes.
OpenedStore openStore(const WX3ImageInfo& info, const PlanesetFile& file, int model, bool channels,
                      PXLock* lock = nullptr) {
    OpenedStore out;
    out.store = std::make_unique<WX3FilePlaneStore>(info, model);
    WX3FilePlaneReaderOptions options{info.distortion != 0, info.keyIndexWidth, false, false};
    auto index = createFilePlaneReader(out.store->imageInfo(), *file.packet,
                                       WX3ReaderStream::own(memoryStreamWith(file.bytes)), options);
    if (index == nullptr)
        return out;
    out.status = out.store->open(*index);
    options.channels = channels;
    auto reader =
        createFilePlaneReader(out.store->imageInfo(), *file.packet,
                              WX3ReaderStream::own(memoryStreamWith(file.bytes)), options);
    out.client = std::make_unique<WX3FilePlaneStoreClient>(*out.store, std::move(reader), lock);
    return out;
}

// Reads every subblock through the client, left to right and then right to left (the partial
// model's cursor and its row entries), and compares with what was written.
void expectAllRecords(WX3FilePlaneStoreClient& client, const WX3ImageInfo& info,
                      const Expected& expected) {
    std::vector<WX3PlaneRecord> records(std::size_t(info.bandCount) * 32);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint8_t s = 0; s < info.subbandCount(); ++s) {
            const WX3Subband& band = info.subbands()[s];
            const std::uint32_t count = std::uint32_t(band.rows) * band.columns;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t b = pass == 0 ? i : count - 1 - i;
                const testenc::Descriptors& want = expected.at({s, b});
                // Left-overs of an earlier read must not survive.
                records[0].set(nullptr, 9, 1, true);
                ASSERT_EQ(client.readRecords(s, b, records, false), Status::Ok)
                    << "subband " << int(s) << " subblock " << b;
                bool any = false;
                for (std::size_t k = 0; k < want.size(); ++k) {
                    any = any || want[k].has_value();
                    ASSERT_TRUE(sameRecord(want[k], records[k], info.distortion != 0))
                        << "subband " << int(s) << " subblock " << b << " slot " << k;
                }
                EXPECT_EQ(client.hasData(s, b, b), any);
            }
        }
    }
}

TEST(WX3FilePlaneStore, RecordsAreTheSameForEveryLayoutModelAndChannelSetting) {
    struct Case {
        const char* name;
        std::uint8_t layout;
        std::uint8_t minor;
        std::uint8_t kind;
        bool distortion;
        std::uint8_t keyWidth;
    };
    const Case cases[] = {
        {"interleaved, subband order", kLayoutInterleaved, 1, kOrderingSubband, false, 0},
        {"interleaved, pipe order, 32-bit varints", kLayoutInterleaved, 0, kOrderingPipe, true, 2},
        {"data-first, pipe order", kLayoutDataFirst, 1, kOrderingPipe, true, 1},
        {"data-first, 4-byte offset", kLayoutDataFirst, 0, kOrderingPipe, false, 4},
        {"data-first, subband order", kLayoutDataFirst, 1, kOrderingSubband, false, 0},
        {"raster-block, pipe order", kLayoutRasterBlock, 1, kOrderingPipe, true, 2},
        {"raster-block, 4-byte offsets", kLayoutRasterBlock, 0, kOrderingSubband, false, 1},
    };
    const WX3ImageInfo shapes[] = {imageOf(150, 90, 2, 32, 3, false, 0),
                                   imageOf(61, 200, 3, 16, 1, false, 0)};
    for (const Case& c : cases) {
        for (const WX3ImageInfo& shape : shapes) {
            WX3ImageInfo info = shape;
            info.distortion = c.distortion ? 1 : 0;
            info.keyIndexWidth = c.keyWidth;
            const auto descs = descriptorsOf(info, c.kind);
            const auto records = recordsFor(info, c.kind, info.width + c.layout);
            testenc::PlanesetLayout layout;
            layout.orderingKind = c.kind;
            layout.layout = c.layout;
            layout.wideVarints = c.minor == 1;
            layout.offsetBytes = c.minor == 1 ? 8 : 4;
            layout.packetHeaderSize = c.minor == 1 ? 0 : packetHeaderSize(0);
            layout.distortion = c.distortion;
            layout.keyIndexWidth = c.keyWidth;
            const Bytes payload = c.layout == kLayoutRasterBlock
                                      ? rasterBlockPayload(info, descs, records, 2, layout)
                                      : testenc::planesetPayload(records, 0, layout);
            const PlanesetFile file = planesetFile(payload, c.minor);
            const Expected expected = expectedOf(info, descs, records);
            for (int model : {kWX3MemoryModelFull, kWX3MemoryModelPartial}) {
                for (bool channels : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.name << ", " << info.width << " x " << info.height
                                 << ", model " << model << (channels ? ", channels" : ""));
                    // Partial tables scan forward through headers kept apart from the bodies.
                    if (model == kWX3MemoryModelPartial && c.layout == kLayoutInterleaved)
                        continue;
                    OpenedStore opened = openStore(info, file, model, channels);
                    ASSERT_EQ(opened.status, Status::Ok);
                    expectAllRecords(*opened.client, info, expected);
                }
            }
        }
    }
}

std::size_t recordCount(const testenc::Descriptors& records) {
    return std::size_t(
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r.has_value(); }));
}

// Builds the store's index as the plane source does, through a reader over `stream`.
int openThrough(WX3FilePlaneStore& store, const PlanesetFile& file, PXIOStreamInf& stream) {
    const WX3FilePlaneReaderOptions options{false, 0, false, false};
    auto index = createFilePlaneReader(store.imageInfo(), *file.packet,
                                       WX3ReaderStream::borrow(stream), options);
    return index != nullptr ? store.open(*index) : Status::Failure;
}

// Bytes of the stream read, each as many times as it was read.
std::vector<int> timesRead(const fixtures::RecordingStream& stream, std::size_t size) {
    std::vector<int> times(size);
    for (const fixtures::RecordingStream::Read& read : stream.reads())
        for (std::uint32_t i = 0; i < read.count; ++i)
            ++times[std::size_t(read.offset) + i];
    return times;
}

// The index walk reads a header area in a few large pieces and interleaved records in reads that
// jump over their bodies, and a subblock's records come in one read of exactly their span
// (data-first: one of the headers, one of the bodies), whatever the number of records: no byte of
// the planeset is read twice, and the reads follow the subblocks, not the records.
TEST(WX3FilePlaneStore, ReadsTakeWholeSpansOnce) {
    struct Case {
        const char* name;
        std::uint8_t layout;
        std::uint8_t kind;
        std::size_t indexReads; // the walk's at most (a raster block's section: offset field,
                                // headers); 0: one for each record
        std::size_t readsPerSubblock;
    };
    const Case cases[] = {
        {"interleaved", kLayoutInterleaved, kOrderingSubband, 0, 1},
        {"data-first", kLayoutDataFirst, kOrderingPipe, 2, 2},
        {"raster-block", kLayoutRasterBlock, kOrderingSubband, 5, 2},
    };
    const WX3ImageInfo info = imageOf(150, 90, 2, 32, 3, false, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto descs = descriptorsOf(info, c.kind);
        const auto records = recordsFor(info, c.kind, 29);
        testenc::PlanesetLayout layout;
        layout.orderingKind = c.kind;
        layout.layout = c.layout;
        const Bytes payload = c.layout == kLayoutRasterBlock
                                  ? rasterBlockPayload(info, descs, records, 2, layout)
                                  : testenc::planesetPayload(records, 0, layout);
        const PlanesetFile file = planesetFile(payload, 1);
        const WX3FilePlaneReaderOptions options{false, 0, false, false};

        auto indexSource = memoryStreamWith(file.bytes);
        fixtures::RecordingStream indexed(*indexSource);
        WX3FilePlaneStore store(info, kWX3MemoryModelFull);
        ASSERT_EQ(openThrough(store, file, indexed), Status::Ok);
        EXPECT_LE(indexed.reads().size(),
                  c.indexReads != 0 ? c.indexReads : recordCount(records) + 1);
        // (A raster block's header area comes in a large piece that may run on into the next
        // section's offset field, which that section's walk reads again.)
        if (c.layout != kLayoutRasterBlock) {
            const std::vector<int> walked = timesRead(indexed, file.bytes.size());
            EXPECT_LE(*std::max_element(walked.begin(), walked.end()), 1);
        }

        auto readSource = memoryStreamWith(file.bytes);
        fixtures::RecordingStream recorded(*readSource);
        WX3FilePlaneStoreClient client(store,
                                       createFilePlaneReader(store.imageInfo(), *file.packet,
                                                             WX3ReaderStream::borrow(recorded),
                                                             options),
                                       nullptr);
        std::vector<WX3PlaneRecord> out(std::size_t(info.bandCount) * 32);
        std::size_t subblocks = 0;
        for (std::uint8_t sb = 0; sb < info.subbandCount(); ++sb) {
            const WX3Subband& grid = info.subbands()[sb];
            for (std::uint32_t b = 0; b < std::uint32_t(grid.rows) * grid.columns; ++b) {
                if (!client.hasData(sb, b, b))
                    continue;
                ++subblocks;
                ASSERT_EQ(client.readRecords(sb, b, out, false), Status::Ok);
            }
        }
        ASSERT_GT(subblocks, 10u);
        EXPECT_LE(recorded.reads().size(), subblocks * c.readsPerSubblock);
        const std::vector<int> times = timesRead(recorded, file.bytes.size());
        EXPECT_LE(*std::max_element(times.begin(), times.end()), 1);
    }
}

// The index walk over interleaved records reads a page from each header on and jumps over the
// bodies longer than it: what it reads grows with the records, not with the bytes of their
// bodies, so two planesets of the same records cost about the same reads when one's bodies are ten
// times longer, and the records found are still the ones written. A one-level, one-band image
// keeps those records few (ninety), so that bodies of many pages cost little to make. Records
// shorter than a page lie in every page, so the walk reads them through in ever larger pieces,
// however often a body runs past the end of a piece, and reads no byte twice: that takes an image
// of many records.
TEST(WX3FilePlaneStore, InterleavedIndexWalkReadsHeadersNotBodies) {
    struct Case {
        std::size_t body;
        WX3ImageInfo info;
    };
    const WX3ImageInfo few = imageOf(64, 64, 1, 32, 1, false, 0);
    const Case cases[] = {{300, imageOf(150, 90, 2, 32, 3, false, 0)}, {20000, few}, {200000, few}};
    testenc::PlanesetLayout layout;
    layout.orderingKind = kOrderingSubband;
    layout.layout = kLayoutInterleaved;
    const WX3FilePlaneReaderOptions options{false, 0, false, false};
    std::vector<std::uint64_t> walked;
    for (const Case& c : cases) {
        const std::size_t body = c.body;
        const WX3ImageInfo& info = c.info;
        SCOPED_TRACE(testing::Message() << "bodies of " << body << " bytes");
        const auto descs = descriptorsOf(info, kOrderingSubband);
        const testenc::Descriptors seeded = recordsFor(info, kOrderingSubband, 41);
        testenc::Descriptors records = seeded;
        for (auto& record : records)
            if (record.has_value())
                record->data.assign(body, std::uint8_t(body));
        const PlanesetFile file = planesetFile(testenc::planesetPayload(records, 0, layout), 1);
        auto source = memoryStreamWith(file.bytes);
        fixtures::RecordingStream recorded(*source);
        WX3FilePlaneStore store(info, kWX3MemoryModelFull);
        ASSERT_EQ(openThrough(store, file, recorded), Status::Ok);
        const std::uint64_t bytes = recorded.bytesReadIn(0, std::int64_t(file.bytes.size()));
        std::vector<fixtures::RecordingStream::Read> reads = recorded.reads();
        std::sort(reads.begin(), reads.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
        for (std::size_t r = 1; r < reads.size(); ++r)
            ASSERT_GE(reads[r].offset, reads[r - 1].offset + reads[r - 1].count) << "read twice";
        if (body < WX3ReadChannel::kHeaderWindow) {
            // Reads doubling from a page up to the capacity, then whole capacities.
            std::size_t pieces = 1;
            for (std::size_t piece = WX3ReadChannel::kHeaderWindow;
                 piece < WX3ReadChannel::kIndexCapacity; piece *= 2)
                ++pieces;
            EXPECT_LE(recorded.reads().size(),
                      pieces + file.bytes.size() / WX3ReadChannel::kIndexCapacity + 1);
        } else {
            EXPECT_LE(bytes, (recordCount(seeded) + 1) * WX3ReadChannel::kHeaderWindow);
            EXPECT_LT(bytes, file.bytes.size() / 3);
            walked.push_back(bytes);
        }

        WX3FilePlaneStoreClient client(
            store,
            createFilePlaneReader(store.imageInfo(), *file.packet,
                                  WX3ReaderStream::own(memoryStreamWith(file.bytes)), options),
            nullptr);
        expectAllRecords(client, info, expectedOf(info, descs, records));
    }
    EXPECT_LE(walked[1], walked[0] + walked[0] / 10);
}

TEST(WX3FilePlaneStore, BandSelectionFillsOneRowPerSelectedBand) {
    const WX3ImageInfo info = imageOf(80, 40, 1, 32, 3, true, 0);
    const auto descs = descriptorsOf(info, kOrderingPipe);
    const auto records = recordsFor(info, kOrderingPipe, 11);
    for (std::uint8_t layoutCode : {kLayoutInterleaved, kLayoutDataFirst}) {
        testenc::PlanesetLayout layout;
        layout.orderingKind = kOrderingPipe;
        layout.layout = layoutCode;
        layout.distortion = true;
        const PlanesetFile file = planesetFile(testenc::planesetPayload(records, 0, layout), 1);
        const Expected expected = expectedOf(info, descs, records);
        OpenedStore opened = openStore(info, file, kWX3MemoryModelFull, false);
        ASSERT_EQ(opened.status, Status::Ok);
        opened.client->bandSelection().clearAll();
        opened.client->bandSelection().set(0);
        opened.client->bandSelection().set(2);
        std::vector<WX3PlaneRecord> out(64);
        for (const auto& [key, want] : expected) {
            ASSERT_EQ(opened.client->readRecords(std::uint8_t(key.first), key.second, out, false),
                      Status::Ok);
            for (std::size_t p = 0; p < 32; ++p) {
                ASSERT_TRUE(sameRecord(want[p], out[p], true));
                ASSERT_TRUE(sameRecord(want[64 + p], out[32 + p], true));
            }
        }
    }
}

// What open answers for damaged or unusual planesets of a one-band image.
TEST(WX3FilePlaneStore, OpenEdgeCases) {
    const WX3ImageInfo info = imageOf(70, 50, 1, 32, 1, false, 0);
    const std::uint64_t total = planeDescCount(info);
    testenc::Descriptors records(total - 40);
    records[0] = testenc::Record{false, {1, 2, 3}, 0, 0};
    records[5] = testenc::Record{true, {4}, 0, 0};
    const auto layoutOf = [](std::uint8_t code) {
        testenc::PlanesetLayout layout;
        layout.orderingKind = kOrderingSubband;
        layout.layout = code;
        return layout;
    };
    const Bytes interleaved = testenc::planesetPayload(records, 40, layoutOf(kLayoutInterleaved));
    const Bytes dataFirst = testenc::planesetPayload(records, 40, layoutOf(kLayoutDataFirst));
    const auto patched = [](Bytes payload, std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 8; ++i)
            payload[at + i] = std::uint8_t(value >> (8 * (7 - i)));
        return payload;
    };
    // A raster-block payload of the data-first section, with the given block count.
    const auto raster = [&](std::uint64_t blocks, const Bytes& section) {
        Bytes out = {kOrderingSubband, kLayoutRasterBlock};
        putU64(out, 2);
        putU64(out, blocks);
        out.insert(out.end(), section.begin() + 10, section.end());
        return out;
    };
    const std::uint64_t bodiesEnd = 10 + 8 + 3 + 1;
    struct Case {
        const char* name;
        Bytes payload;
        int status;
        int model = kWX3MemoryModelFull;
    };
    const Case cases[] = {
        {"the last subblock ends with a skip", interleaved, Status::Ok},
        {"one descriptor too few", testenc::planesetPayload(records, 39, layoutOf(0)),
         Status::WX3ShortRead},
        {"one descriptor too many", testenc::planesetPayload(records, 41, layoutOf(0)),
         Status::WX3ShortRead},
        {"data-first, one too few", testenc::planesetPayload(records, 39, layoutOf(2)),
         Status::WX3ShortRead},
        {"data-first, one too many", testenc::planesetPayload(records, 41, layoutOf(2)),
         Status::WX3ShortRead},
        {"a body beyond the packet", Bytes(interleaved.begin(), interleaved.begin() + 13),
         Status::WX3ShortRead},
        {"a header-area offset pointing back", patched(dataFirst, 10, 0), Status::WX3ShortRead},
        {"a header-area offset into its own field", patched(dataFirst, 10, 11),
         Status::WX3ShortRead},
        {"a header-area offset beyond the packet", patched(dataFirst, 10, dataFirst.size() + 1),
         Status::WX3ShortRead},
        {"a header area before the bodies end", patched(dataFirst, 10, bodiesEnd - 1),
         Status::WX3ShortRead},
        {"raster-block data without blocks", raster(0, dataFirst), Status::Ok},
        {"raster-block data of one block", raster(1, dataFirst), Status::Ok},
        {"a block count beyond the sections", raster(~std::uint64_t(0), dataFirst),
         Status::WX3ShortRead},
        {"a section offset pointing back", raster(1, patched(dataFirst, 10, 2)),
         Status::WX3ShortRead},
        {"a record count as large as the plane data",
         patched(interleaved, 2, interleaved.size() - 10), Status::Ok},
        {"a record count the plane data cannot hold",
         patched(interleaved, 2, interleaved.size() - 9), Status::WX3ShortRead},
        {"data-first, a record count the plane data cannot hold",
         patched(dataFirst, 2, dataFirst.size() - 9), Status::WX3ShortRead},
        {"a record count beyond 63 bits", patched(interleaved, 2, ~std::uint64_t(0)),
         Status::WX3ShortRead},
        {"an unknown memory model", interleaved, Status::WX3StoreUnsupported, 4},
        {"an ordering kind without a walk",
         [&] {
             Bytes p = interleaved;
             p[0] = 2;
             return p;
         }(),
         Status::WX3UnknownOrdering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanesetFile file = planesetFile(c.payload, 1);
        OpenedStore opened = openStore(info, file, c.model, false);
        EXPECT_EQ(opened.status, c.status);
        const bool indexed = c.status == Status::Ok;
        const bool withRecords = indexed && c.payload[10 + 7] != 0;
        EXPECT_EQ(opened.client->hasData(0, 0, 0), withRecords);
        std::vector<WX3PlaneRecord> out(32);
        ASSERT_EQ(opened.client->readRecords(0, 0, out, false), Status::Ok);
        EXPECT_EQ(out[0].isPresent(), withRecords);
        EXPECT_EQ(out[5].isRaw(), withRecords);
        // A subblock without any record.
        EXPECT_FALSE(opened.client->hasData(0, 1, 1));
    }

    // A key-index width no record holds.
    WX3ImageInfo wide = info;
    wide.keyIndexWidth = 3;
    const PlanesetFile file = planesetFile(interleaved, 1);
    EXPECT_EQ(openStore(wide, file, kWX3MemoryModelFull, false).status,
              Status::WX3KeyWidthUnsupported);
}

// A small planeset claiming a million records over an image of some 30 million subblocks, its
// few thousand records placed each in a part of the index of its own: a count the plane data
// cannot hold is refused before any part of the index is made, where each record of the walk
// would have made one of tens of kilobytes.
TEST(WX3FilePlaneStore, ARecordCountThePlaneDataCannotHoldIsRefusedBeforeTheIndex) {
    const WX3ImageInfo info = imageOf(75000, 75000, 3, 16, 1);
    Bytes headers;
    while (headers.size() < 4000) {
        const Bytes skip = testenc::varint(32768, 0x00, 2);
        const Bytes record = testenc::varint(0, 0x80, 2);
        headers.insert(headers.end(), skip.begin(), skip.end());
        headers.insert(headers.end(), record.begin(), record.end());
    }
    Bytes payload = {kOrderingPipe, kLayoutDataFirst};
    putU64(payload, 1'000'000);
    putU64(payload, 10 + 8);
    payload.insert(payload.end(), headers.begin(), headers.end());
    const PlanesetFile file = planesetFile(payload, 1);
    for (const int model : {kWX3MemoryModelFull, kWX3MemoryModelPartial}) {
        SCOPED_TRACE(model);
        const std::size_t held = fixtures::heldBytes();
        fixtures::resetAllocationProbe();
        const OpenedStore opened = openStore(info, file, model, false);
        EXPECT_EQ(opened.status, Status::WX3ShortRead);
        EXPECT_LT(fixtures::peakAllocationGrowth(held), std::size_t(1) << 20);
    }
}

// An older data-first planeset (4-byte offset from the packet's first byte) as a container
// holds it, followed by another packet: the packet the container loads tells the readers where
// the plane data lies and where it ends.
TEST(WX3FilePlaneStore, PlanesetLoadedFromAContainer) {
    const WX3ImageInfo info = imageOf(100, 60, 2, 32, 1, false, 0);
    const auto descs = descriptorsOf(info, kOrderingPipe);
    const auto records = recordsFor(info, kOrderingPipe, 3);
    testenc::PacketHeader header;
    header.type = 4;
    header.imageId = 1;
    testenc::PlanesetLayout layout;
    layout.orderingKind = kOrderingPipe;
    layout.layout = kLayoutDataFirst;
    layout.wideVarints = false;
    layout.offsetBytes = 4;
    layout.packetHeaderSize = testenc::headerSize(header);
    const Bytes payload = testenc::planesetPayload(records, 0, layout);
    std::uint64_t count = 0;
    for (int i = 2; i < 10; ++i)
        count = count << 8 | payload[i];
    testenc::ImageRecord image;
    image.width = 100;
    image.height = 60;
    image.subblock = 32;
    testenc::ContainerWriter writer;
    writer.image(1, image)
        .planeset(1, kOrderingPipe, kLayoutDataFirst, count,
                  Bytes(payload.begin() + 10, payload.end()))
        .metadata(1, 1, 1, {1, 2, 3});
    auto stream = memoryStreamWith(writer.bytes());
    (void)stream->close();
    WX3FileSimpleContainer container(*stream, false);
    ASSERT_EQ(container.open(), Status::Ok);
    WX3Packet* found = nullptr;
    ASSERT_EQ(container.findPacket(WX3PacketType(4, WX3Any, WX3Any, 1), found), Status::Ok);
    auto* planeset = dynamic_cast<WX3PlanesetPacket*>(found);
    ASSERT_NE(planeset, nullptr);

    WX3FilePlaneStore store(info, kWX3MemoryModelPartial);
    const WX3FilePlaneReaderOptions options{false, 0, false, false};
    auto index = createFilePlaneReader(store.imageInfo(), *planeset,
                                       WX3ReaderStream::own(container.cloneStream()), options);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(store.open(*index), Status::Ok);
    EXPECT_FALSE(index->stream().isOpened());
    auto reader = createFilePlaneReader(store.imageInfo(), *planeset,
                                        WX3ReaderStream::own(container.cloneStream()), options);
    WX3FilePlaneStoreClient client(store, std::move(reader), nullptr);
    expectAllRecords(client, info, expectedOf(info, descs, records));
}

// A section whose header area lies before its own offset field: the last two bytes of the block
// count (0x20 0x01) read as a skip over all 32 descriptors of a one-subblock image and end right
// at the field again, so a walk that let it through would read the section 0x2001 times.
TEST(WX3FilePlaneStore, RasterBlockWalkNeverComesBack) {
    const WX3ImageInfo info = imageOf(20, 20, 0, 32, 1, false, 0);
    ASSERT_EQ(planeDescCount(info), 32u);
    Bytes payload = {kOrderingSubband, kLayoutRasterBlock};
    putU64(payload, 0);
    putU64(payload, 0x2001);
    putU64(payload, 8); // from 10 bytes before the field: two bytes before it
    const PlanesetFile file = planesetFile(payload, 1);
    EXPECT_EQ(openStore(info, file, kWX3MemoryModelFull, false).status, Status::WX3ShortRead);
}

// The partial table finds the other subblocks of a row by scanning forward, which interleaved
// data cannot do.
TEST(WX3FilePlaneStore, PartialModelOverInterleavedDataCannotScan) {
    const WX3ImageInfo info = imageOf(128, 32, 0, 32, 1, false, 0);
    testenc::Descriptors records(planeDescCount(info));
    records[0] = testenc::Record{false, {1}, 0, 0};
    records[32] = testenc::Record{false, {2}, 0, 0};
    testenc::PlanesetLayout layout;
    const PlanesetFile file = planesetFile(testenc::planesetPayload(records, 0, layout), 1);
    OpenedStore opened = openStore(info, file, kWX3MemoryModelPartial, false);
    ASSERT_EQ(opened.status, Status::Ok);
    std::vector<WX3PlaneRecord> out(32);
    EXPECT_EQ(opened.client->readRecords(0, 0, out, false), Status::Ok);
    EXPECT_EQ(opened.client->readRecords(0, 1, out, false), Status::WX3StoreUnsupported);
}

// An image lock whose key (provider type 5) is stored plainly: the writer enciphers every record
// with it as libcrypto does, and the client deciphers what the store reads.
TEST(WX3FilePlaneStore, LockedRecordsAreEncipheredByTheWriterAndDecipheredByTheClient) {
    const testenc::LockKey key{5, testenc::seededBytes(21, 24), ""};
    const testenc::LockRecipe recipe{1, 0, 0, {0, 1, 0xFFFFFFFFu, 0}, {key}, false};
    WX3SecurityPacket security(WX3PacketType(WX3PacketSecurity, 0, 0, 7, 1));
    const Bytes securityBytes = testenc::securityPayload(recipe);
    auto securityStream = memoryStreamWith(securityBytes);
    ASSERT_EQ(security.readPayload(*securityStream, securityBytes.size()), Status::Ok);
    PXLock* lock = security.lock();
    ASSERT_NE(lock, nullptr);

    WX3ImageInfo info = imageOf(90, 70, 1, 32, 2, true, 1);
    info.locked = 1;
    const auto descs = descriptorsOf(info, kOrderingPipe);
    const auto plain = recordsFor(info, kOrderingPipe, 5);
    for (std::uint8_t layoutCode : {kLayoutInterleaved, kLayoutDataFirst}) {
        SCOPED_TRACE(int(layoutCode));
        auto out = memoryStreamWith({});
        auto writer =
            createFilePlaneWriter(kOrderingPipe, layoutCode, *out, nullptr, true, 1, lock);
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(writer->begin(), Status::Ok);
        testenc::Descriptors enciphered = plain;
        for (std::size_t d = 0; d < descs.size(); ++d) {
            if (!plain[d].has_value()) {
                ASSERT_EQ(writer->skip(), Status::Ok);
                continue;
            }
            WX3PlaneRecord record;
            record.set(plain[d]->data.data(), std::uint32_t(plain[d]->data.size()),
                       plain[d]->distortion, plain[d]->raw);
            record.keyIndex = plain[d]->keyIndex;
            ASSERT_EQ(writer->writeRecord(descs[d], record), Status::Ok);
            enciphered[d]->data = testenc::encipherRecord(key, false, plain[d]->data);
        }
        ASSERT_EQ(writer->finish(), Status::Ok);
        testenc::PlanesetLayout layout;
        layout.orderingKind = kOrderingPipe;
        layout.layout = layoutCode;
        layout.distortion = true;
        layout.keyIndexWidth = 1;
        const Bytes payload = fixtures::contentOf(*out);
        // The borrowed plain bytes were copied, not enciphered where they lie.
        EXPECT_EQ(payload, testenc::planesetPayload(enciphered, 0, layout));

        const PlanesetFile file = planesetFile(payload, 1);
        OpenedStore opened = openStore(info, file, kWX3MemoryModelFull, true, lock);
        ASSERT_EQ(opened.status, Status::Ok);
        const Expected wantPlain = expectedOf(info, descs, plain);
        const Expected wantEnciphered = expectedOf(info, descs, enciphered);
        std::vector<WX3PlaneRecord> records(64);
        for (const auto& [at, want] : wantPlain) {
            const auto subband = std::uint8_t(at.first);
            ASSERT_EQ(opened.client->readRecords(subband, at.second, records, true), Status::Ok);
            for (std::size_t k = 0; k < 64; ++k)
                ASSERT_TRUE(sameRecord(want[k], records[k], true));
            ASSERT_EQ(opened.client->readRecords(subband, at.second, records, false), Status::Ok);
            for (std::size_t k = 0; k < 64; ++k)
                ASSERT_TRUE(sameRecord(wantEnciphered.at(at)[k], records[k], true));
        }
    }
}

} // namespace
} // namespace Parvix
