#pragma once

#include <geotiff.h>

#include <memory>

namespace Parvix {
class PXITiffDirectory;
}

namespace Parvix::georef {

struct GtifFree {
    void operator()(GTIF* gtif) const { GTIFFree(gtif); }
};
using GeoTiffHandle = std::unique_ptr<GTIF, GtifFree>;

// libgeotiff over the directory: it reads the GeoTIFF tags from it and writes them into it
// (through its client methods). Null when libgeotiff cannot be opened.
GeoTiffHandle openGeoTiff(const PXITiffDirectory& directory);

} // namespace Parvix::georef
