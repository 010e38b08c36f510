#pragma once

#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXIPixelLookupTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Parvix {

// A no-data value is kept through a mapping of samples (a range stretched onto bytes, a palette's
// entries expanded into colours) only where no-data samples alone take its image: whoever reads
// the mapped picture takes every sample equal to it, band by band, for a missing one, so a real
// sample that the mapping puts on the same value would be lost.

// Whether, in every band of `image` (the mapping's image of the no-data pixel), no value that
// real samples may hold there maps onto the band's value. `othersInBand(band, images)` adds the
// images in that band of those values and answers false when it cannot tell them, which keeps
// none.
bool noDataImageAlone(
    const PXIPixel& image,
    const std::function<bool(std::uint16_t band, std::vector<double>& images)>& othersInBand);

// The no-data pixel of an image whose first `entryBands` bands expand a palette's entries from
// index samples that may take `indexValues` values (indices past the table expand to 0), its
// further bands read as they are: the entry `index` names in those bands, `index` in the others,
// in `layout`. None when noDataImageAlone does not hold among the other entries, or `index` names
// no entry.
std::optional<PXIPixel> paletteNoData(const PXIPixelLookupTable& table, double index,
                                      std::uint16_t entryBands, std::uint64_t indexValues,
                                      const PXIPixel& layout);

} // namespace Parvix
