/*
 * Derives the subband sizes of a decomposition that halves the image per level, and lists every
 * subblock either subband by subband or in the pipe order. subblockOrder first builds the subband
 * order from subbandShapes. For the pipe order it then asks PipePositions for each subblock's
 * absolute position and sorts by it. PipePositions keeps only per-level counts, so each position
 * is computed in closed form from subband, row and column. The sorted positions must come out as
 * exactly 0 to count - 1, which is checked.
 */
#include "testenc/SubblockOrder.h"

#include <algorithm>
#include <stdexcept>

namespace Parvix::testenc {

// Walks from the finest level down, halving with rounding up. Level n fills indexes 4n-3 to 4n
// with the four pairings of rounded-up and rounded-down halves, and index 0 keeps the last size.
// Example: 9 x 5 with one level gives 4: 4x2, 3: 5x2, 2: 4x3, 1: 5x3, 0: 5x3.
std::vector<SubbandShape> subbandShapes(std::uint32_t width, std::uint32_t height, int levels,
                                        std::uint32_t subblock) {
    std::vector<SubbandShape> shapes(std::size_t(4 * levels + 1));
    std::uint32_t w = width;
    std::uint32_t h = height;
    for (int n = levels; n >= 1; --n) {
        const auto k = std::size_t(4 * n);
        shapes[k] = {w / 2, h / 2};
        shapes[k - 1] = {(w + 1) / 2, h / 2};
        shapes[k - 2] = {w / 2, (h + 1) / 2};
        shapes[k - 3] = {(w + 1) / 2, (h + 1) / 2};
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    shapes[0] = {w, h};
    for (SubbandShape& s : shapes) {
        // Both counts round up, so a partial subblock still counts: height 5 with S 4 gives 2
        // rows.
        s.rows = (s.height + subblock - 1) / subblock;
        s.columns = (s.width + subblock - 1) / subblock;
    }
    return shapes;
}

namespace {

// The position of a subblock in the pipe order: subblock rows of all levels interleaved in the
// order in which a top-to-bottom line synthesis first reaches them, partial last rows at the end.
class PipePositions {
public:
    // m_rowWidth[i] is the number of subblocks in one subblock row of level i: the columns of
    // subbands 4i-3 to 4i, plus subband 0 at level 1, with index 0 unused. m_full counts the
    // subblocks of all full rows. m_partialOffset[s] counts the partial-row subblocks of the
    // subbands before s.
    PipePositions(const std::vector<SubbandShape>& shapes, int levels, std::int64_t subblock)
        : m_shapes(shapes), m_levels(levels), m_s(subblock), m_rowWidth(std::size_t(levels) + 1),
          m_partialOffset(shapes.size()) {
        for (int i = 1; i <= levels; ++i)
            for (int s = 4 * i - 3; s <= 4 * i; ++s)
                m_rowWidth[std::size_t(i)] += c(s);
        if (levels > 0)
            m_rowWidth[1] += c(0);
        std::int64_t partial = 0;
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            m_full += (h(int(s)) / m_s) * c(int(s));
            m_partialOffset[s] = partial;
            if (h(int(s)) % m_s != 0)
                partial += c(int(s));
        }
    }

    std::int64_t position(int s, std::int64_t row, std::int64_t column) const {
        // With no levels there is only subband 0, laid out row by row; with 3 columns, row 1
        // column 2 lands at 5.
        if (m_levels == 0)
            return row * c(0) + column;
        // Only a subband's last row can be partial; all such rows come after every full row, in
        // subband order.
        if (row >= h(s) / m_s)
            return m_full + m_partialOffset[std::size_t(s)] + column;
        // i is the level of s, with subband 0 counted in level 1, and d is its place within that
        // level: 0 for subband 0, otherwise 1 to 4.
        const int i = s == 0 ? 1 : (s + 3) / 4;
        const int d = s == 0 ? 0 : s - 4 * (i - 1);
        // n is the last line of the row; for d 3 and 4 it moves on one line when subband s - 2
        // still has that line.
        std::int64_t n = (row + 1) * m_s - 1;
        if (d >= 3 && n + 1 < h(s - 2))
            ++n;
        // Starts from the full rows of this level before this row, then adds the subblocks of the
        // subbands that precede s within the same row.
        std::int64_t a = row * m_rowWidth[std::size_t(i)] + column;
        if (i == 1 && d >= 1)
            a += c(0);
        if (d >= 2)
            a += c(4 * i - 3);
        if (d >= 3)
            a += c(4 * i - 2);
        if (d == 4)
            a += c(4 * i - 1);
        // For each finer level, e becomes the lines of its subband 4m-3 reached from line e of the
        // level below, capped at that height, and the level's full rows up to e are added. When e
        // ends on a row boundary and the condition below holds, the last of those rows is counted
        // without subbands 4m-1 and 4m.
        std::int64_t e = n;
        for (int m = i + 1; m <= m_levels; ++m) {
            e = std::min(2 * e + 3, h(4 * m - 3));
            a += m_rowWidth[std::size_t(m)] * (e / m_s);
            if (e % m_s == 0 && (e < h(4 * m - 3) || h(4 * m - 1) < h(4 * m - 3)))
                a -= c(4 * m - 1) + c(4 * m);
        }
        // For each coarser level, e maps back by (e - 3) / 2, stopping once it drops below 3. The
        // rows completed through line e are added, the last one again without subbands 4m-1 and 4m
        // when it ends exactly on the boundary.
        e = n;
        for (int m = i - 1; m >= 1 && e >= 3; --m) {
            e = (e - 3) / 2;
            a += m_rowWidth[std::size_t(m)] * ((e + 1) / m_s);
            if ((e + 1) % m_s == 0)
                a -= c(4 * m - 1) + c(4 * m);
        }
        return a;
    }

private:
    std::int64_t h(int s) const { return m_shapes[std::size_t(s)].height; }
    std::int64_t c(int s) const { return m_shapes[std::size_t(s)].columns; }

    const std::vector<SubbandShape>& m_shapes;
    int m_levels;
    std::int64_t m_s;
    std::vector<std::int64_t> m_rowWidth;
    std::vector<std::int64_t> m_partialOffset;
    std::int64_t m_full = 0;
};

} // namespace

std::vector<SubblockRef> subblockOrder(std::uint32_t width, std::uint32_t height, int levels,
                                       std::uint32_t subblock, std::uint8_t kind) {
    // Kind 5 is the subband order and kind 1 the pipe order; anything else throws.
    if (kind != kSubbandOrder && kind != kPipeOrder)
        throw std::invalid_argument("ordering kind 1 or 5");
    const std::vector<SubbandShape> shapes = subbandShapes(width, height, levels, subblock);
    std::vector<SubblockRef> order;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        // Halving can empty a subband, e.g. a width of 1 gives width 0 for subband 4n, so too many
        // levels for the size throws.
        if (shapes[s].width == 0 || shapes[s].height == 0)
            throw std::invalid_argument("a subband without samples");
        // The subband order: subbands by index, each row by row, with index = row x columns +
        // column.
        for (std::uint32_t b = 0; b < shapes[s].rows * shapes[s].columns; ++b)
            order.push_back({std::uint8_t(s), b});
    }
    if (kind == kSubbandOrder)
        return order;
    const PipePositions pipe(shapes, levels, subblock);
    std::vector<std::pair<std::int64_t, SubblockRef>> keyed;
    keyed.reserve(order.size());
    for (const SubblockRef& r : order) {
        const SubbandShape& shape = shapes[r.subband];
        keyed.push_back(
            {pipe.position(r.subband, r.index / shape.columns, r.index % shape.columns), r});
    }
    // The sort need not be stable, because valid positions are all distinct.
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t p = 0; p < keyed.size(); ++p) {
        // The positions are a permutation of 0 .. count - 1; anything else is a misreading here.
        if (keyed[p].first != std::int64_t(p))
            throw std::logic_error("pipe positions are not a permutation");
        order[p] = keyed[p].second;
    }
    return order;
}

} // namespace Parvix::testenc
