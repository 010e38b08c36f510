#pragma once

#include "wavix/wx2/WX2BlockPin.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace Parvix {

class PXIInterruptDelegate;
class WX2DBInfo;
class WX2PlaneCoverage;
class WX2Subband;

// A code block of one band of a block, in a leaf.
struct WX2ResumeKey {
    int band = 0;
    std::uint32_t block = 0;
    int leaf = 0;
    std::uint32_t codeBlock = 0;

    friend bool operator==(const WX2ResumeKey&, const WX2ResumeKey&) = default;
};

struct WX2ResumeKeyHash {
    std::size_t operator()(const WX2ResumeKey& key) const noexcept;
};

// A code block decoded only in part: where its next rows continue, and the pin that keeps the
// bytes that offset counts in until it is finished.
struct WX2ResumeEntry {
    std::unique_ptr<WX2ResumeState> state;
    WX2BlockPin pin;
};
// Every strip of a whole image leaves a row of code blocks across its width to continue, so each
// is found and dropped by its key in constant time, whatever the width.
using WX2ResumeTable = std::unordered_map<WX2ResumeKey, WX2ResumeEntry, WX2ResumeKeyHash>;

// The headers of the blocks a scene has met, by leaf and block: a block spanning several strips
// needs its tables on each of them, so its pin is kept until the scene ends.
using WX2BlockPins = std::map<std::pair<int, std::uint32_t>, WX2BlockPin>;

// Fills a leaf of a strip tree built at `level` with the dequantised coefficients of its
// region: every code block of every block meeting it, continuing code blocks from `resume` and
// leaving there those it stops inside, and keeping in `blocks` the header pins of the blocks it
// meets. The interrupt delegate is asked before and after each code block. Throws
// PXUtilException: 8040 when interrupted, and the statuses of the database, the Huffman decoder
// and the plane allocation.
void decodeLeafCodeBlocks(WX2Subband& leaf, WX2DBInfo& db, int level, WX2ResumeTable& resume,
                          WX2BlockPins& blocks, PXIInterruptDelegate* interrupt);
// The same for the rows `rows` of the leaf's region (across its width), whose planes are in
// place: the code blocks meeting them are decoded into the planes, and what was written is
// recorded in `coverage`, which zeros the rest when it finishes.
void decodeLeafRows(WX2Subband& leaf, const WX2Rect& rows, WX2PlaneCoverage& coverage,
                    WX2DBInfo& db, int level, WX2ResumeTable& resume, WX2BlockPins& blocks,
                    PXIInterruptDelegate* interrupt);

} // namespace Parvix
