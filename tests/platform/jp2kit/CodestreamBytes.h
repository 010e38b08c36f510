#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Parvix::jp2kit_test {

// Codestream bytes rewritten by hand, independently of the kit's own walk of them.
using CodestreamBytes = std::vector<std::uint8_t>;

// Where each tile-part's SOT marker is: the first after the main header, each next one found
// from the one before by its length (Psot), up to one whose length is 0 or runs past the bytes.
inline std::vector<std::size_t> tilePartStarts(const CodestreamBytes& codestream) {
    std::vector<std::size_t> starts;
    std::size_t at = 2;
    // The main header's marker segments, each from its length.
    while (at + 4 <= codestream.size() && codestream[at] == 0xFF && codestream[at + 1] != 0x90)
        at += 2 + (std::size_t(codestream[at + 2]) << 8 | codestream[at + 3]);
    while (at + 12 <= codestream.size() && codestream[at] == 0xFF && codestream[at + 1] == 0x90) {
        starts.push_back(at);
        const std::size_t length = std::size_t(codestream[at + 6]) << 24 |
                                   std::size_t(codestream[at + 7]) << 16 |
                                   std::size_t(codestream[at + 8]) << 8 | codestream[at + 9];
        if (length == 0)
            break;
        at += length;
    }
    return starts;
}

// The codestream with the length of its last tile-part written as 0, "to the end of the
// codestream", as an encoder that writes the tile-part before it knows its length does.
inline CodestreamBytes lastTilePartToEnd(CodestreamBytes codestream) {
    const std::vector<std::size_t> starts = tilePartStarts(codestream);
    if (!starts.empty())
        for (std::size_t i = 6; i < 10; ++i)
            codestream.at(starts.back() + i) = 0;
    return codestream;
}

} // namespace Parvix::jp2kit_test
