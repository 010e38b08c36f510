// The first directory of a TIFF or BigTIFF, from a memory stream and through a window that claims
// far more than its parent holds: the same status and entries both ways, only the statuses the
// reader names, and every entry's values readable as doubles up to its count and NaN past it.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "image/georef/PXITiffDirectory.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace Parvix;
using fuzzing::require;

namespace {

bool sameEntries(const PXITiffDirectory& a, const PXITiffDirectory& b) {
    if (a.count() != b.count())
        return false;
    for (std::uint64_t i = 0; i < a.count(); ++i) {
        const PXITiffEntry& x = *a.entries()[i];
        const PXITiffEntry& y = *b.entries()[i];
        if (x.tag() != y.tag() || x.type() != y.type() || x.count() != y.count() ||
            x.dataSize() != y.dataSize() ||
            (x.dataSize() && std::memcmp(x.data(), y.data(), x.dataSize()) != 0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto stream = fuzzing::memoryStreamOf(data, size);
    if (!stream)
        return 0;
    PXITiffDirectory directory;
    const int status = directory.read(*stream);
    require(status == Status::Ok || status == Status::Failure ||
            status == Status::TiffDirectoryTruncated || status == Status::NoMemory);
    std::uint16_t previous = 0;
    for (const auto& entry : directory.entries()) {
        require(previous == 0 || entry->tag() > previous);
        previous = entry->tag();
        require(entry->dataSize() == entry->count() * tiffTypeSize(entry->type()));
        require(entry->dataSize() <= size);
        if (entry->count() > 0)
            (void)entry->valueAsDouble(entry->count() - 1);
        require(std::isnan(entry->valueAsDouble(entry->count())));
    }
    if (auto window = fuzzing::overlongWindowOf(data, size)) {
        PXITiffDirectory windowed;
        require(windowed.read(*window) == status);
        require(sameEntries(directory, windowed));
    }
    return 0;
}
