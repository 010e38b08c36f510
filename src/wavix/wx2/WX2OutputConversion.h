#pragma once

#include <cstdint>

namespace Parvix {

class PXIBandBuffer;
class WX2Subband;

// Writes the planes of a collapsed strip tree into the buffer's first rows: grey as it is, YIQ
// as RGB, YIQ and K as CMYK, each sample + 0.5 limited to the sample type's range (NaN gives 0)
// and truncated for the integer types. 8118 for CMYK into floats, 50001 for a sample type other
// than unsigned 8 or 16 bits or 32-bit float; nothing is written then.
[[nodiscard]] int wx2ConvertOutput(const WX2Subband& root, int bands, PXIBandBuffer& buffer);

} // namespace Parvix
