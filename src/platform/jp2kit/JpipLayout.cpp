/*
 * Parses a JPEG 2000 main header's SIZ, COD and COC marker segments into a JpipLayout, then
 * derives geometry from it: a tile's rectangle on the reference grid, one tile-component
 * resolution's extent and precinct grid, and the code-block counts of each subband of one
 * precinct. readJpipLayout has to succeed first, since the other functions take its result and
 * index its components, resolutions and precincts without checking them. precinctBlocks calls
 * resolutionOf to place the precinct, then intersects each subband with it.
 */
#include "platform/jp2kit/JpipLayout_internal.h"

#include "platform/jp2kit/CodestreamSyntax_internal.h"

#include <algorithm>

namespace Parvix::jp2kit {
namespace {

using namespace syntax;

// Big-endian fields of one marker segment's body; reading past its end sets `short_`.
struct Fields {
    std::span<const std::uint8_t> body;
    std::size_t at = 0;
    bool short_ = false;
    // Reads n bytes as one big-endian number; once the body runs out it returns 0 and sets short_,
    // so callers read every field and check short_ once at the end.
    std::uint32_t take(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at >= body.size()) {
                short_ = true;
                return 0;
            }
            v = v << 8 | body[at++];
        }
        return v;
    }
};

// Divides by 2^bits rounding down, the counterpart of ceilDiv for grid origins; e.g.
// floorShift(25, 4) is 1.
std::int64_t floorShift(std::int64_t a, int bits) {
    return a >> bits;
}

// SPcod / SPcoc from the levels on.
bool readStyle(Fields& f, bool usePrecincts, JpipComponentStyle& style) {
    // Code-block exponents are stored less 2; the byte after the block style is skipped.
    style.levels = int(f.take(1));
    style.blockWidthExponent = int(f.take(1)) + 2;
    style.blockHeightExponent = int(f.take(1)) + 2;
    style.blockStyle = int(f.take(1));
    (void)f.take(1);
    // Rejects more levels than kMaxLevels and code-blocks past 2^10 on a side or 2^12 samples;
    // e.g. stored 4 and 4 give 64x64, sum 12, the largest allowed.
    if (style.levels > kMaxLevels || style.blockWidthExponent > 10 ||
        style.blockHeightExponent > 10 || style.blockWidthExponent + style.blockHeightExponent > 12)
        return false;
    style.precincts.clear();
    for (int r = 0; r <= style.levels; ++r) {
        // Without user precincts each resolution gets 0xFF: exponents 15 and 15. The low nibble is
        // the width exponent, the high nibble the height one.
        const std::uint32_t p = usePrecincts ? f.take(1) : 0xFF;
        // Only the lowest resolution may have precincts of one sample.
        if (r > 0 && ((p & 0xF) == 0 || (p >> 4) == 0))
            return false;
        style.precincts.emplace_back(int(p & 0xF), int(p >> 4));
    }
    return !f.short_;
}

} // namespace

