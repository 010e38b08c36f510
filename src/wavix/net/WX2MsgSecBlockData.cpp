/*
 * Reads and writes the bodies of the block-header and code-block sections, one record per band of
 * the count the input already holds. A header band is a flag byte, then, when filled, a 16-byte
 * count table, a length-prefixed value table and a 32-bit step. A code-block band is a
 * length-prefixed run of bytes. Readers return Status::WvxletPackageUnreadable on any short read,
 * and writers return false on any failed write.
 */
#include "wavix/net/WX2MsgSecBlockData.h"

#include "core/PXStatus.h"

#include <algorithm>
#include <bit>

namespace Parvix {

namespace {

constexpr std::uint8_t kEmpty = 1;
constexpr std::uint8_t kFilled = 0;
constexpr std::uint32_t kCodeTableSize = 16;

bool readBand(WvxletInput& in, WX2HeaderBand& band) {
    std::uint8_t empty = 0;
    if (!in.readU8(empty))
        return false;
    // Only the byte 1 marks an empty band; any other value, not just 0, is read as filled.
    band.empty = empty == kEmpty;
    if (band.empty)
        return true;
    std::uint32_t tableSize = 0;
    std::vector<std::uint8_t> counts;
    std::uint32_t valueCount = 0;
    std::uint32_t stepBits = 0;
    // The table size travels with the band but must equal 16, so counts always gets exactly 16
    // bytes to copy.
    if (!in.readU32(tableSize) || tableSize != kCodeTableSize ||
        !in.readBytes(counts, kCodeTableSize) || !in.readU32(valueCount) ||
        !in.readBytes(band.values, valueCount) || !in.readU32(stepBits))
        return false;
    std::copy(counts.begin(), counts.end(), band.counts.begin());
    // The step travels as its 32-bit pattern, so it comes back bit for bit.
    band.step = std::bit_cast<float>(stepBits);
    return true;
}

bool writeBand(PXBigEndianStream& out, const WX2HeaderBand& band) {
    if (band.empty)
        return out.writeU8(kEmpty);
    const auto valueCount = std::uint32_t(band.values.size());
    return band.values.size() <= UINT32_MAX && out.writeU8(kFilled) &&
           out.writeU32(kCodeTableSize) &&
           out.stream().write(band.counts.data(), kCodeTableSize) == kCodeTableSize &&
           out.writeU32(valueCount) &&
           (valueCount == 0 || out.stream().write(band.values.data(), valueCount) == valueCount) &&
           out.writeU32(std::bit_cast<std::uint32_t>(band.step));
}

} // namespace

int WX2MsgSecBigBlkData::readSection(WvxletInput& in) {
    std::uint8_t emptyByte = 0;
    if (!in.readU32(blockIndex) || !in.readU8(emptyByte))
        return Status::WvxletPackageUnreadable;
    empty = emptyByte == kEmpty;
    // Cleared first, so an empty block leaves no bands from an earlier read.
    bands.clear();
    if (empty)
        return Status::Ok;
    // Every band record takes at least its empty byte.
    if (!in.holds(in.bandCount(), 1))
        return Status::WvxletPackageUnreadable;
    bands.resize(in.bandCount());
    for (WX2HeaderBand& band : bands) {
        if (!readBand(in, band))
            return Status::WvxletPackageUnreadable;
    }
    return Status::Ok;
}

bool WX2MsgSecBigBlkData::writeBody(PXBigEndianStream& out) const {
    if (!out.writeU32(blockIndex) || !out.writeU8(empty ? kEmpty : kFilled))
        return false;
    if (empty)
        return true;
    for (const WX2HeaderBand& band : bands) {
        if (!writeBand(out, band))
            return false;
    }
    return true;
}

int WX2MsgSecRecData::readSection(WvxletInput& in) {
    std::uint32_t index = 0;
    // Each band's record takes at least its 4-byte count, and this is checked before the vector is
    // sized from the band count.
    if (!in.readU32(index) || !in.holds(in.bandCount(), 4))
        return Status::WvxletPackageUnreadable;
    // Indices above INT32_MAX come out negative, and the reply intake drops sections with a
    // negative code-block index.
    codeBlockIndex = std::int32_t(index);
    bands.assign(in.bandCount(), {});
    for (std::vector<std::uint8_t>& bytes : bands) {
        std::uint32_t count = 0;
        if (!in.readU32(count) || !in.readBytes(bytes, count))
            return Status::WvxletPackageUnreadable;
    }
    return Status::Ok;
}

bool WX2MsgSecRecData::writeBody(PXBigEndianStream& out) const {
    if (!out.writeU32(std::uint32_t(codeBlockIndex)))
        return false;
    for (const std::vector<std::uint8_t>& bytes : bands) {
        const auto count = std::uint32_t(bytes.size());
        if (bytes.size() > UINT32_MAX || !out.writeU32(count) ||
            (count > 0 && out.stream().write(bytes.data(), count) != count))
            return false;
    }
    return true;
}

} // namespace Parvix
