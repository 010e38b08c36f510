/*
 * Builds and holds a viewer's stage chain in two steps, the part up to the pixel cache and then
 * the display conversions after it. setSource or setSourceMaskingAlpha must come first, since
 * buildCache needs a source and buildDisplayChain needs the cache that buildCache stores. Each
 * build step works on local references and stores a stage in a member only once every filter has
 * initialized, so a failure releases the partial chain and leaves the member empty.
 */
#include "viewer/pipeline/ViewerPipelineBuilder.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/alpha/PXIAlphaMaskFilter.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "filters/colour/PXIColorTransformer.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "filters/range/PXIDynamicRangeFilter.h"
#include "image/pixel/PXIPixel.h"
#include "viewer/cache/PXIPixelCacheFilter.h"

#include <algorithm>
#include <vector>

namespace Parvix {

ViewerPipelineBuilder::ViewerPipelineBuilder() = default;

// clear() runs first so the cache's queued jobs are cancelled before the cache, and then the
// source it reads from, are released.
ViewerPipelineBuilder::~ViewerPipelineBuilder() {
    clear();
    m_source.reset();
}

void ViewerPipelineBuilder::setSource(PXIImageStage* stage, PXIImagelet* imagelet) {
    m_source.assign(stage);
    m_imagelet = imagelet;
}

void ViewerPipelineBuilder::setSourceMaskingAlpha(PXIImageStage* stage, PXIImagelet* imagelet) {
    const PXIPixel* props = stage ? stage->pixelProps() : nullptr;
    if (props && props->hasAlpha()) {
        // Released again at the end of this method when initialization fails, and the plain stage
        // becomes the source.
        auto mask = StageRef<PXIAlphaMaskFilter>::adopt(PXIAlphaMaskFilter::create());
        if (mask && mask->initialize(stage, kAlphaThreshold, nullptr) == Status::Ok) {
            setSource(mask.get(), imagelet);
            return;
        }
    }
    setSource(stage, imagelet);
}

int ViewerPipelineBuilder::buildCache(PXIJobPool* pool,
                                      PXIPixelCacheFilterNotificationCallback* callback) {
    // A rebuild starts from nothing: the old cache's jobs are cancelled and the old display chain
    // is dropped.
    clear();
    StageRef<PXIImageStage> stage = m_source;
    if (!stage)
        return Status::NullPointer;
    double m = stage->minMagnification();
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (const int status = stage->dimensionsAtMagnification(m, w, h))
        return status;
    // The multi-resolution filter is skipped only when the source is already small enough at its
    // minimum magnification and can also be read up to 64x.
    if (!(std::min(w, h) <= kOverviewSide && stage->maxMagnification() >= kMaxMagnification)) {
        // Each halving rounds up, e.g. 100x200 becomes 51x101 and then 26x51, with m quartered. A
        // side stops shrinking only once it is 32 or less.
        while (std::min(w, h) > kOverviewSide) {
            w = w / 2 + 1;
            h = h / 2 + 1;
            m *= 0.5;
        }
        auto multiRes = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
        if (!multiRes)
            return Status::PipelineObjectNotMade;
        if (const int status = multiRes->initialize(stage.get(), 1.0, m, kMaxMagnification))
            return status;
        stage.assign(multiRes.get());
        // w and h are read again from the new filter, since the halved estimates can differ from
        // what it reports at m.
        if (const int status = stage->dimensionsAtMagnification(m, w, h))
            return status;
    }
    auto cache = StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
    if (!cache)
        return Status::PipelineObjectNotMade;
    if (const int status =
            cache->initialize(stage.get(), kTileSizeExponent, pool, callback, m_imagelet))
        return status;
    // Stored only on success. On any earlier return the local reference deletes the cache and the
    // intermediate filters.
    m_cache = std::move(cache);
    return Status::Ok;
}

int ViewerPipelineBuilder::buildDisplayChain(const PXIPixel& display, bool forceBandSelect) {
    // Reset before any early return, so a failed build never leaves the previous output chain in
    // place.
    m_output.reset();
    m_bandSelect = nullptr;
    if (!m_cache || !m_cache->pixelProps())
        return Status::NullPointer;
    StageRef<PXIImageStage> current(m_cache.get());
    const PXIPixel& cached = *m_cache->pixelProps();
    if (cached.baseColorScheme() == PXColorSchemeCMYK &&
        PXIColorTransformer::supportsConversion(cached, display)) {
        StageRef<PXIColorTransformer> transformer = PXIColorTransformer::create();
        if (!transformer)
            return Status::PipelineObjectNotMade;
        if (const int status = transformer->initialize(current.get(), display))
            return status;
        current.assign(transformer.get());
    }
    const PXIPixel* props = current->pixelProps();
    if (!props)
        return Status::NullPointer;
    const std::uint16_t bands = display.numBands();
    // A band select is added when the band count or colour scheme differs from the display's, or
    // when the caller forces one.
    if (props->numBands() != bands || props->colorScheme() != display.colorScheme() ||
        forceBandSelect) {
        std::vector<std::uint16_t> map;
        if (const int status = statusOfVoid([&] { map.resize(bands); }))
            return status;
        // A grey image, or one with fewer bands than the display, repeats its first band.
        const bool repeatFirst =
            props->numBands() < bands || props->baseColorScheme() == PXColorSchemeGray;
        for (std::uint16_t i = 0; i < bands; ++i)
            map[i] = repeatFirst ? 0 : i;
        // With alpha on both sides the last display band takes the source's alpha band. For
        // example, grey plus alpha shown as RGBA gives the map {0,0,0,1}.
        if (bands > 0 && props->hasAlpha() && display.hasAlpha())
            map.back() = std::uint16_t(props->numBands() - 1);
        auto select = StageRef<PXIBandSelectFilter>::adopt(PXIBandSelectFilter::create());
        if (!select)
            return Status::PipelineObjectNotMade;
        if (const int status =
                select->initialize(current.get(), map.data(), bands, display.colorScheme()))
            return status;
        m_bandSelect = select.get();
        current.assign(select.get());
    }
    auto range = StageRef<PXIDynamicRangeFilter>::adopt(PXIDynamicRangeFilter::create());
    if (!range)
        return Status::PipelineObjectNotMade;
    if (const int status =
            range->initialize(current.get(), nullptr, nullptr, display.sampleType())) {
        // m_bandSelect does not own its filter. When this method returns, the local references
        // release the select filter, so the pointer must not outlive it.
        m_bandSelect = nullptr;
        return status;
    }
    m_output.assign(range.get());
    return Status::Ok;
}

void ViewerPipelineBuilder::clear() {
    if (m_cache)
        (void)m_cache->cancelJobs();
    m_cache.reset();
    m_output.reset();
    m_bandSelect = nullptr;
}

} // namespace Parvix
