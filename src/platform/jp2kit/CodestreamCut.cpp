#include "platform/jp2kit/CodestreamCut_internal.h"

#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/JpipLayout_internal.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <tuple>

namespace Parvix::jp2kit {
namespace {

using namespace syntax;

// Above this many precincts in a tile, or packets, a tile-part cut short is left out.
constexpr std::int64_t kMaxPrecincts = std::int64_t(1) << 20;
constexpr std::int64_t kMaxPackets = std::int64_t(1) << 22;

// Big-endian value of `count` bytes at `at`, or false when they cannot all be read below `end`.
bool readAt(SegmentReader& reader, std::int64_t at, int count, std::int64_t end,
            std::uint32_t& value) {
    if (at < 0 || at + count > end)
        return false;
    std::uint8_t bytes[4] = {};
    reader.setPosition(at);
    if (reader.read(bytes, count) != count)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return true;
}

bool readBytes(SegmentReader& reader, std::int64_t from, std::int64_t to,
               std::vector<std::uint8_t>& bytes) {
    if (to - from > INT_MAX)
        return false;
    bytes.resize(std::size_t(to - from));
    reader.setPosition(from);
    return reader.read(bytes.data(), int(bytes.size())) == int(bytes.size());
}

// Walks the marker segments of a header from `at` to the marker at `stop`; false when they do
// not reach it within `end`, or, when `plain`, when one of them lays the packets out otherwise
// than the main header's coding style does.
bool segmentsTo(SegmentReader& reader, std::int64_t at, std::int64_t end, std::uint32_t stop,
                std::int64_t& stopAt, bool plain) {
    std::uint32_t marker = 0, length = 0;
    for (;;) {
        if (!readAt(reader, at, 2, end, marker) || marker < 0xFF00)
            return false;
        if (marker == stop) {
            stopAt = at;
            return true;
        }
        if (plain && (marker == std::uint32_t(kCOD) || marker == std::uint32_t(kCOC) ||
                      marker == std::uint32_t(kPOC) || marker == std::uint32_t(kPPM) ||
                      marker == std::uint32_t(kPPT)))
            return false;
        if (!readAt(reader, at + 2, 2, end, length) || length < 2)
            return false;
        at += 2 + std::int64_t(length);
    }
}

// Whether the marker segments of a header, from `at` to the marker at `stop`, leave the packets
// as the main header's coding style lays them out.
bool plainSegments(SegmentReader& reader, std::int64_t at, std::int64_t end, std::uint32_t stop,
                   std::int64_t& stopAt) {
    return segmentsTo(reader, at, end, stop, stopAt, true);
}

struct Precinct {
    int component;
    int resolution;
    std::int64_t index;
    // Where it starts on the reference grid, within the tile.
    std::int64_t y;
    std::int64_t x;
};

// The complete packets at the start of a tile's data, read in the codestream's progression
// order: their bytes, and how many of the tile's packets are left.
class TilePackets {
public:
    TilePackets(const JpipLayout& layout, std::uint64_t tile)
        : m_layout(layout), m_tile(tileRect(layout, tile)) {}

    struct Complete {
        std::size_t bytes;
        std::int64_t left;
        // Whether the packet after them runs past the data, rather than cannot be followed.
        bool cutShort;
    };

