#include "EveryPacketDB.h"

#include "core/PXStatus.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/Delegates.h"
#include "support/fixtures/RecordingStream.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/WX3Encoder.h"
#include "wavix/wx3/WX3ContentsPacket.h"
#include "wavix/wx3/WX3HeaderPacket.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketDB.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;
using testenc::ContainerWriter;

// A container held in memory, read through a recording stream by a database that keeps every
// packet, unless a test asks for the one the readers use.
template <class Database = test::EveryPacketDB>
struct OpenedBy {
    std::unique_ptr<PXIODynamicMemStream> memory;
    std::unique_ptr<fixtures::RecordingStream> stream;
    Database db;
    int status = -1;

    explicit OpenedBy(const Bytes& bytes)
        : memory(memoryStreamWith(bytes)),
          stream(std::make_unique<fixtures::RecordingStream>(*memory)) {
        status = db.read(*stream);
    }

    std::vector<std::uint8_t> types() const {
        std::vector<std::uint8_t> out;
        for (const DBObjectProxy& proxy : db.proxies())
            out.push_back(WX3PacketType(proxy.typeFields()).type());
        return out;
    }
    const Bytes& unknownBytes(std::size_t index) {
        DBObject* object = nullptr;
        EXPECT_EQ(db.proxies()[index].object(object), 0);
        static const Bytes none;
        return object ? static_cast<WX3UnknownPacket*>(object)->bytes() : none;
    }
};
using Opened = OpenedBy<>;

TEST(WX3PacketDB, OpeningReadsHeadersOnlyAndEachPayloadAtMostOnce) {
    const Bytes big(1 << 20, 0xAB);
    const Bytes bytes =
        ContainerWriter().unknown(0, {1, 2, 3}).unknown(0, big).unknown(9, {4}).bytes();
    Opened c(bytes);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.types(), (std::vector<std::uint8_t>{0, 0, 9}));
    // Headers of type 0 without keys or id take 10 bytes.
    const std::int64_t bigStart = 8 + 10 + 3 + 10;
    EXPECT_EQ(c.stream->bytesReadIn(bigStart, bigStart + big.size()), 0u);

    c.stream->clear();
    EXPECT_EQ(c.unknownBytes(1), big);
    EXPECT_EQ(c.unknownBytes(1), big);
    EXPECT_EQ(c.stream->bytesReadIn(bigStart, bigStart + big.size()), big.size());
    EXPECT_EQ(c.unknownBytes(0), (Bytes{1, 2, 3}));
    // Type 9 has no class.
    DBObject* object = nullptr;
    EXPECT_EQ(c.db.proxies().back().object(object), Status::WX3BadState);
}

