#pragma once

#include "image/pixel/PXIPixel.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// What an image-info header gives: georeferencing and the no-data and background pixels.
struct WX3GeoInfo {
    bool hasGeo = false;
    double upperLeftX = 0.0;
    double upperLeftY = 0.0;
    double term2 = 0.0;
    double term3 = 0.0;
    double resolutionX = 0.0;
    double resolutionY = 0.0;
    bool hasExtra = false;
    std::uint32_t extra = 0;
    std::unique_ptr<PXIPixel> noData;
    std::unique_ptr<PXIPixel> background;
};

// 2005 for a flags byte above 15, 2001 short, 2012 without memory.
[[nodiscard]] int readWX3ImageInfoHeader(PXIOStreamInf& stream, std::uint8_t colorCode,
                                         WX3GeoInfo& geo);
// A type byte other than 5 to 8 gives no pixel and 0.
[[nodiscard]] int readWX3Pixel(PXIOStreamInf& stream, PXColorScheme scheme,
                               std::unique_ptr<PXIPixel>& pixel);

} // namespace Parvix
