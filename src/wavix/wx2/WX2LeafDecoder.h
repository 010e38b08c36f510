#pragma once

#include "wavix/wx2/WX2BlockPin.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix {

class PXIInterruptDelegate;
class WX2DBInfo;
class WX2Subband;

// A code block decoded only in part: where its next rows continue, and the pin that keeps the
// bytes that offset counts in until it is finished.
struct WX2ResumeEntry {
    int band = 0;
    std::uint32_t block = 0;
    int leaf = 0;
    std::uint32_t codeBlock = 0;
    std::unique_ptr<WX2ResumeState> state;
    WX2BlockPin pin;
};
using WX2ResumeList = std::vector<WX2ResumeEntry>;

// The headers of the blocks a scene has met, by leaf and block: a block spanning several strips
// needs its tables on each of them, so its pin is kept until the scene ends.
using WX2BlockPins = std::map<std::pair<int, std::uint32_t>, WX2BlockPin>;

// Fills a leaf of a strip tree built at `level` with the dequantised coefficients of its
// region: every code block of every block meeting it, continuing code blocks from `resume` and
// leaving there those it stops inside, and keeping in `blocks` the header pins of the blocks it
// meets. The interrupt delegate is asked before and after each code block. Throws
// PXUtilException: 8040 when interrupted, and the statuses of the database, the Huffman decoder
// and the plane allocation.
void decodeLeafCodeBlocks(WX2Subband& leaf, WX2DBInfo& db, int level, WX2ResumeList& resume,
                          WX2BlockPins& blocks, PXIInterruptDelegate* interrupt);

} // namespace Parvix
