#pragma once

#include "viewer/cache/PXIPixelCacheFilter.h"

namespace Parvix {

// Whether the cache has a load or download queued or running: what one that waited for it to be
// idle, then ran the UI loop (whose paints may queue more), has yet to hear from.
inline bool cacheHasJobs(const PXIPixelCacheFilter& cache) {
    return (cache.flags() &
            (PXIPixelCacheFilter::kLoadRunning | PXIPixelCacheFilter::kDownloadRunning |
             PXIPixelCacheFilter::kLoadQueued | PXIPixelCacheFilter::kDownloadQueued)) != 0;
}

} // namespace Parvix
