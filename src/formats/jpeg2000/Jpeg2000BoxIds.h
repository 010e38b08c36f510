#pragma once

#include <array>
#include <cstdint>

// The identifiers of the UUID boxes the JPEG 2000 readers look for. The maker's metadata box and
// the MSIG box are this project's own: each is the first 16 bytes of the SHA-1 digest of a phrase
// naming this project, with the version nibble set to 5 and the variant bits to 10 (a name-based
// UUID), so that they copy no other software's identifiers.
namespace Parvix {

using BoxUuid = std::array<std::uint8_t, 16>;

// From "Tellura JPEG 2000 maker metadata box": a classical metadata stream.
inline constexpr BoxUuid MakerMetadataUuid = {0x59, 0x3a, 0xee, 0x94, 0xee, 0x70, 0x53, 0x2f,
                                              0x99, 0xe6, 0xd5, 0x70, 0x67, 0x05, 0x37, 0x7d};

// From "Tellura JPEG 2000 MSIG box": chunks of metadata, among them the georeferencing terms.
inline constexpr BoxUuid MsigUuid = {0x71, 0xe0, 0xf2, 0x08, 0xec, 0x89, 0x57, 0xa9,
                                     0xb1, 0xfc, 0xaa, 0x38, 0x61, 0xdb, 0x82, 0x8a};

// Fixed by the GeoJP2 specification: an embedded GeoTIFF.
inline constexpr BoxUuid GeoJp2Uuid = {0xb1, 0x4b, 0xf8, 0xbd, 0x08, 0x3d, 0x4b, 0x43,
                                       0xa5, 0xae, 0x8c, 0xd7, 0xd5, 0xa6, 0xce, 0x03};

} // namespace Parvix
