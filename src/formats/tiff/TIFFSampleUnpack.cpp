/*
 * Reads samples bit by bit, most significant bit first, as one continuous stream across byte
 * boundaries, and stores each as a 1-, 2- or 4-byte integer. No padding is skipped between
 * samples, so each row that is padded to a whole byte needs its own call.
 */
#include "formats/tiff/TIFFSampleUnpack.h"

#include <cstring>

namespace Parvix {

void unpackSamples(const std::uint8_t* in, std::uint64_t count, unsigned bits, bool isSigned,
                   std::uint8_t* out, unsigned outBytes) {
    const std::uint32_t signBit = std::uint32_t(1) << (bits - 1);
    std::uint64_t bitPos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        for (unsigned k = 0; k < bits; ++k, ++bitPos)
            value = (value << 1) | ((in[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u);
        // Sign extension, for example with bits 4: the value 12 (binary 1100) has sign bit 8 set.
        // ~(16 - 1) sets every bit from 16 upward, giving 0xFFFFFFFC, which is -4 as a 32-bit
        // value.
        if (isSigned && (value & signBit))
            value |= ~(signBit * 2 - 1);
        if (outBytes == 1) {
            out[i] = std::uint8_t(value);
        } else if (outBytes == 2) {
            const auto v = std::uint16_t(value);
            std::memcpy(out + i * 2, &v, 2);
        } else {
            std::memcpy(out + i * 4, &value, 4);
        }
    }
}

} // namespace Parvix
