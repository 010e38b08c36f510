/*
 * Hides an upstream alpha band and masks the colour bands by it. initialize decides whether there
 * is alpha to remove and publishes a layout, background, no-data and dynamic range cut to the
 * remaining bands. For each read, decodeBegin asks the previous stage for the requested bands plus
 * alpha and keeps that layout in m_readPixel. decodeStrip then reads into a private buffer with
 * it, flags pixels below the threshold and copies the colour bands out through maskBand. Without
 * alpha, both calls hand the read to the base filter unchanged.
 */
#include "filters/alpha/PXIAlphaMaskFilter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/alpha/PXAlphaMasking.h"
#include "image/scene/PXIBandBuffer.h"

#include <new>
#include <vector>

namespace Parvix {

namespace {

// The first n bands of `pixel`, or nothing without one.
std::unique_ptr<PXIPixel> firstBands(const PXIPixel* pixel, std::uint16_t n) {
    if (!pixel)
        return nullptr;
    return std::make_unique<PXIPixel>(*pixel, nullptr, n);
}

} // namespace

// The constructor is private, so this is the only way to make one; nothrow new gives null instead
// of throwing.
PXIAlphaMaskFilter* PXIAlphaMaskFilter::create() {
    return new (std::nothrow) PXIAlphaMaskFilter;
}

int PXIAlphaMaskFilter::initialize(PXIImageStage* previous, int threshold, const PXIPixel* fill) {
    m_threshold = threshold;
    if (const int status = PXIImageFilter::initialize(previous))
        return status;
    const PXIPixel* layout = previous ? previous->pixelProps() : nullptr;
    if (!layout)
        return Status::Failure;
    // Alpha counts as present when the colour scheme differs from its base scheme, and it is taken
    // to be the last band: over 4-band RGBA, n is 3.
    m_alphaRemoved = layout->colorScheme() != layout->baseColorScheme();
    const std::uint16_t n = std::uint16_t(layout->numBands() - (m_alphaRemoved ? 1 : 0));
    return statusOf([&] {
        if (const int status = setPixelProps(PXIPixel(*layout, nullptr, n)))
            return status;
        // A given fill overrides both upstream pixels. Either way the pixel is cut to n bands,
        // which drops the alpha value.
        const auto background = firstBands(fill ? fill : previous->backgroundPixel(), n);
        if (const int status = setBackgroundPixel(background.get()))
            return status;
        const auto noData = firstBands(fill ? fill : previous->noDataPixel(), n);
        if (const int status = setNoDataPixel(noData.get()))
            return status;
        const auto min = firstBands(previous->minDynamicRange(), n);
        const auto max = firstBands(previous->maxDynamicRange(), n);
        // The range is set only when upstream has both ends; otherwise it is left as it was.
        if (min && max)
            return setDynamicRange(*min, *max);
        return Status::Ok;
    });
}

PXModificationFlags PXIAlphaMaskFilter::modifications(const PXISceneRect& scene) const {
    const PXIImageStage* previous = previousStage();
    // Masked and InterpretedAlpha are added only when alpha is removed. With no previous stage,
    // the upstream part is PXModUnknown.
    const PXModificationFlags upstream = previous ? previous->modifications(scene) : PXModUnknown;
    return m_alphaRemoved ? upstream | PXModMasked | PXModInterpretedAlpha : upstream;
}

int PXIAlphaMaskFilter::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // Over a source without alpha there is nothing to mask: the read passes through.
    if (!m_alphaRemoved)
        return PXIImageFilter::decodeBegin(requested, scene);
    PXIImageStage* previous = previousStage();
    if (!previous || !previous->pixelProps())
        return Status::Failure;
    const PXIPixel& layout = *previous->pixelProps();
    if (const int status = statusOf([&] {
            std::vector<std::uint16_t> bands;
            if (const int status = requested.bandIndexes(bands))
                return status;
            // Alpha goes last, after the requested bands in their requested order: requesting {2,
            // 0} over RGBA reads {2, 0, 3}. The requested indexes match upstream's because this
            // stage's layout is upstream's first n bands.
            bands.push_back(std::uint16_t(layout.numBands() - 1));
            m_readPixel =
                std::make_unique<PXIPixel>(layout, bands.data(), std::uint16_t(bands.size()));
            return Status::Ok;
        }))
        return status;
    return previous->readBegin(*m_readPixel, scene);
}

int PXIAlphaMaskFilter::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    // A null m_readPixel means decodeBegin set up no masked read.
    if (!m_alphaRemoved || !m_readPixel)
        return PXIImageFilter::decodeStrip(strip, stripScene);
    // Same width and height as the strip, so the flags index both buffers alike.
    PXIBandBuffer source(*m_readPixel, strip.width(), strip.height());
    if (const int status = previousStage()->readStrip(source, stripScene))
        return status;
    std::vector<std::uint8_t> masked;
    if (const int status = statusOf([&] {
            return alphaBelowThreshold(source, std::uint16_t(source.bandCount() - 1), m_threshold,
                                       masked);
        }))
        return status;
    // Source band i holds requested band i, and the bound stops before the alpha band.
    // noDataPixel() is this stage's own, already cut to n bands.
    for (std::uint16_t band = 0; band < strip.bandCount() && band + 1 < source.bandCount();
         ++band) {
        if (const int status = maskBand(source, band, strip, band, masked, noDataPixel()))
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
