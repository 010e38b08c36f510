#pragma once

#include "wavix/wx2/WX2BlockValues.h"

#include <cstdint>

namespace Parvix {

// Whether a code block of `width` x `height` coefficients (its bytes per band) is one of the
// block whose header is `header`: every band the header codes has bytes, and they decode whole
// under the band's Huffman table (they start FF A3, and every coefficient's symbols are defined
// and lie within them, the two bytes after the code block included, as the decoder reads them).
// What decodes is walked, not kept, so any size costs no memory. A header without data takes any.
bool wx2CodeBlockFitsHeader(const WX2BlockHeaderValue& header, const WX2CodeBlockValue& codeBlock,
                            std::uint64_t width, std::uint64_t height);

} // namespace Parvix
