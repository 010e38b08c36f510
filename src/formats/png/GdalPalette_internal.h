#pragma once

#include "image/pixel/PXIPixelLookupTable.h"

#include <gdal.h>

#include <memory>

namespace Parvix {

// GDAL's colour table as a lookup table of its own colour model (grey, RGB or CMYK; RGB with
// alpha where an entry is not opaque), in the smallest unsigned type that holds its values.
// `identity` tells whether every used component of entry i is i (a grey ramp that needs no
// expansion). Status::GdalColorUnsupported for an HLS table, GdalTypeUnsupported for a negative
// value or one above 65535, NoMemory.
[[nodiscard]] int lookupTableOf(GDALColorTableH colorTable,
                                std::unique_ptr<PXIPixelLookupTable>& table, bool& identity);

} // namespace Parvix