    // None when the packets cannot be followed.
    std::optional<Complete> complete(std::span<const std::uint8_t> data) {
        m_data = data;
        if (!list())
            return std::nullopt;
        const int order = m_layout.order;
        const int layers = m_layout.layers;
        if (order == 0 || order == 1) {
            // LRCP and RLCP: precincts in their own order within each component and resolution.
            for (int outer = 0; outer < (order == 0 ? layers : m_deepest + 1); ++outer)
                for (int inner = 0; inner < (order == 0 ? m_deepest + 1 : layers); ++inner) {
                    const int resolution = order == 0 ? inner : outer;
                    for (std::size_t i = m_first[std::size_t(resolution)];
                         i < m_first[std::size_t(resolution) + 1]; ++i)
                        if (!packet(i))
                            return done();
                }
            return done();
        }
        if (order > 4)
            return std::nullopt;
        // The position orders visit a precinct where it starts on the reference grid.
        for (const SizInfo::Component& k : m_layout.siz.components)
            if (k.dx != 1 || k.dy != 1)
                return std::nullopt;
        const auto key = [order](const Precinct& p) {
            if (order == 2)
                return std::tuple(std::int64_t(p.resolution), p.y, p.x, p.component, 0);
            if (order == 3)
                return std::tuple(p.y, p.x, std::int64_t(p.component), p.resolution, 0);
            return std::tuple(std::int64_t(p.component), p.y, p.x, p.resolution, 0);
        };
        std::vector<std::size_t> sorted(m_precincts.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            sorted[i] = i;
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
            return key(m_precincts[a]) < key(m_precincts[b]);
        });
        for (const std::size_t i : sorted)
            for (int layer = 0; layer < layers; ++layer)
                if (!packet(i))
                    return done();
        return done();
    }

private:
    // Every precinct of the tile, components within resolutions, each in its own order.
    bool list() {
        for (const JpipComponentStyle& style : m_layout.components) {
            if (!PrecinctPackets::readable(style.blockStyle))
                return false;
            m_deepest = std::max(m_deepest, style.levels);
        }
        for (int r = 0; r <= m_deepest; ++r) {
            m_first.push_back(m_precincts.size());
            for (std::size_t c = 0; c < m_layout.components.size(); ++c) {
                const JpipComponentStyle& style = m_layout.components[c];
                if (r > style.levels)
                    continue;
                const JpipResolution res = resolutionOf(m_layout, m_tile, int(c), r);
                const std::int64_t count = res.precincts();
                if (count > kMaxPrecincts - std::int64_t(m_precincts.size()))
                    return false;
                const SizInfo::Component& k = m_layout.siz.components[c];
                const int levelno = style.levels - r;
                for (std::int64_t p = 0; p < count; ++p) {
                    const std::int64_t px = (res.rect.x0 >> res.ppx) + p % res.precinctsAcross;
                    const std::int64_t py = (res.rect.y0 >> res.ppy) + p / res.precinctsAcross;
                    m_precincts.push_back(
                        {int(c), r, p, std::max(((py << res.ppy) << levelno) * k.dy, m_tile.y0),
                         std::max(((px << res.ppx) << levelno) * k.dx, m_tile.x0)});
                }
            }
        }
        m_first.push_back(m_precincts.size());
        if (std::int64_t(m_precincts.size()) * m_layout.layers > kMaxPackets)
            return false;
        m_readers.resize(m_precincts.size());
        return true;
    }

    Complete done() const {
        return {m_at, std::int64_t(m_precincts.size()) * m_layout.layers - m_read, m_cutShort};
    }

    // Reads the precinct's next packet; false when it is not there whole.
    bool packet(std::size_t i) {
        std::optional<PrecinctPackets>& reader = m_readers[i];
        if (!reader) {
            const Precinct& p = m_precincts[i];
            const auto blocks =
                precinctBlocks(m_layout, m_tile, p.component, p.resolution, p.index);
            if (PrecinctPackets::countBlocks(blocks) > PrecinctPackets::kMaxBlocks)
                return false;
            reader.emplace(blocks);
        }
        std::size_t at = m_at;
        const PrecinctPackets::Result result = reader->next(m_data, at, m_layout.eph);
        m_cutShort = result == PrecinctPackets::Result::CutShort;
        if (result != PrecinctPackets::Result::Read)
            return false;
        m_at = at;
        ++m_read;
        return true;
    }

