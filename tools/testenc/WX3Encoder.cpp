/*
 * Encodes packet headers, header and image-info payloads, and whole containers as big-endian
 * bytes. Each header's field widths come from layoutOf, which resolves the -1 widths to the
 * smallest that holds the value and decides which optional fields appear. headerSize and
 * encodeHeader share that layout, so the predicted size is the size written. ContainerWriter
 * queues packets, and bytes() lays them out after an eight-byte version record. It adds the header
 * table of version-1 contents packets only then, once every item is known.
 */
#include "testenc/WX3Encoder.h"

#include <bit>
#include <cstring>

namespace Parvix::testenc {

namespace {

// Writes the low bytes of value, most significant first: put(out, 0x1234, 4) appends 00 00 12 34.
// A width of 0 appends nothing, and bytes above the width are dropped.
void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// 0 means the field is left out, which is how a zero key takes no bytes.
int smallestWidth(std::uint32_t value) {
    if (value == 0)
        return 0;
    if (value <= 0xFF)
        return 1;
    return value <= 0xFFFF ? 2 : 4;
}

// The two-bit width code of a key field; any width other than 0, 1 or 2 is written as 3, the
// four-byte form.
std::uint8_t widthCode(int width) {
    switch (width) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return 3;
    }
}

// The two-bit code of the length field; any width other than 1, 2 or 4 is written as 3, the
// eight-byte form.
std::uint8_t lengthCode(int width) {
    switch (width) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return 3;
    }
}

// Significant bits of the sample codes 5 to 14, as a version-0 header stores them.
std::uint8_t sampleBits(std::uint8_t code) {
    constexpr std::uint8_t kBits[] = {8, 7, 16, 15, 32, 31, 64, 63, 24, 48};
    // Codes outside 5 to 14 store 0.
    return code >= 5 && code <= 14 ? kBits[code - 5] : 0;
}

// The resolved form of a header: key widths in bytes and whether the reserved, image-id and
// version fields are written.
struct Layout {
    int keyA;
    int keyB;
    bool reserved;
    bool imageId;
    bool version;
};

// An optional field is written when its value is non-zero or its Always flag forces it; the
// version pair is present if either byte is set.
Layout layoutOf(const PacketHeader& h) {
    return {h.keyAWidth >= 0 ? h.keyAWidth : smallestWidth(h.keyA),
            h.keyBWidth >= 0 ? h.keyBWidth : smallestWidth(h.keyB),
            h.reserved != 0 || h.reservedAlways, h.imageId != 0 || h.imageIdAlways,
            h.version1 != 0 || h.version2 != 0 || h.versionAlways};
}

} // namespace

PacketHeader typed(std::uint8_t type, std::uint8_t version1, std::uint32_t imageId) {
    PacketHeader h;
    h.type = type;
    h.version1 = version1;
    h.imageId = imageId;
    return h;
}

// Two fixed bytes plus each present field, none of which depends on the payload length. Example:
// typed(4, 0, 1) has zero keys, an image id and an eight-byte length, so 2 + 4 + 8 = 14.
std::uint64_t headerSize(const PacketHeader& h) {
    const Layout l = layoutOf(h);
    return 2 + std::uint64_t(l.keyA) + std::uint64_t(l.keyB) + (l.reserved ? 4 : 0) +
           (l.imageId ? 4 : 0) + (l.version ? 2 : 0) + std::uint64_t(h.lengthWidth);
}

Bytes encodeHeader(const PacketHeader& h, std::uint64_t payloadLength) {
    const Layout l = layoutOf(h);
    Bytes out;
    // Byte 0 holds the type in the low four bits, 0x40 when version bytes follow, and the caller's
    // forbidden bits.
    out.push_back(
        static_cast<std::uint8_t>((h.type & 0x0F) | (l.version ? 0x40 : 0) | h.forbiddenBits));
    // Byte 1 holds key A's width code in bits 7-6, key B's in bits 5-4, 0x08 for reserved, 0x04
    // for image id and the length code in bits 1-0; the fields follow in that order.
    out.push_back(static_cast<std::uint8_t>((widthCode(l.keyA) << 6) | (widthCode(l.keyB) << 4) |
                                            (l.reserved ? 0x08 : 0) | (l.imageId ? 0x04 : 0) |
                                            lengthCode(h.lengthWidth)));
    put(out, h.keyA, l.keyA);
    put(out, h.keyB, l.keyB);
    if (l.reserved)
        put(out, h.reserved, 4);
    if (l.imageId)
        put(out, h.imageId, 4);
    if (l.version) {
        out.push_back(h.version1);
        out.push_back(h.version2);
    }
    // A set lengthField replaces the true length; either way, only lengthWidth low bytes are
    // written.
    put(out, h.lengthField.value_or(payloadLength), h.lengthWidth);
    return out;
}

