#pragma once

#include <cstdint>

namespace Parvix {

class PXIBandBuffer;

// The bytes of one interleaved row of the strip: every band's sample of column 0, then of
// column 1, and so on, each sample in host byte order.
std::uint64_t interleavedRowBytes(const PXIBandBuffer& strip);
// Row `row` of the strip interleaved into `out`, which holds interleavedRowBytes bytes. Bands of
// any sample size, also of sizes that differ.
void interleaveRow(const PXIBandBuffer& strip, std::uint32_t row, std::uint8_t* out);

} // namespace Parvix