std::optional<JpipLayout> readJpipLayout(std::span<const std::uint8_t> header) {
    if (header.size() < 4 || header[0] != 0xFF || header[1] != 0x4F)
        return std::nullopt;
    JpipLayout layout;
    bool haveSiz = false;
    bool haveCod = false;
    std::vector<std::optional<JpipComponentStyle>> coc;
    std::size_t at = 2;
    // Each segment's length counts its own two bytes, so its body is length minus 2 bytes after
    // the 4-byte marker and length; fewer than 4 trailing bytes end the walk.
    while (at + 4 <= header.size()) {
        const int marker = header[at] << 8 | header[at + 1];
        const std::size_t length = std::size_t(header[at + 2] << 8 | header[at + 3]);
        if (marker < 0xFF00 || length < 2 || at + 2 + length > header.size())
            return std::nullopt;
        Fields f{header.subspan(at + 4, length - 2)};
        at += 2 + length;
        if (marker == kSIZ) {
            SizInfo& s = layout.siz;
            s.capabilities = int(f.take(2));
            s.width = f.take(4);
            s.height = f.take(4);
            s.x0 = f.take(4);
            s.y0 = f.take(4);
            s.tileWidth = f.take(4);
            s.tileHeight = f.take(4);
            s.tileX0 = f.take(4);
            s.tileY0 = f.take(4);
            const int count = int(f.take(2));
            // The image origin must lie inside the image, tiles must be non-empty, and the tile
            // grid must start at or before the image origin with its first tile reaching past it.
            if (count < 1 || count > kMaxComponents || s.x0 >= s.width || s.y0 >= s.height ||
                s.tileWidth == 0 || s.tileHeight == 0 || s.tileX0 > s.x0 || s.tileY0 > s.y0 ||
                std::uint64_t(s.tileX0) + s.tileWidth <= s.x0 ||
                std::uint64_t(s.tileY0) + s.tileHeight <= s.y0)
                return std::nullopt;
            for (int c = 0; c < count; ++c) {
                SizInfo::Component k;
                const std::uint32_t ssiz = f.take(1);
                // The low 7 bits hold depth minus one, the top bit the sign; e.g. 0x87 is signed
                // 8-bit.
                k.depth = int(ssiz & 0x7F) + 1;
                k.isSigned = (ssiz & 0x80) != 0;
                k.dx = int(f.take(1));
                k.dy = int(f.take(1));
                if (k.dx == 0 || k.dy == 0)
                    return std::nullopt;
                s.components.push_back(k);
            }
            if (f.short_ || layout.tiles() > 65535)
                return std::nullopt;
            haveSiz = true;
            // Sized to the component count so COC segments can be stored by component index.
            coc.assign(std::size_t(count), std::nullopt);
        } else if (marker == kCOD && haveSiz) {
            // Bit 0 of Scod selects user precincts, bit 2 EPH markers; the byte after the layer
            // count is skipped.
            const std::uint32_t scod = f.take(1);
            layout.order = int(f.take(1));
            layout.layers = int(f.take(2));
            (void)f.take(1);
            JpipComponentStyle style;
            if (layout.layers < 1 || !readStyle(f, (scod & 1) != 0, style))
                return std::nullopt;
            layout.eph = (scod & 4) != 0;
            // COD's style goes to every component; COC styles replace it after the walk, so their
            // order against COD does not matter.
            layout.components.assign(layout.siz.components.size(), style);
            haveCod = true;
        } else if (marker == kCOC && haveSiz) {
            const std::size_t count = coc.size();
            // The component index takes one byte below 257 components, two otherwise.
            const std::uint32_t c = f.take(count < 257 ? 1 : 2);
            const std::uint32_t scoc = f.take(1);
            JpipComponentStyle style;
            if (c >= count || !readStyle(f, (scoc & 1) != 0, style))
                return std::nullopt;
            coc[c] = style;
        }
    }
    if (!haveSiz || !haveCod)
        return std::nullopt;
    for (std::size_t c = 0; c < coc.size(); ++c)
        if (coc[c])
            layout.components[c] = *coc[c];
    return layout;
}

// Tiles are numbered across, then down; the rectangle is the tile's grid cell clipped to the image
// area. E.g. tileX0 0, tileWidth 256, x0 100, width 600: tile 0 spans x 100 to 256, the third tile
// across 512 to 600.
JpipRect tileRect(const JpipLayout& layout, std::uint64_t tile) {
    const SizInfo& s = layout.siz;
    const std::int64_t p = std::int64_t(tile % s.tilesAcross());
    const std::int64_t q = std::int64_t(tile / s.tilesAcross());
    JpipRect r;
    r.x0 = std::max<std::int64_t>(s.tileX0 + p * s.tileWidth, s.x0);
    r.y0 = std::max<std::int64_t>(s.tileY0 + q * s.tileHeight, s.y0);
    r.x1 = std::min<std::int64_t>(s.tileX0 + (p + 1) * std::int64_t(s.tileWidth), s.width);
    r.y1 = std::min<std::int64_t>(s.tileY0 + (q + 1) * std::int64_t(s.tileHeight), s.height);
    return r;
}

// Divides the tile by the subsampling, then by 2^(levels minus resolution), rounding up each time.
// E.g. x 100 to 256, dx 1, levels 5, resolution 3: scale 4 gives x 25 to 64; with ppx 4 that is
// ceil(64/16) - floor(25/16) = 3 precincts across.
JpipResolution resolutionOf(const JpipLayout& layout, const JpipRect& tile, int component,
                            int resolution) {
    const SizInfo::Component& k = layout.siz.components[std::size_t(component)];
    const JpipComponentStyle& style = layout.components[std::size_t(component)];
    const std::int64_t scale = std::int64_t(1) << (style.levels - resolution);
    JpipResolution r;
    r.rect.x0 = ceilDiv(ceilDiv(tile.x0, k.dx), scale);
    r.rect.y0 = ceilDiv(ceilDiv(tile.y0, k.dy), scale);
    r.rect.x1 = ceilDiv(ceilDiv(tile.x1, k.dx), scale);
    r.rect.y1 = ceilDiv(ceilDiv(tile.y1, k.dy), scale);
    r.ppx = style.precincts[std::size_t(resolution)].first;
    r.ppy = style.precincts[std::size_t(resolution)].second;
    // An empty resolution keeps zero precincts across and down.
    if (r.rect.x1 > r.rect.x0 && r.rect.y1 > r.rect.y0) {
        r.precinctsAcross =
            ceilDiv(r.rect.x1, std::int64_t(1) << r.ppx) - floorShift(r.rect.x0, r.ppx);
        r.precinctsDown =
            ceilDiv(r.rect.y1, std::int64_t(1) << r.ppy) - floorShift(r.rect.y0, r.ppy);
    }
    return r;
}

