#pragma once

#include "core/StageRef.h"
#include "formats/tiff/TIFFXImageReader.h"

namespace Parvix {

// The TIFF reader the system creates.
class TIFFImageReader : public TIFFXImageReader {
public:
    // Null when memory runs out.
    static StageRef<TIFFImageReader> create();

private:
    TIFFImageReader() = default;
};

} // namespace Parvix
