#pragma once

#include "platform/jp2kit/SegmentReader.h"

#include <cstdint>
#include <vector>

namespace Parvix::jp2kit {

// The image and tiling marker segment.
struct SizInfo {
    struct Component {
        int depth = 0;
        bool isSigned = false;
        int dx = 1;
        int dy = 1;
    };
    int capabilities = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    std::uint32_t tileX0 = 0;
    std::uint32_t tileY0 = 0;
    std::vector<Component> components;

    std::uint32_t tilesAcross() const;
    std::uint32_t tilesDown() const;
};

// The coding style defaults of the main header.
struct CodInfo {
    bool usePrecincts = false;
    int order = 0;
    int layers = 1;
    int colourTransform = 0;
    int levels = 0;
    int blockWidthExponent = 0;
    int blockHeightExponent = 0;
    int transform = 0;
    // Per resolution, coarsest first: width and height exponents.
    std::vector<std::pair<int, int>> precincts;
};

// How a COD or COC segment lays out a tile-component's code-blocks.
struct BlockLayout {
    int levels = 0;
    int blockWidthExponent = 6;
    int blockHeightExponent = 6;
    // Per resolution, coarsest first: width and height exponents.
    std::vector<std::pair<int, int>> precincts;
    bool operator==(const BlockLayout&) const = default;
};

struct CodestreamHeader {
    SizInfo siz;
    CodInfo cod;
    // The fewest decomposition levels of any component in any tile.
    int minLevels = 0;
    // Every layout a COD or COC segment of the main header or a tile-part header sets, once.
    std::vector<BlockLayout> layouts;
};

// Reads the main header and walks the tile-part headers. Malformed data is reported as a kit
// error (reportError throws).
CodestreamHeader readCodestreamHeader(SegmentReader& reader);

} // namespace Parvix::jp2kit
