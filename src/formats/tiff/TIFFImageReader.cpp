/*
 * Creates readers with a nothrow new, so a failed allocation yields a null reference instead of
 * throwing.
 */
#include "formats/tiff/TIFFImageReader.h"

#include <new>

namespace Parvix {

StageRef<TIFFImageReader> TIFFImageReader::create() {
    return StageRef<TIFFImageReader>::adopt(new (std::nothrow) TIFFImageReader);
}

} // namespace Parvix
