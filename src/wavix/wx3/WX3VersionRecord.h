#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>

namespace Parvix {

// The four bytes after the "wavx" magic that open every container.
struct WX3VersionRecord {
    std::uint8_t generation = 3;
    std::uint8_t major = 4;
    std::uint8_t minor = 0;
    std::uint8_t revision = 97;

    friend bool operator==(const WX3VersionRecord&, const WX3VersionRecord&) = default;
};

// Image types a container holds: its version tells WX3 from WX4; the image list adds WX2.
inline constexpr int WX3ImageTypeNone = 0;
inline constexpr int WX3ImageTypeWX3 = 2;
inline constexpr int WX3ImageTypeWX2 = 3;
inline constexpr int WX3ImageTypeWX4 = 5;

// 8 bytes in one read: 2001 when short, 2006 for another magic or a refused version.
[[nodiscard]] int readWX3VersionRecord(PXIOStreamInf& stream, WX3VersionRecord& record);
// 8 bytes in one write; 2002 when short.
[[nodiscard]] int writeWX3VersionRecord(PXIOStreamInf& stream, const WX3VersionRecord& record);
bool isSupportedWX3Version(const WX3VersionRecord& record);
int wx3ImageTypeOfVersion(const WX3VersionRecord& record);

} // namespace Parvix
