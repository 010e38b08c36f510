#pragma once

#include <cstdint>
#include <vector>

namespace Parvix {

class PXIBandBuffer;
class PXIPixel;

// The 8-bit threshold (0..255) at the same fraction of the range of an alpha band of `type`:
// 127 stays 127 for 8-bit alpha, becomes 32639 for 16-bit alpha and 127/255 for float alpha.
double alphaThresholdFor(std::uint32_t type, int threshold);

// One flag per pixel of the buffer (width x height, row by row): 1 where band `alphaBand`, read
// in its own type, lies strictly below the scaled threshold. A NaN alpha masks nothing.
// Status::FilterUnsupportedSampleType for an alpha band of no known type.
[[nodiscard]] int alphaBelowThreshold(const PXIBandBuffer& source, std::uint16_t alphaBand,
                                      int threshold, std::vector<std::uint8_t>& masked);

// Band `targetBand` of `target` from band `sourceBand` of `source`, with masked pixels replaced
// by the no-data value of the target band's own source band (0 without a no-data pixel).
// Status::FilterUnsupportedSampleType for a band of no known type.
[[nodiscard]] int maskBand(const PXIBandBuffer& source, std::uint16_t sourceBand,
                           PXIBandBuffer& target, std::uint16_t targetBand,
                           const std::vector<std::uint8_t>& masked, const PXIPixel* noData);

} // namespace Parvix
