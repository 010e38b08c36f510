/*
 * Decides whether a code block's per-band bytes decode exactly under the Huffman tables of a given
 * header, checking band by band and stopping at the first band that fails.
 */
#include "wavix/wx2/WX2CodeBlockCheck.h"

#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <cstdint>
#include <limits>
#include <span>

namespace Parvix {

namespace {

bool decodesWhole(const WX2HeaderBand& band, std::span<const std::uint8_t> bytes,
                  std::uint64_t width, std::uint64_t height) {
    // Rejects a zero size, and a coefficient count that would wrap in 64 bits, before multiplying.
    if (width == 0 || height == 0 || height > std::numeric_limits<std::uint64_t>::max() / width)
        return false;
    WX2HuffmanDecoder huffman;
    huffman.init(band.counts, band.values);
    return huffman.codeBlockExact(bytes, width * height);
}

} // namespace

bool wx2CodeBlockFitsHeader(const WX2BlockHeaderValue& header, const WX2CodeBlockValue& codeBlock,
                            std::uint64_t width, std::uint64_t height) {
    const std::vector<WX2HeaderBand>& coded = header.bands();
    const auto& bytes = codeBlock.bands();
    // Bands the header marks empty need no bytes, and byte bands beyond the header's count are not
    // examined. A header without data has no bands, so every code block passes.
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
