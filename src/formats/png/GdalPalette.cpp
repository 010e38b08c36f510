/*
 * Builds a lookup table from a GDAL colour table in one pass. The palette interpretation fixes the
 * colour scheme and how many components each entry uses. Those components are gathered plane by
 * plane while the value range and the identity test are tracked. The range then picks 8- or 16-bit
 * samples, and the planes are narrowed into that type before being handed to the table.
 */
#include "formats/png/GdalPalette_internal.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Parvix {

int lookupTableOf(GDALColorTableH colorTable, std::unique_ptr<PXIPixelLookupTable>& table,
                  bool& identity) {
    // Cleared first, so an unsupported interpretation returns with `identity` false and `table`
    // untouched.
    identity = false;
    PXColorScheme scheme = PXColorSchemeNone;
    int used = 0;
    switch (GDALGetPaletteInterpretation(colorTable)) {
    case GPI_Gray:
        scheme = PXColorSchemeGray;
        used = 1;
        break;
    case GPI_RGB:
        scheme = PXColorSchemeRGB;
        used = 3;
        // Entries that carry alpha (a PNG's tRNS) keep it, as an RGBA image keeps its own.
        for (int i = 0; i < GDALGetColorEntryCount(colorTable); ++i)
            if (GDALGetColorEntry(colorTable, i)->c4 != 255) {
                scheme |= PXColorSchemeAlpha;
                used = 4;
                break;
            }
        break;
    case GPI_CMYK:
        scheme = PXColorSchemeCMYK;
        used = 4;
        break;
    default:
        return Status::GdalColorUnsupported;
    }
    // A negative count from GDAL is treated as an empty table, so it never becomes a huge vector
    // size.
    const int count = std::max(GDALGetColorEntryCount(colorTable), 0);
    return statusOf([&] {
        // Plane-major order: component c of entry i sits at c*count+i. With 256 RGB entries, green
        // of entry 5 is at 261.
        std::vector<int> values(std::size_t(count) * used);
        int lowest = std::numeric_limits<int>::max(), highest = 0;
        identity = true;
        for (int i = 0; i < count; ++i) {
            const GDALColorEntry* entry = GDALGetColorEntry(colorTable, i);
            const short components[4] = {entry->c1, entry->c2, entry->c3, entry->c4};
            for (int c = 0; c < used; ++c) {
                const int value = components[c];
                values[std::size_t(c) * count + i] = value;
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
                // Every used component must equal its index. With alpha in use, entry 3 with alpha
                // 255 breaks the identity.
                identity = identity && value == i;
            }
        }
        // An empty table leaves lowest at INT_MAX, so the range check is skipped and highest 0
        // selects 8-bit samples.
        if (count > 0 && (lowest < 0 || highest > 0xFFFF))
            return Status::GdalTypeUnsupported;
        // A highest value of 255 gives UInt8 and 256 gives UInt16.
        const PXSampleType type = highest <= 0xFF ? PXSampleTypeUInt8 : PXSampleTypeUInt16;
        const PXIPixel layout(scheme, std::uint16_t(used), type);
        auto made = std::make_unique<PXIPixelLookupTable>(layout, std::uint32_t(count));
        if (type == PXSampleTypeUInt8) {
            // The narrowing copy is exact because the range was checked above.
            const std::vector<std::uint8_t> planes(values.begin(), values.end());
            made->setEntries(planes.data());
        } else {
            const std::vector<std::uint16_t> planes(values.begin(), values.end());
            made->setEntries(planes.data());
        }
        table = std::move(made);
        return Status::Ok;
    });
}

} // namespace Parvix
