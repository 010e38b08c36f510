#pragma once

#include <cstdint>
#include <vector>

// The subband table and the two subblock orders of a WX3/WX4 image, derived from the image's
// size alone, for the encoder's descriptor sequence.
namespace Parvix::testenc {

struct SubbandShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rows = 0;    // of subblocks
    std::uint32_t columns = 0; // of subblocks
};

// The 4 x levels + 1 subbands of a width x height image cut into S x S subblocks.
std::vector<SubbandShape> subbandShapes(std::uint32_t width, std::uint32_t height, int levels,
                                        std::uint32_t subblock);

struct SubblockRef {
    std::uint8_t subband = 0;
    std::uint32_t index = 0; // row x columns + column
    friend bool operator==(const SubblockRef&, const SubblockRef&) = default;
};

inline constexpr std::uint8_t kSubbandOrder = 5;
inline constexpr std::uint8_t kPipeOrder = 1;

// Every subblock of every subband in the order of the ordering kind (1 pipe, 5 subband).
// Throws std::invalid_argument for another kind or a subband without samples.
std::vector<SubblockRef> subblockOrder(std::uint32_t width, std::uint32_t height, int levels,
                                       std::uint32_t subblock, std::uint8_t kind);

} // namespace Parvix::testenc
