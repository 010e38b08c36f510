/*
 * Serialises plane descriptors into a planeset payload. varint and varint32 write counts with flag
 * bits in the first byte; recordStreams turns each run of empty descriptors into a skip entry and
 * each record into a length entry plus a body, placed inline or in a separate stream;
 * planesetPayload puts the lead bytes, counts and, outside the interleaved layout, an offset to
 * the header area in front.
 */
#include "testenc/PlaneRecords.h"

namespace Parvix::testenc {

namespace {

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The lowest width bytes, most significant first; width 0 writes nothing, as for keyIndexWidth 0.
void appendBigEndian(Bytes& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Two flag bits: 0x00 marks a skip, 0x80 a record, 0xC0 a raw record.
Bytes entryVarint(std::uint64_t value, std::uint8_t flags, bool wide) {
    return wide ? varint(value, flags, 2) : varint32(value, flags, 2);
}

// A count of 0 writes no entry. Narrow, a skip of 2^28 + 3 becomes four entries of 2^26 - 1 and
// one of 7.
void appendSkip(Bytes& headers, std::uint64_t count, bool wide) {
    // The 4-byte form holds 26 bits with two flag bits: longer runs become several entries.
    const std::uint64_t most = wide ? (std::uint64_t(1) << 54) - 1 : (1u << 26) - 1;
    while (count > 0) {
        const std::uint64_t part = count < most ? count : most;
        append(headers, entryVarint(part, 0x00, wide));
        count -= part;
    }
}

} // namespace

// The low 7 - c bits go in the first byte under the flags, bit 7 - c marking more, then 7-bit
// groups low first with 0x80 marking more. With c = 2 and flags 0x80, 300 gives 0xAC 0x09.
Bytes varint(std::uint64_t value, std::uint8_t flags, int c) {
    Bytes out;
    const int firstBits = 7 - c;
    std::uint8_t first = std::uint8_t(value & ((1u << firstBits) - 1));
    value >>= firstBits;
    if (c > 0)
        first = std::uint8_t(first | (flags & ~(0xFFu >> c)));
    if (value != 0)
        first = std::uint8_t(first | (1u << firstBits));
    out.push_back(first);
    while (value != 0) {
        std::uint8_t byte = std::uint8_t(value & 0x7F);
        value >>= 7;
        if (value != 0)
            byte = std::uint8_t(byte | 0x80);
        out.push_back(byte);
    }
    return out;
}

// Below 2^(21 - c) the ordinary varint; from there on always four bytes. The resize pads a shorter
// prefix, and the continuation bits are then forced even over zero groups.
Bytes varint32(std::uint64_t value, std::uint8_t flags, int c) {
    if (value < (std::uint64_t(1) << (21 - c)))
        return varint(value, flags, c);
    // Four bytes: groups of 7 - c, 7 and 7 bits with continuation, then 8 plain bits.
    Bytes out = varint(value & ((std::uint64_t(1) << (21 - c)) - 1), flags, c);
    const int firstBits = 7 - c;
    out.resize(3, 0);
    out[0] = std::uint8_t(out[0] | (1u << firstBits));
    out[1] = std::uint8_t(((value >> firstBits) & 0x7F) | 0x80);
    out[2] = std::uint8_t(((value >> (firstBits + 7)) & 0x7F) | 0x80);
    out.push_back(std::uint8_t(value >> (firstBits + 14)));
    return out;
}

namespace {

struct Streams {
    Bytes headers;
    Bytes bodies;
    std::uint64_t records = 0;
};

// The records of descriptors [first, last) with skips over every other descriptor, so that the
// header area covers the whole sequence.
Streams recordStreams(const Descriptors& descriptors, std::uint64_t first, std::uint64_t last,
                      std::uint64_t trailingSkip, const PlanesetLayout& layout) {
    Streams out;
    // Pending starts at first, so a section beginning later opens with a skip over every earlier
    // descriptor. E.g. none, none, a 3-byte record, none gives skip 2, length 3, skip 1.
    std::uint64_t pending = first;
    const bool interleaved = layout.layout == 0;
    for (std::uint64_t i = first; i < last; ++i) {
        const auto& entry = descriptors[i];
        if (!entry) {
            ++pending;
            continue;
        }
        appendSkip(out.headers, pending, layout.wideVarints);
        pending = 0;
        ++out.records;
        append(out.headers,
               entryVarint(entry->data.size(), entry->raw ? 0xC0 : 0x80, layout.wideVarints));
        Bytes& body = interleaved ? out.headers : out.bodies;
        // Body order: distortion, key index, data.
        if (layout.distortion)
            appendBigEndian(body, entry->distortion, 2);
        appendBigEndian(body, entry->keyIndex, layout.keyIndexWidth);
        append(body, entry->data);
    }
    // One closing skip covers the empties still pending, the descriptors after last and
    // trailingSkip.
    appendSkip(out.headers, pending + (descriptors.size() - last) + trailingSkip,
               layout.wideVarints);
    return out;
}

} // namespace

Bytes planesetPayload(const Descriptors& descriptors, std::uint64_t trailingSkip,
                      const PlanesetLayout& layout) {
    Bytes out = {layout.orderingKind, layout.layout};
    if (layout.layout == 3) {
        // Record count and block count are known only after the sections are written.
        Bytes sections;
        std::uint64_t records = 0;
        const std::vector<std::uint64_t>& starts = layout.sectionStarts;
        for (std::size_t b = 0; b < starts.size(); ++b) {
            const std::uint64_t end = b + 1 < starts.size() ? starts[b + 1] : descriptors.size();
            const Streams s = recordStreams(descriptors, starts[b], end, trailingSkip, layout);
            records += s.records;
            // Counted from 10 bytes before the section's own 8-byte offset field.
            appendBigEndian(sections, 10 + 8 + s.bodies.size(), 8);
            append(sections, s.bodies);
            append(sections, s.headers);
        }
        appendBigEndian(out, records, 8);
        appendBigEndian(out, starts.size(), 8);
        append(out, sections);
        return out;
    }
    // Any layout other than 0 and 3 takes the data-first path below.
    const Streams s = recordStreams(descriptors, 0, descriptors.size(), trailingSkip, layout);
    appendBigEndian(out, s.records, 8);
    if (layout.layout == 0) {
        append(out, s.headers);
        return out;
    }
    const std::uint64_t offsetField = std::uint64_t(layout.offsetBytes);
    // 10 is the two lead bytes and the 8-byte count, so headerArea is the headers' position in the
    // payload. A 4-byte offset counts from the packet: 100 body bytes and a 12-byte header give
    // 126.
    const std::uint64_t headerArea = 10 + offsetField + s.bodies.size();
    appendBigEndian(out,
                    layout.offsetBytes == 8 ? headerArea : headerArea + layout.packetHeaderSize,
                    layout.offsetBytes);
    append(out, s.bodies);
    append(out, s.headers);
    return out;
}

} // namespace Parvix::testenc
