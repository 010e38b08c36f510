#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// The payload length to read at the stream's position: DBLengthToEnd (and any length of 2^63 or
// more) gives the bytes left; a length beyond the bytes left gives 2001, so that nothing is ever
// allocated from a length field the stream cannot back.
[[nodiscard]] int boundedPayloadLength(PXIOStreamInf& stream, std::uint64_t length,
                                       std::uint64_t& out);

// Writes every byte, in as many writes as a 32-bit count needs; 2002 when one falls short.
[[nodiscard]] int writeAllBytes(PXIOStreamInf& stream, const std::vector<std::uint8_t>& bytes);

// Lengths of 2^63 or more cannot be positions: they run to the end of the stream.
constexpr bool runsToEnd(std::uint64_t length) {
    return length >= (std::uint64_t(1) << 63);
}

} // namespace Parvix