    const JpipLayout& m_layout;
    const JpipRect m_tile;
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
    std::int64_t m_read = 0;
    bool m_cutShort = false;
    int m_deepest = 0;
    std::vector<Precinct> m_precincts;
    // Where each resolution's precincts start in m_precincts, and where the last one's end.
    std::vector<std::size_t> m_first;
    std::vector<std::optional<PrecinctPackets>> m_readers;
};

// The tile-part at `at` runs past `end`: keeps its complete packets when they can be followed,
// else leaves it out.
CodestreamCut cutTilePart(SegmentReader& reader, const std::optional<JpipLayout>& layout,
                          std::int64_t at, std::uint32_t tile, bool continued, std::int64_t end,
                          bool skipsNone) {
    const CodestreamCut without{at};
    // Too few bytes for a tile-part header and SOD: OpenJPEG fails before it allocates.
    if (skipsNone)
        return end - at < kSotBytes + 2
                   ? without
                   : CodestreamCut{end, false, at + kPsotOffset, std::uint32_t(end - at)};
    std::int64_t sod = 0;
    if (!layout || continued || !plainSegments(reader, at + kSotBytes, end, kSOD, sod))
        return without;
    const std::int64_t data = sod + 2;
    std::vector<std::uint8_t> bytes;
    if (data > end || !readBytes(reader, data, end, bytes))
        return without;
    const auto kept = TilePackets(*layout, tile).complete(bytes);
    if (!kept)
        return without;
    CodestreamCut cut{
        data + std::int64_t(kept->bytes), true, at + kPsotOffset, 0, kept->left, layout->eph};
    const std::int64_t length = cut.end + cut.padding() - at;
    if (length > std::int64_t(UINT32_MAX))
        return without;
    cut.psot = std::uint32_t(length);
    return cut;
}

// The main header, from SOC to the first SOT: where it ends, whether a PPM segment keeps packet
// headers apart, and the layout of the packets when they follow its coding style (no POC or PPM
// segment). None when it cannot be walked within `end`.
struct MainHeader {
    std::int64_t end = 0;
    bool packed = false;
    std::optional<JpipLayout> layout;
};

std::optional<MainHeader> readMainHeader(SegmentReader& reader, std::int64_t end) {
    std::uint32_t marker = 0, length = 0;
    MainHeader header;
    header.end = 2;
    if (!readAt(reader, 0, 2, end, marker) || marker != std::uint32_t(kSOC))
        return std::nullopt;
    bool plain = true;
    for (;;) {
        if (!readAt(reader, header.end, 2, end, marker) || marker < 0xFF00)
            return std::nullopt;
        if (marker == std::uint32_t(kSOT))
            break;
        if (!readAt(reader, header.end + 2, 2, end, length) || length < 2)
            return std::nullopt;
        header.packed = header.packed || marker == std::uint32_t(kPPM);
        plain = plain && marker != std::uint32_t(kPOC) && marker != std::uint32_t(kPPM);
        header.end += 2 + std::int64_t(length);
    }
    std::vector<std::uint8_t> bytes;
    if (plain && readBytes(reader, 0, header.end, bytes))
        header.layout = readJpipLayout(bytes);
    return header;
}

// Whether an EOC marker lies between `from` and `to`. Coded data never holds one: a byte after
// 0xFF in packets is below 0x90.
bool holdsEndMarker(SegmentReader& reader, std::int64_t from, std::int64_t to) {
    std::uint8_t chunk[4096];
    bool afterFF = false;
    for (std::int64_t at = from; at < to;) {
        const int count = int(std::min<std::int64_t>(to - at, sizeof chunk));
        reader.setPosition(at);
        if (reader.read(chunk, count) != count)
            return false;
        for (int i = 0; i < count; ++i) {
            if (afterFF && chunk[i] == std::uint8_t(kEOC & 0xFF))
                return true;
            afterFF = chunk[i] == 0xFF;
        }
        at += count;
    }
    return false;
}

// Whether the tile-part at `at`, whose length of 0 runs it to the EOC marker that ends the
// codestream, reaches that marker within the first `end` bytes: its last two bytes, or one that
// bytes follow which are nothing of the picture, as after any end marker. `data` is where its
// packets start, or -1 when its header is not all there.
bool reachesEndMarker(SegmentReader& reader, std::int64_t at, std::int64_t end,
                      std::int64_t& data) {
    std::int64_t sod = 0;
    data = -1;
    if (!segmentsTo(reader, at + kSotBytes, end, kSOD, sod, false))
        return false;
    data = sod + 2;
    std::uint32_t last = 0;
    if (end - 2 >= data && readAt(reader, end - 2, 2, end, last) && last == std::uint32_t(kEOC))
        return true;
    return holdsEndMarker(reader, data, end);
}

// Above this many bytes, the packets of a last tile-part without an end marker are not followed
// to see whether they are all there: it is taken as cut short.
constexpr std::int64_t kMaxFollowedLastPart = std::int64_t(64) << 20;

// Whether the tile-part at `at`, of length 0, is all within the first `end` bytes: it reaches its
// end marker, or, where its packets can be followed, all of them are there, the marker alone
// missing. Without the marker the bytes may stop anywhere, so a tile-part whose packets cannot be
// followed is taken as cut.
bool lastTilePartWhole(SegmentReader& reader, const std::optional<JpipLayout>& layout,
                       std::int64_t at, std::uint32_t tile, bool continued, std::int64_t end) {
    std::int64_t data = 0, sod = 0;
    if (reachesEndMarker(reader, at, end, data))
        return true;
    std::vector<std::uint8_t> bytes;
    if (data < 0 || !layout || continued ||
        !plainSegments(reader, at + kSotBytes, end, kSOD, sod) ||
        end - data > kMaxFollowedLastPart || !readBytes(reader, data, end, bytes))
        return false;
    const auto kept = TilePackets(*layout, tile).complete(bytes);
    return kept && kept->left == 0;
}

CodestreamCut walk(SegmentReader& reader, std::int64_t end, bool skipsNone) {
    std::uint32_t marker = 0, length = 0;
    const std::optional<MainHeader> main = readMainHeader(reader, end);
    if (!main)
        return {};
    std::int64_t at = main->end;
    const std::optional<JpipLayout>& layout = main->layout;

    std::vector<bool> seen(std::size_t(1) << 16, false);
    for (;;) {
        if (at + 2 > end)
            return {at};
        if (!readAt(reader, at, 2, end, marker) || marker == std::uint32_t(kEOC))
            return {};
        std::uint32_t tile = 0;
        if (marker != std::uint32_t(kSOT) || !readAt(reader, at + 4, 2, end, tile) ||
            !readAt(reader, at + kPsotOffset, 4, end, length))
            return {at};
        // A length of 0 runs to the EOC marker at the end of the codestream.
        if (length == 0) {
            std::int64_t data = 0;
            if (reachesEndMarker(reader, at, end, data))
                return {};
            return cutTilePart(reader, layout, at, tile, seen[tile], end, skipsNone);
        }
        if (length < std::uint32_t(kSotBytes + 2))
            return {at};
        if (std::int64_t(length) > end - at)
            return cutTilePart(reader, layout, at, tile, seen[tile], end, skipsNone);
        seen[tile] = true;
        at += length;
    }
}

// Above this many bytes a tile-part whose bytes are not all zero is taken to hold data without
// following its packets.
constexpr std::int64_t kMaxFollowedBytes = std::int64_t(1) << 20;

// The bytes from `from` on that are zero, up to `to`.
std::int64_t zerosFrom(SegmentReader& reader, std::int64_t from, std::int64_t to) {
    std::uint8_t chunk[4096];
    for (std::int64_t at = from; at < to;) {
        const int count = int(std::min<std::int64_t>(to - at, sizeof chunk));
        reader.setPosition(at);
        if (reader.read(chunk, count) != count)
            return at - from;
        const auto* nonZero =
            std::find_if(chunk, chunk + count, [](std::uint8_t b) { return b != 0; });
        if (nonZero != chunk + count)
            return at + (nonZero - chunk) - from;
        at += count;
    }
    return to - from;
}

bool nothingCoded(SegmentReader& reader, std::int64_t end, bool skipsNone) {
    std::uint32_t marker = 0, length = 0;
    const std::optional<MainHeader> main = readMainHeader(reader, end);
    // Packet headers kept apart: the tile-parts' zero bytes may be code-block data.
    if (!main || main->packed)
        return false;
    std::int64_t at = main->end;
    const std::optional<JpipLayout>& layout = main->layout;
    std::vector<std::uint8_t> bytes;

    std::vector<bool> seen(std::size_t(1) << 16, false);
    bool found = false;
    for (;;) {
        if (!readAt(reader, at, 2, end, marker) || marker == std::uint32_t(kEOC))
            return found;
        std::uint32_t tile = 0;
        if (marker != std::uint32_t(kSOT) || !readAt(reader, at + 4, 2, end, tile) ||
            !readAt(reader, at + kPsotOffset, 4, end, length) ||
            (length != 0 && length < std::uint32_t(kSotBytes + 2)))
            return false;
        // A length of 0 runs to the EOC marker at the end of the codestream.
        std::uint32_t last = 0;
        const bool eoc =
            length == 0 && readAt(reader, end - 2, 2, end, last) && last == std::uint32_t(kEOC);
        const bool whole = length == 0 ? eoc : std::int64_t(length) <= end - at;
        const std::int64_t partEnd =
            length == 0 ? (eoc ? end - 2 : end) : std::min(end, at + std::int64_t(length));
        std::int64_t sod = 0;
        if (!plainSegments(reader, at + kSotBytes, partEnd, kSOD, sod))
            return false;
        const std::int64_t data = sod + 2;
        // An empty packet is a zero byte, its header's first bit saying it holds nothing.
        const std::int64_t zeros = zerosFrom(reader, data, partEnd);
        if (data + zeros < partEnd) {
            // Unless the first packet that holds something runs past the end of a tile-part cut
            // short, which a decode that skips packets is not handed (findWholePart).
            if (skipsNone || whole || !layout || seen[tile] || partEnd - data > kMaxFollowedBytes ||
                !readBytes(reader, data, partEnd, bytes))
                return false;
            const auto kept = TilePackets(*layout, tile).complete(bytes);
            if (!kept || !kept->cutShort || std::int64_t(kept->bytes) > zeros)
                return false;
        }
        seen[tile] = true;
        found = true;
        if (length == 0)
            return found;
        at += length;
    }
}

TilePartBytes walkTileParts(SegmentReader& reader, std::int64_t end) {
    TilePartBytes parts;
    const std::optional<MainHeader> main = readMainHeader(reader, end);
    if (!main)
        return parts;
    parts.mainHeader = main->end;
    std::uint32_t marker = 0, tile = 0, length = 0;
    for (std::int64_t at = main->end; at < end;) {
        if (!readAt(reader, at, 2, end, marker) || marker != std::uint32_t(kSOT) ||
            !readAt(reader, at + 4, 2, end, tile) ||
            !readAt(reader, at + kPsotOffset, 4, end, length))
            break;
        const std::int64_t bytes =
            length == 0 ? end - at : std::min<std::int64_t>(length, end - at);
        parts.tiles[tile] += bytes;
        if (length < std::uint32_t(kSotBytes))
            break;
        at += bytes;
    }
    return parts;
}

bool stopsShort(SegmentReader& reader, std::int64_t end, std::uint64_t tiles) {
    const std::optional<MainHeader> main = readMainHeader(reader, end);
    // A main header cut short fails the open itself.
    if (!main)
        return false;
    // A tile-part's index has 16 bits: a grid of more tiles is refused elsewhere.
    constexpr std::uint64_t kMostTiles = std::uint64_t(1) << 16;
    std::vector<std::uint16_t> parts(std::size_t(std::min(tiles, kMostTiles)), 0);
    std::vector<std::uint8_t> declared(parts.size(), 0);
    std::uint32_t marker = 0, tile = 0, length = 0, count = 0;
    for (std::int64_t at = main->end; at + 2 <= end;) {
        if (!readAt(reader, at, 2, end, marker) || marker == std::uint32_t(kEOC))
            return false;
        // Damage, not a cut: what follows is not for this walk to judge.
        if (marker != std::uint32_t(kSOT))
            return false;
        if (!readAt(reader, at + 4, 2, end, tile) ||
            !readAt(reader, at + kPsotOffset, 4, end, length) ||
            !readAt(reader, at + kPsotOffset + 5, 1, end, count))
            return true;
        if ((length != 0 && length < std::uint32_t(kSotBytes + 2)) || tile >= parts.size())
            return false;
        if (length == 0 ? !lastTilePartWhole(reader, main->layout, at, tile, parts[tile] > 0, end)
                        : std::int64_t(length) > end - at)
            return true;
        if (parts[tile] < UINT16_MAX)
            ++parts[tile];
        declared[tile] = std::uint8_t(count);
        // The last tile-part: it runs to the end.
        if (length == 0)
            break;
        at += length;
    }
    for (std::size_t t = 0; t < parts.size(); ++t)
        if (parts[t] == 0 || parts[t] < declared[t])
            return true;
    return false;
}

} // namespace

