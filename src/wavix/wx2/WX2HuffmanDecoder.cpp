#include "wavix/wx2/WX2HuffmanDecoder.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <algorithm>

namespace Parvix {

void WX2BitReader::throwShort() {
    throw PXUtilException(Status::WX2ShortRead);
}

void WX2BitReader::resume(std::uint32_t nextByte, std::uint8_t current, std::uint8_t bitIndex) {
    m_next = nextByte;
    m_current = current;
    m_bit = bitIndex;
    // A state saved after the reader passed its bytes keeps failing.
    m_past = nextByte > m_bytes.size();
}

void WX2BitReader::start(std::uint32_t offset) {
    m_next = offset;
    m_bit = 0;
    load(false);
}

void WX2BitReader::load(bool raw) {
    m_bit = 0;
    if (m_next >= m_bytes.size()) {
        m_current = 0xFF;
        m_past = true;
        m_next = static_cast<std::uint32_t>(m_bytes.size()) + 1;
        return;
    }
    m_current = m_bytes[m_next++];
    if (m_current != 0xFF) {
        return;
    }
    if (!raw) {
        ++m_next;
        return;
    }
    if (m_next < m_bytes.size() && m_bytes[m_next] == 0x00) {
        ++m_next;
    } else {
        // A marker: stay on its 0xFF.
        --m_next;
    }
}

std::uint32_t WX2BitReader::rawBits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (m_past) {
            throwShort();
        }
        value = (value << 1) | ((m_current >> (7 - m_bit)) & 1u);
        if (++m_bit == 8) {
            load(true);
        }
    }
    return value;
}

void WX2HuffmanDecoder::init(std::span<const std::uint8_t, 16> counts,
                             std::span<const std::uint8_t> values) {
    m_codeCount = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1] && m_codeCount < 256; ++i) {
            m_sizes[m_codeCount++] = static_cast<std::uint8_t>(length);
        }
    }
    m_sizes[m_codeCount] = 0;

    std::uint32_t code = 0;
    std::size_t k = 0;
    int size = m_sizes[0];
    while (k < m_codeCount) {
        while (k < m_codeCount && m_sizes[k] == size) {
            m_codes[k++] = static_cast<std::uint16_t>(code++);
        }
        code <<= 1;
        ++size;
    }

    m_tree.fill(Unused);
    int nextNode = 1;
    const std::size_t coded = std::min(m_codeCount, values.size());
    for (std::size_t i = 0; i < coded; ++i) {
        const int length = m_sizes[i];
        int node = 0;
        bool placed = true;
        for (int b = length - 1; b > 0; --b) {
            const int entry = ((m_codes[i] >> b) & 1) * 256 + node;
            if (m_tree[entry] == Unused) {
                // A table the block-header check refuses; its codes that do not fit stay
                // undefined rather than reach past the tree.
                if (nextNode > 255) {
                    placed = false;
                    break;
                }
                m_tree[entry] = static_cast<std::int16_t>(nextNode++);
            }
            node = m_tree[entry];
            // A shorter code ends here: a table that is no prefix code, which only the check
            // of a reply's code blocks hands over unchecked.
            if (node >= 256) {
                placed = false;
                break;
            }
        }
        if (placed) {
            m_tree[(m_codes[i] & 1) * 256 + node] = static_cast<std::int16_t>(values[i] + 256);
        }
    }

    // The tree's first eight levels, walked once: each leaf fills the prefixes that start with
    // its code. An unused branch or a longer code is left to the bit-by-bit walk.
    m_shortCodes.fill(0);
    struct Visit {
        int node;
        int depth;
        std::uint32_t prefix;
    };
    // Each visit adds at most one to the stack, and visits go eight deep.
    std::array<Visit, 16> stack{};
    std::size_t top = 0;
    stack[top++] = {0, 0, 0};
    while (top > 0) {
        const Visit visit = stack[--top];
        for (std::uint32_t bit = 0; bit < 2; ++bit) {
            const int entry = m_tree[bit * 256 + static_cast<std::uint32_t>(visit.node)];
            const int length = visit.depth + 1;
            const std::uint32_t prefix = (visit.prefix << 1) | bit;
            if (entry < 256) {
                if (length < 8) {
                    stack[top++] = {entry, length, prefix};
                }
            } else if (entry <= 511) {
                const int spare = 8 - length;
                std::fill_n(m_shortCodes.begin() + (prefix << spare), std::size_t{1} << spare,
                            static_cast<std::uint16_t>((length << 8) | (entry - 256)));
            }
        }
    }
}

int WX2HuffmanDecoder::decodeSymbol(WX2BitReader& bits) const {
    int known = 0;
    const std::uint16_t shortCode = m_shortCodes[bits.peekTreeBits(known)];
    const int length = shortCode >> 8;
    if (length != 0 && length <= known) {
        bits.skipTreeBits(length);
        return shortCode & 0xFF;
    }
    int entry = 0;
    do {
        entry = m_tree[bits.treeBit() * 256 + entry];
    } while (entry < 256);
    if (entry > 511) {
        throw PXUtilException(Status::WX2UndefinedCode);
    }
    return entry - 256;
}

