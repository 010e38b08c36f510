/*
 * Maps subblock places of a single-band image to their positions in the pipe order and back.
 * create computes the image geometry, and build fills per-subband tables: heights, column counts,
 * full-row counts, where each subband's partial row starts, and per-level row widths. position
 * computes a place's index by formula. locate inverts it by binary search over a table of full-row
 * starts, merged in order from the subbands, and over the partial rows that follow every full row.
 * A geometry for which the formula would place a row out of range or out of order is refused as
 * unsupported.
 */
#include "wavix/wx3/WX3Ordering.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"

#include <algorithm>

namespace Parvix {

namespace {

// Full subblock rows an image in the pipe order may have, over all subbands: 2^17 rows in each
// finest subband, 8 million pixels tall with subblocks of 64. The table of their starts is then
// 4 MiB at most, and built in a fraction of a second.
constexpr std::uint64_t kMaxRows = std::uint64_t(1) << 18;

} // namespace

int OrderingPipe::create(std::uint16_t subblockSize, std::uint8_t levels, std::uint32_t height,
                         std::uint32_t width, std::unique_ptr<OrderingPipe>& made) {
    // made is cleared first and set only after build has finished, so a failure leaves it empty.
    made.reset();
    WX3ImageInfo info;
    info.subblockSize = subblockSize;
    info.levelCount = levels;
    info.height = height;
    info.width = width;
    info.bandCount = 1;
    const int status = info.computeGeometry();
    if (status != Status::Ok)
        return status;
    return statusOfVoid(
        [&] {
            auto pipe = std::make_unique<OrderingPipe>(subblockSize, levels, height, width);
            pipe->build(info);
            made = std::move(pipe);
        },
        Status::WX3NoMemory);
}

void OrderingPipe::build(const WX3ImageInfo& info) {
    const std::size_t subbands = info.subbands().size();
    m_height64.resize(subbands);
    m_columns.resize(subbands);
    m_fullRows.resize(subbands);
    m_partialAt.resize(subbands);
    std::uint64_t partial = 0;
    for (std::size_t s = 0; s < subbands; ++s) {
        const WX3Subband& band = info.subbands()[s];
        m_height64[s] = band.height;
        m_columns[s] = band.columns;
        // With subblocks of 64 and a subband 200 lines tall and 4 columns wide, 3 rows are full,
        // and the partial row of 8 lines adds 4 to the running partial offset.
        m_fullRows[s] = band.height / m_subblockSize;
        m_fullCount += m_fullRows[s] * m_columns[s];
        // m_partialAt[s] counts the partial-row subblocks of earlier subbands, measured from the
        // end of the full rows.
        m_partialAt[s] = partial;
        if (band.height % m_subblockSize != 0)
            partial += m_columns[s];
    }
    // Index 0 is unused. Level i sums subbands 4i-3 to 4i, and level 1 also adds subband 0, so the
    // subband list must hold at least 4 * levels + 1 entries.
    m_rowWidth.assign(std::size_t(m_levels) + 1, 0);
    for (std::size_t i = 1; i <= m_levels; ++i)
        m_rowWidth[i] = m_columns[4 * i - 3] + m_columns[4 * i - 2] + m_columns[4 * i - 1] +
                        m_columns[4 * i] + (i == 1 ? m_columns[0] : 0);

    m_count = info.totalSubblocks();
    // Each subband's full rows start at increasing positions: merging the subbands row by row
    // orders the table without sorting it, in a few comparisons per row.
    std::vector<RowStart> next;
    std::uint64_t rows = 0;
    for (std::size_t s = 0; s < subbands; ++s) {
        if (m_columns[s] != 0 && m_fullRows[s] != 0) {
            next.push_back({position({std::uint8_t(s), 0, 0}), 0, std::uint8_t(s)});
            rows += m_fullRows[s];
        }
        if (m_fullRows[s] < info.subbands()[s].rows)
            m_partialOf.push_back(std::uint8_t(s));
    }
    if (rows > kMaxRows)
        throw PXUtilException(Status::WX3Unsupported);
    // Ordering by greater position turns the standard max-heap into a min-heap, so pop_heap yields
    // the earliest pending row start.
    const auto later = [](const RowStart& a, const RowStart& b) { return a.position > b.position; };
    std::make_heap(next.begin(), next.end(), later);
    m_rowStarts.reserve(std::size_t(rows));
    while (!next.empty()) {
        std::pop_heap(next.begin(), next.end(), later);
        RowStart& start = next.back();
        // A geometry the formula does not cover must not locate outside the subblocks, nor
        // out of order.
        if (start.position >= m_fullCount ||
            m_columns[start.subband] > m_fullCount - start.position ||
            (!m_rowStarts.empty() && m_rowStarts.back().position >= start.position))
            throw PXUtilException(Status::WX3Unsupported);
        m_rowStarts.push_back(start);
        // After a row is taken, its subband's next row goes back into the heap, or the subband
        // leaves the heap once its full rows are done.
        if (++start.row < m_fullRows[start.subband]) {
            start.position = position({start.subband, start.row, 0});
            std::push_heap(next.begin(), next.end(), later);
        } else {
            next.pop_back();
        }
    }
}

std::uint64_t OrderingPipe::position(const WX3SubblockPlace& place) const {
    const std::uint64_t S = m_subblockSize;
    const std::size_t s = place.subband;
    const std::uint64_t row = place.row;
    const std::uint64_t column = place.column;
    const auto& c = m_columns;
    const auto& h = m_height64;
    if (m_levels == 0)
        return row * c[0] + column;
    if (row >= m_fullRows[s])
        return m_fullCount + m_partialAt[s] + column;
    // i is the subband's level and d its index within that level, 1 to 4, or 0 for subband 0.
    const std::size_t i = s == 0 ? 1 : (s + 3) / 4;
    const std::size_t d = s == 0 ? 0 : s - 4 * (i - 1);
    std::uint64_t n = (row + 1) * S - 1;
    if (d >= 3 && n + 1 < h[s - 2])
        ++n;
    // The count starts with this level's earlier rows and this column, then adds the columns of
    // the level's earlier subbands in the same row.
    std::int64_t a = std::int64_t(row * m_rowWidth[i] + column);
    if (i == 1 && d >= 1)
        a += std::int64_t(c[0]);
    if (d >= 2)
        a += std::int64_t(c[4 * i - 3]);
    if (d >= 3)
        a += std::int64_t(c[4 * i - 2]);
    if (d == 4)
        a += std::int64_t(c[4 * i - 1]);
    std::uint64_t e = n;
    // For each higher level, e maps to 2e + 3 lines, capped at that level's height, and the
    // level's full rows ending by then are counted; with subblocks of 8, e = 10 becomes 23 and
    // adds two row widths. Under the stated boundary conditions, the level's last two subbands are
    // taken back off.
    for (std::size_t m = i + 1; m <= m_levels; ++m) {
        e = std::min(2 * e + 3, h[4 * m - 3]);
        a += std::int64_t(m_rowWidth[m] * (e / S));
        if (e % S == 0 && (e < h[4 * m - 3] || h[4 * m - 1] < h[4 * m - 3]))
            a -= std::int64_t(c[4 * m - 1] + c[4 * m]);
    }
    e = n;
    // Lower levels map e back by (e - 3) / 2 until e drops below 3 or level 1 is passed.
    for (std::size_t m = i - 1; m >= 1 && e >= 3; --m) {
        e = (e - 3) / 2;
        a += std::int64_t(m_rowWidth[m] * ((e + 1) / S));
        if ((e + 1) % S == 0)
            a -= std::int64_t(c[4 * m - 1] + c[4 * m]);
    }
    return std::uint64_t(a);
}

bool OrderingPipe::locate(std::uint64_t position, WX3SubblockPlace& place) const {
    if (position >= m_count)
        return false;
    if (position >= m_fullCount) {
        // Partial rows lie after every full row, each subband's at its offset Q_s.
        const std::uint64_t at = position - m_fullCount;
        // With partial offsets 0, 4 and 9 and at = 6, the search picks the subband at offset 4,
        // column 2 of its partial row, which is row m_fullRows[s].
        const auto after = std::upper_bound(
            m_partialOf.begin(), m_partialOf.end(), at,
            [&](std::uint64_t value, std::uint8_t s) { return value < m_partialAt[s]; });
        // A position before the first partial offset has no place.
        if (after == m_partialOf.begin())
            return false;
        const std::uint8_t s = *(after - 1);
        if (at - m_partialAt[s] >= m_columns[s])
            return false;
        place = {s, std::uint32_t(m_fullRows[s]), std::uint32_t(at - m_partialAt[s])};
        return true;
    }
    const auto after =
        std::upper_bound(m_rowStarts.begin(), m_rowStarts.end(), position,
                         [](std::uint64_t value, const RowStart& r) { return value < r.position; });
    if (after == m_rowStarts.begin())
        return false;
    const RowStart& start = *(after - 1);
    // The position must fall within the columns of the last row starting at or before it; a
    // position in any gap between rows answers false.
    if (position - start.position >= m_columns[start.subband])
        return false;
    place = {start.subband, start.row, std::uint32_t(position - start.position)};
    return true;
}

} // namespace Parvix
