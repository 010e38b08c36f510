/*
 * Hashes a key by feeding its eight bytes, code block first, to a multiply-by-33 accumulator; the
 * header's -1 index contributes four 0xFF bytes.
 */
#include "wavix/wx2/WX2BlockKey.h"

namespace Parvix {

std::uint64_t WX2BlockKey::hash() const {
    const auto code = std::uint32_t(codeBlock);
    const std::uint8_t bytes[8] = {std::uint8_t(code),       std::uint8_t(code >> 8),
                                   std::uint8_t(code >> 16), std::uint8_t(code >> 24),
                                   std::uint8_t(block),      std::uint8_t(block >> 8),
                                   std::uint8_t(subband),    std::uint8_t(subband >> 8)};
    std::uint64_t h = 5381;
    for (const std::uint8_t byte : bytes)
        h = h * 33 + byte;
    return h;
}

} // namespace Parvix
