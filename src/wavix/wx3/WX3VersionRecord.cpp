/*
 * Reads, writes and judges the eight-byte container header: the four kMagic bytes, then the
 * generation, major, minor and revision bytes of a WX3VersionRecord. Reading checks the magic
 * first and then the version against the accepted list, while writing emits any record unchecked.
 * wx3ImageTypeOfVersion packs the four bytes into one signed value and compares it with the
 * default record's.
 */
#include "wavix/wx3/WX3VersionRecord.h"

#include "core/PXStatus.h"

#include <cstring>

namespace Parvix {

namespace {

constexpr char kMagic[4] = {'w', 'a', 'v', 'x'};

// The bytes compare as signed values: a revision of 128 or more is negative and matches nothing.
std::int8_t s8(std::uint8_t b) {
    return static_cast<std::int8_t>(b);
}

std::int32_t versionValue(const WX3VersionRecord& r) {
    const std::uint32_t high = (std::uint32_t(r.generation) << 24) |
                               (std::uint32_t(r.major) << 16) | (std::uint32_t(r.minor) << 8);
    return static_cast<std::int32_t>(high |
                                     static_cast<std::uint32_t>(std::int32_t(s8(r.revision))));
}

} // namespace

int readWX3VersionRecord(PXIOStreamInf& stream, WX3VersionRecord& record) {
    std::uint8_t bytes[8];
    if (stream.read(bytes, sizeof bytes) != sizeof bytes)
        return Status::WX3ShortRead;
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return Status::WX3Unsupported;
    // The record is filled even when its version is then refused, so the caller still sees the
    // bytes read.
    record = {bytes[4], bytes[5], bytes[6], bytes[7]};
    return isSupportedWX3Version(record) ? Status::Ok : Status::WX3Unsupported;
}

int writeWX3VersionRecord(PXIOStreamInf& stream, const WX3VersionRecord& record) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, kMagic, sizeof kMagic);
    bytes[4] = record.generation;
    bytes[5] = record.major;
    bytes[6] = record.minor;
    bytes[7] = record.revision;
    return stream.write(bytes, sizeof bytes) == sizeof bytes ? Status::Ok : Status::WX3ShortWrite;
}

// Accepted are generation 3 with 0.26 and revision 111 or 113 to 117, or 4.0 with revision 97,
// which is the default record.
bool isSupportedWX3Version(const WX3VersionRecord& r) {
    if (s8(r.generation) != 3)
        return false;
    const int revision = s8(r.revision);
    if (s8(r.major) == 0 && s8(r.minor) == 26)
        return revision == 111 || (revision >= 113 && revision <= 117);
    return s8(r.major) == 4 && s8(r.minor) == 0 && revision == 97;
}

// Any packed value below the default's, 0.26 records and negative ones included, is WX3; exactly
// the default is WX4; anything above is none.
int wx3ImageTypeOfVersion(const WX3VersionRecord& record) {
    const std::int32_t value = versionValue(record);
    const std::int32_t current = versionValue(WX3VersionRecord{});
    if (value < current)
        return WX3ImageTypeWX3;
    return value == current ? WX3ImageTypeWX4 : WX3ImageTypeNone;
}

} // namespace Parvix
