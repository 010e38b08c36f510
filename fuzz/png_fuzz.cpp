// The PNG reader's glue around GDAL's PNG driver (colour interpretations, palettes and the alpha
// of their entries, a transparent colour taken as alpha, band types, the range and no-data value
// GDAL reports) on any bytes: the open answers a status, and a file that opens reads its corner
// without a fault.
#include "FuzzScene.h"
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "formats/png/PNGImageReader.h"
#include "support/path/PXFilePath.h"

#include <cpl_vsi.h>

#include <cstddef>
#include <cstdint>

using namespace Parvix;

namespace {

// GDAL reads the input where it lies, as a file of its in-memory file system; nothing beside it.
constexpr const char* kPath = "/vsimem/fuzz.png";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VSILFILE* file =
        VSIFileFromMemBuffer(kPath, const_cast<GByte*>(data), vsi_l_offset(size), FALSE);
    if (!file)
        return 0;
    VSIFCloseL(file);
    {
        auto reader = PNGImageReader::create();
        fuzzing::require(bool(reader));
        if (reader->initialize(PXFilePath(kPath, PXPathUtf8), false) == Status::Ok)
            (void)fuzzing::readCorner(*reader);
    }
    VSIUnlink(kPath);
    return 0;
}
