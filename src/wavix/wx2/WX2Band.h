#pragma once

#include "wavix/wx2/WX2BlockPin.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Parvix {

// One band of one block: its Huffman table, quantiser step and code blocks, wherever they come
// from (a file, or packages of an image server).
class WX2Band {
public:
    virtual ~WX2Band() = default;
    virtual bool isEmpty() const = 0;
    virtual std::span<const std::uint8_t, 16> huffmanCounts() const = 0;
    virtual std::span<const std::uint8_t> huffmanValues() const = 0;
    virtual float stepSize() const = 0;
    // Code-block width and height.
    virtual std::array<std::uint32_t, 2> codeBlockSize() const = 0;
    virtual std::uint32_t codeBlockCount() const = 0;
    virtual std::uint64_t codeBlockByteSize(std::uint32_t k) const = 0;
    // The bytes of code block k and the two that follow it; valid until the next read of the
    // same subband.
    [[nodiscard]] virtual int readCodeBlock(std::uint32_t k,
                                            std::span<const std::uint8_t>& bytes) = 0;
    // As readCodeBlock, for a decode that may stop inside the code block and resume there on a
    // later strip: a band served from a cache that evicts pins what it hands out for as long as
    // `pin` lives, so the resumed decode finds the same bytes. A file's bytes need no pin.
    [[nodiscard]] virtual int
    readPinnedCodeBlock(std::uint32_t k, std::span<const std::uint8_t>& bytes, WX2BlockPin& pin) {
        pin.reset();
        return readCodeBlock(k, bytes);
    }
};

// The bands of one block; a band without data is null. `header` pins the block's header where
// a cache that evicts serves it; a decode keeps it to find the same tables on later strips.
struct WX2BlockBands {
    std::uint32_t block = 0;
    WX2Rect rect;
    std::vector<std::unique_ptr<WX2Band>> bands;
    WX2BlockPin header;
};

} // namespace Parvix
