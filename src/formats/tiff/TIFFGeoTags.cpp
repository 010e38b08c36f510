/*
 * Runs libgeotiff's tag registration at most once per process, thread-safely, through
 * std::call_once.
 */
#include "formats/tiff/TIFFGeoTags.h"

#include <xtiffio.h>

#include <mutex>

namespace Parvix {

void registerGeoTiffTags() {
    static std::once_flag once;
    std::call_once(once, [] { XTIFFInitialize(); });
}

} // namespace Parvix
