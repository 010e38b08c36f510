#pragma once

#include <cstdint>

namespace Parvix {

// Unpacks `count` samples of `bits` bits (1 to 31, most significant bit first, as libtiff hands
// out depths that are not whole bytes) into samples of `outBytes` bytes (1, 2 or 4) in the
// machine's order, each the value it was stored as: 0 to 2^bits - 1, or two's complement of
// `bits` bits extended over the wider sample when `isSigned`. `in` must hold
// ceil(count x bits / 8) bytes.
void unpackSamples(const std::uint8_t* in, std::uint64_t count, unsigned bits, bool isSigned,
                   std::uint8_t* out, unsigned outBytes);

} // namespace Parvix
