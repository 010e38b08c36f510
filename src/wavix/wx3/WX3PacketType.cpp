/*
 * Reads and writes the variable-width header of a container packet and matches headers against
 * patterns. A header starts with a flag byte holding the type nibble. A widths byte follows,
 * giving the sizes of the two keys, the optional reserved word, the optional image id and the
 * length. Then come those fields in that order, the optional version bytes and the payload length.
 * writeHeader always writes an eight-byte placeholder length and returns its offset, which
 * patchLength overwrites once the payload size is known.
 */
#include "wavix/wx3/WX3PacketType.h"

#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"

namespace Parvix {

namespace {

// Bit 6 of the first byte means two version bytes follow the image id.
constexpr std::uint8_t kVersionBytesFlag = 0x40;
// Bits 7, 5 and 4 of the first byte. readHeader reads a header with any of them set in full, then
// reports Status::WX3Unsupported.
constexpr std::uint8_t kReservedTypeBits = 0xB0;
// In the widths byte, bit 3 marks a 4-byte reserved word, bit 2 a 4-byte image id, and bits 1 and
// 0 hold the length width code. writeHeader always uses code 3, which is eight bytes.
constexpr std::uint8_t kReservedWordFlag = 0x08;
constexpr std::uint8_t kImageIdFlag = 0x04;
constexpr std::uint8_t kEightByteLength = 0x03;

// Width codes 0 to 3 stand for 0, 1, 2 and 4 bytes of a key, 1, 2, 4 and 8 of the length.
constexpr unsigned kKeyWidths[4] = {0, 1, 2, 4};

// Picks the smallest code that holds the key. A zero key gives code 0 and no bytes, 0x1234 gives
// code 2 and two bytes, and 0x10000 gives code 3 and four bytes.
unsigned keyWidthCode(std::uint32_t key) {
    if (key == 0)
        return 0;
    if (key <= 0xFF)
        return 1;
    return key <= 0xFFFF ? 2 : 3;
}

// value is zeroed first so that width 0 yields 0. Any width other than 0, 1, 2 or 4 reads eight
// bytes.
bool readUnsigned(PXBigEndianStream& in, unsigned width, std::uint64_t& value) {
    value = 0;
    switch (width) {
    case 0:
        return true;
    case 1: {
        std::uint8_t v = 0;
        const bool ok = in.readU8(v);
        value = v;
        return ok;
    }
    case 2: {
        std::uint16_t v = 0;
        const bool ok = in.readU16(v);
        value = v;
        return ok;
    }
    case 4: {
        std::uint32_t v = 0;
        const bool ok = in.readU32(v);
        value = v;
        return ok;
    }
    default:
        return in.readU64(value);
    }
}

// Writes the key in the width keyWidthCode chose, so readHeader reads it back through the same
// code.
bool writeKey(PXBigEndianStream& out, std::uint32_t key) {
    switch (keyWidthCode(key)) {
    case 0:
        return true;
    case 1:
        return out.writeU8(static_cast<std::uint8_t>(key));
    case 2:
        return out.writeU16(static_cast<std::uint16_t>(key));
    default:
        return out.writeU32(key);
    }
}

// Either side may be the WX3Any wildcard, so a pattern matches a header and a header matches a
// pattern.
bool agrees(std::uint32_t a, std::uint32_t b) {
    return a == WX3Any || b == WX3Any || a == b;
}

} // namespace

std::unique_ptr<DBObjectType> WX3PacketType::clone() const {
    auto copy =
        std::make_unique<WX3PacketType>(m_type, m_keyA, m_keyB, m_imageId, m_version1, m_version2);
    // The constructor does not take these fields or the reserved word. The read state is copied by
    // hand, and the reserved word drops to zero.
    copy->m_wasRead = m_wasRead;
    copy->m_readHeaderSize = m_readHeaderSize;
    return copy;
}

DBTypeFields WX3PacketType::pack() const {
    // What a clone keeps: a copy is written without the reserved word.
    return {{m_keyA, m_keyB, m_imageId},
            {m_type, m_version1, m_version2, std::uint8_t(m_wasRead), m_readHeaderSize}};
}

// m_reserved is cleared because pack does not carry it.
void WX3PacketType::unpack(const DBTypeFields& fields) {
    m_keyA = fields.words[0];
    m_keyB = fields.words[1];
    m_imageId = fields.words[2];
    m_reserved = 0;
    m_type = fields.bytes[0];
    m_version1 = fields.bytes[1];
    m_version2 = fields.bytes[2];
    m_wasRead = fields.bytes[3] != 0;
    m_readHeaderSize = fields.bytes[4];
}

bool WX3PacketType::matches(const DBObjectType& other) const {
    const auto* o = dynamic_cast<const WX3PacketType*>(&other);
    return o && matchesFields(o->pack());
}

bool WX3PacketType::matchesFields(const DBTypeFields& fields) const {
    // The type is a nibble on the wire; a pattern's -1 is kept in the byte as 0xFF.
    const std::uint8_t type = fields.bytes[0];
    // 0xFF on either side acts as the type wildcard, since a read type is at most 0x0F.
    const bool typeAgrees = m_type == 0xFF || type == 0xFF || m_type == type;
    return typeAgrees && agrees(m_keyA, fields.words[0]) && agrees(m_keyB, fields.words[1]) &&
           agrees(m_imageId, fields.words[2]);
}

int WX3PacketType::readHeader(PXIOStreamInf& stream, std::uint64_t& payloadLength) {
    const std::int64_t offset = stream.tell();
    if (offset < 0)
        return Status::WX3ShortRead;
    // Set before any byte is read, so it stays true even when the read fails.
    m_wasRead = true;
    PXBigEndianStream in(stream);
    std::uint8_t byte0 = 0;
    std::uint8_t widths = 0;
    if (!in.readU8(byte0) || !in.readU8(widths))
        return Status::WX3ShortRead;
    m_type = byte0 & 0x0F;
    std::uint64_t keyA = 0;
    std::uint64_t keyB = 0;
    std::uint64_t reserved = 0;
    std::uint64_t imageId = 0;
    // Bits 7 and 6 of the widths byte give keyA's code and bits 5 and 4 give keyB's. For example,
    // 0x97 means a 2-byte keyA, a 1-byte keyB, no reserved word, a 4-byte image id and an 8-byte
    // length.
    if (!readUnsigned(in, kKeyWidths[widths >> 6], keyA) ||
        !readUnsigned(in, kKeyWidths[(widths >> 4) & 3], keyB) ||
        !readUnsigned(in, (widths & kReservedWordFlag) ? 4 : 0, reserved) ||
        !readUnsigned(in, (widths & kImageIdFlag) ? 4 : 0, imageId))
        return Status::WX3ShortRead;
    m_keyA = std::uint32_t(keyA);
    m_keyB = std::uint32_t(keyB);
    m_reserved = std::uint32_t(reserved);
    m_imageId = std::uint32_t(imageId);
    m_version1 = 0;
    m_version2 = 0;
    // Version bytes default to zero, which writeHeader treats as unversioned.
    if ((byte0 & kVersionBytesFlag) && (!in.readU8(m_version1) || !in.readU8(m_version2)))
        return Status::WX3ShortRead;
    constexpr unsigned kLengthWidths[4] = {1, 2, 4, 8};
    if (!readUnsigned(in, kLengthWidths[widths & 3], payloadLength))
        return Status::WX3ShortRead;
    const std::int64_t end = stream.tell();
    if (end < offset)
        return Status::WX3ShortRead;
    // Fits in a byte, since the longest header is 28 bytes.
    m_readHeaderSize = std::uint8_t(end - offset);
    // Reserved bits cause a failure only after every field is read, so the stream still sits at
    // the payload's start.
    return (byte0 & kReservedTypeBits) ? Status::WX3Unsupported : Status::Ok;
}

int WX3PacketType::writeHeader(PXIOStreamInf& stream, std::uint64_t& lengthOffset) const {
    PXBigEndianStream out(stream);
    // A header with both versions zero is written without version bytes.
    const bool versioned = m_version1 != 0 || m_version2 != 0;
    const auto byte0 =
        static_cast<std::uint8_t>((m_type & 0x0F) | (versioned ? kVersionBytesFlag : 0));
    const auto widths = static_cast<std::uint8_t>(
        (keyWidthCode(m_keyA) << 6) | (keyWidthCode(m_keyB) << 4) |
        (m_reserved ? kReservedWordFlag : 0) | (m_imageId ? kImageIdFlag : 0) | kEightByteLength);
    if (!out.writeU8(byte0) || !out.writeU8(widths) || !writeKey(out, m_keyA) ||
        !writeKey(out, m_keyB) || (m_reserved && !out.writeU32(m_reserved)) ||
        (m_imageId && !out.writeU32(m_imageId)) ||
        (versioned && (!out.writeU8(m_version1) || !out.writeU8(m_version2))))
        return Status::WX3ShortWrite;
    const std::int64_t position = stream.tell();
    if (position < 0)
        return Status::WX3ShortWrite;
    lengthOffset = std::uint64_t(position);
    // Writes a placeholder length in the eight-byte form, which patchLength overwrites at
    // lengthOffset.
    return out.writeU64(0xFFFFFFFFu) ? Status::Ok : Status::WX3ShortWrite;
}

int WX3PacketType::patchLength(PXIOStreamInf& stream, std::uint64_t lengthOffset,
                               std::uint64_t length) const {
    const std::int64_t position = stream.tell();
    if (position < 0)
        return Status::WX3PositionFailed;
    // Saves and restores the write position so that writing can continue after the payload.
    if (const int status = stream.seek(std::int64_t(lengthOffset), PXSeekBegin))
        return status;
    PXBigEndianStream out(stream);
    const bool written = out.writeU64(length);
    // Seeks back even when the write failed. If the seek back itself fails, that status is
    // returned instead.
    if (const int status = stream.seek(position, PXSeekBegin))
        return status;
    return written ? Status::Ok : Status::WX3ShortWrite;
}

std::uint64_t WX3PacketType::headerSize() const {
    const bool versioned = m_version1 != 0 || m_version2 != 0;
    // Counts what writeHeader emits, always with an eight-byte length. For example, keyA 0x1234
    // with everything else zero gives 2 + 2 + 8 = 12.
    return 2 + kKeyWidths[keyWidthCode(m_keyA)] + kKeyWidths[keyWidthCode(m_keyB)] +
           (m_imageId ? 4 : 0) + (m_reserved ? 4 : 0) + (versioned ? 2 : 0) + 8;
}

} // namespace Parvix
