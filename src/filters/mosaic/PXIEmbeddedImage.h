#pragma once

#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// Places the stage before it (the content) at a pixel offset inside a larger canvas of its own
// size. The canvas answers its own size, pixel layout (optionally with an alpha band added),
// background and no-data pixels and georeferencing; a read gives the background where there is
// no content and the content's pixels, copied or merged, where there is.
class PXIEmbeddedImage final
    : public PXIOverrideDimensions<
          PXIOverridePixelProps<PXIOverrideBackgroundPixel<PXIOverrideGeoCoord<PXIImageFilter>>>> {
public:
    // A new canvas (reference count 1), or null when memory runs out.
    static PXIEmbeddedImage* create();
    ~PXIEmbeddedImage() override;

    // alphaMode 0 adds no alpha band, 1 adds one, 2 adds one and sets it opaque wherever content
    // is written; an upstream that has alpha already keeps its layout (mode 0).
    [[nodiscard]] int initialize(PXIImageStage* upstream, std::uint32_t width, std::uint32_t height,
                                 double xOffset, double yOffset, const PXIPixel* background,
                                 const PXIPixel* noData, int alphaMode);
    int setFillBackground(bool fill) {
        m_fillBackground = fill;
        return 0;
    }
    int setMergeMode(int mode, double tolerance) {
        m_mergeMode = mode;
        m_tolerance = tolerance;
        return 0;
    }
    int alphaMode() const { return m_alphaMode; }

    // The content's position in the canvas at magnification m.
    std::int32_t xOffsetAtMagnification(double m) const;
    std::int32_t yOffsetAtMagnification(double m) const;
    // The part of the upstream a canvas scene covers, in the upstream's pixels at the scene's
    // magnification; false when it covers nothing.
    bool coveredPart(const PXISceneRect& scene, PXISceneRect& covered) const;

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;
    bool clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const override;
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    PXIEmbeddedImage() = default;
    [[nodiscard]] int beginUpstream(const PXIPixel& pixel, const PXISceneRect& scene);
    [[nodiscard]] int endUpstream();

    double m_xOffset = 0;
    double m_yOffset = 0;
    PXISceneRect m_readScene;
    PXISceneRect m_coveredScene;
    bool m_hasContent = false;
    int m_firstContentStrip = 0;
    int m_lastContentStrip = 0;
    // Whether this canvas has an upstream read open: only a read it began is ever ended here,
    // whatever its strip counters say after a failure.
    bool m_upstreamReading = false;
    bool m_fillBackground = false;
    int m_mergeMode = 0;
    double m_tolerance = 16.0;
    int m_alphaMode = 0;
    std::unique_ptr<PXIPixel> m_requestPixel;
};

// The pixel with an alpha band (value 0) appended, or a copy when it has one.
PXIPixel pixelWithAlpha(const PXIPixel& pixel);

} // namespace Parvix
