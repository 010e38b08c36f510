#pragma once

#include <array>
#include <cstdint>

// The forward colour transform of colour images, as its defining formulas in 64-bit integers
// with floor division: the reference the decoder's transform is held to.
namespace Parvix::testenc {

using Triple = std::array<std::int64_t, 3>;

// floor((x + 8192) / 16384).
std::int64_t roundQ14(std::int64_t x);
// Red, green, blue to the three coded bands.
Triple forwardColor(const Triple& rgb);

} // namespace Parvix::testenc
