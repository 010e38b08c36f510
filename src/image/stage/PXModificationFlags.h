#pragma once

#include <cstdint>

namespace Parvix {

// What the pixels of a scene went through, as a bit mask; kept in metadata as words.
using PXModificationFlags = std::int32_t;

inline constexpr PXModificationFlags PXModLossless = 0;
inline constexpr PXModificationFlags PXModUnknown = 0x1;
inline constexpr PXModificationFlags PXModCompressed = 0x2;
inline constexpr PXModificationFlags PXModCropped = 0x4;
inline constexpr PXModificationFlags PXModEmbedded = 0x8;
inline constexpr PXModificationFlags PXModScaled = 0x10;
inline constexpr PXModificationFlags PXModMasked = 0x20;
inline constexpr PXModificationFlags PXModInterpretedAlpha = 0x40;
inline constexpr PXModificationFlags PXModReorderedBands = 0x80;
inline constexpr PXModificationFlags PXModTransformedColorspace = 0x100;
inline constexpr PXModificationFlags PXModChangedDatatype = 0x200;
inline constexpr PXModificationFlags PXModAlteredColor = 0x400;
inline constexpr PXModificationFlags PXModMosaicked = 0x800;
inline constexpr PXModificationFlags PXModReprojected = 0x1000;
inline constexpr PXModificationFlags PXModWatermarked = 0x2000;
inline constexpr PXModificationFlags PXModOverlaid = 0x4000;
inline constexpr PXModificationFlags PXModCompressedPerBand = 0x8000;

// The word of each bit, lowest bit first: bit i of the mask is kModificationWords[i + 1].
// "LOSSLESS" stands for the empty mask.
inline constexpr const char* kModificationWords[] = {
    "LOSSLESS",
    "UNKNOWN",
    "COMPRESSED",
    "CROPPED",
    "EMBEDDED",
    "SCALED",
    "MASKED",
    "INTERPRETED-ALPHA",
    "REORDERED-BANDS",
    "TRANSFORMED-COLORSPACE",
    "CHANGED-DATATYPE",
    "ALTERED-COLOR",
    "MOSAICKED",
    "REPROJECTED",
    "WATERMARKED",
    "OVERLAID",
    "COMPRESSED-PER-BAND",
};

} // namespace Parvix
