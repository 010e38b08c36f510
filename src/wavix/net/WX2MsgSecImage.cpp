/*
 * Reads and writes the bodies of the header, image-properties, subband and index sections,
 * big-endian and in field order. Image properties must be read before any block-data section,
 * because reading them sets the input's band count, and those sections size their records by it.
 * Readers return Status::WvxletPackageUnreadable on a short read.
 */
#include "wavix/net/WX2MsgSecImage.h"

#include "core/PXStatus.h"

#include <cstdint>
#include <string>

namespace Parvix {

namespace {

constexpr std::uint32_t kVersionCount = 3;

// A 32-bit count, then the values; readCountedU32s reads the same shape back.
bool writeU32s(PXBigEndianStream& out, const std::vector<std::uint32_t>& values) {
    if (!out.writeU32(std::uint32_t(values.size())))
        return false;
    for (const std::uint32_t value : values) {
        if (!out.writeU32(value))
            return false;
    }
    return true;
}

bool readCountedU32s(WvxletInput& in, std::vector<std::uint32_t>& values) {
    std::uint32_t count = 0;
    return in.readU32(count) && in.readU32s(values, count);
}

} // namespace

int WX2MsgSecHeader::readSection(WvxletInput& in) {
    std::string signature;
    if (!in.readString(signature))
        return Status::WvxletPackageUnreadable;
    if (signature != "wvxlet")
        return Status::WvxletBadSignature;
    return in.readU8(version) && in.readU32(value) ? Status::Ok : Status::WvxletPackageUnreadable;
}

bool WX2MsgSecHeader::writeBody(PXBigEndianStream& out) const {
    return writeWvxletString(out, "wvxlet") && out.writeU8(version) && out.writeU32(value);
}

std::int64_t WX2MsgSecImgProps::sectionSize() const {
    // The body is 27 fixed bytes plus 8 per code-block size, and there are levelCount + 1 of
    // those, so 35 + 8·levelCount. The constant adds 2 beyond the body, as the subband's 22 does
    // beyond its body's 20.
    return 37 + 8 * std::int64_t(levelCount);
}

int WX2MsgSecImgProps::readSection(WvxletInput& in) {
    std::uint32_t versionCount = 0;
    std::uint32_t entryCount = 0;
    // The version count must be 3, one for each version byte. The entry count is compared in 64
    // bits, so a levelCount of UINT32_MAX cannot wrap levelCount + 1 to 0.
    if (!in.readU32(width) || !in.readU32(height) || !in.readU32(bandCount) ||
        !in.readU32(levelCount) || !in.readU32(versionCount) || versionCount != kVersionCount ||
        !in.readU8(version[0]) || !in.readU8(version[1]) || !in.readU8(version[2]) ||
        !in.readU32(entryCount) || std::uint64_t(entryCount) != std::uint64_t(levelCount) + 1)
        return Status::WvxletPackageUnreadable;
    std::vector<std::uint32_t> sizes;
    // The first test keeps entryCount * 2 from overflowing, and holds checks that entryCount
    // 8-byte pairs remain. For example, 3 levels give 4 entries and 8 values.
    if (entryCount > UINT32_MAX / 2 || !in.holds(entryCount, 8) ||
        !in.readU32s(sizes, entryCount * 2))
        return Status::WvxletPackageUnreadable;
    codeBlockSizes.clear();
    codeBlockSizes.reserve(entryCount);
    for (std::uint32_t i = 0; i < entryCount; ++i)
        codeBlockSizes.emplace_back(sizes[2 * i], sizes[2 * i + 1]);
    // This is set only once every field has been read, so a failed section leaves the band count
    // unchanged.
    in.setBandCount(bandCount);
    return Status::Ok;
}

bool WX2MsgSecImgProps::writeBody(PXBigEndianStream& out) const {
    // The entry count is written as levelCount + 1, so a list of another length could not pass the
    // reader's check.
    if (codeBlockSizes.size() != std::uint64_t(levelCount) + 1)
        return false;
    if (!out.writeU32(width) || !out.writeU32(height) || !out.writeU32(bandCount) ||
        !out.writeU32(levelCount) || !out.writeU32(kVersionCount) || !out.writeU8(version[0]) ||
        !out.writeU8(version[1]) || !out.writeU8(version[2]) || !out.writeU32(levelCount + 1))
        return false;
    for (const auto& [w, h] : codeBlockSizes) {
        if (!out.writeU32(w) || !out.writeU32(h))
            return false;
    }
    return true;
}

std::int64_t WX2MsgSecSubband::sectionSize() const {
    return 22 + 4 * std::int64_t(columnWidths.size() + rowHeights.size());
}

int WX2MsgSecSubband::readSection(WvxletInput& in) {
    return in.readU32(subbandIndex) && in.readU32(ditherX) && in.readU32(ditherY) &&
                   readCountedU32s(in, columnWidths) && readCountedU32s(in, rowHeights)
               ? Status::Ok
               : Status::WvxletPackageUnreadable;
}

bool WX2MsgSecSubband::writeBody(PXBigEndianStream& out) const {
    return out.writeU32(subbandIndex) && out.writeU32(ditherX) && out.writeU32(ditherY) &&
           writeU32s(out, columnWidths) && writeU32s(out, rowHeights);
}

int WX2MsgSecIndex::readSection(WvxletInput& in) {
    return in.readU32(index) ? Status::Ok : Status::WvxletPackageUnreadable;
}

bool WX2MsgSecIndex::writeBody(PXBigEndianStream& out) const {
    return out.writeU32(index);
}

} // namespace Parvix
