#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The bit-plane coder of WX3/WX4 subblocks, written for tests: it derives every context from the
// neighbours' states directly instead of from packed flag words and tables, so that it checks the
// decoder rather than repeats it.
namespace Parvix::testenc {

enum class PlanePolicy { AllRaw, AllCoded, Alternating, RawThenCoded };

// The inclusive region of the subblock that is coded; an empty one is 1..0.
struct Region {
    std::int32_t x0 = 0;
    std::int32_t x1 = -1;
    std::int32_t y0 = 0;
    std::int32_t y1 = -1;
};

struct CodedPlane {
    bool present = false;
    bool raw = false;
    std::vector<std::uint8_t> data;
    // The top 16 bits of the float squared-error reduction that decoding this plane brings.
    std::uint16_t distortion = 0;
};

struct CodedBand {
    std::array<CodedPlane, 32> planes;
    // The first and last coded plane; first > last when nothing is coded.
    int firstPlane = 32;
    int lastPlane = -1;
};

// Codes the region of a w x h band (values row by row, w per row) of subband s, from the first
// plane with a non-zero bit (never plane 0) to lastPlane. Values must lie within +-(2^31 - 1).
CodedBand encodeBitplanes(const std::vector<std::int32_t>& values, std::uint32_t w, std::uint32_t h,
                          unsigned subband, const Region& region, int lastPlane,
                          PlanePolicy policy);

// What the decoder gives for a value when planes up to lastPlane were decoded, with or without
// moving it to the middle of its open interval; index is y * w + x.
std::int32_t expectedDecoded(std::int32_t value, int firstPlane, int lastPlane, bool midpoint,
                             std::uint64_t index);

} // namespace Parvix::testenc
