/*
 * Indexes a subband's code blocks by a grid made from their edges, and walks the blocks that meet
 * a rectangle. initFromBlocks collects each block's edge columns and rows, sorts them into
 * boundaries, and marks each grid cell a block covers with its index plus one; 0 means no block.
 * initFromSizes lays out blocks edge to edge from column widths and row heights, then passes them
 * on. WX2BlockIterator turns a rectangle into a range of cells, and each call to next yields the
 * next block meeting the rectangle, once, with its bands.
 */
#include "wavix/wx2/WX2SubbandInfo.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <algorithm>

namespace Parvix {

namespace {

// A tiling of n blocks has at most (n + 1)^2 cells; blocks strewn about sparsely can ask for far
// more. A limit per block keeps the grid's memory in proportion to the file.
constexpr std::uint64_t CellsPerBlock = 64;

// The index of the last boundary not greater than v (0 before the first).
std::size_t boundIndex(const std::vector<std::int64_t>& bounds, std::int64_t v) {
    // With bounds {0, 4, 9} and v 6, upper_bound points at 9, so the index is 1. A v below the
    // first bound gives 0.
    const auto it = std::upper_bound(bounds.begin(), bounds.end(), v);
    return it == bounds.begin() ? 0 : static_cast<std::size_t>(it - bounds.begin()) - 1;
}

std::vector<std::int64_t> sortedDistinct(std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

} // namespace

int WX2SubbandInfo::initFromBlocks(std::uint8_t dx, std::uint8_t dy,
                                   const std::vector<WX2Rect>& blocks) {
    return statusOf(
        [&] {
            // Both lists start with 0, so the grid starts at the subband's origin even when no
            // block does.
            std::vector<std::int64_t> columns{0};
            std::vector<std::int64_t> rows{0};
            WX2Rect extent{0, 0, -1, -1};
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                const WX2Rect& b = blocks[i];
                columns.push_back(b.x0);
                columns.push_back(b.x1 + 1);
                rows.push_back(b.y0);
                rows.push_back(b.y1 + 1);
                // extent starts empty, becomes the first block, and then grows to enclose each
                // later block.
                extent = i == 0 ? b
                                : WX2Rect{std::min(extent.x0, b.x0), std::min(extent.y0, b.y0),
                                          std::max(extent.x1, b.x1), std::max(extent.y1, b.y1)};
            }
            columns = sortedDistinct(std::move(columns));
            rows = sortedDistinct(std::move(rows));
            // The last boundaries close the grid: there is one cell fewer than boundaries.
            const std::uint64_t cells =
                std::uint64_t{columns.size() - 1} * std::uint64_t{rows.size() - 1};
            // A tiling of 3 blocks side by side has 4 column bounds and 2 row bounds, so 3 cells,
            // far below 192. The test refuses sparse layouts before the grid is allocated. With no
            // blocks there are 0 cells and an empty grid.
            if (cells > CellsPerBlock * blocks.size()) {
                return Status::WX2BadSection;
            }
            // The grid is built before any member changes, so a refused layout leaves the info as
            // it was.
            std::vector<std::uint32_t> grid(cells, 0);
            const std::size_t across = columns.size() - 1;
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                const WX2Rect& b = blocks[i];
                // Every cell the block covers names it, so a rectangle that starts below or right
                // of its first cell still finds it.
                const std::size_t r0 = boundIndex(rows, b.y0);
                const std::size_t r1 = boundIndex(rows, b.y1);
                const std::size_t c0 = boundIndex(columns, b.x0);
                const std::size_t c1 = boundIndex(columns, b.x1);
                for (std::size_t r = r0; r <= r1; ++r) {
                    for (std::size_t c = c0; c <= c1; ++c) {
                        grid[r * across + c] = static_cast<std::uint32_t>(i + 1);
                    }
                }
            }
            m_dx = dx;
            m_dy = dy;
            m_extent = extent;
            m_blocks = blocks;
            m_columns = std::move(columns);
            m_rows = std::move(rows);
            m_grid = std::move(grid);
            return Status::Ok;
        },
        Status::WX2NoMemory);
}

