#pragma once

#include "platform/jp2kit/SegmentReader.h"

#include <cstdint>
#include <map>

namespace Parvix::jp2kit {

// What a decoder hands OpenJPEG of a codestream that runs past its bytes (a file cut short, or a
// decode limited to its first bytes). Told to go on past a packet or tile-part that claims more
// than is left, OpenJPEG 2.5.0 allocates what a tile-part claims and, where it skips such a packet
// (a reduced level, fewer layers or components, a precinct outside the area), reads past the end
// of its buffer. So a decode that skips packets gets the whole part: the bytes up to the end of
// the last complete packet, empty packets for the rest of the tile, the length (Psot) of the
// tile-part rewritten to end with them, and an EOC marker, which OpenJPEG decodes strictly. A
// decode that skips none gets every byte, the length of the tile-part cut short rewritten to end
// with them, and OpenJPEG decodes what it can of the packet cut short too.
struct CodestreamCut {
    // The bytes kept; -1 when the codestream is whole.
    std::int64_t end = -1;
    // Whether the empty packets and an EOC marker follow them; OpenJPEG decodes strictly but
    // where they do not.
    bool eoc = true;
    // The offset of the rewritten Psot field; -1 when none is rewritten.
    std::int64_t psotAt = -1;
    std::uint32_t psot = 0;
    // Empty packets after the bytes kept, each an EPH marker after its header byte when eph.
    std::int64_t emptyPackets = 0;
    bool eph = false;

    bool cuts() const { return end >= 0; }
    bool strict() const { return !cuts() || eoc; }
    // The bytes a decoder reads.
    std::int64_t length() const { return eoc ? end + padding() + 2 : end; }
    std::int64_t padding() const { return emptyPackets * (eph ? 3 : 1); }
    // Rewrites what falls within `count` bytes read at `position`: the Psot field, the empty
    // packets and the EOC marker.
    void apply(std::uint8_t* bytes, std::int64_t position, std::int64_t count) const;
};

// Walks the main header and the tile-parts over the first `end` bytes, each tile-part from the
// one before by its length, and, unless the decode skips no packet, the packets of a tile-part
// cut short. Where they cannot be followed (packed packet headers, progression changes, coding
// styles of the tile's own, a tile continued from an earlier tile-part, several lengths per
// code-block), the tile-part cut short is left out whole. The reader's position is restored.
CodestreamCut findWholePart(SegmentReader& reader, std::int64_t end, bool skipsNone);

// Whether a decode of the first `end` bytes is handed no coded data at all: every tile-part's
// packets are empty (a zero byte each), but for a first packet that holds something and runs past
// the bytes of a tile-part cut short, which findWholePart leaves out where the decode skips
// packets. False where it cannot be told (packet headers kept apart, tile-part headers of their
// own, packets that cannot be followed). The reader's position is restored.
bool holdsNoCodedData(SegmentReader& reader, std::int64_t end, bool skipsNone);

// The bytes of the codestream's parts within its first `end` bytes: the main header, and each
// tile's tile-parts (their headers included), each tile-part from the one before by its length.
// A tile-part that claims more than is left, or runs to the end (a length of 0), ends there; the
// walk stops at the first thing that is not a tile-part. The reader's position is restored.
struct TilePartBytes {
    std::int64_t mainHeader = 0;
    std::map<std::uint32_t, std::int64_t> tiles;
    std::int64_t of(std::uint32_t tile) const {
        const auto found = tiles.find(tile);
        return found == tiles.end() ? 0 : found->second;
    }
    std::int64_t largest() const;
};
TilePartBytes tilePartBytes(SegmentReader& reader, std::int64_t end);

// Whether the first `end` bytes, all there is of a codestream read whole, stop short of its data:
// a tile-part claims more bytes than are left or its header is cut, or, the bytes ending between
// tile-parts, a tile of the grid's `tiles` has none, or fewer than its TNsot field says it has. A
// last tile-part of length 0 runs to the EOC marker that ends the codestream: without one, it is
// cut short unless its packets can be followed and are all there. Neither an EOC marker missing
// after whole tile-parts nor bytes after it count (nothing of the picture is missing then). The
// reader's position is restored.
bool endsBeforeItsData(SegmentReader& reader, std::int64_t end, std::uint64_t tiles);

} // namespace Parvix::jp2kit
