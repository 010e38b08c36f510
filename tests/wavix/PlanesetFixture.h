/*
 * Builds the inputs of the plane store tests: image infos with computed geometry, the descriptor
 * sequence a decoder walks, seeded record sets, planeset packets parsed from encoded bytes, and
 * request bodies written and then read back. The record generator uses a seeded mt19937, so the
 * same seed rebuilds the same records for comparing against what a store returns.
 */
#pragma once

#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/PlaneRecords.h"
#include "testenc/WX3Encoder.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketType.h"
#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

// Images, descriptor sequences and planeset packets of seeded records, for the plane stores'
// tests.
namespace Parvix::test {

using fixtures::Bytes;
using fixtures::memoryStreamWith;

inline WX3ImageInfo imageOf(std::uint32_t w, std::uint32_t h, std::uint8_t levels,
                            std::uint16_t size, std::uint16_t bands, bool distortion = false,
                            std::uint8_t keyWidth = 0) {
    // The image always has one plane. A geometry failure fails the test, but the info is still
    // returned.
    WX3ImageInfo info;
    info.width = w;
    info.height = h;
    info.levelCount = levels;
    info.subblockSize = size;
    info.bandCount = bands;
    info.planeCount = 1;
    info.distortion = distortion ? 1 : 0;
    info.keyIndexWidth = keyWidth;
    EXPECT_EQ(info.computeGeometry(), Status::Ok);
    return info;
}

// The descriptor sequence in the ordering, as the decoder walks it.
inline std::vector<WX3PlaneDesc> descriptorsOf(const WX3ImageInfo& info,
                                               std::uint8_t kind = kOrderingSubband) {
    std::vector<WX3PlaneDesc> out;
    WX3PlaneDescIter walk;
    EXPECT_TRUE(walk.init(info, kind));
    // Collects every descriptor the iterator yields, in its walk order.
    for (walk.start(); !walk.isDone(); walk.next())
        out.push_back(walk.current());
    return out;
}

// Seeded records: every fifth subblock (in the ordering) has none, the others a random mix of
// present, empty and length-0 records; the last three descriptors are empty, so the stream ends
// with a skip.
inline testenc::Descriptors recordsFor(const WX3ImageInfo& info, std::uint8_t kind,
                                       std::uint32_t seed) {
    const std::size_t perSubblock = std::size_t(info.bandCount) * WX3PlaneDesc::kPlanes;
    const std::size_t total = std::size_t(planeDescCount(info));
    testenc::Descriptors records(total);
    std::mt19937 random(seed);
    // Width 0 means no key indices, so the limit is 1 and every index is 0. Width 4 takes the full
    // 32-bit range, because shifting by 32 would overflow. Width 1 gives 255, so indices fall in
    // 0..254.
    const std::uint32_t keyLimit = info.keyIndexWidth == 0   ? 1u
                                   : info.keyIndexWidth == 4 ? 0xFFFFFFFFu
                                                             : (1u << (8 * info.keyIndexWidth)) - 1;
    // Stopping three short of the total leaves the last three descriptors empty.
    for (std::size_t d = 0; d + 3 < total; ++d) {
        // Subblocks 3, 8, 13 and so on get no records, and about a third of the remaining
        // descriptors stay empty too.
        if ((d / perSubblock) % 5 == 3 || random() % 3 == 0)
            continue;
        testenc::Record r;
        r.raw = random() % 4 == 0;
        r.data.resize(random() % 3 == 0 ? 0 : 1 + random() % 40);
        for (auto& byte : r.data)
            byte = std::uint8_t(random());
        r.distortion = info.distortion ? std::uint16_t(random()) : 0;
        r.keyIndex = keyLimit == 1 ? 0 : std::uint32_t(random() % keyLimit);
        records[d] = r;
    }
    (void)kind;
    return records;
}

struct PlanesetFile {
    Bytes bytes;
    std::unique_ptr<WX3PlanesetPacket> packet;
};

// Frames the payload behind an encoded header and parses it as a reader would: seek past the
// header, read exactly the payload, then check that the packet's header size agrees.
inline PlanesetFile planesetFile(const Bytes& payload, std::uint8_t minor = 1) {
    testenc::PacketHeader header = testenc::typed(4, 0, 7);
    header.version2 = minor;
    PlanesetFile out;
    out.bytes = testenc::encodeHeader(header, payload.size());
    const std::uint64_t headerSize = out.bytes.size();
    out.bytes.insert(out.bytes.end(), payload.begin(), payload.end());
    // Trailing bytes after the payload, so the read must stop at the payload length rather than at
    // the end of the stream.
    out.bytes.insert(out.bytes.end(), {0x10, 0x20, 0x30, 0x40, 0x50});
    out.packet = std::make_unique<WX3PlanesetPacket>(WX3PacketType(4, 0, 0, 7, 0, minor));
    auto stream = memoryStreamWith(out.bytes);
    EXPECT_EQ(stream->seek(std::int64_t(headerSize), PXSeekBegin), Status::Ok);
    EXPECT_EQ(out.packet->readPayload(*stream, payload.size()), Status::Ok);
    EXPECT_EQ(out.packet->packetType().headerSize(), headerSize);
    return out;
}

// Finishes the writer and reads its body back as the server would, into runs.
inline void readBack(WX3RequestBodyWriter& writer, WX3RequestBody& runs) {
    // The writer is finished before it writes, and the body is then parsed from a fresh stream
    // over the written bytes.
    EXPECT_EQ(writer.finish(), Status::Ok);
    auto out = memoryStreamWith({});
    EXPECT_EQ(writer.writeTo(*out), Status::Ok);
    const Bytes body = fixtures::contentOf(*out);
    auto in = memoryStreamWith(body);
    EXPECT_EQ(runs.read(*in, body.size()), Status::Ok);
}

} // namespace Parvix::test