std::int64_t TilePartBytes::largest() const {
    std::int64_t most = 0;
    for (const auto& [tile, bytes] : tiles)
        most = std::max(most, bytes);
    return most;
}

TilePartBytes tilePartBytes(SegmentReader& reader, std::int64_t end) {
    const std::int64_t position = reader.position();
    TilePartBytes parts = walkTileParts(reader, end);
    reader.setPosition(position);
    return parts;
}

bool endsBeforeItsData(SegmentReader& reader, std::int64_t end, std::uint64_t tiles) {
    const std::int64_t position = reader.position();
    const bool cut = stopsShort(reader, end, tiles);
    reader.setPosition(position);
    return cut;
}

void CodestreamCut::apply(std::uint8_t* bytes, std::int64_t position, std::int64_t count) const {
    if (!cuts())
        return;
    const auto put = [&](std::int64_t at, std::uint8_t value) {
        if (at >= position && at < position + count)
            bytes[at - position] = value;
    };
    if (psotAt >= 0)
        for (int i = 0; i < 4; ++i)
            put(psotAt + i, std::uint8_t(psot >> (8 * (3 - i))));
    if (!eoc)
        return;
    const std::int64_t eocAt = end + padding();
    for (std::int64_t at = std::max(end, position); at < std::min(eocAt, position + count); ++at) {
        static constexpr std::uint8_t kEmptyWithEph[] = {0x00, 0xFF, 0x92};
        put(at, eph ? kEmptyWithEph[(at - end) % 3] : 0x00);
    }
    put(eocAt, std::uint8_t(kEOC >> 8));
    put(eocAt + 1, std::uint8_t(kEOC & 0xFF));
}

CodestreamCut findWholePart(SegmentReader& reader, std::int64_t end, bool skipsNone) {
    const std::int64_t position = reader.position();
    const CodestreamCut cut = walk(reader, end, skipsNone);
    reader.setPosition(position);
    return cut;
}

bool holdsNoCodedData(SegmentReader& reader, std::int64_t end, bool skipsNone) {
    const std::int64_t position = reader.position();
    const bool none = nothingCoded(reader, end, skipsNone);
    reader.setPosition(position);
    return none;
}

} // namespace Parvix::jp2kit