int WX2SubbandInfo::initFromSizes(std::uint8_t dx, std::uint8_t dy,
                                  const std::vector<std::uint32_t>& widths,
                                  const std::vector<std::uint32_t>& heights) {
    return statusOf(
        [&] {
            std::vector<WX2Rect> blocks;
            std::int64_t y = 0;
            for (std::uint32_t h : heights) {
                std::int64_t x = 0;
                for (std::uint32_t w : widths) {
                    // A zero width or height is refused. Widths {4, 4} with heights {2} give
                    // blocks (0,0)-(3,1) and (4,0)-(7,1).
                    if (w == 0 || h == 0) {
                        return Status::WX2BadSection;
                    }
                    blocks.push_back({x, y, x + w - 1, y + h - 1});
                    x += w;
                }
                y += h;
            }
            return initFromBlocks(dx, dy, blocks);
        },
        Status::WX2NoMemory);
}

bool WX2SubbandInfo::blockIndex(std::size_t row, std::size_t column, std::uint32_t& block) const {
    // Returns false for a grid with no cells, for a cell past the last one, and for a cell no
    // block covered.
    if (m_columns.size() < 2 || row + 1 >= m_rows.size() || column + 1 >= m_columns.size()) {
        return false;
    }
    const std::uint32_t entry = m_grid[row * (m_columns.size() - 1) + column];
    if (entry == 0) {
        return false;
    }
    block = entry - 1;
    return true;
}

void WX2SubbandInfo::blockRowCol(std::uint32_t block, std::size_t& row, std::size_t& column) const {
    // The cell holding the block's top-left sample.
    row = boundIndex(m_rows, m_blocks[block].y0);
    column = boundIndex(m_columns, m_blocks[block].x0);
}

WX2BlockIterator::WX2BlockIterator(WX2SubbandInfo& subband, const WX2Rect& rect)
    : m_subband(subband), m_rect(rect) {
    const auto& rows = subband.rowBounds();
    const auto& columns = subband.columnBounds();
    // An empty rectangle or a grid without cells ends the walk at once.
    if (rows.size() < 2 || columns.size() < 2 || rect.x1 < rect.x0 || rect.y1 < rect.y0) {
        m_done = true;
        return;
    }
    // The boundary past the last cell is not a cell of its own.
    const std::size_t lastRow = rows.size() - 2;
    const std::size_t lastCol = columns.size() - 2;
    // A rectangle reaching past the last boundary would land on that boundary's index, which is
    // not a cell, so every index is capped at the last cell.
    m_row0 = std::min(boundIndex(rows, rect.y0), lastRow);
    m_row1 = std::min(boundIndex(rows, rect.y1), lastRow);
    m_col0 = std::min(boundIndex(columns, rect.x0), lastCol);
    m_col1 = std::min(boundIndex(columns, rect.x1), lastCol);
    m_row = m_row0;
    m_col = m_col0;
}

int WX2BlockIterator::next(bool& more) {
    m_bands = {};
    more = false;
    while (!m_done) {
        const std::size_t row = m_row;
        const std::size_t col = m_col;
        // The cursor moves on before the cell is examined, so a continue never revisits it. m_done
        // is set when the last row wraps.
        if (++m_col > m_col1) {
            m_col = m_col0;
            if (++m_row > m_row1) {
                m_done = true;
            }
        }
        std::uint32_t block = 0;
        if (!m_subband.blockIndex(row, col, block)) {
            continue;
        }
        const WX2Rect& b = m_subband.blockRect(block);
        if (b.x1 < m_rect.x0 || b.x0 > m_rect.x1 || b.y1 < m_rect.y0 || b.y0 > m_rect.y1) {
            continue;
        }
        // A block covering several cells is taken at the first of them inside the range.
        std::size_t startRow = 0;
        std::size_t startCol = 0;
        m_subband.blockRowCol(block, startRow, startCol);
        // A block is yielded at its top-left cell. If it starts above or left of the range, it is
        // yielded at the range's first row or column instead. A block over rows 1..3 with a range
        // starting at row 2 is taken at row 2.
        if (row != std::max(startRow, m_row0) || col != std::max(startCol, m_col0)) {
            continue;
        }
        // An error from blockBands ends this call with that status, with more false and m_bands
        // cleared at the start.
        if (int s = m_subband.blockBands(block, m_bands); s != Status::Ok) {
            return s;
        }
        m_block = block;
        more = true;
        return Status::Ok;
    }
    // Reached when the cells run out, with more left false.
    return Status::Ok;
}

} // namespace Parvix
