#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace Parvix {

// Where decoding of a code block stopped, so that the rows below continue from there.
struct WX2ResumeState {
    // The next byte to load, counted from the code block's first byte (the 0xFF of FF A3).
    std::uint32_t nextByte = 0;
    std::uint8_t currentByte = 0;
    // 0 = the most significant bit of currentByte is next.
    std::uint8_t bitIndex = 0;
    // Coefficients of the code block consumed so far, in raster order.
    std::uint64_t position = 0;
};

// Inclusive rectangle in subband coordinates.
struct WX2Rect {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t width() const { return x1 - x0 + 1; }
    std::int64_t height() const { return y1 - y0 + 1; }
};

// Reads the bits of a code block most significant first, skipping the 0x00 stuffed after 0xFF.
// It never reads outside its bytes: taking a bit beyond them throws 8101, which also ends a
// code block whose symbols would otherwise never move on.
class WX2BitReader {
public:
    explicit WX2BitReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // Positions at `nextByte` with `current` loaded and `bitIndex` bits of it used.
    void resume(std::uint32_t nextByte, std::uint8_t current, std::uint8_t bitIndex);
    // Loads the byte at `offset` as a code-symbol byte.
    void start(std::uint32_t offset);

    // One bit while walking the code tree: the byte after any 0xFF is skipped.
    int treeBit() {
        if (m_past) {
            throwShort();
        }
        const int bit = (m_current >> (7 - m_bit)) & 1;
        if (++m_bit == 8) {
            load(false);
        }
        return bit;
    }
    // The next eight bits as treeBit would take them, the first in bit 7, and in `known` how
    // many of them are real: the current byte's rest, or all eight when the byte after it is
    // there. None are known once the bits have run out.
    std::uint32_t peekTreeBits(int& known) const {
        if (m_past || m_bit < 0 || m_bit > 7) {
            known = 0;
            return 0;
        }
        const int rest = 8 - m_bit;
        std::uint32_t bits = (std::uint32_t{m_current} << m_bit) & 0xFFu;
        if (m_next < m_bytes.size()) {
            bits |= std::uint32_t{m_bytes[m_next]} >> rest;
            known = 8;
        } else {
            known = rest;
        }
        return bits;
    }
    // Takes `count` (1 to 8) of the bits peekTreeBits called known, as that many treeBit calls
    // would.
    void skipTreeBits(int count) {
        m_bit += count;
        if (m_bit >= 8) {
            const int over = m_bit - 8;
            load(false);
            m_bit = over;
        }
    }
    // `count` raw bits (at most 16): at a marker the reader stays on its 0xFF, so every further
    // bit reads 1.
    std::uint32_t rawBits(int count);

    std::uint32_t nextByte() const { return m_next; }
    std::uint8_t currentByte() const { return m_current; }
    std::uint8_t bitIndex() const { return static_cast<std::uint8_t>(m_bit); }

private:
    void load(bool raw);
    [[noreturn]] static void throwShort();

    std::span<const std::uint8_t> m_bytes;
    std::uint32_t m_next = 0;
    std::uint8_t m_current = 0;
    int m_bit = 0;
    // The current byte lies beyond the bytes: taking a bit of it is an error.
    bool m_past = false;
};

// One band's Huffman table of one block, and the decoding of its code blocks.
class WX2HuffmanDecoder {
public:
    // Builds the code sizes, codes and tree from the 16 counts and the values. The counts must
    // satisfy wx2CountsValid (the block-header reader refuses others).
    void init(std::span<const std::uint8_t, 16> counts, std::span<const std::uint8_t> values);

    // Decodes the rows of `requested` (inside `codeBlock`, whole rows of it in the columns asked
    // for) from the code block's bytes into `output` (requested size, row-major, zeroed by the
    // caller). Answers the state to continue from, or null when the request ends at the code
    // block's last row and column or the code block is empty. Throws PXUtilException 8021 (no
    // FF A3), 8022 (an undefined code) or 8101 (bits ran out).
    std::unique_ptr<WX2ResumeState> decodeCodeBlock(std::span<const std::uint8_t> bytes,
                                                    std::span<std::int32_t> output,
                                                    const WX2Rect& codeBlock,
                                                    const WX2Rect& requested,
                                                    const WX2ResumeState* resume) const;

    // One symbol from the tree: 8022 for an unused branch.
    int decodeSymbol(WX2BitReader& bits) const;

    // Whether `bytes` are exactly one code block of `count` coefficients and the two bytes that
    // follow it, as an encoder writes them: FF A3, then symbols that reach the last coefficient
    // without a run past it, their bits using every byte up to the two that follow, each 0xFF
    // among them followed by its stuffed 0x00, and the last byte filled out with at most seven
    // 1 bits; or FF A3 and a marker alone (FF, then anything but 00), the empty code block. The
    // decode reads looser: it stops at the coefficients it needs, and takes a run past the
    // block's end, a skipped byte after an 0xFF, or a symbol that reads into the bytes after.
    bool codeBlockExact(std::span<const std::uint8_t> bytes, std::uint64_t count) const;

    std::span<const std::uint16_t> codes() const { return {m_codes.data(), m_codeCount}; }
    std::span<const std::uint8_t> codeSizes() const { return {m_sizes.data(), m_codeCount + 1}; }

    static constexpr std::int16_t Unused = 666;

private:
    std::array<std::uint8_t, 257> m_sizes{};
    std::array<std::uint16_t, 256> m_codes{};
    std::size_t m_codeCount = 0;
    // Entry n: child of node n by a 0 bit; entry 256 + n: by a 1 bit.
    std::array<std::int16_t, 512> m_tree{};
    // By the next eight bits: the code length (bits 8 and up) and symbol (bits 0-7) of a code of
    // at most eight bits that they start with; 0 sends the walk through the tree.
    std::array<std::uint16_t, 256> m_shortCodes{};
};

} // namespace Parvix
