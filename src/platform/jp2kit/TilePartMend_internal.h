#pragma once

#include "platform/jp2kit/SegmentReader.h"

#include <cstdint>

namespace Parvix::jp2kit {

// A tile-part whose length (Psot) runs past the end of the codestream. Told to go on past such a
// length, OpenJPEG still allocates the whole claimed length before it reads what is there, so a
// damaged length of 2 GB costs 2 GB; the decoder hands it this length instead, which ends the
// tile-part where the bytes end, as OpenJPEG's reading would.
struct TilePartMend {
    // The offset of the Psot field within the codestream; -1 when nothing needs mending.
    std::int64_t psotAt = -1;
    std::uint32_t length = 0;

    bool needed() const { return psotAt >= 0; }
    // Overwrites the mended field where it falls within `count` bytes read at `position`.
    void apply(std::uint8_t* bytes, std::int64_t position, std::int64_t count) const;
};

// Walks the main header's marker segments and then the tile-parts, each from the one before by
// its length, over the first `end` bytes. The walk stops quietly at anything malformed: it only
// looks for the first tile-part that claims more than is left, and leaves the rest to OpenJPEG.
// The reader's position is restored.
TilePartMend findOverlongTilePart(SegmentReader& reader, std::int64_t end);

} // namespace Parvix::jp2kit
