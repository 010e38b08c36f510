/*
 * Gathers the packets served for one encoded image: the header, then any info and metadata
 * packets, then the security packet for a locked image. The descriptor order of both walk kinds is
 * computed once here. walk hands out those lists, and keyIndexWidth supplies the width the reply
 * records use for key indexes.
 */
#include "testserver/ServedImage.h"

#include "testenc/LockEncoder.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace Parvix::testserver {

namespace {

Bytes packet(const testenc::PacketHeader& header, const Bytes& payload) {
    Bytes out = testenc::encodeHeader(header, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Makes a type-2 packet whose keyA carries the metadata kind, with a payload of a four-byte
// big-endian length and then the data; the info header goes as kind 3 and other metadata as kind
// 1.
Bytes metadataPacket(std::uint32_t kind, std::uint32_t id, const Bytes& data) {
    testenc::PacketHeader header;
    header.type = 2;
    header.keyA = kind;
    header.imageId = id;
    Bytes payload;
    putBigEndian(payload, data.size(), 4);
    payload.insert(payload.end(), data.begin(), data.end());
    return packet(header, payload);
}

} // namespace

ServedImage::ServedImage(std::uint32_t id, const testenc::ContainerImage& item)
    : m_id(id), m_item(item) {
    const testenc::EncodedImage& image = item.image;
    const testenc::PacketHeader header = testenc::headerPacketHeader(id, image.record);
    m_packets.push_back(
        packet(header,
               testenc::headerPayload(image.record, header.version1 != 0 || header.version2 != 0)));
    if (item.info)
        m_packets.push_back(metadataPacket(3, id, testenc::infoHeaderBytes(*item.info)));
    if (item.metadata)
        m_packets.push_back(metadataPacket(1, id, *item.metadata));
    if (image.lock)
        m_packets.push_back(packet(testenc::securityHeader(id, image.lock->oldLayout),
                                   testenc::securityPayload(*image.lock)));
    if (image.record.locked)
        m_keyIndexWidth = image.record.keyIndexWidth;
    // Both walks are made in the body, after m_item is set, because walkOf reads it.
    m_subbandWalk = walkOf(testenc::kSubbandOrder);
    m_pipeWalk = walkOf(testenc::kPipeOrder);
}

const std::vector<std::uint64_t>* ServedImage::walk(std::uint8_t kind) const {
    if (kind == testenc::kSubbandOrder)
        return &m_subbandWalk;
    if (kind == testenc::kPipeOrder)
        return &m_pipeWalk;
    return nullptr;
}

// The encoder wrote each subblock's 32 descriptors per band together, subblocks in its own
// order; another walk takes the same groups in its order.
std::vector<std::uint64_t> ServedImage::walkOf(std::uint8_t kind) const {
    const testenc::EncodedImage& image = m_item.image;
    const testenc::ImageRecord& record = image.record;
    const std::uint64_t group = std::uint64_t(record.bands) * 32;
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::uint64_t> starts;
    // Maps each coded subblock to its first descriptor: with 3 bands a group is 96 descriptors, so
    // the subblock coded third starts at 192.
    for (std::size_t i = 0; i < image.order.size(); ++i)
        starts[{image.order[i].subband, image.order[i].index}] = i * group;
    std::vector<std::uint64_t> walk;
    walk.reserve(image.descriptors.size());
    for (const testenc::SubblockRef& ref : testenc::subblockOrder(
             record.width, record.height, record.levels, record.subblock, kind)) {
        const auto it = starts.find({ref.subband, ref.index});
        if (it == starts.end())
            throw std::invalid_argument("a subblock the encoder did not code");
        // The subblock's whole group goes into the walk at the place the requested order gives it;
        // in the example, the walk gets descriptors 192 to 287 there.
        for (std::uint64_t d = 0; d < group; ++d)
            walk.push_back(it->second + d);
    }
    return walk;
}

} // namespace Parvix::testserver
