/*
 * Derives convenience answers from the abstract getters: band count, color scheme and sample type
 * from the pixel props, a raw byte size, whether the dynamic range is full, and a background pixel
 * to fill with. Each answers an empty value (0, None, false or null) when the stage has no pixel
 * props or no dynamic range.
 */
#include "image/stage/PXIImage.h"

#include "image/pixel/PXIPixel.h"

namespace Parvix {

std::uint16_t PXIImage::numBands() const {
    const PXIPixel* props = pixelProps();
    return props ? props->numBands() : 0;
}

PXColorScheme PXIImage::colorScheme() const {
    const PXIPixel* props = pixelProps();
    return props ? props->colorScheme() : PXColorSchemeNone;
}

PXSampleType PXIImage::sampleType() const {
    const PXIPixel* props = pixelProps();
    return props ? props->sampleType() : PXSampleTypeNone;
}

// Both sides are widened to 64 bits before multiplying, so 70000 x 70000 x 4 bytes (19.6e9) does
// not wrap as a 32-bit product would.
std::int64_t PXIImage::rawSizeBytes() const {
    const PXIPixel* props = pixelProps();
    const std::int64_t bytes = props ? props->bytesPerPixelWithoutAlpha() : 0;
    return std::int64_t(width()) * std::int64_t(height()) * bytes;
}

bool PXIImage::isFullDynamicRange() const {
    const PXIPixel* min = minDynamicRange();
    const PXIPixel* max = maxDynamicRange();
    return min && max && min->isMinimum() && max->isMaximum();
}

std::unique_ptr<PXIPixel> PXIImage::createBackgroundPixel() const {
    // The result is a new pixel, so the caller may change it without touching the stage's own.
    if (const PXIPixel* background = backgroundPixel())
        return std::make_unique<PXIPixel>(*background);
    const PXIPixel* props = pixelProps();
    if (!props)
        return nullptr;
    auto pixel = std::make_unique<PXIPixel>(*props);
    const PXColorScheme base = pixel->baseColorScheme();
    if (base == PXColorSchemeCMY || base == PXColorSchemeCMYK)
        pixel->setToMaximum();
    else
        pixel->setToMinimum();
    // The last sample is treated as alpha and raised to maximum after the whole pixel was set; the
    // band-count test keeps the index from becoming -1.
    if (pixel->hasAlpha() && pixel->numBands() > 0)
        pixel->sample(pixel->numBands() - 1).setToMaximum();
    return pixel;
}

} // namespace Parvix
