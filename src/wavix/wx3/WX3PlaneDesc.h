#pragma once

#include <cstdint>

namespace Parvix {

class WX3ImageInfo;

// Names the data of one band of one subblock. An unset field never matches a stored key, so a
// half-filled key cannot find data by accident.
struct WX3ComponentDesc {
    static constexpr std::uint32_t kUnsetSubblock = 0xFFFFFFFF;
    static constexpr std::uint16_t kUnsetBand = 0xFFFF;
    static constexpr std::uint8_t kUnsetSubband = 0xFF;

    std::uint32_t subblock = kUnsetSubblock;
    std::uint16_t band = kUnsetBand;
    std::uint8_t subband = kUnsetSubband;

    bool isSet() const {
        return subblock != kUnsetSubblock && band != kUnsetBand && subband != kUnsetSubband;
    }
    // Equal and both set.
    bool matches(const WX3ComponentDesc& stored) const { return isSet() && *this == stored; }
    friend bool operator==(const WX3ComponentDesc&, const WX3ComponentDesc&) = default;
};

// One step of the plane descriptor sequence: plane j of a component carries magnitude bit 31 - j.
struct WX3PlaneDesc {
    static constexpr std::uint8_t kPlanes = 32;
    static constexpr std::uint8_t kUnsetPlane = 0xFF;

    std::uint8_t subband = WX3ComponentDesc::kUnsetSubband;
    std::uint32_t subblock = WX3ComponentDesc::kUnsetSubblock;
    std::uint16_t band = WX3ComponentDesc::kUnsetBand;
    std::uint8_t plane = kUnsetPlane;

    WX3ComponentDesc component() const { return {subblock, band, subband}; }
    friend bool operator==(const WX3PlaneDesc&, const WX3PlaneDesc&) = default;
};

// 0 for the coarsest low-pass subband and for each level's correction band, 1 high-pass in x,
// 2 high-pass in y, 3 high-pass in both.
inline std::uint8_t subbandOrientation(std::uint8_t subband) {
    return subband == 0 ? 0 : std::uint8_t((subband - 1) % 4);
}

// 0 for the coarsest low-pass subband, 1 for the coarsest level's four subbands, and one more
// for each finer level: the order in which a picture gains resolution.
inline std::uint8_t subbandResolution(std::uint8_t subband) {
    return subband == 0 ? 0 : std::uint8_t((subband + 3) / 4);
}

// Bands x subblocks x 32; an image of geometry the header check accepts stays well below 2^64.
std::uint64_t planeDescCount(const WX3ImageInfo& info);

} // namespace Parvix
