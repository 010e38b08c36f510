#pragma once

#include <cstdint>

namespace Parvix {

class WX3ImageInfo;

// Where one subblock lies and which of its coefficients a cropped or level-shifted image needs.
// The region is inclusive, in subblock coordinates; an empty one is 1..0.
struct WX3SubblockGeometry {
    std::uint16_t bandCount = 0;
    std::uint8_t subband = 0;
    std::uint32_t subblock = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x0 = 1;
    std::int32_t x1 = 0;
    std::int32_t y0 = 1;
    std::int32_t y1 = 0;

    // subband and subblock must name a subblock of info's subband table.
    void init(const WX3ImageInfo& info, std::uint8_t subband, std::uint32_t subblock,
              std::uint16_t bandCount);

    bool regionIsEmpty() const { return x1 < x0 || y1 < y0; }
};

// The range of a subband t halvings below the image (t < 0: |t| doublings above it) whose
// coefficients pixels first..last of an image of extent E need. Conservative by a sample on each
// side for the synthesis filters. Every shift is done in 64 bits, whatever t.
void projectRangeToSubband(int t, bool highPass, std::int64_t extent, std::int64_t first,
                           std::int64_t last, std::int64_t& outFirst, std::int64_t& outLast);

} // namespace Parvix
