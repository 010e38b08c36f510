/*
 * Creates PNG readers and registers GDAL's PNG driver once per process, whichever thread asks
 * first.
 */
#include "formats/png/PNGImageReader.h"

#include <gdal_frmts.h>

#include <mutex>
#include <new>

namespace Parvix {

StageRef<PNGImageReader> PNGImageReader::create() {
    return StageRef<PNGImageReader>::adopt(new (std::nothrow) PNGImageReader);
}

void PNGImageReader::registerDriver() {
    static std::once_flag once;
    std::call_once(once, [] { GDALRegister_PNG(); });
}

} // namespace Parvix