std::vector<std::pair<std::int64_t, std::int64_t>> precinctBlocks(const JpipLayout& layout,
                                                                  const JpipRect& tile,
                                                                  int component, int resolution,
                                                                  std::int64_t precinct) {
    const SizInfo::Component& k = layout.siz.components[std::size_t(component)];
    const JpipComponentStyle& style = layout.components[std::size_t(component)];
    const JpipResolution res = resolutionOf(layout, tile, component, resolution);
    const std::int64_t tcx0 = ceilDiv(tile.x0, k.dx);
    const std::int64_t tcy0 = ceilDiv(tile.y0, k.dy);
    const std::int64_t tcx1 = ceilDiv(tile.x1, k.dx);
    const std::int64_t tcy1 = ceilDiv(tile.y1, k.dy);
    // Above resolution 0 each subband is half the resolution's size, so the precinct exponent
    // drops by one there, and code-blocks are no larger than that.
    const int shrink = resolution > 0 ? 1 : 0;
    const int ppx = res.ppx - shrink;
    const int ppy = res.ppy - shrink;
    const int cbw = std::min(style.blockWidthExponent, std::max(ppx, 0));
    const int cbh = std::min(style.blockHeightExponent, std::max(ppy, 0));
    // The precinct's index runs across, then down, from the grid cell holding the resolution's
    // origin.
    const std::int64_t px = floorShift(res.rect.x0, res.ppx) + precinct % res.precinctsAcross;
    const std::int64_t py = floorShift(res.rect.y0, res.ppy) + precinct / res.precinctsAcross;

    std::vector<std::pair<std::int64_t, std::int64_t>> blocks;
    // Resolution 0 has only the LL band; the others have HL, LH and HH.
    const int bands = resolution == 0 ? 1 : 3;
    for (int b = 0; b < bands; ++b) {
        // HL, LH, HH: the offsets of the band's origin.
        const int xob = resolution == 0 ? 0 : (b == 0 || b == 2 ? 1 : 0);
        const int yob = resolution == 0 ? 0 : (b == 1 || b == 2 ? 1 : 0);
        // n is the band's decomposition level, and band coordinates are ceil((c - 2^(n-1) *
        // offset) / 2^n); e.g. levels 5, resolution 3 gives n 3, and HL's x0 for tile x 100 is
        // ceil(96/8) = 12.
        const int n = resolution == 0 ? style.levels : style.levels - resolution + 1;
        const std::int64_t half = n > 0 ? std::int64_t(1) << (n - 1) : 0;
        const std::int64_t div = std::int64_t(1) << n;
        JpipRect band;
        band.x0 = ceilDiv(tcx0 - half * xob, div);
        band.y0 = ceilDiv(tcy0 - half * yob, div);
        band.x1 = ceilDiv(tcx1 - half * xob, div);
        band.y1 = ceilDiv(tcy1 - half * yob, div);
        // The precinct's area on the band's grid, intersected with the band.
        const std::int64_t x0 = std::max(band.x0, px << ppx);
        const std::int64_t y0 = std::max(band.y0, py << ppy);
        const std::int64_t x1 = std::min(band.x1, (px + 1) << ppx);
        const std::int64_t y1 = std::min(band.y1, (py + 1) << ppy);
        // A band with no samples in the precinct still gets an entry, 0 by 0, keeping one entry
        // per band.
        if (x1 <= x0 || y1 <= y0) {
            blocks.emplace_back(0, 0);
            continue;
        }
        // Code-blocks are counted like precincts: ceil(x1 / 2^cbw) - floor(x0 / 2^cbw).
        blocks.emplace_back(ceilDiv(x1, std::int64_t(1) << cbw) - floorShift(x0, cbw),
                            ceilDiv(y1, std::int64_t(1) << cbh) - floorShift(y0, cbh));
    }
    return blocks;
}

} // namespace Parvix::jp2kit
