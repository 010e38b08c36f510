#pragma once

#include "wavix/wx2/WX2Band.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// A block's bands as blockBands hands them out: owned by the caller, or held by the subband
// (a cache) and only lent.
struct WX2BlockBandsRef {
    std::unique_ptr<WX2BlockBands> owned;
    WX2BlockBands* lent = nullptr;
    WX2BlockBands* get() const { return owned ? owned.get() : lent; }
};

// The blocks of one subband laid on a grid whose column and row boundaries are the blocks'
// edges. A block that spans several cells is entered in each of them.
class WX2SubbandInfo {
public:
    explicit WX2SubbandInfo(int number) : m_number(number) {}
    WX2SubbandInfo(const WX2SubbandInfo&) = delete;
    WX2SubbandInfo& operator=(const WX2SubbandInfo&) = delete;
    virtual ~WX2SubbandInfo() = default;

    // 8106 for more grid cells than 64 per block (a grid too sparse to be a tiling) or
    // overlapping blocks; PXUtilException 9014 without memory.
    [[nodiscard]] int initFromBlocks(std::uint8_t dx, std::uint8_t dy,
                                     const std::vector<WX2Rect>& blocks);
    [[nodiscard]] int initFromSizes(std::uint8_t dx, std::uint8_t dy,
                                    const std::vector<std::uint32_t>& widths,
                                    const std::vector<std::uint32_t>& heights);

    virtual bool blockIndex(std::size_t row, std::size_t column, std::uint32_t& block) const;
    // The grid cell where the block starts.
    virtual void blockRowCol(std::uint32_t block, std::size_t& row, std::size_t& column) const;
    [[nodiscard]] virtual int blockBands(std::uint32_t block, WX2BlockBandsRef& bands) = 0;

    const WX2Rect& blockRect(std::uint32_t block) const { return m_blocks[block]; }
    std::uint32_t blockCount() const { return static_cast<std::uint32_t>(m_blocks.size()); }
    int number() const { return m_number; }
    std::uint8_t ditherX() const { return m_dx; }
    std::uint8_t ditherY() const { return m_dy; }
    const WX2Rect& extent() const { return m_extent; }
    const std::vector<std::int64_t>& rowBounds() const { return m_rows; }
    const std::vector<std::int64_t>& columnBounds() const { return m_columns; }

private:
    int m_number;
    std::uint8_t m_dx = 0;
    std::uint8_t m_dy = 0;
    WX2Rect m_extent{0, 0, -1, -1};
    std::vector<WX2Rect> m_blocks;
    std::vector<std::int64_t> m_rows;
    std::vector<std::int64_t> m_columns;
    // Block number + 1 by row and column, 0 where no block lies.
    std::vector<std::uint32_t> m_grid;
};

// The blocks of a subband that meet a rectangle, row by row of the grid and left to right, each
// once however many cells it covers.
class WX2BlockIterator {
public:
    WX2BlockIterator(WX2SubbandInfo& subband, const WX2Rect& rect);

    // Moves to the next block: `more` false at the end. A blockBands failure is answered.
    [[nodiscard]] int next(bool& more);
    std::uint32_t block() const { return m_block; }
    WX2BlockBands& bands() const { return *m_bands.get(); }

private:
    WX2SubbandInfo& m_subband;
    WX2Rect m_rect;
    std::size_t m_row0 = 0;
    std::size_t m_row1 = 0;
    std::size_t m_col0 = 0;
    std::size_t m_col1 = 0;
    std::size_t m_row = 0;
    std::size_t m_col = 0;
    bool m_done = false;
    std::uint32_t m_block = 0;
    WX2BlockBandsRef m_bands;
};

} // namespace Parvix
