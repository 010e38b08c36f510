#pragma once

#include "image/pixel/PXIPixel.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// Maps every sample of the stage before it linearly from a source range onto a target range,
// changing the sample type on the way; the viewer ends its pipeline with one to reach the
// display's bytes. A filter whose ranges and type change nothing passes reads straight through.
class PXIDynamicRangeFilter
    : public PXIOverridePixelProps<PXIOverrideBackgroundPixel<PXIImageFilter>> {
public:
    // Null when memory runs out.
    static PXIDynamicRangeFilter* create();

    // A null source pixel stands for the previous stage's dynamic range; a target type of 0 keeps
    // its sample type. The target range is the full range of the target type.
    [[nodiscard]] int initialize(PXIImageStage* previous, const PXIPixel* sourceMin,
                                 const PXIPixel* sourceMax, PXSampleType targetType);
    [[nodiscard]] int initializeRanges(PXIImageStage* previous, const PXIPixel* sourceMin,
                                       const PXIPixel* sourceMax, const PXIPixel& targetMin,
                                       const PXIPixel& targetMax);

    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    PXIDynamicRangeFilter() = default;
    [[nodiscard]] int storeRanges(const PXIPixel* sourceMin, const PXIPixel* sourceMax,
                                  const PXIPixel& targetMin, const PXIPixel& targetMax);
    [[nodiscard]] int convertPixel(const PXIPixel& source,
                                   std::unique_ptr<PXIPixel>& converted) const;
    // Whether every band of `pixel` is the only value of its type that the mapping takes where
    // it takes that band.
    bool mapsAlone(const PXIPixel& pixel) const;
    void computeModificationBits();

    PXModificationFlags m_modificationBits = 0;
    // The bands of the read in progress, in the previous stage's layout.
    std::unique_ptr<PXIPixel> m_readPixel;
    PXIPixel m_sourceMin, m_sourceMax, m_targetMin, m_targetMax;
};

} // namespace Parvix
