#pragma once

#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"

#include <cstdint>

namespace Parvix {

// Rewrites the pixels of one band buffer in another colour model. Supported pairs of base
// schemes: Gray to RGB, RGB to Gray, RGB to YIQ, RGB to CMYK, YIQ to RGB, CMYK to RGB, CMYK to
// RGBK, CMYK to YIQK, YIQK to CMYK. The bands beyond the source and target models (an alpha band
// among them) are copied pairwise, except where both sides are one plane already.
//
// Integer samples use full scale 255 or 65535 and store the rounded result's low 8 or 16 bits
// (no clamping: an I of -71 is 185 in 8 bits). Float32 samples use full scale 1.0 and keep the
// unrounded result, since whole-number rounding would flatten a 0..1 range to two values.
namespace PXColorConverters {

// Full-scale value of each sample type the converters serve.
inline constexpr double kFullScaleUInt8 = 255.0;
inline constexpr double kFullScaleUInt16 = 65535.0;
inline constexpr double kFullScaleFloat32 = 1.0;

// Chooses the converter set by the target's sample type and converts the target's width x
// height; Status::FilterUnsupportedSampleType for a type other than UInt8, UInt16 and Float32,
// Status::ColorNoConverter for a pair outside the list (equal models included). Throws
// PXUtilException(Status::RowTableNoMemory) when the row tables cannot be made.
[[nodiscard]] int convertBuffer(PXIBandBuffer& target, const PXIBandBuffer& source);

// One converter set over width x height with full scale `fullScale`; the source is at least that
// large. Status::ColorNoConverter for a pair outside the list.
[[nodiscard]] int convertUInt8(const PXIBandBuffer& source, PXIBandBuffer& target,
                               std::uint32_t width, std::uint32_t height, double fullScale);
[[nodiscard]] int convertUInt16(const PXIBandBuffer& source, PXIBandBuffer& target,
                                std::uint32_t width, std::uint32_t height, double fullScale);
[[nodiscard]] int convertFloat32(const PXIBandBuffer& source, PXIBandBuffer& target,
                                 std::uint32_t width, std::uint32_t height, double fullScale);

// One pixel value through the same formulas as a buffer, its extra bands copied;
// Status::NoMemory when memory runs out.
[[nodiscard]] int convertPixel(PXIPixel& target, const PXIPixel& source);

} // namespace PXColorConverters

} // namespace Parvix