Bytes headerPayload(const ImageRecord& r, bool versioned) {
    // Bit 1 is always set. The key-index width goes into bits 4 and 5: 1 sets bit 5, 2 sets bit 4,
    // 4 sets both and other widths set neither. A locked record with width 4 gives 2 | 8 | 16 | 32
    // = 0x3A.
    std::uint64_t flags = 2 | r.extraFlags;
    if (r.distortion)
        flags |= 1u << 2;
    if (r.locked) {
        flags |= 1u << 3;
        if (r.keyIndexWidth == 2 || r.keyIndexWidth == 4)
            flags |= 1u << 4;
        if (r.keyIndexWidth == 1 || r.keyIndexWidth == 4)
            flags |= 1u << 5;
    }
    if (r.crop)
        flags |= 1u << 15;
    if (!r.perBand.empty())
        flags |= 1u << 18;
    Bytes out;
    put(out, flags, 8);
    put(out, r.width, 4);
    put(out, r.height, 4);
    put(out, r.levels, 1);
    put(out, r.bands, 2);
    put(out, r.planes, 1);
    put(out, r.subblock, 2);
    // Only version 0 replaces the code by its bit count from sampleBits.
    put(out, versioned ? r.sampleCode : sampleBits(r.sampleCode), 1);
    // Negative bounds are written as their two's-complement bits.
    put(out, std::uint32_t(r.rangeMin), 4);
    put(out, std::uint32_t(r.rangeMax), 4);
    put(out, r.colourCode, 1);
    put(out, r.p1, 1);
    put(out, r.p2, 1);
    put(out, r.p5, 4);
    put(out, r.p3, 1);
    put(out, r.p4, 1);
    // The crop box and level shift are present exactly when flag bit 15 is set, and the per-band
    // pairs exactly when bit 18 is set.
    if (r.crop) {
        for (std::uint32_t v : *r.crop)
            put(out, v, 4);
        put(out, r.levelShift, 1);
    }
    for (const auto& [scale, offset] : r.perBand) {
        // Each pair is written as the floats' bit patterns, scale then offset, four bytes each.
        put(out, std::bit_cast<std::uint32_t>(scale), 4);
        put(out, std::bit_cast<std::uint32_t>(offset), 4);
    }
    return out;
}

PacketHeader headerPacketHeader(std::uint32_t imageId, const ImageRecord& record) {
    PacketHeader h;
    h.type = 1;
    h.imageId = imageId;
    // Per-band pairs get a version byte, which also makes imageWithHeader ask headerPayload for
    // the sample code itself rather than its bit count.
    h.version2 = record.perBand.empty() ? 0 : 1;
    return h;
}

Bytes infoHeaderBytes(const InfoHeader& header) {
    Bytes out;
    // Flag bits 0 to 3 mark geo, extra, no-data and background, and the fields follow in that
    // order.
    std::uint8_t flags = header.extraFlags;
    if (header.geo)
        flags |= 1;
    if (header.extra)
        flags |= 2;
    if (header.noData)
        flags |= 4;
    if (header.background)
        flags |= 8;
    out.push_back(flags);
    if (header.geo) {
        for (double v : *header.geo)
            put(out, std::bit_cast<std::uint64_t>(v), 8);
    }
    if (header.extra)
        put(out, *header.extra, 4);
    // Each pixel has a two-byte value count, its type, then the values: two bytes each for types 7
    // and up, otherwise one byte keeping only the low byte.
    for (const auto* pixel : {&header.noData, &header.background}) {
        if (!*pixel)
            continue;
        const InfoPixel& p = **pixel;
        put(out, p.values.size(), 2);
        out.push_back(p.type);
        for (std::uint16_t v : p.values)
            put(out, v, p.type >= 7 ? 2 : 1);
    }
    return out;
}

ContainerWriter::ContainerWriter(std::array<std::uint8_t, 4> version) : m_version(version) {}

ContainerWriter& ContainerWriter::packet(const PacketHeader& header, Bytes payload) {
    // The header is kept unencoded; bytes() fills in its length.
    m_items.push_back({header, std::move(payload), false, {}});
    return *this;
}

ContainerWriter& ContainerWriter::image(std::uint32_t imageId, const ImageRecord& record) {
    return imageWithHeader(headerPacketHeader(imageId, record), record);
}

