#pragma once

#include "viewer/view/PXIViewer.h"

namespace Parvix {

// A viewer without a pipeline or threads of its own: it shows the image of another viewer (the
// observed one) by reading through it, at its own view in its own window, and listens to it as an
// observer. The order of their mutexes is always this viewer's first, the observed one's second.
class PXIObserverViewer : public PXIViewer, public PXIViewer::Observer {
public:
    explicit PXIObserverViewer(std::uint32_t observerMask = 0);
    // Stops observing.
    ~PXIObserverViewer() override;

    const PXIGeoCoordinates* geoCoordinates() const override;
    const PXIPixel* pixelProps() const override;
    std::uint32_t imageWidth() const override;
    std::uint32_t imageHeight() const override;
    double minMagnification() const override;
    double maxMagnification() const override;
    // Through the observed viewer, with this viewer's resampler.
    [[nodiscard]] int readScene(const PXISceneRect& scene, PXIResampler* resampler,
                                PXIBandBuffer& buffer) override;
    [[nodiscard]] int buildPipeline() override { return 0; }
    [[nodiscard]] int clearPipeline() override { return 0; }
    const PXIPixel* imageBackgroundPixel() const override;

    [[nodiscard]] int setObservedViewer(PXIViewer* viewer);
    PXIViewer* observedViewer() const { return m_observed; }

    void onStageChanged(const void* source) override;
    // On a pool worker thread.
    void onTileLoaded(PXIImageStage* stage, const PXISceneRect& tile, int status) override;

protected:
    // This viewer has an image while the observed one has: a viewer observed without one gives
    // no pixel layout to paint with.
    void followObservedImage() { setHasImage(m_observed && m_observed->hasImage()); }

private:
    PXIViewer* m_observed = nullptr;
};

} // namespace Parvix
