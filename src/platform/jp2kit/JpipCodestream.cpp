#include "platform/jp2kit/JpipCodestream.h"

#include "platform/jp2kit/BigEndian_internal.h"
#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/JpipLayout_internal.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace Parvix::jp2kit {
namespace {

using namespace syntax;

constexpr std::uint8_t kOrderRPCL = 2;
constexpr std::uint8_t kStyleSop = 0x02;
// A header that would make more packets than this is not rebuilt: its image could not be shown
// from a cache of bounded size anyway, and the empty packets of a header without data (4 MiB, or
// 12 with EPH markers) are written and copied in a fraction of a second.
constexpr std::uint64_t kMaxPackets = std::uint64_t(1) << 22;
constexpr std::uint64_t kMaxTileComponents = std::uint64_t(1) << 20;

// Copies the marker segments of a header from `at` on, leaving out those that point into the
// original file. With `reorder`, COD announces the rebuilt packet order and no SOP markers. An
// SOD marker, which some servers send at the end of a tile header, ends it.
bool copySegments(std::span<const std::uint8_t> in, std::size_t at, bool reorder,
                  std::vector<std::uint8_t>& out) {
    while (at < in.size()) {
        if (at + 2 <= in.size() && (in[at] << 8 | in[at + 1]) == kSOD)
            return true;
        if (at + 4 > in.size())
            return false;
        const int marker = in[at] << 8 | in[at + 1];
        const std::size_t length = std::size_t(in[at + 2] << 8 | in[at + 3]);
        if (marker < 0xFF00 || length < 2 || at + 2 + length > in.size())
            return false;
        const bool dropped = marker == kTLM || marker == kPLM || marker == kPLT || marker == kPOC ||
                             marker == kPPM || marker == kPPT;
        if (!dropped) {
            const std::size_t first = out.size();
            out.insert(out.end(), in.begin() + std::ptrdiff_t(at),
                       in.begin() + std::ptrdiff_t(at + 2 + length));
            if (marker == kCOD && reorder && length >= 4) {
                out[first + 4] &= std::uint8_t(~kStyleSop);
                out[first + 5] = kOrderRPCL;
            }
        }
        at += 2 + length;
    }
    return true;
}

bool hasClass(const JpipBinSnapshot& bins, int klass) {
    const auto it = bins.bins.lower_bound({klass, 0});
    return it != bins.bins.end() && it->first.first == klass;
}

// Total packets of the layout, or more than kMaxPackets when it has too many to count.
std::uint64_t packetCount(const JpipLayout& layout) {
    const std::uint64_t tiles = layout.tiles();
    if (tiles * layout.components.size() > kMaxTileComponents)
        return kMaxPackets + 1;
    std::uint64_t total = 0;
    for (std::uint64_t t = 0; t < tiles; ++t) {
        const JpipRect rect = tileRect(layout, t);
        for (std::size_t c = 0; c < layout.components.size(); ++c)
            for (int r = 0; r <= layout.components[c].levels; ++r) {
                total += std::uint64_t(resolutionOf(layout, rect, int(c), r).precincts()) *
                         std::uint64_t(layout.layers);
                if (total > kMaxPackets)
                    return total;
            }
    }
    return total;
}

struct PrecinctVisit {
    int resolution;
    std::int64_t y;
    std::int64_t x;
    int component;
    std::int64_t index;
    std::uint64_t sequence;
};

// A component's next precinct at one resolution, where it starts on the reference grid.
struct PrecinctCursor {
    std::int64_t y;
    std::int64_t x;
    int component;
    std::int64_t index;
};

// Hands the tile's precincts to visit (PrecinctVisit) -> whether to go on, in the order of the
// rebuilt progression: resolution, then position on the reference grid, then component. Along its
// own grid each component's precincts already come in that order, so the components are merged
// rather than sorted: one cursor per component, however many precincts a header claims.
template <class Visit>
void forEachPrecinctInOrder(const JpipLayout& layout, const JpipRect& tile, Visit&& visit) {
    const std::size_t components = layout.components.size();
    std::vector<std::uint64_t> sequence(components, 0);
    std::vector<JpipResolution> resolutions(components);
    std::vector<PrecinctCursor> heap;
    int deepest = 0;
    for (const JpipComponentStyle& style : layout.components)
        deepest = std::max(deepest, style.levels);
    const auto place = [&](PrecinctCursor& at, int r) {
        const JpipResolution& res = resolutions[std::size_t(at.component)];
        const SizInfo::Component& k = layout.siz.components[std::size_t(at.component)];
        const int levels = layout.components[std::size_t(at.component)].levels;
        const std::int64_t px = (res.rect.x0 >> res.ppx) + at.index % res.precinctsAcross;
        const std::int64_t py = (res.rect.y0 >> res.ppy) + at.index / res.precinctsAcross;
        at.x = std::max(((px << res.ppx) << (levels - r)) * k.dx, tile.x0);
        at.y = std::max(((py << res.ppy) << (levels - r)) * k.dy, tile.y0);
    };
    const auto later = [](const PrecinctCursor& a, const PrecinctCursor& b) {
        return std::tie(a.y, a.x, a.component) > std::tie(b.y, b.x, b.component);
    };
    for (int r = 0; r <= deepest; ++r) {
        heap.clear();
        for (std::size_t c = 0; c < components; ++c) {
            if (r > layout.components[c].levels)
                continue;
            resolutions[c] = resolutionOf(layout, tile, int(c), r);
            if (resolutions[c].precincts() == 0)
                continue;
            PrecinctCursor& first = heap.emplace_back(PrecinctCursor{0, 0, int(c), 0});
            place(first, r);
        }
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            PrecinctCursor& at = heap.back();
            const auto c = std::size_t(at.component);
            if (!visit(PrecinctVisit{r, at.y, at.x, at.component, at.index,
                                     sequence[c] + std::uint64_t(at.index)}))
                return;
            if (++at.index < resolutions[c].precincts()) {
                place(at, r);
                std::push_heap(heap.begin(), heap.end(), later);
            } else {
                heap.pop_back();
            }
        }
        for (std::size_t c = 0; c < components; ++c)
            if (r <= layout.components[c].levels)
                sequence[c] += std::uint64_t(resolutions[c].precincts());
    }
}

