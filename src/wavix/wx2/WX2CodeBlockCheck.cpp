#include "wavix/wx2/WX2CodeBlockCheck.h"

#include "core/PXUtilException.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <array>
#include <span>

namespace Parvix {

namespace {

bool decodesWhole(const WX2HeaderBand& band, std::span<const std::uint8_t> bytes,
                  std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        return false;
    WX2HuffmanDecoder huffman;
    huffman.init(band.counts, band.values);
    // Asking for the last coefficient alone makes the decoder read every symbol before it, as a
    // decode of the whole code block does, and keep one value.
    const WX2Rect codeBlock{0, 0, std::int64_t(width - 1), std::int64_t(height - 1)};
    const WX2Rect last{codeBlock.x1, codeBlock.y1, codeBlock.x1, codeBlock.y1};
    std::array<std::int32_t, 1> value{};
    try {
        (void)huffman.decodeCodeBlock(bytes, value, codeBlock, last, nullptr);
    } catch (const PXUtilException&) {
        return false;
    }
    return true;
}

} // namespace

bool wx2CodeBlockFitsHeader(const WX2BlockHeaderValue& header, const WX2CodeBlockValue& codeBlock,
                            std::uint64_t width, std::uint64_t height) {
    const std::vector<WX2HeaderBand>& coded = header.bands();
    const auto& bytes = codeBlock.bands();
    for (std::size_t b = 0; b < coded.size(); ++b) {
        if (coded[b].empty)
            continue;
        if (b >= bytes.size() || bytes[b].empty() ||
            !decodesWhole(coded[b], bytes[b], width, height))
            return false;
    }
    return true;
}

} // namespace Parvix
