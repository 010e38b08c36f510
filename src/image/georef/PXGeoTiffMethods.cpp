#include "image/georef/PXGeoTiffMethods_internal.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXITiffDirectory.h"

// libgeotiff's own stand-ins for GDAL's portability layer clash with GDAL's headers: this file
// sees libgeotiff alone.
#include <geo_tiffp.h>

#include <climits>
#include <cstring>

namespace Parvix::georef {

namespace {

// The type libgeotiff reads a GeoTIFF tag as, or 0 for a tag that is none.
std::uint16_t geoTagType(unsigned tag) {
    switch (tag) {
    case kTiffModelPixelScale:
    case kTiffModelTiePoint:
    case kTiffModelTransformation:
    case kTiffGeoDoubleParams:
        return PXTiffDouble;
    case kTiffGeoKeyDirectory:
        return PXTiffShort;
    case kTiffGeoAsciiParams:
        return PXTiffAscii;
    default:
        return 0;
    }
}

PXITiffDirectory& directoryOf(tiff_t* handle) {
    return *reinterpret_cast<PXITiffDirectory*>(handle);
}

// libgeotiff reads a tag's values as the type it expects; an entry of any other type (from a
// damaged file) is absent for it, so that it never reads past the entry's data.
int getTag(tiff_t* handle, pinfo_t tag, int* count, void* values) {
    const PXITiffEntry* entry = directoryOf(handle).find(tag);
    if (!entry || entry->type() != geoTagType(tag) || entry->count() > INT_MAX)
        return 0;
    // Room for a zero byte after a text that lacks its own.
    const std::size_t bytes = entry->dataSize() + (entry->type() == PXTiffAscii ? 1 : 0);
    void* copy = _GTIFcalloc(static_cast<gsize_t>(bytes));
    if (!copy)
        return 0;
    if (entry->dataSize() > 0)
        std::memcpy(copy, entry->data(), entry->dataSize());
    *static_cast<void**>(values) = copy;
    *count = static_cast<int>(entry->count());
    return 1;
}

int setTag(tiff_t* handle, pinfo_t tag, int count, void* values) {
    const std::uint16_t type = geoTagType(tag);
    if (type == 0 || count < 0 || !values)
        return 0;
    const std::uint64_t n = type == PXTiffAscii ? std::strlen(static_cast<const char*>(values)) + 1
                                                : std::uint64_t(count);
    return statusOf([&] {
               return directoryOf(handle).insert(
                   std::make_unique<PXITiffEntry>(tag, type, n, values));
           }) == Status::Ok
               ? 1
               : 0;
}

tagtype_t tagType(tiff_t*, pinfo_t tag) {
    switch (geoTagType(tag)) {
    case PXTiffDouble:
        return TYPE_DOUBLE;
    case PXTiffShort:
        return TYPE_SHORT;
    case PXTiffAscii:
        return TYPE_ASCII;
    default:
        return TYPE_UNKNOWN;
    }
}

} // namespace

GeoTiffHandle openGeoTiff(const PXITiffDirectory& directory) {
    TIFFMethod methods{getTag, setTag, tagType};
    // libgeotiff only writes through the set method, which the const callers never reach.
    return GeoTiffHandle(GTIFNewWithMethods(const_cast<PXITiffDirectory*>(&directory), &methods));
}

} // namespace Parvix::georef