// `count` packets without data.
void emptyPackets(const JpipLayout& layout, std::uint64_t count, std::vector<std::uint8_t>& out) {
    const std::size_t each = layout.eph ? 3 : 1;
    const std::size_t first = out.size();
    // Room for the markers that follow too, so that millions of packets are not copied again.
    const std::size_t needed = first + std::size_t(count) * each;
    if (out.capacity() < needed)
        out.reserve(std::max(needed + 64, 2 * out.capacity()));
    out.resize(needed, 0);
    if (layout.eph)
        for (std::size_t at = first; at < out.size(); at += each) {
            out[at + 1] = 0xFF;
            out[at + 2] = 0x92;
        }
}

// Precinct bins per tile: a tile without any is written without visiting its precincts.
std::vector<std::uint64_t> precinctBinsPerTile(const JpipBinSnapshot& bins, std::uint64_t tiles) {
    std::vector<std::uint64_t> counts(std::size_t(tiles), 0);
    for (auto it = bins.bins.lower_bound({JpipClass::Precinct, 0});
         it != bins.bins.end() && it->first.first == JpipClass::Precinct; ++it)
        ++counts[std::size_t(it->first.second % tiles)];
    return counts;
}

std::uint64_t tilePrecincts(const JpipLayout& layout, const JpipRect& tile) {
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < layout.components.size(); ++c)
        for (int r = 0; r <= layout.components[c].levels; ++r)
            total += std::uint64_t(resolutionOf(layout, tile, int(c), r).precincts());
    return total;
}

// Where the marker segments of tile t's header bin start: some servers send the tile-part's SOT
// segment in front of them, with or without its marker code (a header's own first two bytes are
// a marker, never the 10 of Lsot).
std::size_t tileHeaderStart(std::span<const std::uint8_t> b, std::uint64_t t) {
    const auto at16 = [&b](std::size_t at) { return std::uint64_t(b[at] << 8 | b[at + 1]); };
    if (b.size() >= 12 && at16(0) == kSOT && at16(2) == 10 && at16(4) == t)
        return 12;
    if (b.size() >= 10 && at16(0) == 10 && at16(2) == t)
        return 10;
    return 0;
}

