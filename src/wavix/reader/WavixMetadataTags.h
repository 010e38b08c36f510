#pragma once

// The metadata tags of Wavix images beyond the image-property ones every format shares.
namespace Parvix::MetadataTag {

inline constexpr int NoDither = 105;       // present: the image was coded without dither
inline constexpr int FileIsLocked = 121;   // uint8 scalar: the key-provider type of the lock
inline constexpr int ImageKey = 122;       // uint8 vector: the enciphered image key
inline constexpr int ImageSignature = 123; // uint8 vector: the enciphered known text

} // namespace Parvix::MetadataTag
