#pragma once

#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIInterruptDelegate;
class WX2DBInfo;
class WX2Subband;

// A code block decoded only in part: where its next rows continue.
struct WX2ResumeEntry {
    int band = 0;
    std::uint32_t block = 0;
    int leaf = 0;
    std::uint32_t codeBlock = 0;
    std::unique_ptr<WX2ResumeState> state;
};
using WX2ResumeList = std::vector<WX2ResumeEntry>;

// Fills a leaf of a strip tree built at `level` with the dequantised coefficients of its
// region: every code block of every block meeting it, continuing code blocks from `resume` and
// leaving there those it stops inside. The interrupt delegate is asked before and after each
// code block. Throws PXUtilException: 8040 when interrupted, and the statuses of the database,
// the Huffman decoder and the plane allocation.
void decodeLeafCodeBlocks(WX2Subband& leaf, WX2DBInfo& db, int level, WX2ResumeList& resume,
                          PXIInterruptDelegate* interrupt);

} // namespace Parvix
