/*
 * Checks, allocates and lists the per-band sample planes of one cache tile. Planes are indexed by
 * image band, and a PXIPixel picks which bands a read needs. allocatePlanes must run before
 * planeTable, because planeTable dereferences each requested slot without checking it. bytes grows
 * with each plane made here and feeds the cache's memory budget.
 */
#include "viewer/cache/PXIPixelCacheTile.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"

#include <limits>

namespace Parvix {

PXIPixelCacheTile::PXIPixelCacheTile(const IntRect& rect, double tileLevel,
                                     std::uint16_t imageBands)
    : x0(rect.x0), y0(rect.y0), x1(rect.x1), y1(rect.y1), level(tileLevel), planes(imageBands) {}

bool PXIPixelCacheTile::hasPlanesFor(const PXIPixel& bands) const {
    for (std::uint16_t i = 0; i < bands.numBands(); ++i) {
        const std::uint16_t band = bands.sample(i).bandIndex();
        if (band >= planes.size() || !planes[band])
            return false;
    }
    return true;
}

int PXIPixelCacheTile::allocatePlanes(const PXIPixel& bands) {
    // Computed once in 64 bits from the inclusive bounds. For example, a 256 by 256 tile gives
    // 65536 samples, which is 131072 bytes at 2 bytes a sample.
    const std::uint64_t samples = std::uint64_t(width()) * std::uint64_t(height());
    for (std::uint16_t i = 0; i < bands.numBands(); ++i) {
        const std::uint16_t band = bands.sample(i).bandIndex();
        if (band >= planes.size())
            return Status::BandCountsDiffer;
        if (planes[band])
            continue;
        const std::uint64_t size = bands.sample(i).numBytes();
        // A non-positive width or height means an inverted rectangle. The division test stops
        // samples times size from wrapping size_t.
        if (width() <= 0 || height() <= 0 ||
            samples > std::numeric_limits<std::size_t>::max() / size)
            return Status::NoMemory;
        const int status = statusOfVoid(
            [&] { planes[band] = std::make_unique<std::uint8_t[]>(std::size_t(samples * size)); });
        if (status != Status::Ok)
            return status;
        // Only planes made in this call are counted, since slots already held were skipped above.
        // The loading job later adds the difference from its earlier count to the cache's total.
        bytes += samples * size;
    }
    return Status::Ok;
}

std::vector<void*> PXIPixelCacheTile::planeTable(const PXIPixel& bands) const {
    std::vector<void*> table(bands.numBands());
    for (std::uint16_t i = 0; i < bands.numBands(); ++i)
        table[i] = planes[bands.sample(i).bandIndex()].get();
    return table;
}

} // namespace Parvix
