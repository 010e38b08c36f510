#pragma once

#include <cstdint>

namespace Parvix {

class PXIBandBuffer;
class PXIPixel;

// The linear map of one band from [a, b] onto [c, d].
struct PXBandRange {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
};

// Maps band `sourceBand` of `source` into band `targetBand` of `target` (the target's width x
// height samples, each buffer read at its own stride), from the source band's type into the
// target band's. Status::RangeUnsupportedSampleType for a type outside the five it converts.
[[nodiscard]] int mapBandRange(const PXIBandBuffer& source, std::uint16_t sourceBand,
                               PXIBandBuffer& target, std::uint16_t targetBand,
                               const PXBandRange& range);

// The same for every band of one pixel: target band i takes source band i through the range of
// target band i's band index, looked up in the four range pixels.
[[nodiscard]] int mapPixelRange(const PXIPixel& source, PXIPixel& target, const PXIPixel& sourceMin,
                                const PXIPixel& sourceMax, const PXIPixel& targetMin,
                                const PXIPixel& targetMax);

// The range of the band whose index is `bandIndex`; Status::BandCountsDiffer when a range pixel
// has no such band.
[[nodiscard]] int bandRangeOf(std::uint16_t bandIndex, const PXIPixel& sourceMin,
                              const PXIPixel& sourceMax, const PXIPixel& targetMin,
                              const PXIPixel& targetMax, PXBandRange& range);

} // namespace Parvix
