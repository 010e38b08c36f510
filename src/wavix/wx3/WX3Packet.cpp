/*
 * Reads, writes, clones and compares the container's concrete packet payloads. Each readPayload
 * starts with the stream just past the packet header and takes that header's payload length.
 * Unknown and metadata packets copy their bytes into memory, while planeset and WX2 packets only
 * record stream positions so that later readers can seek to their data. Cloning copy-constructs
 * the concrete class, and equality first requires the same class and packet type number through
 * sameKind. Planeset and WX2 packets refuse to be written and return Status::WX3NotWritable.
 */
#include "wavix/wx3/WX3Packet.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "wavix/wx3/WX3StreamBounds.h"

#include <algorithm>
#include <typeinfo>

namespace Parvix {

namespace {

// Reads `count` bytes into a buffer sized only after the caller checked the count.
int readBytes(PXIOStreamInf& stream, std::uint64_t count, std::vector<std::uint8_t>& out) {
    // A failure while sizing the buffer is returned as Status::WX3NoMemory.
    if (const int status = statusOfVoid([&] { out.resize(count); }, Status::WX3NoMemory))
        return status;
    std::uint64_t done = 0;
    while (done < count) {
        // Reads at most 2^30 bytes at a time so that each request fits the uint32_t count of read.
        // For example, 3·2^30 + 5 bytes take four reads, and the last one is 5 bytes.
        const auto chunk = std::uint32_t(std::min<std::uint64_t>(count - done, 1u << 30));
        // A short read fails the whole call. out keeps its full size, with only the bytes before
        // the failed chunk filled.
        if (stream.read(out.data() + done, chunk) != chunk)
            return Status::WX3ShortRead;
        done += chunk;
    }
    return Status::Ok;
}

template <class Packet>
std::unique_ptr<DBObject> copyOf(const Packet& packet) {
    // Copy-constructs the exact class named by Packet, so the clone keeps its dynamic type and
    // every field.
    return throwingNoMemory([&] { return std::make_unique<Packet>(packet); });
}

} // namespace

bool WX3Packet::sameKind(const DBObject& other) const {
    const auto* o = dynamic_cast<const WX3Packet*>(&other);
    // The typeid check stops a derived packet from comparing equal to its base. Only the type
    // number is compared here, not the keys or image id.
    return o && typeid(*this) == typeid(*o) && o->packetType().type() == packetType().type();
}

std::unique_ptr<DBObject> WX3UnknownPacket::clone() const {
    return copyOf(*this);
}

int WX3UnknownPacket::readPayload(PXIOStreamInf& stream, std::uint64_t length) {
    std::uint64_t count = 0;
    // The byte count comes from boundedPayloadLength, not straight from the header's length.
    if (const int status = boundedPayloadLength(stream, length, count))
        return status;
    return readBytes(stream, count, m_bytes);
}

int WX3UnknownPacket::writePayload(PXIOStreamInf& stream) {
    return writeAllBytes(stream, m_bytes);
}

bool WX3UnknownPacket::equals(const DBObject& other) const {
    return sameKind(other) && static_cast<const WX3UnknownPacket&>(other).m_bytes == m_bytes;
}

std::unique_ptr<DBObject> WX3MetadataPacket::clone() const {
    return copyOf(*this);
}

int WX3MetadataPacket::readPayload(PXIOStreamInf& stream, std::uint64_t length) {
    // Taken before the length word, so the recorded offset is the payload's first byte.
    const std::int64_t offset = stream.tell();
    std::uint64_t available = 0;
    if (offset < 0)
        return Status::WX3ShortRead;
    if (const int status = boundedPayloadLength(stream, length, available))
        return status;
    std::uint32_t n = 0;
    // available is tested against 4 first, so available - 4 cannot wrap. With 10 bytes available,
    // an item length of 7 exceeds the 6 left and is rejected. Payload bytes after the item are not
    // read here.
    if (available < 4 || !PXBigEndianStream(stream).readU32(n) || n > available - 4)
        return Status::WX3ShortRead;
    if (const int status = readBytes(stream, n, m_bytes))
        return status;
    // The position fields and m_wasRead are set only after the item is fully read, so an earlier
    // failure leaves them as they were.
    m_payloadOffset = std::uint64_t(offset);
    m_payloadLength = length;
    m_wasRead = true;
    return Status::Ok;
}

int WX3MetadataPacket::writePayload(PXIOStreamInf& stream) {
    // Sizes above 32 bits are refused before the narrowing cast could truncate the length word.
    if (m_bytes.size() > 0xFFFFFFFFu ||
        !PXBigEndianStream(stream).writeU32(std::uint32_t(m_bytes.size())))
        return Status::WX3ShortWrite;
    return writeAllBytes(stream, m_bytes);
}

bool WX3MetadataPacket::equals(const DBObject& other) const {
    return sameKind(other) && static_cast<const WX3MetadataPacket&>(other).m_bytes == m_bytes;
}

std::unique_ptr<DBObject> WX3PlanesetPacket::clone() const {
    return copyOf(*this);
}

int WX3PlanesetPacket::readPayload(PXIOStreamInf& stream, std::uint64_t length) {
    // Only planesets with version1 0 and version2 0 or 1 are read.
    if (packetType().version1() != 0 || packetType().version2() > 1)
        return Status::WX3Unsupported;
    const std::int64_t start = stream.tell();
    if (start < 0)
        return Status::WX3ShortRead;
    // The ordering kind, the layout and the record count lie inside the payload: a shorter one
    // must not take them from the bytes after it.
    constexpr std::uint64_t kFixedFields = 10;
    // The fixed fields are a one-byte ordering kind, a one-byte layout and an eight-byte record
    // count. A run-to-end length is exempt from this check.
    if (!runsToEnd(length) && length < kFixedFields)
        return Status::WX3ShortRead;
    const std::uint64_t maxEnd = ~std::uint64_t(0);
    // Saturates at the largest position when the length runs to the end or when start + length
    // would overflow.
    m_payloadEnd = runsToEnd(length) || length > maxEnd - std::uint64_t(start)
                       ? maxEnd
                       : std::uint64_t(start) + length;
    PXBigEndianStream in(stream);
    if (!in.readU8(m_orderingKind) || !in.readU8(m_layout) || !in.readU64(m_recordCount))
        return Status::WX3ShortRead;
    const std::int64_t position = stream.tell();
    if (position < 0)
        return Status::WX3ShortRead;
    // Plane records begin right after the ten fixed bytes, and payloadStart steps back ten from
    // here.
    m_planeDataOffset = std::uint64_t(position);
    return Status::Ok;
}

int WX3PlanesetPacket::writePayload(PXIOStreamInf&) {
    return Status::WX3NotWritable;
}

int WX3PlanesetPacket::writePlaneData(PXIOStreamInf&) {
    return Status::WX3NotWritable;
}

bool WX3PlanesetPacket::equals(const DBObject& other) const {
    if (!sameKind(other))
        return false;
    const auto& o = static_cast<const WX3PlanesetPacket&>(other);
    // Stream positions are not compared, so the same planeset read at another offset still counts
    // as equal.
    return o.m_orderingKind == m_orderingKind && o.m_layout == m_layout &&
           o.m_recordCount == m_recordCount;
}

std::unique_ptr<DBObject> WX3WX2Packet::clone() const {
    return copyOf(*this);
}

int WX3WX2Packet::readPayload(PXIOStreamInf& stream, std::uint64_t length) {
    const std::int64_t start = stream.tell();
    if (start < 0)
        return Status::WX3ShortRead;
    std::uint64_t count = 0;
    if (const int status = boundedPayloadLength(stream, length, count))
        return status;
    m_start = std::uint64_t(start);
    // Only the range is kept; the embedded bytes stay in the stream.
    m_end = m_start + count;
    return Status::Ok;
}

int WX3WX2Packet::writePayload(PXIOStreamInf&) {
    return Status::WX3NotWritable;
}

bool WX3WX2Packet::equals(const DBObject& other) const {
    if (!sameKind(other))
        return false;
    const auto& o = static_cast<const WX3WX2Packet&>(other);
    return o.m_start == m_start && o.m_end == m_end;
}

} // namespace Parvix
