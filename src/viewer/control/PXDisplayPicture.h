#pragma once

#include "image/pixel/PXSampleType.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Parvix {

class PXIBandBuffer;

// The rule every window control shows images by: unsigned 8-bit always; grey keeps one band and
// RGB three; any other scheme becomes RGB when it has more than two bands, else grey.
void chooseDisplayPixelLayout(PXSampleType& type, std::uint16_t& bands, PXColorScheme& scheme);

// Bytes of one top-down picture row of `width` pixels of `bands` bytes: padded to 4 bytes.
std::size_t pictureRowBytes(std::uint32_t width, std::uint16_t bands);

// Copies an 8-bit buffer into a top-down picture of pictureRowBytes x height bytes: one band as
// grey bytes, otherwise three bytes per pixel in the order band 2, band 1, band 0 (blue, green,
// red). Status::BufferTooSmall when `picture` cannot hold it, Status::InvalidArgument for a buffer
// that is not 8-bit with one or three bands; nothing is written then.
[[nodiscard]] int copyBufferToPicture(const PXIBandBuffer& buffer, std::span<std::uint8_t> picture);

} // namespace Parvix
