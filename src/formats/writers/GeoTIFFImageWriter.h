#pragma once

#include "formats/writers/TIFFImageWriter.h"

namespace Parvix {

// A TIFF with the GeoTIFF keys and the no-data tag, without resolution tags.
class GeoTIFFImageWriter : public TIFFImageWriter {
public:
    GeoTIFFImageWriter() : TIFFImageWriter(true) { setResolutionTags(false); }
};

} // namespace Parvix
