#pragma once

#include "core/PXIReferenceCountedObject.h"
#include "image/pixel/PXSampleType.h"
#include "image/stage/PXModificationFlags.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIPixel;
class PXIPixelLookupTable;
class PXIGeoCoordinates;
class PXIMetadataDatabase;
class PXISceneRect;

// The abstract image: size, pixel layout, special pixels, palette, dynamic range,
// georeferencing, metadata, the magnifications it can be read at, and what its pixels went
// through. Getters answer the stage's own objects (null when it has none).
class PXIImage : public PXIReferenceCountedObject {
public:
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    [[nodiscard]] virtual int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                        std::uint32_t& height) const = 0;
    virtual const PXIPixel* pixelProps() const = 0;
    virtual const PXIPixel* backgroundPixel() const = 0;
    virtual const PXIPixel* noDataPixel() const = 0;
    virtual const PXIPixelLookupTable* pixelLookupTable() const = 0;
    virtual const PXIPixel* minDynamicRange() const = 0;
    virtual const PXIPixel* maxDynamicRange() const = 0;
    virtual const PXIGeoCoordinates* geoCoordinates() const = 0;
    // True when the geo coordinates are the default made from the image size.
    virtual bool isGeoCoordinatesImplicit() const = 0;
    virtual const PXIMetadataDatabase* metadata() const = 0;
    virtual double minMagnification() const = 0;
    virtual double maxMagnification() const = 0;
    // True when part of the image can be decoded without decoding all of it.
    virtual bool isSelective() const = 0;
    virtual PXModificationFlags modifications(const PXISceneRect& scene) const = 0;

    std::uint16_t numBands() const;
    // With the alpha bits.
    PXColorScheme colorScheme() const;
    PXSampleType sampleType() const;
    // width x height x bytes per pixel without alpha: the size compression ratios are taken of.
    std::int64_t rawSizeBytes() const;
    // True when the dynamic range spans every band's whole type.
    bool isFullDynamicRange() const;
    // The background pixel, or else the pixel props at the type's maximum for CMY and CMYK
    // (white paper) and minimum otherwise, alpha at its maximum; null without pixel props.
    std::unique_ptr<PXIPixel> createBackgroundPixel() const;
};

} // namespace Parvix
