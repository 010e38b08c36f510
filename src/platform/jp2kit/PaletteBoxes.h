#pragma once

#include "platform/jp2kit/Boxes.h"

#include <cstdint>
#include <vector>

namespace Parvix::jp2kit {

// Where a channel's samples come from: a component of a codestream, through a palette (lut >= 0)
// or directly (lut -1).
struct ChannelMapping {
    int component = -1;
    int lut = -1;
    int codestream = 0;
    bool operator==(const ChannelMapping&) const = default;
};

// A header's palette: rows of entries, one value per column, each column of its own depth and
// signedness. A component mapped through a column picks the row its sample names.
struct Palette {
    static constexpr int kMaxEntries = 1024;
    static constexpr int kMaxDepth = 38;

    int entries = 0;
    std::vector<int> depth;
    std::vector<bool> isSigned;
    // Row after row: values[row * columns() + column], signed columns sign-extended.
    std::vector<std::int64_t> values;

    int columns() const { return int(depth.size()); }
    // The row a sample names: samples past either end take the nearest row.
    std::int64_t value(std::int64_t sample, int column) const;
    bool operator==(const Palette&) const = default;
};

// The contents of an open palette box. False for a box that cannot be one: no entries or more
// than kMaxEntries, no columns, a depth past kMaxDepth, or rows past the box's end.
bool readPalette(InputBox& box, Palette& palette);

// The contents of an open component mapping box. False for a box that cannot be one: a length
// that is no whole number of entries, or a mapping type other than direct or through a palette.
bool readComponentMapping(InputBox& box, std::vector<ChannelMapping>& mappings);

} // namespace Parvix::jp2kit
