#pragma once

#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/CodestreamHeader_internal.h"

#include <cstdint>

namespace Parvix::jp2kit {

// The most a decode may have OpenJPEG allocate. OpenJPEG lays out the code-blocks and precincts
// of every resolution of a tile before it reads a packet, so a header of a hundred bytes can
// claim gigabytes of them; a 20000 x 20000 single-tile image of three components with 64 x 64
// code-blocks needs about a third of this, a band of its samples included.
inline constexpr double kDecodeBudget = double(std::uint64_t(512) << 20);

// About what OpenJPEG allocates to decode `area` of the reference grid with the finest `discard`
// levels left out: for the largest tile, the code-block and precinct structures of every
// resolution, band and component, laid out as the finest layout the headers set for any of
// them; and the decoded samples of the area and of a tile within it.
double estimateDecodeBytes(const CodestreamHeader& header, const Dims& area, int discard);

} // namespace Parvix::jp2kit