ContainerWriter& ContainerWriter::imageWithHeader(const PacketHeader& header,
                                                  const ImageRecord& record) {
    // versioned follows only the version bytes, not versionAlways.
    return packet(header, headerPayload(record, header.version1 != 0 || header.version2 != 0));
}

ContainerWriter& ContainerWriter::metadata(std::uint32_t kind, std::uint32_t number,
                                           std::uint32_t imageId, const Bytes& data) {
    PacketHeader h;
    h.type = 2;
    h.keyA = kind;
    h.keyB = number;
    h.imageId = imageId;
    Bytes payload;
    // The data carries its own u32 length, inside the packet's length.
    put(payload, data.size(), 4);
    payload.insert(payload.end(), data.begin(), data.end());
    return packet(h, std::move(payload));
}

ContainerWriter& ContainerWriter::unknown(std::uint8_t type, const Bytes& payload) {
    PacketHeader h;
    h.type = type;
    return packet(h, payload);
}

ContainerWriter& ContainerWriter::wx2(std::uint32_t imageId, const Bytes& wx2File) {
    PacketHeader h;
    h.type = 7;
    h.imageId = imageId;
    return packet(h, wx2File);
}

ContainerWriter& ContainerWriter::planeset(std::uint32_t imageId, std::uint8_t ordering,
                                           std::uint8_t layout, std::uint64_t records,
                                           const Bytes& planeData) {
    PacketHeader h;
    h.type = 4;
    h.imageId = imageId;
    // Payload: ordering byte, layout byte, eight-byte record count, then the plane data as given.
    Bytes payload{ordering, layout};
    put(payload, records, 8);
    payload.insert(payload.end(), planeData.begin(), planeData.end());
    return packet(h, std::move(payload));
}

// Version 0 has no version bytes, and its payload is the image id alone.
ContainerWriter& ContainerWriter::contentsV0(std::uint32_t imageId) {
    PacketHeader h;
    h.type = 6;
    Bytes payload;
    put(payload, imageId, 4);
    return packet(h, std::move(payload));
}

ContainerWriter& ContainerWriter::contentsV1(std::uint32_t imageId,
                                             std::optional<std::size_t> covered) {
    return contentsV1(imageId, covered, PacketHeader{});
}

ContainerWriter& ContainerWriter::contentsV1(std::uint32_t imageId,
                                             std::optional<std::size_t> covered,
                                             PacketHeader header) {
    header.type = 6;
    header.version1 = 1;
    Bytes payload;
    put(payload, imageId, 4);
    // Marked as a table item, so bytes() appends the headers of the covered packets after the
    // image id.
    m_items.push_back({header, std::move(payload), true, covered});
    return *this;
}

// Not a table item, so its length counts only the image id and the caller's bytes.
ContainerWriter& ContainerWriter::contentsRaw(std::uint32_t imageId, const Bytes& table) {
    PacketHeader h;
    h.type = 6;
    h.version1 = 1;
    Bytes payload;
    put(payload, imageId, 4);
    payload.insert(payload.end(), table.begin(), table.end());
    return packet(h, std::move(payload));
}

Bytes ContainerWriter::bytes() const {
    // Header sizes do not depend on the lengths they carry, so a table's length is known before
    // any header is written.
    std::vector<std::uint64_t> lengths;
    // First pass: each length is the payload size, plus, for a table, the header sizes of the
    // items it covers, capped at the item count. Example: a table covering three items whose
    // headers take 12, 14 and 14 bytes gets 4 + 40 = 44.
    for (const Item& item : m_items) {
        std::uint64_t length = item.payload.size();
        if (item.table) {
            const std::size_t count = item.covered.value_or(m_items.size());
            for (std::size_t i = 0; i < count && i < m_items.size(); ++i)
                length += headerSize(m_items[i].header);
        }
        lengths.push_back(length);
    }
    // The eight-byte version record: 'wavx' followed by the four version bytes.
    Bytes out{'w', 'a', 'v', 'x', m_version[0], m_version[1], m_version[2], m_version[3]};
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        const Bytes head = encodeHeader(item.header, lengths[i]);
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), item.payload.begin(), item.payload.end());
        if (!item.table)
            continue;
        // The table repeats each covered header with the same length it carries in front of its
        // own payload, including any lengthField override.
        const std::size_t count = item.covered.value_or(m_items.size());
        for (std::size_t j = 0; j < count && j < m_items.size(); ++j) {
            const Bytes entry = encodeHeader(m_items[j].header, lengths[j]);
            out.insert(out.end(), entry.begin(), entry.end());
        }
    }
    return out;
}

} // namespace Parvix::testenc
