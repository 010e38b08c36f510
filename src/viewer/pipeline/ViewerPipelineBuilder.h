#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageStage.h"

namespace Parvix {

class PXIBandSelectFilter;
class PXIImagelet;
class PXIJobPool;
class PXIPixel;
class PXIPixelCacheFilter;
class PXIPixelCacheFilterNotificationCallback;

// Turns any image stage into a chain a window can show quickly: a multi-resolution filter in
// front of sources that cannot be read small or large enough, the pixel cache behind it, and
// after the cache the conversions to the window's display pixel (8-bit grey or RGB):
//   [alpha mask] -> [multi-resolution] -> cache -> [colour transformer for CMYK]
//     -> [band select] -> dynamic range (the output stage)
// Each filter holds the stage before it, so the output stage keeps the whole chain alive.
class ViewerPipelineBuilder {
public:
    ViewerPipelineBuilder();
    ViewerPipelineBuilder(const ViewerPipelineBuilder&) = delete;
    ViewerPipelineBuilder& operator=(const ViewerPipelineBuilder&) = delete;
    // Stops the cache's jobs before releasing anything.
    virtual ~ViewerPipelineBuilder();

    // Holds the stage (releasing the one held before) and keeps the imagelet (not owned).
    void setSource(PXIImageStage* stage, PXIImagelet* imagelet);
    // The same behind an alpha mask (threshold 127, no fill) when the stage has an alpha band.
    // When the mask cannot be made the stage itself is the source: the image is then shown with
    // its alpha band unmasked rather than not at all.
    void setSourceMaskingAlpha(PXIImageStage* stage, PXIImagelet* imagelet);
    // The chain up to the cache. Status::PipelineObjectNotMade when a filter cannot be made,
    // Status::NullPointer without a source; a filter's failure as it is.
    [[nodiscard]] int buildCache(PXIJobPool* pool,
                                 PXIPixelCacheFilterNotificationCallback* callback);
    // The chain after the cache. Status::PipelineObjectNotMade when a filter cannot be made,
    // Status::NoMemory without memory for the band map, Status::NullPointer without a cache.
    [[nodiscard]] int buildDisplayChain(const PXIPixel& display, bool forceBandSelect);
    // Stops the cache's jobs and drops everything after the source.
    void clear();

    PXIImageStage* source() const { return m_source.get(); }
    PXIPixelCacheFilter* cache() const { return m_cache.get(); }
    PXIImageStage* outputStage() const { return m_output.get(); }
    PXIBandSelectFilter* bandSelectFilter() const { return m_bandSelect; }

    // The source's shorter side is brought down to this many pixels at the chain's minimum
    // magnification, and the chain reads up to kMaxMagnification.
    static constexpr std::uint32_t kOverviewSide = 32;
    static constexpr double kMaxMagnification = 64.0;
    static constexpr int kTileSizeExponent = 8;
    static constexpr int kAlphaThreshold = 127;

private:
    StageRef<PXIImageStage> m_source;
    PXIImagelet* m_imagelet = nullptr;
    StageRef<PXIPixelCacheFilter> m_cache;
    StageRef<PXIImageStage> m_output;
    // Held by the output chain, not by the builder.
    PXIBandSelectFilter* m_bandSelect = nullptr;
};

} // namespace Parvix
