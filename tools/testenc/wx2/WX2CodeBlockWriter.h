#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Parvix::testenc {

// Canonical Huffman codes of the given 16 length counts, in code order: {code, length}.
struct WX2Code {
    std::uint32_t code;
    int length;
};
std::vector<WX2Code> wx2CanonicalCodes(std::span<const std::uint8_t, 16> counts);

// Writes bits most significant first, stuffing 0x00 after every 0xFF and padding the last byte
// with 1 bits.
class WX2BitWriter {
public:
    void put(std::uint32_t bits, int length);
    // Pads and answers the bytes.
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_acc = 0;
    int m_count = 0;
};

// A table holding every symbol 0..255: symbols 0..254 have the 8-bit codes 0..254, symbol 255
// the 9-bit code 111111110.
struct WX2FullTable {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
    WX2FullTable();
};

// A whole code block (FF A3, symbols of `coefficients` in raster order under the full table)
// followed by the two bytes `next`.
std::vector<std::uint8_t> wx2EncodeCodeBlock(std::span<const std::int32_t> coefficients,
                                             std::array<std::uint8_t, 2> next = {0xFF, 0xD9});

// Adds to `counts` how often each symbol occurs in the code block of `coefficients`.
void wx2CountSymbols(std::span<const std::int32_t> coefficients,
                     std::array<std::uint64_t, 256>& counts);

// A table fitted to symbol counts: the symbols that occur, shorter codes for the commoner ones,
// none longer than 16 bits or all ones. At least one symbol must occur.
struct WX2FittedTable {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
    explicit WX2FittedTable(const std::array<std::uint64_t, 256>& symbolCounts);
};

// A whole code block as above under a fitted table that holds each of its symbols.
std::vector<std::uint8_t> wx2EncodeCodeBlock(std::span<const std::int32_t> coefficients,
                                             const WX2FittedTable& table,
                                             std::array<std::uint8_t, 2> next = {0xFF, 0xD9});

} // namespace Parvix::testenc
