#pragma once

#include <array>

namespace Parvix {

// 128 x 128 dither values in [-0.25, 0.25], row by row. The first twelve (eight of row 0, four of
// row 1) are the format's; every other entry i (row-major) is the i-th output of the minimal
// standard generator (x <- 48271 x mod 2^31 - 1, seeded with 1, first output used for entry 0)
// as (x / (2^31 - 1) - 0.5) / 2, rounded to six decimal places. Encoders must subtract the same
// pattern.
using WX2DitherRows = std::array<std::array<float, 128>, 128>;
const WX2DitherRows& WX2DitherTable();

} // namespace Parvix
