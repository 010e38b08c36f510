#pragma once

#include "wavix/wavelet/BandLineSource.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// The column window of one synthesis step: the output columns needed (first..last) and the
// interleaved coefficient columns that make them, with mirrored margins past the image's edges.
struct PipeSegExtent {
    std::int64_t width = 0;  // of the step's resolution
    std::int64_t height = 0; // of the step's resolution
    std::int64_t first = 0;  // first output column needed
    std::int64_t last = 0;   // last output column needed
    std::int64_t start = 0;  // first column held (-1 for a mirrored left margin)
    std::int64_t end = 0;    // last column held (past width - 1 for mirrored right margins)

    // The window of the output columns first..last at a resolution of that size.
    static PipeSegExtent of(std::int64_t width, std::int64_t height, std::int64_t first,
                            std::int64_t last);
    std::int64_t realFirst() const { return start < 0 ? 0 : start; }
    std::int64_t realLast() const { return end >= width ? width - 1 : end; }
    std::int64_t length() const { return end - start + 1; }
    // The output columns of the next coarser resolution this window reads.
    PipeSegExtent coarser() const;
};

// One synthesis step: makes rows of resolution l from rows of resolution l - 1 (or band 0) and
// the four bands 4l-3 to 4l, one band line at a time, two output rows per line.
class PipeSeg {
public:
    // step is l (1 the coarsest); bandsExist is false for steps finer than the image's own levels,
    // which only interpolate; firstRow is the first output row the caller will ask for.
    PipeSeg(int step, const PipeSegExtent& extent, std::int64_t firstRow, int components,
            bool bandsExist, PipeSeg* coarser, BandLineSource& source);
    virtual ~PipeSeg();
    PipeSeg(const PipeSeg&) = delete;
    PipeSeg& operator=(const PipeSeg&) = delete;

    // Points rows[c] at the next output row of each component, from column extent().first on.
    [[nodiscard]] int nextRow(const std::int32_t** rows);
    const PipeSegExtent& extent() const { return m_extent; }

private:
    using Row = std::vector<std::int32_t>;
    struct ComponentRows {
        Row low;      // vertically low line m, interleaved
        Row highPrev; // vertically high line m - 1 (kept: the band cache may move on)
        Row high;     // vertically high line m
        Row evenPrev; // even row 2m - 2 after vertical synthesis
        Row even;     // even row 2m after vertical synthesis
        Row out[2];   // rows handed on, after horizontal synthesis
    };

    [[nodiscard]] int step();
    // Line `line` of the vertically low bands and of the high ones; past the high bands' last
    // line, the high row repeats the line before.
    [[nodiscard]] int fetchLines(std::int64_t line);
    [[nodiscard]] int fetchLow(std::int64_t line);
    [[nodiscard]] int fetchHigh(std::int64_t line);
    // Reads band line `line` of `band` into the positions of one parity, adding when asked.
    [[nodiscard]] int readBand(int band, std::int64_t line, bool highColumns, bool add,
                               Row ComponentRows::*row);
    void verticalEven(ComponentRows& rows) const;
    void verticalOdd(const ComponentRows& rows, const Row& nextEven, Row& out) const;
    void horizontalSynthesis(Row& row) const;

    int m_step;
    PipeSegExtent m_extent;
    int m_components;
    bool m_bandsExist;
    PipeSeg* m_coarser;
    BandLineSource& m_source;

    std::int64_t m_lowLines;              // lines of bands 4l-3 and 4l-2
    std::int64_t m_highLines;             // lines of bands 4l-1 and 4l
    std::int64_t m_lowFirst, m_lowLast;   // columns of the horizontally low bands
    std::int64_t m_highFirst, m_highLast; // columns of the horizontally high bands
    std::int64_t m_firstRow;
    std::int64_t m_firstLine;
    std::int64_t m_nextLine;
    bool m_finished = false;

    std::vector<ComponentRows> m_rows;
    std::vector<const std::int32_t*> m_pointers;
    // Rows made by the last step and not yet handed on: out[m_readyFirst..m_readyCount).
    std::int64_t m_readyRow = 0; // image row of out[m_readyFirst]
    int m_readyFirst = 0;
    int m_readyCount = 0;
};

} // namespace Parvix
