#pragma once

#include "wavix/wx2/WX2BlockValues.h"

#include <cstdint>

namespace Parvix {

// Whether a code block of `width` x `height` coefficients (its bytes per band, each with the two
// bytes that follow it) is one of the block whose header is `header`: every band the header
// codes has bytes, and they are exactly a code block of that many coefficients under the band's
// Huffman table (WX2HuffmanDecoder::codeBlockExact: every byte used, no run past the block's
// end, only the padding an encoder writes). What decodes is walked, not kept, so any size costs
// no memory. A header without data takes any. Another image's code blocks of the same size pass
// wherever they are exact under this table too: always under one table for every block (the test
// server's default coding, 8-bit codes for all but one symbol); only tables fitted to each
// block's own symbols tell most of them apart.
bool wx2CodeBlockFitsHeader(const WX2BlockHeaderValue& header, const WX2CodeBlockValue& codeBlock,
                            std::uint64_t width, std::uint64_t height);

} // namespace Parvix
