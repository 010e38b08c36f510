#pragma once

#include <cstdint>

namespace Parvix {

// Unpacks `count` samples of `bits` bits (1 to 31, most significant bit first, as libtiff hands
// out depths that are not whole bytes) into samples of `outBytes` bytes (1, 2 or 4) in the
// machine's order. One-bit samples become 0 or 255, so a bilevel picture shows black and white.
// `in` must hold ceil(count x bits / 8) bytes.
void unpackSamples(const std::uint8_t* in, std::uint64_t count, unsigned bits, std::uint8_t* out,
                   unsigned outBytes);

} // namespace Parvix
