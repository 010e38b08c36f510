#pragma once

#include "image/pixel/PXIPixel.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"

#include <memory>

namespace Parvix {

// Drops the alpha band of the stage before it and, where alpha lies below the threshold,
// replaces the colour samples by their band's no-data value (0 without one). The threshold is
// given on the 8-bit scale (0..255) and applied at the same fraction of the alpha band's range.
class PXIAlphaMaskFilter
    : public PXIOverridePixelProps<PXIOverrideBackgroundPixel<PXIImageFilter>> {
public:
    static constexpr int kDefaultThreshold = 127;

    // Null when memory runs out.
    static PXIAlphaMaskFilter* create();

    // A fill pixel becomes both the background and the no-data pixel.
    [[nodiscard]] int initialize(PXIImageStage* previous, int threshold, const PXIPixel* fill);

    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;

private:
    PXIAlphaMaskFilter() = default;

    bool m_alphaRemoved = false;
    int m_threshold = kDefaultThreshold;
    // The requested bands plus the alpha band, as the read in progress asks them of the source.
    std::unique_ptr<PXIPixel> m_readPixel;
};

} // namespace Parvix