// Padding after the packets, or between them, reads as packets that hold nothing: empty ones,
// however their headers are spelt, and ones of a type no reader asks for. None of them is kept,
// so a padded file costs what its packets hold; zero filling of any length ends the walk like a
// packet does.
TEST(WX3PacketDB, PaddingOfEverySpellingKeepsNoProxies) {
    const Bytes head = ContainerWriter().image(1, {}).bytes();
    const Bytes written = ContainerWriter().metadata(70, 1, 1, {5, 6}).bytes();
    // Without the version record.
    const Bytes metadata(written.begin() + 8, written.end());
    const std::vector<std::uint8_t> types{1, 2};
    struct Case {
        const char* spelling;
        Bytes packet;
    };
    const Case cases[] = {
        {"type 0, one-byte length", {0x00, 0x00, 0x00}},
        {"type 0, two-byte length", {0x00, 0x01, 0x00, 0x00}},
        {"type 0, four-byte length", {0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
        {"type 0, eight-byte length as a database writes it", testenc::encodeHeader({}, 0)},
        {"type 0 with version bytes", {0x40, 0x00, 0x00, 0x00, 0x00}},
        {"type 0 with keys and an image id", {0x00, 0x54, 0x01, 0x02, 0, 0, 0, 7, 0x00}},
        {"type 0 holding one zero byte", {0x00, 0x00, 0x01, 0x00}},
        {"type 0 holding bytes", {0x00, 0x00, 0x02, 0x5A, 0xA5}},
        {"type 3 holding a byte", {0x03, 0x00, 0x01, 0x07}},
        {"type 15, empty", {0x0F, 0x00, 0x00}},
        {"an empty header packet", {0x01, 0x04, 0, 0, 0, 1, 0x00}},
        {"an empty metadata packet", {0x02, 0x00, 0x00}},
        {"an empty planeset", {0x04, 0x04, 0, 0, 0, 1, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling);
        Bytes padding;
        for (int i = 0; i < 1000; ++i)
            padding.insert(padding.end(), c.packet.begin(), c.packet.end());
        Bytes after = head;
        after.insert(after.end(), metadata.begin(), metadata.end());
        after.insert(after.end(), padding.begin(), padding.end());
        Bytes between = head;
        between.insert(between.end(), padding.begin(), padding.end());
        between.insert(between.end(), metadata.begin(), metadata.end());
        for (const Bytes& bytes : {after, between}) {
            OpenedBy<WX3PacketDB> opened(bytes);
            ASSERT_EQ(opened.status, 0);
            EXPECT_EQ(opened.types(), types);
        }
    }
    // Zero filling whatever its length, not only whole packets of three bytes; a header cut short
    // in anything but zeros is a damaged file.
    for (const std::size_t length : {std::size_t(1), std::size_t(2), std::size_t(3) << 20,
                                     (std::size_t(3) << 20) + 1, (std::size_t(3) << 20) + 2}) {
        SCOPED_TRACE(length);
        Bytes bytes = head;
        bytes.insert(bytes.end(), metadata.begin(), metadata.end());
        bytes.resize(bytes.size() + length, 0);
        OpenedBy<WX3PacketDB> opened(bytes);
        ASSERT_EQ(opened.status, 0);
        EXPECT_EQ(opened.types(), types);
    }
    Bytes cut = head;
    cut.insert(cut.end(), metadata.begin(), metadata.end());
    cut.insert(cut.end(), {0x00, 0x00, 0x00, 0x00, 0x03});
    EXPECT_EQ(OpenedBy<WX3PacketDB>(cut).status, Status::WX3ShortRead);
}

TEST(WX3PacketDB, ContentsTablesFirstInTheMiddleOrFollowedByMorePackets) {
    struct Case {
        const char* what;
        ContainerWriter writer;
        std::vector<std::uint8_t> types;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"first", ContainerWriter().contentsV1(0).unknown(0, {1}).unknown(0, {2, 2}), {6, 0, 0}});
    cases.push_back(
        {"middle", ContainerWriter().unknown(0, {1}).contentsV1(0).unknown(0, {2, 2}), {0, 6, 0}});
    cases.push_back({"followed",
                     ContainerWriter().contentsV1(0, 2).unknown(0, {1}).unknown(0, {2, 2}).unknown(
                         3, {3, 3, 3}),
                     {6, 0, 0, 3}});
    cases.push_back(
        {"last", ContainerWriter().unknown(0, {1}).unknown(0, {2, 2}).contentsV1(0), {0, 0, 6}});
    for (Case& c : cases) {
        Opened opened(c.writer.bytes());
        ASSERT_EQ(opened.status, 0) << c.what;
        EXPECT_EQ(opened.types(), c.types) << c.what;
        // Each proxy finds its own payload.
        std::size_t index = 0;
        for (const DBObjectProxy& proxy : opened.db.proxies()) {
            if (WX3PacketType(proxy.typeFields()).type() == 0) {
                const Bytes& payload = opened.unknownBytes(index);
                ASSERT_FALSE(payload.empty()) << c.what;
                EXPECT_EQ(payload, Bytes(payload.size(), payload[0])) << c.what;
            }
            ++index;
        }
    }
}

TEST(WX3PacketDB, TableModeReadsNoHeaderOutsideTheTable) {
    const Bytes bytes = ContainerWriter().contentsV1(0).unknown(0, {1}).unknown(0, {2, 2}).bytes();
    Opened c(bytes);
    ASSERT_EQ(c.status, 0);
    // The contents header takes 12 bytes, its table 12 + 10 + 10; nothing after it was read.
    const std::int64_t tableEnd = 8 + 12 + 4 + 32;
    EXPECT_EQ(c.stream->bytesReadIn(tableEnd, std::int64_t(bytes.size())), 0u);
}

TEST(WX3PacketDB, DamagedIndexesAnswerTheirStatusAndEnd) {
    testenc::PacketHeader minusOne;
    minusOne.lengthField = ~std::uint64_t(0);
    testenc::PacketHeader huge;
    huge.lengthField = std::uint64_t(1) << 63;
    testenc::PacketHeader pastEnd;
    pastEnd.lengthField = 1000;
    testenc::PacketHeader entry;
    entry.lengthField = 5000;
    struct Case {
        const char* what;
        Bytes bytes;
        int status;
        std::size_t proxies;
    };
    const Case cases[] = {
        {"length -1 at the end", ContainerWriter().unknown(0, {1}).packet(minusOne, {1, 2}).bytes(),
         0, 2},
        {"length 2^63 runs to the end",
         ContainerWriter().packet(huge, {1, 2}).unknown(0, {1}).bytes(), 0, 1},
        {"length past the end", ContainerWriter().packet(pastEnd, {1, 2}).bytes(), 0, 1},
        {"empty table", ContainerWriter().contentsRaw(0, {}).unknown(0, {1}).bytes(),
         Status::WX3Unsupported, 1},
        {"table of its own header only",
         ContainerWriter().contentsRaw(0, testenc::encodeHeader(testenc::typed(6, 1), 16)).bytes(),
         0, 1},
        // What a table describes past the end of the stream: a file cut short.
        {"table entry past the end",
         ContainerWriter().contentsRaw(0, testenc::encodeHeader(entry, 0)).bytes(),
         Status::WX3ShortRead, 1},
        {"table entry of length -1",
         ContainerWriter().contentsRaw(0, testenc::encodeHeader(minusOne, 0)).bytes(),
         Status::WX3Unsupported, 1},
        {"table ends before itself",
         ContainerWriter().unknown(0, {1}).contentsRaw(0, testenc::encodeHeader({}, 1)).bytes(),
         Status::WX3Unsupported, 2},
        {"contents v1 under 4 bytes",
         ContainerWriter().packet(testenc::typed(6, 1), {0, 0}).bytes(), Status::WX3ShortRead, 1},
        {"header cut short", Bytes{'w', 'a', 'v', 'x', 3, 4, 0, 97, 0x00, 0x03, 0},
         Status::WX3ShortRead, 0},
        {"no packets", Bytes{'w', 'a', 'v', 'x', 3, 4, 0, 97}, 0, 0},
    };
    for (const Case& c : cases) {
        Opened opened(c.bytes);
        EXPECT_EQ(opened.status, c.status) << c.what;
        EXPECT_EQ(opened.db.proxies().size(), c.proxies) << c.what;
    }
    Opened minus(cases[0].bytes);
    EXPECT_EQ(minus.unknownBytes(1), (Bytes{1, 2}));
}

TEST(WX3PacketDB, AFailedPayloadIsNotKeptAsLoaded) {
    testenc::ImageRecord broken;
    broken.levels = 64;
    const Bytes bytes = ContainerWriter().image(3, broken).bytes();
    Opened c(bytes);
    ASSERT_EQ(c.status, 0);
    WX3Packet* packet = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(c.db.findPacket(WX3PacketType(1, WX3Any, WX3Any, 3), packet),
                  Status::WX3Unsupported);
        EXPECT_EQ(packet, nullptr);
        EXPECT_EQ(c.db.proxies().front().loadedObject(), nullptr);
    }
}

// Packets of a header and one byte each, of every type a reader may ask for, so that each keeps a
// proxy: the index holds a few tens of bytes for each and makes no packet, type or payload source
// until one is asked for. A stream of them costs memory in proportion to its bytes, not hundreds
// of bytes for every four.
TEST(WX3PacketDB, TinyPacketsCostTheIndexAFewTensOfBytesEach) {
    constexpr std::size_t kPackets = 100000;
    for (const std::uint8_t type : {1, 2, 4, 5, 6, 7}) {
        SCOPED_TRACE(int(type));
        Bytes bytes = ContainerWriter().bytes();
        for (std::size_t i = 0; i < kPackets; ++i)
            bytes.insert(bytes.end(), {type, 0x00, 0x01, 0x00});
        auto stream = memoryStreamWith(bytes);
        auto db = std::make_unique<WX3PacketDB>();
        const std::size_t before = fixtures::heldBytes();
        ASSERT_EQ(db->read(*stream), 0);
        const std::size_t held = fixtures::heldBytes() - before;
        ASSERT_EQ(db->proxies().size(), kPackets);
        EXPECT_LE(held / kPackets, 64u) << held << " bytes";
        // The packets are there when asked for: the one-byte payload of the last one.
        DBObject* object = nullptr;
        if (type == 7) {
            ASSERT_EQ(db->proxies().back().object(object), 0);
            const auto& wx2 = static_cast<const WX3WX2Packet&>(*object);
            EXPECT_EQ(wx2.payloadEnd() - wx2.payloadStart(), 1u);
            EXPECT_EQ(wx2.payloadEnd(), bytes.size());
        }
    }
}

// A packet whose payload is shorter than its type's fixed fields is refused when it is asked for,
// though the bytes after it could complete them: the fields are never taken from the next packet.
TEST(WX3PacketDB, APacketShorterThanItsFieldsIsRefusedWhenAskedFor) {
    testenc::ImageRecord cropped;
    cropped.crop = std::array<std::uint32_t, 4>{1, 2, 30, 40};
    testenc::ImageRecord perBand;
    perBand.bands = 2;
    perBand.perBand = {{2.0f, 1.0f}, {3.0f, 0.5f}};
    struct Case {
        const char* what;
        std::uint8_t type;
        testenc::PacketHeader header;
        Bytes payload;
    };
    const auto headerOf = [](const testenc::ImageRecord& record) {
        return testenc::headerPayload(record, !record.perBand.empty());
    };
    const auto cut = [](const Bytes& bytes, std::ptrdiff_t by) {
        return Bytes(bytes.begin(), bytes.end() - by);
    };
    const Case cases[] = {
        {"a planeset of one byte", 4, testenc::typed(4, 0, 1), {1}},
        {"a planeset a byte short", 4, testenc::typed(4, 0, 1), Bytes(9, 0)},
        {"a header of one byte", 1, testenc::typed(1, 0, 1), {0}},
        {"a header a byte short", 1, testenc::typed(1, 0, 1), cut(headerOf({}), 1)},
        {"a cropped header a byte short", 1, testenc::typed(1, 0, 1), cut(headerOf(cropped), 1)},
        {"a header a byte short of its bands' ranges", 1, testenc::headerPacketHeader(1, perBand),
         cut(headerOf(perBand), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes after it are a packet of eight zero bytes that nobody asks for.
        const Bytes bytes =
            ContainerWriter().packet(c.header, c.payload).unknown(0, Bytes(8, 0)).bytes();
        OpenedBy<WX3PacketDB> opened(bytes);
        ASSERT_EQ(opened.status, 0);
        WX3Packet* packet = nullptr;
        EXPECT_EQ(opened.db.findPacket(WX3PacketType(c.type, WX3Any, WX3Any, 1), packet),
                  Status::WX3ShortRead);
        EXPECT_EQ(packet, nullptr);
    }
}

TEST(WX3PacketDB, LookupsFindTheOnlyMatch) {
    const Bytes bytes =
        ContainerWriter().image(1, {}).image(1, {}).image(2, {}).contentsV0(2).bytes();
    Opened c(bytes);
    ASSERT_EQ(c.status, 0);
    WX3Packet* packet = nullptr;
    EXPECT_EQ(c.db.findPacket(WX3PacketType(1, WX3Any, WX3Any, 1), packet), 0);
    EXPECT_EQ(packet, nullptr);
    ASSERT_EQ(c.db.findPacket(WX3PacketType(1, WX3Any, WX3Any, 2), packet), 0);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<WX3HeaderPacket*>(packet)->imageInfo()->imageId, 2u);
    ASSERT_EQ(c.db.findPacket(WX3PacketType(6, WX3Any, WX3Any, 0), packet), 0);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<WX3ContentsPacket*>(packet)->imageId(), 2u);
}

// A database built for writing: two unknown packets and a version-1 contents packet.
void fill(WX3PacketDB& db, std::size_t contentsAt) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (i == contentsAt) {
            auto contents =
                std::make_unique<WX3ContentsPacket>(WX3PacketType(6, 0, 0, 0, 1, 0), db);
            contents->setImageId(4);
            ASSERT_NE(db.addObject(std::move(contents)), nullptr);
            continue;
        }
        auto unknown = db.createPacket(WX3PacketType(0, 0, 0, 0));
        Bytes payload(i + 1, std::uint8_t(i));
        auto source = memoryStreamWith(payload);
        ASSERT_EQ(unknown->readPayload(*source, payload.size()), 0);
        ASSERT_NE(db.addObject(std::move(unknown)), nullptr);
    }
}