bool writePrecinctTiles(const JpipBinSnapshot& bins, const JpipLayout& layout,
                        std::vector<std::uint8_t>& out) {
    const std::uint64_t tiles = layout.tiles();
    const std::vector<std::uint64_t> binsOfTile = precinctBinsPerTile(bins, tiles);
    for (std::uint64_t t = 0; t < tiles; ++t) {
        const std::size_t start = out.size();
        put16(out, kSOT);
        put16(out, 10);
        put16(out, std::uint32_t(t));
        put32(out, 0);
        out.push_back(0);
        out.push_back(1);
        const JpipBin* header = bins.find(JpipClass::TileHeader, t);
        // A tile whose header is still incomplete may change its coding: its packets wait.
        const bool usable = header != nullptr && header->complete;
        if (usable && !copySegments(header->bytes, tileHeaderStart(header->bytes, t), true, out))
            return false;
        put16(out, kSOD);
        const JpipRect rect = tileRect(layout, t);
        // Precincts are visited only up to the last one with data; the empty packets of the rest
        // cost a header's claim nothing but their bytes.
        std::uint64_t left = usable ? binsOfTile[std::size_t(t)] : 0;
        std::uint64_t visited = 0;
        if (left != 0)
            forEachPrecinctInOrder(layout, rect, [&](const PrecinctVisit& v) {
                ++visited;
                int written = 0;
                const JpipBin* bin =
                    bins.find(JpipClass::Precinct,
                              precinctBinId(layout, t, std::uint64_t(v.component), v.sequence));
                if (bin != nullptr) {
                    const auto blocks =
                        precinctBlocks(layout, rect, v.component, v.resolution, v.index);
                    written = completePackets(
                        bin->bytes, blocks, layout.layers, layout.eph,
                        layout.components[std::size_t(v.component)].blockStyle, out);
                    --left;
                }
                emptyPackets(layout, std::uint64_t(std::max(layout.layers - written, 0)), out);
                return left != 0;
            });
        emptyPackets(layout, (tilePrecincts(layout, rect) - visited) * std::uint64_t(layout.layers),
                     out);
        const std::uint64_t length = out.size() - start;
        if (length > std::numeric_limits<std::uint32_t>::max())
            return false;
        for (int i = 0; i < 4; ++i)
            out[start + 6 + std::size_t(i)] = std::uint8_t(length >> (24 - 8 * i));
    }
    return true;
}

// Each tile's tile-parts up to the last complete one, none claiming to know how many follow.
void writeWholeTiles(const JpipBinSnapshot& bins, const JpipLayout& layout,
                     std::vector<std::uint8_t>& out) {
    for (std::uint64_t t = 0; t < layout.tiles(); ++t) {
        const JpipBin* bin = bins.find(JpipClass::Tile, t);
        if (bin == nullptr)
            continue;
        const std::span<const std::uint8_t> b(bin->bytes);
        std::size_t at = 0;
        while (at + 14 <= b.size() && (b[at] << 8 | b[at + 1]) == kSOT &&
               (b[at + 2] << 8 | b[at + 3]) == 10 &&
               std::uint64_t(b[at + 4] << 8 | b[at + 5]) == t) {
            std::size_t length = get32(b, at + 6);
            if (length == 0 && bin->complete)
                length = b.size() - at;
            if (length < 14 || length > b.size() - at)
                break;
            const std::size_t first = out.size();
            out.insert(out.end(), b.begin() + std::ptrdiff_t(at),
                       b.begin() + std::ptrdiff_t(at + length));
            out[first + 11] = 0;
            at += length;
        }
    }
}

} // namespace

std::vector<std::uint8_t> rebuildCodestream(const JpipBinSnapshot& bins) {
    const JpipBin* main = bins.find(JpipClass::MainHeader, 0);
    if (main == nullptr || !main->complete)
        return {};
    const std::optional<JpipLayout> layout = readJpipLayout(main->bytes);
    if (!layout || packetCount(*layout) > kMaxPackets)
        return {};
    const bool wholeTiles = hasClass(bins, JpipClass::Tile) &&
                            !hasClass(bins, JpipClass::Precinct) &&
                            !hasClass(bins, JpipClass::TileHeader);
    std::vector<std::uint8_t> out(main->bytes.begin(), main->bytes.begin() + 2);
    if (!copySegments(main->bytes, 2, !wholeTiles, out))
        return {};
    if (wholeTiles)
        writeWholeTiles(bins, *layout, out);
    else if (!writePrecinctTiles(bins, *layout, out))
        return {};
    put16(out, kEOC);
    return out;
}

std::optional<JpipIdLimits> jpipIdLimits(std::span<const std::uint8_t> mainHeader) {
    const std::optional<JpipLayout> layout = readJpipLayout(mainHeader);
    if (!layout)
        return std::nullopt;
    JpipIdLimits limits;
    limits.tiles = layout->tiles();
    const std::uint64_t components = layout->components.size();
    if (limits.tiles * components > kMaxTileComponents) {
        limits.precincts = std::numeric_limits<std::uint64_t>::max();
        return limits;
    }
    std::uint64_t most = 0;
    for (std::uint64_t t = 0; t < limits.tiles; ++t) {
        const JpipRect rect = tileRect(*layout, t);
        for (std::size_t c = 0; c < components; ++c) {
            std::uint64_t count = 0;
            for (int r = 0; r <= layout->components[c].levels; ++r)
                count += std::uint64_t(resolutionOf(*layout, rect, int(c), r).precincts());
            most = std::max(most, count);
        }
    }
    const std::uint64_t grid = limits.tiles * components;
    most = std::max<std::uint64_t>(most, 1);
    limits.precincts = most > std::numeric_limits<std::uint64_t>::max() / grid
                           ? std::numeric_limits<std::uint64_t>::max()
                           : grid * most;
    return limits;
}

} // namespace Parvix::jp2kit
