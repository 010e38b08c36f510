#pragma once

#include "core/IntRect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIPixel;

// A decoded rectangle of one level of the pixel cache. The cache owns it and guards it with its
// mutex, except that the job loading a tile writes its planes without the mutex: nothing else
// touches the planes of a loading tile.
struct PXIPixelCacheTile {
    static constexpr std::uint32_t kLoading = 1;
    static constexpr std::uint32_t kLoaded = 2;
    // No later load can improve it.
    static constexpr std::uint32_t kComplete = 4;
    // The job loading it frees it.
    static constexpr std::uint32_t kEvicted = 8;
    // It waits in the pending list.
    static constexpr std::uint32_t kQueued = 0x10;

    // A record of the inclusive rectangle at the level, with an empty plane slot per image band.
    // Throws std::bad_alloc without memory.
    PXIPixelCacheTile(const IntRect& rect, double level, std::uint16_t imageBands);

    IntRect rect() const { return IntRect{x0, y0, x1, y1}; }
    std::int64_t width() const { return std::int64_t(x1) - x0 + 1; }
    std::int64_t height() const { return std::int64_t(y1) - y0 + 1; }
    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }

    // Whether a plane is held for every band of `bands` (by image band index).
    bool hasPlanesFor(const PXIPixel& bands) const;
    // Allocates the missing planes of `bands`, zero-filled; Status::NoMemory when one cannot be
    // had (those made before stay).
    [[nodiscard]] int allocatePlanes(const PXIPixel& bands);
    // Plane pointers of `bands`, in their order, for a buffer over this tile; each must exist.
    std::vector<void*> planeTable(const PXIPixel& bands) const;

    std::int32_t x0;
    std::int32_t y0;
    std::int32_t x1;
    std::int32_t y1;
    double level;
    std::uint32_t flags = 0;
    std::uint32_t age = 0;
    std::uint32_t readCount = 0;
    std::uint32_t updateCount = 0;
    // Indexed by image band; null until that band is loaded. Rows packed without padding.
    std::vector<std::unique_ptr<std::uint8_t[]>> planes;
    // What the planes hold, counted against the cache's memory budget.
    std::uint64_t bytes = 0;
    // The cache's request counter when a request last needed this tile; the budget frees the
    // tiles needed longest ago first.
    std::uint64_t lastNeeded = 0;
};

} // namespace Parvix