TEST(WX3PacketDB, AWrittenTableIsTheImageIdAndEveryHeaderInWriteOrder) {
    for (std::size_t at : {0u, 1u, 2u}) {
        WX3PacketDB db;
        fill(db, at);
        auto out = memoryStreamWith({});
        ASSERT_EQ(db.write(*out), 0);
        ContainerWriter expected;
        for (std::size_t i = 0; i < 3; ++i) {
            if (i == at)
                expected.contentsV1(4);
            else
                expected.unknown(0, Bytes(i + 1, std::uint8_t(i)));
        }
        EXPECT_EQ(fixtures::contentOf(*out), expected.bytes()) << at;
    }
}

TEST(WX3PacketDB, AnInterruptAfterTheFirstObjectStopsTheWrite) {
    WX3PacketDB db;
    fill(db, 3);
    fixtures::ProgressLog progress;
    fixtures::InterruptFrom interrupt(1, 1);
    db.setProgressDelegate(&progress);
    db.setInterruptDelegate(&interrupt);
    auto out = memoryStreamWith({});
    EXPECT_EQ(db.write(*out), 1);
    EXPECT_EQ(progress.values, std::vector<float>{0.0f});
}

TEST(WX3PacketDB, EachDatabaseCountsItsHeaderCopiesApart) {
    WX3PacketDB a;
    WX3PacketDB b;
    fill(a, 3);
    fill(b, 3);
    EXPECT_NE(&a.streamOrNullStream(), &b.streamOrNullStream());
    auto out = memoryStreamWith({});
    ASSERT_EQ(a.write(*out), 0);
    // Three headers of 10 bytes each (type 0, no keys, no id, 8-byte length).
    EXPECT_EQ(a.streamOrNullStream().tell(), 30);
    EXPECT_EQ(b.streamOrNullStream().tell(), 0);
}

} // namespace
} // namespace Parvix
