#pragma once

#include "platform/jp2kit/JpipDataBins.h"

#include <cstdint>
#include <vector>

namespace Parvix::jp2kit {

// The codestream the bins of a snapshot hold, for the decoder: empty while the main header is
// incomplete or cannot be read. From precinct bins (and tile headers), every tile is written
// with its packets in an order where layers change fastest: a precinct gives its complete
// packets (found by reading their headers) and empty ones for the rest, and no SOP marker.
// From tile bins alone, each tile gives its tile-parts up to the last complete one. Segments
// that point into the original file (TLM, PLM, PLT, PPM, PPT, POC) are left out.
std::vector<std::uint8_t> rebuildCodestream(const JpipBinSnapshot& bins);

// Limits of the bins' ids for the layout in the main header: tiles, and a bound on precinct
// ids; none while the main header is incomplete or unreadable.
struct JpipIdLimits {
    std::uint64_t tiles = 0;
    std::uint64_t precincts = 0;
};
std::optional<JpipIdLimits> jpipIdLimits(std::span<const std::uint8_t> mainHeader);

} // namespace Parvix::jp2kit
