#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageStage.h"

namespace Parvix {

// The base of every filter: it holds (retains) the stage before it and forwards every property
// operation that no mixin or subclass overrides, setters and delegates included, to that stage.
// Its read hooks read from that stage, so a filter that overrides nothing passes scenes through.
// Releasing the last stage of a pipeline tears down the whole chain.
class PXIImageFilter : public PXIImageStage {
public:
    // Retains the stage and keeps it; called once, before anything else is asked.
    int initialize(PXIImageStage* previous);
    PXIImageStage* previousStage() const { return m_previous.get(); }
    void releasePreviousStage() { m_previous.reset(); }

    std::uint32_t width() const override;
    std::uint32_t height() const override;
    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    const PXIPixel* pixelProps() const override;
    const PXIPixel* backgroundPixel() const override;
    const PXIPixel* noDataPixel() const override;
    const PXIPixelLookupTable* pixelLookupTable() const override;
    const PXIPixel* minDynamicRange() const override;
    const PXIPixel* maxDynamicRange() const override;
    const PXIGeoCoordinates* geoCoordinates() const override;
    bool isGeoCoordinatesImplicit() const override;
    const PXIMetadataDatabase* metadata() const override;
    double minMagnification() const override;
    double maxMagnification() const override;
    bool isSelective() const override;
    // The previous stage's flags plus UNKNOWN; filters that change pixels add their own instead.
    PXModificationFlags modifications(const PXISceneRect& scene) const override;

    void setProgressDelegate(PXIProgressCallback* delegate) override;
    PXIProgressCallback* progressDelegate() const override;
    void setInterruptDelegate(PXIInterruptDelegate* delegate) override;
    PXIInterruptDelegate* interruptDelegate() const override;
    int stripHeight() const override;
    int setStripHeight(int rows) override;
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;
    bool clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const override;
    [[nodiscard]] int setBackgroundPixel(const PXIPixel* pixel) override;
    [[nodiscard]] int setNoDataPixel(const PXIPixel* pixel) override;
    [[nodiscard]] int setGeoCoordinates(const PXIGeoCoordinates& geo) override;
    [[nodiscard]] int setDynamicRange(const PXIPixel& min, const PXIPixel& max) override;
    [[nodiscard]] int setSampleBits(std::uint8_t bits) override;
    [[nodiscard]] int setPixelLookupTable(const PXIPixelLookupTable* table) override;
    [[nodiscard]] int setMetadata(const PXIMetadataDatabase* metadata) override;
    PXIMaskSource* maskSource() const override;
    bool supportsCapability(int capability) const override;

    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    StageRef<PXIImageStage> m_previous;
};

} // namespace Parvix