namespace {

// A symbol's effect: a run of zeros, or one coefficient.
struct Symbol {
    std::uint64_t run = 0;
    bool isValue = false;
    std::int32_t value = 0;
};

Symbol readSymbol(const WX2HuffmanDecoder& table, WX2BitReader& bits) {
    const int m = table.decodeSymbol(bits);
    if (m <= 100) {
        return {static_cast<std::uint64_t>(m), false, 0};
    }
    switch (m) {
    case 101:
        return {0, true, static_cast<std::int32_t>(bits.rawBits(8))};
    case 102:
        return {0, true, -static_cast<std::int32_t>(bits.rawBits(8))};
    case 103:
        return {0, true, static_cast<std::int16_t>(bits.rawBits(16))};
    case 104:
        return {0, true, -static_cast<std::int32_t>(static_cast<std::int16_t>(bits.rawBits(16)))};
    case 105:
        return {bits.rawBits(8), false, 0};
    case 106:
        return {bits.rawBits(16), false, 0};
    default:
        return {0, true, m - 180};
    }
}

// Whether every 0xFF of `body` is followed by the 0x00 stuffed after it, inside `body`: a marker
// (or a byte the decoder would skip) has no place among a code block's symbols.
bool stuffedThroughout(std::span<const std::uint8_t> body) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != 0xFF)
            continue;
        if (i + 1 >= body.size() || body[i + 1] != 0x00)
            return false;
        ++i;
    }
    return true;
}

} // namespace

bool WX2HuffmanDecoder::codeBlockExact(std::span<const std::uint8_t> bytes,
                                       std::uint64_t count) const {
    // The code block ends where the two bytes after it begin.
    if (count == 0 || bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xA3)
        return false;
    const std::span<const std::uint8_t> body = bytes.subspan(2, bytes.size() - 4);
    if (body.empty())
        return bytes[2] == 0xFF && bytes[3] != 0x00;
    if (!stuffedThroughout(body))
        return false;
    // Read from the code block alone: a symbol that would take a bit of the bytes after it
    // throws.
    WX2BitReader bits(bytes.first(bytes.size() - 2));
    bits.start(2);
    std::uint64_t p = 0;
    try {
        while (p < count) {
            const Symbol sym = readSymbol(*this, bits);
            const std::uint64_t advance = sym.isValue ? 1 : sym.run;
            if (advance > count - p)
                return false;
            p += advance;
        }
    } catch (const PXUtilException&) {
        return false;
    }
    const std::uint64_t end = bytes.size() - 2;
    // The last symbol took the last bit of the last byte: the reader went past them.
    if (bits.nextByte() > end)
        return true;
    // Else it stands in the last byte, the rest of which is padding of 1 bits.
    const int rest = 8 - bits.bitIndex();
    const std::uint32_t mask = (1u << rest) - 1;
    return bits.nextByte() == end && bits.bitIndex() > 0 && (bits.currentByte() & mask) == mask;
}

std::unique_ptr<WX2ResumeState>
WX2HuffmanDecoder::decodeCodeBlock(std::span<const std::uint8_t> bytes,
                                   std::span<std::int32_t> output, const WX2Rect& codeBlock,
                                   const WX2Rect& requested, const WX2ResumeState* resume) const {
    WX2BitReader bits(bytes);
    std::uint64_t p = 0;
    if (resume != nullptr) {
        bits.resume(resume->nextByte, resume->currentByte, resume->bitIndex);
        p = resume->position;
    } else {
        if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xA3) {
            throw PXUtilException(Status::WX2CodeBlockMarker);
        }
        if (bytes.size() >= 4 && bytes[2] == 0xFF && bytes[3] != 0x00) {
            return nullptr;
        }
        bits.start(2);
    }

    const std::uint64_t W = static_cast<std::uint64_t>(codeBlock.width());
    const std::uint64_t w = static_cast<std::uint64_t>(requested.width());
    const std::uint64_t rows = static_cast<std::uint64_t>(requested.height());
    std::uint64_t row = 0;
    std::uint64_t s = static_cast<std::uint64_t>(requested.y0 - codeBlock.y0) * W +
                      static_cast<std::uint64_t>(requested.x0 - codeBlock.x0);
    while (row < rows) {
        const std::uint64_t e = s + w;
        if (p >= e) {
            ++row;
            s += W;
            continue;
        }
        if (p < s) {
            const Symbol sym = readSymbol(*this, bits);
            p += sym.isValue ? 1 : sym.run;
            continue;
        }
        // Inside the span.
        std::int32_t* out = output.data() + row * w;
        while (p < e) {
            const Symbol sym = readSymbol(*this, bits);
            if (sym.isValue) {
                out[p - s] = sym.value;
                ++p;
            } else {
                p += sym.run;
            }
        }
        if (row + 1 == rows) {
            break;
        }
    }

    if (requested.y1 == codeBlock.y1 && requested.x1 == codeBlock.x1) {
        return nullptr;
    }
    auto state = std::make_unique<WX2ResumeState>();
    state->nextByte = bits.nextByte();
    state->currentByte = bits.currentByte();
    state->bitIndex = bits.bitIndex();
    state->position = p;
    return state;
}

} // namespace Parvix
