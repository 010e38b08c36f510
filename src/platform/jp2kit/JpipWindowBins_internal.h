#pragma once

#include "platform/jp2kit/JpipClient.h"
#include "platform/jp2kit/JpipDataBins.h"

namespace Parvix::jp2kit {

// Whether the cache holds whole every data-bin that a server which says it has sent all of
// `window` must have sent: the main header and, for each tile whose samples the window meets,
// the tile's header and the precincts, of every component at every resolution up to the
// window's, whose samples lie in it (or the tile itself, where the stream brings whole tiles).
// The window's resolution is the largest whose size fits its frame, and the frame scales its
// region onto it. Precincts that the window reaches only through the wavelet's filters are not
// asked for: servers differ in how far they follow them. True (nothing is known to be missing)
// when the main header is whole but cannot be read, or when the window would take more than a
// few million bins and grid cells to walk, which no reply could bring.
bool jpipHoldsWindow(const JpipDataBinCache& cache, const JpipWindow& window);

} // namespace Parvix::jp2kit
