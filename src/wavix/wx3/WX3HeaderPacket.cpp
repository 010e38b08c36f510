/*
 * Reads and writes the header packet's payload: a fixed 40 bytes of flag word and image record, an
 * optional 17-byte crop block, and optional per-band float scale and offset pairs. Reading checks
 * each part against the payload length before reading it, rejects forbidden and unstorable bits,
 * and builds a fresh WX3ImageInfo whose geometry and crop are validated. The record is kept only
 * when every step succeeds. Writing first brings the flag bits that follow from the record up to
 * date with updateFlags, then emits the same layout; equals compares flag words and records.
 */
#include "wavix/wx3/WX3HeaderPacket.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "wavix/wx3/WX3Codes.h"
#include "wavix/wx3/WX3StreamBounds.h"

#include <bit>

namespace Parvix {

namespace {

// Bits 0, 6, 8 to 14 and 19 to 63; bits 7 and 16 are accepted and ignored.
constexpr std::uint64_t kForbidden = (1ull << 0) | (1ull << 6) | (0x7Full << 8) | (~0ull << 19);
// Bits updateFlags recomputes from the record; every other bit of m_flags is kept as read or set.
constexpr std::uint64_t kDerived = WX3HeaderNew | WX3HeaderDistortion | WX3HeaderLocked |
                                   WX3HeaderKeyWidth2 | WX3HeaderKeyWidth1 | WX3HeaderCropped |
                                   WX3HeaderPerBand;
// The flags and the image record; the crop rectangle and level shift.
constexpr std::uint64_t kRecordBytes = 40;
// Four u32 crop coordinates and the one-byte level shift.
constexpr std::uint64_t kCropBytes = 17;

// Only a locked image has a width: both key bits give 4, KeyWidth2 alone 2, KeyWidth1 alone 1,
// neither 0. updateFlags encodes the same table back.
std::uint8_t keyIndexWidthOf(std::uint64_t flags) {
    if (!(flags & WX3HeaderLocked))
        return 0;
    const bool two = flags & WX3HeaderKeyWidth2;
    const bool one = flags & WX3HeaderKeyWidth1;
    if (two && one)
        return 4;
    return two ? 2 : (one ? 1 : 0);
}

} // namespace

// Deep copy: the record is copied, not shared, and an allocation failure goes through
// throwingNoMemory.
WX3HeaderPacket::WX3HeaderPacket(const WX3HeaderPacket& other)
    : WX3Packet(other), m_flags(other.m_flags) {
    if (other.m_info)
        m_info = throwingNoMemory([&] { return std::make_unique<WX3ImageInfo>(*other.m_info); });
}

WX3PacketType WX3HeaderPacket::headerPacketTypeFor(const WX3ImageInfo& info) {
    return WX3PacketType(WX3PacketHeader, 0, 0, info.imageId, 0, info.hasPerBandRanges() ? 1 : 0);
}

std::unique_ptr<DBObject> WX3HeaderPacket::clone() const {
    return throwingNoMemory([&] { return std::make_unique<WX3HeaderPacket>(*this); });
}

int WX3HeaderPacket::readPayload(PXIOStreamInf& stream, std::uint64_t length) {
    // Any earlier record is dropped first, so a failed read leaves imageInfo() null; m_flags keeps
    // its old value until the end.
    m_info.reset();
    std::uint64_t available = 0;
    if (const int status = boundedPayloadLength(stream, length, available))
        return status;
    // Every field lies inside the payload: a shorter one must not take them from the bytes after
    // it.
    if (available < kRecordBytes)
        return Status::WX3ShortRead;
    PXBigEndianStream in(stream);
    std::uint64_t flags = 0;
    if (!in.readU64(flags))
        return Status::WX3ShortRead;
    // Checked before any allocation.
    if (flags & kForbidden)
        return Status::WX3Unsupported;
    std::unique_ptr<WX3ImageInfo> info;
    if (const int status =
            statusOfVoid([&] { info = std::make_unique<WX3ImageInfo>(); }, Status::WX3NoMemory))
        return status;
    // The image id is not in the payload; it comes from the packet type.
    info->imageId = packetType().imageId();
    std::uint8_t sample = 0;
    std::uint32_t rangeMin = 0;
    std::uint32_t rangeMax = 0;
    if (!in.readU32(info->width) || !in.readU32(info->height) || !in.readU8(info->levelCount) ||
        !in.readU16(info->bandCount) || !in.readU8(info->planeCount) ||
        !in.readU16(info->subblockSize) || !in.readU8(sample) || !in.readU32(rangeMin) ||
        !in.readU32(rangeMax) || !in.readU8(info->colorCode) || !in.readU8(info->p1) ||
        !in.readU8(info->p2) || !in.readU32(info->p5) || !in.readU8(info->p3) ||
        !in.readU8(info->p4))
        return Status::WX3ShortRead;
    // With both version bytes 0 the sample byte is in the older bit-count form and is turned into
    // a sample code; writePayload converts back the same way.
    const bool versioned = packetType().version1() != 0 || packetType().version2() != 0;
    info->sampleCode = versioned ? sample : wxSampleCodeFromBits(sample);
    // The range is read as u32 and reinterpreted signed: 0xFFFFFFFF becomes -1.
    info->dynamicRangeMin = std::int32_t(rangeMin);
    info->dynamicRangeMax = std::int32_t(rangeMax);
    info->wordW = 0;
    info->furtherWord = 0;
    // Geometry comes before the crop because checkCrop and the whole-image default crop use width,
    // height and levelCount.
    if (const int status = info->computeGeometry())
        return status;
    // A cropped header needs 40 + 17 = 57 bytes.
    const std::uint64_t fixedBytes = kRecordBytes + ((flags & WX3HeaderCropped) ? kCropBytes : 0);
    if (available < fixedBytes)
        return Status::WX3ShortRead;
    if (flags & WX3HeaderCropped) {
        std::uint32_t crop[4];
        std::uint8_t shift = 0;
        if (!in.readU32(crop[0]) || !in.readU32(crop[1]) || !in.readU32(crop[2]) ||
            !in.readU32(crop[3]) || !in.readU8(shift))
            return Status::WX3ShortRead;
        // Each coordinate is reinterpreted signed, so checkCrop's negative tests catch values
        // above the int32 maximum.
        info->setCropRect(IntRect{std::int32_t(crop[0]), std::int32_t(crop[1]),
                                  std::int32_t(crop[2]), std::int32_t(crop[3])});
        info->setLevelShift(shift);
        if (const int status = info->checkCrop())
            return status;
    }
    info->locked = (flags & WX3HeaderLocked) ? 1 : 0;
    info->keyIndexWidth = keyIndexWidthOf(flags);
    info->distortion = (flags & WX3HeaderDistortion) ? 1 : 0;
    // Unstorable fails the read whatever other bits are set, after the crop block is read.
    if (flags & WX3HeaderUnstorable)
        return Status::WX3Unsupported;
    if (flags & WX3HeaderPerBand) {
        // Checked against what the payload holds before anything is allocated for it.
        const std::uint64_t needed = std::uint64_t(info->bandCount) * 8;
        // available is at least fixedBytes here, so the subtraction cannot wrap: 3 bands need 24
        // more bytes.
        if (available - fixedBytes < needed)
            return Status::WX3ShortRead;
        std::vector<float> scales;
        std::vector<float> offsets;
        if (const int status = statusOfVoid(
                [&] {
                    scales.resize(info->bandCount);
                    offsets.resize(info->bandCount);
                },
                Status::WX3NoMemory))
            return status;
        for (std::uint16_t band = 0; band < info->bandCount; ++band) {
            std::uint32_t scale = 0;
            std::uint32_t offset = 0;
            if (!in.readU32(scale) || !in.readU32(offset))
                return Status::WX3ShortRead;
            // The bits are taken as floats with no numeric conversion.
            scales[band] = std::bit_cast<float>(scale);
            offsets[band] = std::bit_cast<float>(offset);
        }
        info->setPerBandRanges(std::move(scales), std::move(offsets));
    }
    // m_flags changes only here, after every check has passed.
    m_flags = flags;
    m_info = std::move(info);
    return Status::Ok;
}

void WX3HeaderPacket::updateFlags() {
    // Example: a locked record with key width 4 and a crop gives New, Locked, KeyWidth2, KeyWidth1
    // and Cropped, plus any non-derived bits already held. Without a record only New is added to
    // those bits.
    std::uint64_t flags = (m_flags & ~kDerived) | WX3HeaderNew;
    if (m_info) {
        if (m_info->distortion)
            flags |= WX3HeaderDistortion;
        if (m_info->locked) {
            flags |= WX3HeaderLocked;
            const std::uint8_t width = m_info->keyIndexWidth;
            if (width == 2 || width == 4)
                flags |= WX3HeaderKeyWidth2;
            if (width == 1 || width == 4)
                flags |= WX3HeaderKeyWidth1;
        }
        if (m_info->isCropped())
            flags |= WX3HeaderCropped;
        if (m_info->hasPerBandRanges())
            flags |= WX3HeaderPerBand;
    }
    m_flags = flags;
}

int WX3HeaderPacket::writePayload(PXIOStreamInf& stream) {
    if (!m_info)
        return Status::WX3BadState;
    // Flags are brought in line with the record first, so a changed crop, lock or per-band range
    // shows in the written flag word.
    updateFlags();
    const WX3ImageInfo& info = *m_info;
    const bool versioned = packetType().version1() != 0 || packetType().version2() != 0;
    const auto sample =
        versioned ? info.sampleCode : static_cast<std::uint8_t>(wxSampleCodeBits(info.sampleCode));
    PXBigEndianStream out(stream);
    if (!out.writeU64(m_flags) || !out.writeU32(info.width) || !out.writeU32(info.height) ||
        !out.writeU8(info.levelCount) || !out.writeU16(info.bandCount) ||
        !out.writeU8(info.planeCount) || !out.writeU16(info.subblockSize) || !out.writeU8(sample) ||
        !out.writeU32(std::uint32_t(info.dynamicRangeMin)) ||
        !out.writeU32(std::uint32_t(info.dynamicRangeMax)) || !out.writeU8(info.colorCode) ||
        !out.writeU8(info.p1) || !out.writeU8(info.p2) || !out.writeU32(info.p5) ||
        !out.writeU8(info.p3) || !out.writeU8(info.p4))
        return Status::WX3ShortWrite;
    if (m_flags & WX3HeaderCropped) {
        const IntRect& c = info.cropRect();
        if (!out.writeU32(std::uint32_t(c.x0)) || !out.writeU32(std::uint32_t(c.y0)) ||
            !out.writeU32(std::uint32_t(c.x1)) || !out.writeU32(std::uint32_t(c.y1)) ||
            !out.writeU8(info.levelShift()))
            return Status::WX3ShortWrite;
    }
    // Unstorable fails the write after the fixed part and the crop are written, at the same point
    // readPayload rejects it.
    if (m_flags & WX3HeaderUnstorable)
        return Status::WX3NotWritable;
    if (m_flags & WX3HeaderPerBand) {
        // Each band writes its scale, then its offset, as readPayload reads them.
        for (std::size_t band = 0; band < info.scales().size(); ++band) {
            if (!out.writeU32(std::bit_cast<std::uint32_t>(info.scales()[band])) ||
                !out.writeU32(std::bit_cast<std::uint32_t>(info.offsets()[band])))
                return Status::WX3ShortWrite;
        }
    }
    return Status::Ok;
}

// Two packets without a record are equal when their flags match; one with a record and one without
// never are.
bool WX3HeaderPacket::equals(const DBObject& other) const {
    if (!sameKind(other))
        return false;
    const auto& o = static_cast<const WX3HeaderPacket&>(other);
    if (o.m_flags != m_flags)
        return false;
    if (!m_info || !o.m_info)
        return !m_info && !o.m_info;
    return *m_info == *o.m_info;
}

} // namespace Parvix
