/*
 * Reads a codestream's main header and the header of every tile-part it can reach, reporting
 * malformed data as a kit error. readBody takes a marker segment's length and hands its body to
 * Body, from which readSiz, readCod and cocLayout parse big-endian fields. Both the main-header
 * loop and readHeaderSegments keep each distinct block layout in the header and lower the fewest
 * decomposition levels seen. The tile-part walk goes from one SOT to the next by its length alone,
 * starting from the reader's first byte, which readCodestreamHeader seeks itself.
 */
#include "platform/jp2kit/CodestreamHeader_internal.h"

#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/KitMessages.h"

#include <algorithm>
#include <string>

namespace Parvix::jp2kit {
namespace {

using namespace syntax;

// A marker segment's body, read whole.
class Body {
public:
    explicit Body(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::uint32_t u8() { return take(1); }
    std::uint32_t u16() { return take(2); }
    std::uint32_t u32() { return take(4); }
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    // Checks the bytes left before reading, then builds the value big-endian: bytes 0x01 0x02 give
    // 0x0102, 258.
    std::uint32_t take(int n) {
        if (left() < std::size_t(n))
            reportError("a marker segment ends early");
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | m_bytes[m_at++];
        return v;
    }
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// On a short read it returns false and leaves value as it was.
bool readU16(SegmentReader& reader, int& value) {
    std::uint8_t b[2];
    if (reader.read(b, 2) != 2)
        return false;
    value = b[0] << 8 | b[1];
    return true;
}

// The length field counts its own two bytes, so 2 gives an empty body and anything lower is an
// error.
Body readBody(SegmentReader& reader) {
    int length = 0;
    if (!readU16(reader, length) || length < 2)
        reportError("a marker segment without its length");
    std::vector<std::uint8_t> bytes(std::size_t(length - 2));
    if (reader.read(bytes.data(), int(bytes.size())) != int(bytes.size()))
        reportError("the codestream ends inside a marker segment");
    return Body(std::move(bytes));
}

SizInfo readSiz(Body body) {
    SizInfo s;
    s.capabilities = int(body.u16());
    s.width = body.u32();
    s.height = body.u32();
    s.x0 = body.u32();
    s.y0 = body.u32();
    s.tileWidth = body.u32();
    s.tileHeight = body.u32();
    s.tileX0 = body.u32();
    s.tileY0 = body.u32();
    const int count = int(body.u16());
    // Besides the counts, the tile grid's origin must not lie past the image's origin and its
    // first tile must reach beyond it; the sums are taken in 64 bits so a large origin plus tile
    // size cannot wrap.
    if (count < 1 || count > kMaxComponents || s.x0 >= s.width || s.y0 >= s.height ||
        s.tileWidth == 0 || s.tileHeight == 0 || s.tileX0 > s.x0 || s.tileY0 > s.y0 ||
        std::uint64_t(s.tileX0) + s.tileWidth <= s.x0 ||
        std::uint64_t(s.tileY0) + s.tileHeight <= s.y0)
        reportError("the image and tile sizes cannot be");
    for (int c = 0; c < count; ++c) {
        SizInfo::Component component;
        const std::uint32_t ssiz = body.u8();
        // The low seven bits of Ssiz hold the depth less one and the top bit the sign: 0x87 is a
        // signed depth of 8.
        component.depth = int(ssiz & 0x7F) + 1;
        component.isSigned = (ssiz & 0x80) != 0;
        component.dx = int(body.u8());
        component.dy = int(body.u8());
        if (component.depth > 38 || component.dx == 0 || component.dy == 0)
            reportError("a component's depth or sampling cannot be");
        s.components.push_back(component);
    }
    return s;
}

// The levels of a COD or COC body positioned at its first SPcod/SPcoc byte.
int readLevels(Body& body) {
    const int levels = int(body.u8());
    if (levels > kMaxLevels)
        reportError("more decomposition levels than a codestream can have");
    return levels;
}

// SPcod or SPcoc from the levels on, and the precincts that Scod or Scoc announce; the wavelet
// transform goes to `transform`.
BlockLayout readLayout(Body& body, bool usePrecincts, int& transform) {
    BlockLayout layout;
    layout.levels = readLevels(body);
    // Code-block sizes are stored as exponents less 2: a byte of 4 means blocks 2^6 = 64 samples
    // wide.
    layout.blockWidthExponent = int(body.u8()) + 2;
    layout.blockHeightExponent = int(body.u8()) + 2;
    (void)body.u8();
    transform = int(body.u8());
    // One precinct entry per resolution, levels + 1 in all; each byte holds the width exponent in
    // its low four bits and the height exponent in its high four, and without precincts every
    // resolution gets 15 and 15.
    for (int r = 0; r <= layout.levels; ++r) {
        if (usePrecincts) {
            const std::uint32_t p = body.u8();
            layout.precincts.emplace_back(int(p & 0xF), int(p >> 4));
        } else {
            layout.precincts.emplace_back(15, 15);
        }
    }
    return layout;
}

CodInfo readCod(Body body, BlockLayout& layout) {
    CodInfo c;
    const std::uint32_t style = body.u8();
    // Bit 0 of Scod says whether precinct sizes follow.
    c.usePrecincts = (style & 1) != 0;
    c.order = int(body.u8());
    c.layers = int(body.u16());
    c.colourTransform = int(body.u8());
    layout = readLayout(body, c.usePrecincts, c.transform);
    c.levels = layout.levels;
    c.blockWidthExponent = layout.blockWidthExponent;
    c.blockHeightExponent = layout.blockHeightExponent;
    c.precincts = layout.precincts;
    return c;
}

BlockLayout cocLayout(Body body, std::size_t components) {
    // Ccoc, the component index, is one byte when there are fewer than 257 components and two
    // otherwise; it is skipped, so the layout is kept whichever component it names.
    if (components < 257)
        (void)body.u8();
    else
        (void)body.u16();
    int transform = 0;
    // Bit 0 of Scoc is read before readLayout starts; the transform it returns is dropped.
    return readLayout(body, (body.u8() & 1) != 0, transform);
}

// Layouts compare field by field, so the same layout set by several segments is kept once.
void keep(std::vector<BlockLayout>& layouts, BlockLayout layout) {
    if (std::find(layouts.begin(), layouts.end(), layout) == layouts.end())
        layouts.push_back(std::move(layout));
}

// The levels set by the COD and COC segments up to the next SOT or SOD (-1 when none is set);
// their layouts are kept.
int readHeaderSegments(SegmentReader& reader, std::size_t components, int stopAt, int& levels,
                       std::vector<BlockLayout>& layouts) {
    int marker = 0;
    levels = -1;
    for (;;) {
        if (!readU16(reader, marker))
            reportError("the codestream ends inside a header");
        // When stopping at SOT, an EOC ends the header as well; an error is reported if the bytes
        // run out first.
        if (marker == stopAt || (stopAt == kSOT && marker == kEOC))
            return marker;
        if (marker < 0xFF00)
            reportError("a header holds something other than a marker segment");
        Body body = readBody(reader);
        if (marker == kCOD || marker == kCOC) {
            BlockLayout layout;
            if (marker == kCOD)
                (void)readCod(std::move(body), layout);
            else
                layout = cocLayout(std::move(body), components);
            // Takes the fewest levels among every COD and COC seen, so one component with fewer
            // levels lowers the result.
            levels = levels < 0 ? layout.levels : std::min(levels, layout.levels);
            keep(layouts, std::move(layout));
        }
    }
}

} // namespace

std::uint32_t SizInfo::tilesAcross() const {
    // Rounds up: width 1000 from tileX0 0 in tiles 256 wide gives (1000 + 255) / 256 = 4 tiles
    // across.
    return std::uint32_t((std::uint64_t(width) - tileX0 + tileWidth - 1) / tileWidth);
}

std::uint32_t SizInfo::tilesDown() const {
    return std::uint32_t((std::uint64_t(height) - tileY0 + tileHeight - 1) / tileHeight);
}

CodestreamHeader readCodestreamHeader(SegmentReader& reader) {
    CodestreamHeader header;
    int marker = 0;
    reader.setPosition(0);
    if (!readU16(reader, marker) || marker != kSOC || !readU16(reader, marker) || marker != kSIZ)
        reportError("not a codestream: no SOC and SIZ markers at its start");
    header.siz = readSiz(readBody(reader));
    const std::size_t components = header.siz.components.size();

    // The main header: COD is required; COC segments may lower a component's levels.
    bool haveCod = false;
    // Starts at the most levels there can be, so each COD or COC can only lower it.
    int mainLevels = kMaxLevels;
    for (;;) {
        if (!readU16(reader, marker))
            reportError("the codestream ends inside its main header");
        if (marker == kSOT)
            break;
        if (marker < 0xFF00)
            reportError("the main header holds something other than a marker segment");
        Body body = readBody(reader);
        if (marker == kCOD) {
            BlockLayout layout;
            header.cod = readCod(std::move(body), layout);
            haveCod = true;
            mainLevels = std::min(mainLevels, header.cod.levels);
            keep(header.layouts, std::move(layout));
        } else if (marker == kCOC) {
            BlockLayout layout = cocLayout(std::move(body), components);
            mainLevels = std::min(mainLevels, layout.levels);
            keep(header.layouts, std::move(layout));
        }
    }
    if (!haveCod)
        reportError("the main header has no COD segment");
    header.minLevels = mainLevels;

    // Tile-part headers, each found from the one before by its length.
    const std::uint64_t tiles = std::uint64_t(header.siz.tilesAcross()) * header.siz.tilesDown();
    // The first SOT's marker has already been read, so stepping back two bytes puts at on its
    // first byte.
    std::int64_t at = reader.position() - 2;
    for (;;) {
        reader.setPosition(at);
        // The walk ends quietly at EOC or where no marker can be read.
        if (!readU16(reader, marker) || marker == kEOC)
            break;
        if (marker != kSOT)
            reportError("a tile-part does not start with SOT");
        Body sot = readBody(reader);
        // Isot then Psot; the tile-part index and count that follow stay unread.
        const std::uint32_t tile = sot.u16();
        const std::uint32_t length = sot.u32();
        if (tile >= tiles)
            reportError("a tile-part names tile " + std::to_string(tile) + " beyond the grid of " +
                        std::to_string(tiles));
        int levels = -1;
        (void)readHeaderSegments(reader, components, kSOD, levels, header.layouts);
        if (levels >= 0)
            header.minLevels = std::min(header.minLevels, levels);
        // A length of 0 runs to the end of the codestream, so no later tile-part can be found from
        // it.
        if (length == 0)
            break;
        // 14 bytes is the 12-byte SOT segment plus the SOD marker; anything shorter could not hold
        // its own header, and stepping by it would not move past this SOT.
        if (length < 14)
            reportError("a tile-part shorter than its own header");
        at += length;
    }
    return header;
}

} // namespace Parvix::jp2kit
