/*
 * Estimates, from the codestream header alone, how much memory a decode will need. It also refuses
 * decodes whose headers lay out more packets than their bytes could hold. estimateDecode samples
 * up to nine tiles and sizes each one's code-block and precinct structures under every block
 * layout with tileStructures, keeping the largest. It then adds the decoded samples of the area
 * and of the largest sampled tile, at fixed per-item costs.
 */
#include "platform/jp2kit/DecodeBudget_internal.h"

#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/JpipLayout_internal.h"

#include <algorithm>
#include <array>

namespace Parvix::jp2kit {
namespace {

using syntax::ceilDiv;

// What OpenJPEG 2.5 keeps per code-block (its record, its first segments and its share of the
// two tag trees) and per precinct of each band, measured on headers that claim millions of them.
constexpr double kBlockBytes = 400;
constexpr double kPrecinctBytes = 64;
constexpr double kSampleBytes = 4;

struct Rect {
    std::int64_t x0, y0, x1, y1;
    double width() const { return double(std::max<std::int64_t>(x1 - x0, 0)); }
    double height() const { return double(std::max<std::int64_t>(y1 - y0, 0)); }
};

// Each edge is rounded up, the same way the codestream maps coordinates onto a coarser component
// or resolution grid.
Rect scaled(const Rect& r, std::int64_t dx, std::int64_t dy) {
    return {ceilDiv(r.x0, dx), ceilDiv(r.y0, dy), ceilDiv(r.x1, dx), ceilDiv(r.y1, dy)};
}

// Cells of 2^exponent a side that the span [from, to) touches.
double cells(std::int64_t from, std::int64_t to, int exponent) {
    if (to <= from)
        return 0;
    // Counts from the cell holding `from` to the cell holding `to - 1`: from 5 to 20 with exponent
    // 3 gives ceilDiv(20, 8) - (5 >> 3) = 3 - 0 = 3 cells.
    return double(ceilDiv(to, std::int64_t(1) << exponent) - (from >> exponent));
}

struct TileLayout {
    double bytes = 0;
    // The precincts of every resolution of every component: a packet each in every layer.
    double precincts = 0;
};

TileLayout tileStructures(const SizInfo& siz, const Rect& tile, const BlockLayout& layout) {
    TileLayout total;
    for (const SizInfo::Component& k : siz.components) {
        const Rect tc = scaled(tile, k.dx, k.dy);
        for (int r = 0; r <= layout.levels; ++r) {
            const auto [ppx, ppy] = layout.precincts[std::size_t(r)];
            const std::int64_t scale = std::int64_t(1) << (layout.levels - r);
            const Rect res = scaled(tc, scale, scale);
            const double precincts = cells(res.x0, res.x1, ppx) * cells(res.y0, res.y1, ppy);
            // Above resolution 0, a band is half the resolution's size, so its code-blocks are
            // bounded by the precinct exponent less one, and never below 0.
            const int shrink = r > 0 ? 1 : 0;
            const int cbw = std::min(layout.blockWidthExponent, std::max(ppx - shrink, 0));
            const int cbh = std::min(layout.blockHeightExponent, std::max(ppy - shrink, 0));
            const int bands = r == 0 ? 1 : 3;
            // n is the band's decomposition level: with 5 levels, r = 0 and r = 1 both give n = 5
            // (divide by 32), and r = 5 gives n = 1.
            const int n = r == 0 ? layout.levels : layout.levels - r + 1;
            const std::int64_t half = n > 0 ? std::int64_t(1) << (n - 1) : 0;
            const std::int64_t div = std::int64_t(1) << n;
            for (int b = 0; b < bands; ++b) {
                const std::int64_t xob = r == 0 ? 0 : (b == 0 || b == 2 ? 1 : 0);
                const std::int64_t yob = r == 0 ? 0 : (b == 1 || b == 2 ? 1 : 0);
                // With n = 5, the HL band (b = 0) of a component spanning x 0..100 runs
                // ceilDiv(-16, 32) = 0 to ceilDiv(84, 32) = 3.
                const Rect band{ceilDiv(tc.x0 - half * xob, div), ceilDiv(tc.y0 - half * yob, div),
                                ceilDiv(tc.x1 - half * xob, div), ceilDiv(tc.y1 - half * yob, div)};
                total.bytes +=
                    kBlockBytes * cells(band.x0, band.x1, cbw) * cells(band.y0, band.y1, cbh);
            }
            total.bytes += kPrecinctBytes * precincts * bands;
            total.precincts += precincts;
        }
    }
    return total;
}

} // namespace

DecodeEstimate estimateDecode(const CodestreamHeader& header, const Dims& area, int discard) {
    const SizInfo& siz = header.siz;
    // The tiles of the first, second and last column and row: every other one is as large as the
    // second.
    const std::int64_t across = siz.tilesAcross();
    const std::int64_t down = siz.tilesDown();
    // With 5 tiles across, the columns are {0, 1, 4}; with 1 across, all three are 0, and the
    // repeats do not change the maxima.
    const std::array<std::int64_t, 3> columns{0, std::min<std::int64_t>(1, across - 1), across - 1};
    const std::array<std::int64_t, 3> rows{0, std::min<std::int64_t>(1, down - 1), down - 1};
    JpipLayout grid;
    grid.siz = siz;
    DecodeEstimate estimate;
    double structures = 0;
    Rect largest{0, 0, 0, 0};
    for (const std::int64_t q : rows)
        for (const std::int64_t p : columns) {
            const JpipRect t = tileRect(grid, std::uint64_t(q * across + p));
            const Rect tile{t.x0, t.y0, t.x1, t.y1};
            // The largest tile by area sizes the sample estimate below; on equal areas, the first
            // one wins.
            if (tile.width() * tile.height() > largest.width() * largest.height())
                largest = tile;
            for (const BlockLayout& layout : header.layouts) {
                const TileLayout laid = tileStructures(siz, tile, layout);
                // The tile, its packet count and the structure bytes all come from the same tile
                // and layout, so refuseUnbackedClaim tests the tile whose count was kept.
                if (laid.bytes > structures) {
                    structures = laid.bytes;
                    estimate.tile = std::uint64_t(q * across + p);
                    estimate.packets = laid.precincts * header.cod.layers;
                }
            }
        }
    const Rect wanted{area.x, area.y, area.x + area.width, area.y + area.height};
    const std::int64_t f = std::int64_t(1) << discard;
    double samples = 0;
    for (const SizInfo::Component& k : siz.components) {
        // The component grid is scaled by its subsampling times 2^discard. One tile's worth of
        // samples, clipped to the area, is counted on top of the area itself.
        const Rect a = scaled(wanted, k.dx * f, k.dy * f);
        const Rect t = scaled(largest, k.dx * f, k.dy * f);
        samples += a.width() * a.height() +
                   std::min(a.width(), t.width()) * std::min(a.height(), t.height());
    }
    estimate.bytes = structures + kSampleBytes * samples;
    return estimate;
}

void refuseUnbackedClaim(const DecodeEstimate& estimate, double bytes, const TilePartBytes& parts) {
    const std::int64_t held = parts.of(std::uint32_t(estimate.tile)) + parts.mainHeader;
    // Both conditions must hold: a large claim whose tile holds a byte per packet still goes
    // ahead.
    if (bytes > double(decodeMemory()) && double(held) < estimate.packets)
        throw DecodeClaimUnbacked(estimate.packets, held);
}

} // namespace Parvix::jp2kit
