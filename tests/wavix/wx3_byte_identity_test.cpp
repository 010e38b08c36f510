/*
 * Tests that reading a WX3 container into a packet database and writing it back gives the same
 * bytes. The containers from canonicalContainers are already in the form the writer produces, and
 * each must come back unchanged through rewrite. They cover images, metadata, contents tables at
 * the start, middle and end, and unknown packets. The second test builds packet headers with other
 * field widths and always-present fields. Its first write must change the bytes, a second rewrite
 * must then reproduce them exactly, and both databases must load every object and compare equal.
 */
#include "EveryPacketDB.h"

#include "core/PXStatus.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/WX3Encoder.h"
#include "wavix/wx3/WX3PacketDB.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;
using testenc::ContainerWriter;
using testenc::ImageRecord;

// Reads the bytes into a database and writes it again. The database reads its payloads from
// `in` for as long as it lives.
Bytes rewrite(const Bytes& bytes, WX3PacketDB& db, std::unique_ptr<PXIODynamicMemStream>& in) {
    in = memoryStreamWith(bytes);
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; a failed read still yields bytes, and the caller's comparison then fails with the
    // container's name.
    EXPECT_EQ(db.read(*in), 0);
    auto out = memoryStreamWith({});
    EXPECT_EQ(db.write(*out), 0);
    return fixtures::contentOf(*out);
}

// Sets many image fields away from their defaults, so the round trip covers the crop, per-band
// value pairs, the lock and key index width, distortion and extra flag bits.
ImageRecord richRecord() {
    ImageRecord r;
    r.width = 1000;
    r.height = 601;
    r.bands = 2;
    r.sampleCode = 7;
    r.rangeMax = 4095;
    r.colourCode = 74;
    r.crop = std::array<std::uint32_t, 4>{10, 20, 489, 300};
    r.levelShift = 1;
    r.perBand = {{1.0f, 0.5f}, {-2.0f, 3.25f}};
    r.locked = true;
    r.keyIndexWidth = 2;
    r.distortion = true;
    r.extraFlags = (1u << 7) | (1u << 16);
    return r;
}

std::vector<std::pair<const char*, Bytes>> canonicalContainers() {
    const Bytes classical = fixtures::ClassicalMetadataWriter()
                                .header()
                                .record<std::uint32_t>("bits", 3, {12})
                                .end()
                                .bytes();
    testenc::InfoHeader info;
    info.geo = std::array<double, 6>{1.0, 2.0, 0.0, 0.0, 0.5, 0.5};
    info.extra = 3;
    info.noData = testenc::InfoPixel{8, {0xFFFF}};
    testenc::PacketHeader v0Header = testenc::typed(1, 0, 4);
    ImageRecord v0Record;
    v0Record.sampleCode = 13;
    ImageRecord locked1;
    locked1.locked = true;
    locked1.keyIndexWidth = 1;
    ImageRecord locked4;
    locked4.locked = true;
    locked4.keyIndexWidth = 4;
    // Image ids 300000 and 70000 do not fit in 16 bits, so the round trip also covers ids wider
    // than the small ones.
    return {
        {"one image", ContainerWriter().image(1, {}).bytes()},
        {"WX3 images and metadata", ContainerWriter({3, 0, 26, 113})
                                        .image(1, richRecord())
                                        .image(2, locked1)
                                        .imageWithHeader(v0Header, v0Record)
                                        .image(300000, locked4)
                                        .metadata(1, 0, 1, classical)
                                        .metadata(3, 0, 1, testenc::infoHeaderBytes(info))
                                        .metadata(70000, 256, 2, {1, 0, 2})
                                        .contentsV0(1)
                                        .bytes()},
        {"table first", ContainerWriter()
                            .contentsV1(1)
                            .image(1, richRecord())
                            .planeset(1, 5, 2, 3, {9, 8, 7, 6})
                            .wx2(2, {'w', 'a', 'v', 'x', 2, 0, 0, 0})
                            .unknown(0, Bytes(300, 0x5A))
                            .bytes()},
        {"table in the middle", ContainerWriter()
                                    .image(1, {})
                                    .contentsV1(0)
                                    .unknown(3, {1})
                                    .unknown(15, {})
                                    .packet(testenc::typed(5, 0, 1), {0, 1, 2, 3})
                                    .bytes()},
        {"table last", ContainerWriter().image(1, {}).image(2, {}).contentsV1(2).bytes()},
        {"only unknown packets", ContainerWriter().unknown(9, {4, 4}).unknown(0, {}).bytes()},
    };
}

TEST(WX3ByteIdentity, CanonicalContainersAreReproducedByteForByte) {
    for (const auto& [what, bytes] : canonicalContainers()) {
        // Declared before the database, so it is destroyed after it; the database reads payloads
        // from this stream for its whole life.
        std::unique_ptr<PXIODynamicMemStream> in;
        test::EveryPacketDB db;
        EXPECT_EQ(rewrite(bytes, db, in), bytes) << what;
    }
}

TEST(WX3ByteIdentity, OtherWidthsRewriteIntoAFixedPointThatReadsToAnEqualDatabase) {
    // Widens the key and length fields and forces the optional image id, version and reserved
    // fields to be present.
    testenc::PacketHeader wide = testenc::typed(0);
    wide.keyAWidth = 4;
    wide.keyBWidth = 2;
    wide.lengthWidth = 2;
    wide.imageIdAlways = true;
    wide.versionAlways = true;
    wide.reservedAlways = true;
    testenc::PacketHeader narrow = testenc::typed(2);
    narrow.keyA = 1;
    narrow.keyAWidth = 4;
    narrow.lengthWidth = 1;
    // A nonzero reserved value must survive the rewrite even though other header fields change.
    narrow.reserved = 0x01020304;
    testenc::PacketHeader image = testenc::typed(1, 0, 6);
    image.lengthWidth = 4;
    image.keyBWidth = 1;
    testenc::PacketHeader contents = testenc::typed(6, 1);
    contents.lengthWidth = 4;
    contents.imageIdAlways = true;
    ContainerWriter writer;
    writer.packet(wide, {1, 2, 3})
        .contentsV1(6, {}, contents)
        .packet(narrow, {0, 0, 0, 2, 0xAA, 0xBB})
        .imageWithHeader(image, richRecord())
        .planeset(6, 1, 0, 0, {});
    const Bytes input = writer.bytes();
    WX3PacketDB first;
    auto in = memoryStreamWith(input);
    ASSERT_EQ(first.read(*in), 0);
    auto out = memoryStreamWith({});
    ASSERT_EQ(first.write(*out), 0);
    const Bytes once = fixtures::contentOf(*out);
    // The first write puts the non-default widths in the writer's own form, so its bytes must
    // differ from the input.
    EXPECT_NE(once, input);
    // Declared before the second database for the same lifetime reason as in the first test.
    std::unique_ptr<PXIODynamicMemStream> secondIn;
    WX3PacketDB second;
    // Rewriting the already rewritten bytes must change nothing: the output is a fixed point.
    EXPECT_EQ(rewrite(once, second, secondIn), once);
    // Both databases must be able to load every proxied object from its stream before they are
    // compared.
    for (WX3PacketDB* db : {&first, &second}) {
        for (DBObjectProxy& proxy : db->proxies()) {
            DBObject* object = nullptr;
            EXPECT_EQ(proxy.object(object), 0);
        }
    }
    EXPECT_TRUE(first.equals(second));
}

} // namespace
} // namespace Parvix
