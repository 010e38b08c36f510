/*
 * Checks that a no-data pixel keeps an image of its own after a mapping of samples, and builds
 * that pixel for palette-expanded images. paletteNoData validates the index and the table, fills a
 * copy of the layout with the palette entry and the index, then passes noDataImageAlone a callback
 * that lists every other image a band can take.
 */
#include "image/pixel/PXNoDataAlone.h"

#include <algorithm>
#include <cstring>

namespace Parvix {
namespace {

// Entry `entry`'s value in band `band` of the table's block, band after band.
double entryValue(const PXIPixelLookupTable& table, std::uint16_t band, std::uint32_t entry) {
    // Entries are stored band after band, so with 256 entries band 2, entry 5 sits at 517; UInt16
    // entries are read through memcpy at twice that byte offset.
    const std::size_t at = std::size_t(band) * table.entryCount() + entry;
    if (table.sampleType() == PXSampleTypeUInt16) {
        std::uint16_t v = 0;
        std::memcpy(&v, table.entries() + at * sizeof v, sizeof v);
        return v;
    }
    return table.entries()[at];
}

} // namespace

bool noDataImageAlone(
    const PXIPixel& image,
    const std::function<bool(std::uint16_t band, std::vector<double>& images)>& othersInBand) {
    for (std::uint16_t band = 0; band < image.numBands(); ++band) {
        std::vector<double> others;
        if (!othersInBand(band, others))
            return false;
        const double value = image.sample(band).valueAsDouble();
        // Exact equality: a NaN band value matches nothing and passes.
        if (std::find(others.begin(), others.end(), value) != others.end())
            return false;
    }
    return true;
}

std::optional<PXIPixel> paletteNoData(const PXIPixelLookupTable& table, double index,
                                      std::uint16_t entryBands, std::uint64_t indexValues,
                                      const PXIPixel& layout) {
    const PXSampleType type = table.sampleType();
    // The range test runs first, so the uint32 cast only sees values inside the table; the cast
    // then rejects fractions, since 3.5 becomes 3.
    if (!(index >= 0 && index < double(table.entryCount()) &&
          index == double(std::uint32_t(index))) ||
        (type != PXSampleTypeUInt8 && type != PXSampleTypeUInt16) || !table.entries() ||
        table.entriesSizeBytes() != table.tableSizeBytes() || entryBands > table.numBands() ||
        entryBands > layout.numBands())
        return std::nullopt;
    const auto entry = std::uint32_t(index);
    PXIPixel noData(layout);
    // Every band starts at the index, so the bands past entryBands keep it when the entry bands
    // are overwritten below.
    noData.setAllValues(index);
    for (std::uint16_t band = 0; band < entryBands; ++band)
        noData.sample(band).setValueFromDouble(entryValue(table, band, entry));
    const bool alone =
        noDataImageAlone(noData, [&](std::uint16_t band, std::vector<double>& images) {
            // A band read as it is takes each index as its own value: the no-data index alone.
            if (band >= entryBands)
                return true;
            for (std::uint32_t other = 0; other < table.entryCount(); ++other)
                if (other != entry)
                    images.push_back(entryValue(table, band, other));
            // Index samples that can name more values than the table holds, say 256 values against
            // 200 entries, may expand to 0, so 0 is another image.
            if (indexValues > table.entryCount())
                images.push_back(0.0);
            return true;
        });
    if (!alone)
        return std::nullopt;
    return noData;
}

} // namespace Parvix
