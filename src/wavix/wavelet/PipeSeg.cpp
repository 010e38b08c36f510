/*
 * Runs one step of lifting synthesis (lifting53) over a column window and makes output rows on
 * demand. nextRow hands out the rows that step() made. Each step fetches one line of the
 * vertically low and high rows, with the low one pulled from the coarser PipeSeg or from band 0.
 * It lifts them vertically into an even row and the odd row above it, then lifts each output row
 * horizontally. Per component the segment keeps the previous high line and even row, so lines must
 * run one after another from m_firstLine.
 */
#include "wavix/wavelet/PipeSeg.h"

#include "core/PXStatus.h"
#include "wavix/wavelet/Lifting53.h"

#include <utility>

namespace Parvix {

namespace {

// Whole-sample symmetric extension of a row of `width` samples (width >= 2).
std::int64_t mirrored(std::int64_t x, std::int64_t width) {
    // Folding x into one period of 2 * (width - 1) and reflecting its upper half gives
    // whole-sample symmetry. For width 5 the period is 8, so -1 becomes 7 and then 1, and 6
    // becomes 2. The period is even, so a high column always copies a high column.
    const std::int64_t period = 2 * (width - 1);
    x = ((x % period) + period) % period;
    return x >= width ? period - x : x;
}

} // namespace

PipeSegExtent PipeSegExtent::of(std::int64_t width, std::int64_t height, std::int64_t first,
                                std::int64_t last) {
    PipeSegExtent e;
    e.width = width;
    e.height = height;
    e.first = first;
    e.last = last;
    // An even output column needs its two high neighbours, an odd one the two low samples around
    // it and so their high neighbours: the window starts and ends on a high (odd) column.
    e.start = first - (first % 2) - 1;
    // For first 4 and last 9 the window is 3..11, and for first 5 and last 8 it is 3..9.
    e.end = last + (last % 2) + 1;
    return e;
}

PipeSegExtent PipeSegExtent::coarser() const {
    // The coarser resolution has ceil(width / 2) columns, and this window's even columns are its
    // columns (realFirst + 1) / 2 to realLast / 2: window 3..11 reads coarser columns 2..5, which
    // land on columns 4, 6, 8 and 10.
    return of((width + 1) / 2, (height + 1) / 2, (realFirst() + 1) / 2, realLast() / 2);
}

// The low columns run from ceil(realFirst / 2) to floor(realLast / 2) and the high ones from
// floor(realFirst / 2) to floor((realLast - 1) / 2). The shift gives -1, an empty range, when
// realLast is 0. The first line is the one whose even row is firstRow or the row just above it.
PipeSeg::PipeSeg(int step, const PipeSegExtent& extent, std::int64_t firstRow, int components,
                 bool bandsExist, PipeSeg* coarser, BandLineSource& source)
    : m_step(step), m_extent(extent), m_components(components), m_bandsExist(bandsExist),
      m_coarser(coarser), m_source(source), m_lowLines((extent.height + 1) / 2),
      m_highLines(extent.height / 2), m_lowFirst((extent.realFirst() + 1) / 2),
      m_lowLast(extent.realLast() / 2), m_highFirst(extent.realFirst() / 2),
      m_highLast((extent.realLast() - 1) >> 1), m_firstRow(firstRow),
      m_firstLine((firstRow - firstRow % 2) / 2), m_nextLine(m_firstLine),
      m_rows(static_cast<std::size_t>(components)),
      m_pointers(static_cast<std::size_t>(components)) {
    // Rows span the whole window and start at zero; without bands those zeros stand in for every
    // detail coefficient.
    const auto length = static_cast<std::size_t>(extent.length());
    for (ComponentRows& rows : m_rows) {
        for (Row* row : {&rows.low, &rows.highPrev, &rows.high, &rows.evenPrev, &rows.even,
                         &rows.out[0], &rows.out[1]})
            row->assign(length, 0);
    }
}

PipeSeg::~PipeSeg() = default;

int PipeSeg::nextRow(const std::int32_t** rows) {
    for (;;) {
        // When an odd firstRow makes priming start on the even row above it, that row is made only
        // as a neighbour and is skipped here.
        if (m_readyFirst < m_readyCount) {
            const int index = m_readyFirst++;
            const std::int64_t row = m_readyRow++;
            if (row < m_firstRow)
                continue;
            // The pointer is moved from the window's start to column first.
            const std::int64_t offset = m_extent.first - m_extent.start;
            for (int c = 0; c < m_components; ++c)
                rows[c] = m_rows[static_cast<std::size_t>(c)].out[index].data() + offset;
            return Status::Ok;
        }
        if (m_finished)
            return Status::WX3NotFound;
        if (int status = step(); status != Status::Ok)
            return status;
    }
}

int PipeSeg::step() {
    const std::int64_t m = m_nextLine;
    if (m == m_firstLine) {
        // Priming: only the even row 2m is made, from line m and the high line before it (line 0
        // mirrors onto itself).
        if (m > 0) {
            // The high line m - 1 is read and moved into highPrev before line m overwrites high.
            if (int status = fetchHigh(m - 1); status != Status::Ok)
                return status;
            for (ComponentRows& rows : m_rows)
                std::swap(rows.high, rows.highPrev);
        }
        if (int status = fetchLines(m); status != Status::Ok)
            return status;
        for (ComponentRows& rows : m_rows) {
            if (m == 0)
                rows.highPrev = rows.high;
            verticalEven(rows);
            rows.out[1] = rows.even;
            horizontalSynthesis(rows.out[1]);
        }
        m_readyFirst = 1;
        m_readyCount = 2;
        m_readyRow = 2 * m;
    } else if (m < m_lowLines) {
        if (int status = fetchLines(m); status != Status::Ok)
            return status;
        for (ComponentRows& rows : m_rows) {
            verticalEven(rows);
            verticalOdd(rows, rows.even, rows.out[0]);
            rows.out[1] = rows.even;
            horizontalSynthesis(rows.out[0]);
            horizontalSynthesis(rows.out[1]);
        }
        m_readyFirst = 0;
        m_readyCount = 2;
        m_readyRow = 2 * m - 1;
    } else if (m_extent.height % 2 == 0 && m == m_lowLines) {
        // An even height ends on an odd row whose lower even neighbour mirrors the upper one.
        for (ComponentRows& rows : m_rows) {
            verticalOdd(rows, rows.evenPrev, rows.out[0]);
            horizontalSynthesis(rows.out[0]);
        }
        m_readyFirst = 0;
        m_readyCount = 1;
        m_readyRow = m_extent.height - 1;
    } else {
        return Status::WX3NotFound;
    }
    for (ComponentRows& rows : m_rows) {
        std::swap(rows.evenPrev, rows.even);
        std::swap(rows.highPrev, rows.high);
    }
    ++m_nextLine;
    // For height 5 (3 low lines), the steps give row 0, then rows 1 and 2, then rows 3 and 4,
    // which ends the segment. For height 4 they give row 0, rows 1 and 2, then the mirrored row 3
    // at m = 2.
    m_finished = m_readyRow + (m_readyCount - m_readyFirst) - 1 >= m_extent.height - 1;
    return Status::Ok;
}

// The low row comes first because fetchLow may pull from the coarser segment.
int PipeSeg::fetchLines(std::int64_t line) {
    if (int status = fetchLow(line); status != Status::Ok)
        return status;
    if (line < m_highLines)
        return fetchHigh(line);
    // The bottom of a band of odd height: the missing high line mirrors the last one, which
    // highPrev holds by now, whether this line primes the segment or follows an earlier one.
    for (ComponentRows& rows : m_rows)
        rows.high = rows.highPrev;
    return Status::Ok;
}

int PipeSeg::fetchLow(std::int64_t line) {
    // The low-low samples: the coarser step's next row (band 0 at the coarsest step) plus this
    // step's correction band.
    if (m_coarser != nullptr) {
        if (int status = m_coarser->nextRow(m_pointers.data()); status != Status::Ok)
            return status;
        // src[0] is the coarser row's column m_lowFirst, the first column coarser() asks for, so
        // it lands on window column 2 * m_lowFirst.
        const std::int64_t pos = 2 * m_lowFirst - m_extent.start;
        const std::int64_t count = m_lowLast - m_lowFirst + 1;
        for (int c = 0; c < m_components; ++c) {
            std::int32_t* dst = m_rows[static_cast<std::size_t>(c)].low.data() + pos;
            const std::int32_t* src = m_pointers[static_cast<std::size_t>(c)];
            for (std::int64_t j = 0; j < count; ++j)
                dst[2 * j] = src[j];
        }
    } else if (int status = readBand(0, line, false, false, &ComponentRows::low);
               status != Status::Ok) {
        return status;
    }
    // A step beyond the image's levels reads no bands, so it only interpolates.
    if (!m_bandsExist)
        return Status::Ok;
    // Band 4l-3 is added to the even columns and band 4l-2 is set on the odd ones; fetchHigh sets
    // 4l-1 and 4l the same way into the high row.
    const int base = 4 * m_step;
    if (int status = readBand(base - 3, line, false, true, &ComponentRows::low);
        status != Status::Ok)
        return status;
    return readBand(base - 2, line, true, false, &ComponentRows::low);
}

int PipeSeg::fetchHigh(std::int64_t line) {
    if (!m_bandsExist)
        return Status::Ok;
    const int base = 4 * m_step;
    if (int status = readBand(base - 1, line, false, false, &ComponentRows::high);
        status != Status::Ok)
        return status;
    return readBand(base, line, true, false, &ComponentRows::high);
}

int PipeSeg::readBand(int band, std::int64_t line, bool highColumns, bool add,
                      Row ComponentRows::*row) {
    const std::int64_t first = highColumns ? m_highFirst : m_lowFirst;
    const std::int64_t last = highColumns ? m_highLast : m_lowLast;
    if (last < first)
        return Status::Ok;
    // Pointers are cleared first so that a component the source leaves null can be seen. A null
    // component gives zeros when setting and leaves the row unchanged when adding.
    for (const std::int32_t*& pointer : m_pointers)
        pointer = nullptr;
    if (int status = m_source.bandLines(band, line, first, last, m_pointers.data());
        status != Status::Ok)
        return status;
    // Band column first goes to window column 2 * first, plus one for odd columns, less start.
    const std::int64_t pos = 2 * first + (highColumns ? 1 : 0) - m_extent.start;
    const std::int64_t count = last - first + 1;
    for (int c = 0; c < m_components; ++c) {
        std::int32_t* dst = (m_rows[static_cast<std::size_t>(c)].*row).data() + pos;
        const std::int32_t* src = m_pointers[static_cast<std::size_t>(c)];
        if (src == nullptr) {
            if (!add) {
                for (std::int64_t j = 0; j < count; ++j)
                    dst[2 * j] = 0;
            }
        } else if (add) {
            for (std::int64_t j = 0; j < count; ++j)
                dst[2 * j] = lifting53::saturate(std::int64_t(dst[2 * j]) + src[j]);
        } else {
            for (std::int64_t j = 0; j < count; ++j)
                dst[2 * j] = src[j];
        }
    }
    return Status::Ok;
}

void PipeSeg::verticalEven(ComponentRows& rows) const {
    const std::int64_t from = m_extent.realFirst() - m_extent.start;
    const std::int64_t to = m_extent.realLast() - m_extent.start;
    for (std::int64_t i = from; i <= to; ++i)
        rows.even[i] = lifting53::low(rows.low[i], rows.highPrev[i], rows.high[i]);
}

void PipeSeg::verticalOdd(const ComponentRows& rows, const Row& nextEven, Row& out) const {
    const std::int64_t from = m_extent.realFirst() - m_extent.start;
    const std::int64_t to = m_extent.realLast() - m_extent.start;
    for (std::int64_t i = from; i <= to; ++i)
        out[i] = lifting53::high(rows.highPrev[i], rows.evenPrev[i], nextEven[i]);
}

void PipeSeg::horizontalSynthesis(Row& row) const {
    const std::int64_t start = m_extent.start;
    const std::int64_t width = m_extent.width;
    auto margin = [&](std::int64_t x) {
        // A single sample has no neighbours: it is its own low-pass value.
        row[x - start] = width == 1 ? 0 : row[mirrored(x, width) - start];
    };
    for (std::int64_t x = start; x < m_extent.realFirst(); ++x)
        margin(x);
    for (std::int64_t x = m_extent.realLast() + 1; x <= m_extent.end; ++x)
        margin(x);
    const std::int64_t length = m_extent.length();
    std::int32_t* r = row.data();
    // Index 0 is the odd column start, so odd indices hold even columns. Each even sample is
    // updated from its two odd neighbours, then the odd sample between two updated ones. With
    // length 7, indices 1, 3, 5 and then 2, 4 are updated, while 0 and 6 serve only as neighbours.
    r[1] = lifting53::low(r[1], r[0], r[2]);
    for (std::int64_t p = 3; p + 1 < length; p += 2) {
        r[p] = lifting53::low(r[p], r[p - 1], r[p + 1]);
        r[p - 1] = lifting53::high(r[p - 1], r[p - 2], r[p]);
    }
}

} // namespace Parvix
