#pragma once

#include "viewer/pipeline/ViewerPipelineBuilder.h"
#include "viewer/view/PXIThreadedViewer.h"

#include <chrono>
#include <memory>

namespace Parvix {

class PXIBandSelectFilter;
class PXIImagelet;

// The viewer of one image stage: it owns the display pipeline and answers the image queries and
// reads from the pipeline's output stage. Levels of the pipeline are powers of two; the viewer's
// own resampler bridges the magnifications between them.
class PXISingleImageStageViewer : public PXIThreadedViewer {
public:
    class Pipeline final : public ViewerPipelineBuilder {
    public:
        ~Pipeline() override;
    };

    // A view is never magnified more than this.
    static constexpr double kMaxViewMagnification = 2.0;

    PXISingleImageStageViewer();
    ~PXISingleImageStageViewer() override;

    const PXIGeoCoordinates* geoCoordinates() const override;
    const PXIPixel* pixelProps() const override;
    std::uint32_t imageWidth() const override;
    std::uint32_t imageHeight() const override;
    double minMagnification() const override;
    double maxMagnification() const override;
    [[nodiscard]] int readScene(const PXISceneRect& scene, PXIResampler* resampler,
                                PXIBandBuffer& buffer) override;
    [[nodiscard]] int readSceneForObserver(const PXISceneRect& scene, PXIResampler* resampler,
                                           PXIBandBuffer& buffer) override;
    [[nodiscard]] int buildPipeline() override;
    [[nodiscard]] int clearPipeline() override;
    const PXIPixel* imageBackgroundPixel() const override;

    // Replaces the image (null shows none) and rebuilds the pipeline; Status::NoMemory when the
    // pipeline cannot be made, or the status of a chain that cannot show the image (its sample
    // type, say), which leaves the viewer without one.
    [[nodiscard]] int setImageStage(PXIImageStage* stage, PXIImagelet* imagelet);
    // How long a person waits for one view (PXIPixelCacheFilter::setWaitTimeLimit), for the
    // cache and every cache built after it; 0, as at first, for none.
    void setWaitTimeLimit(std::chrono::steady_clock::duration limit);
    PXIPixelCacheFilter* pixelCacheFilter() const;
    PXIBandSelectFilter* bandSelectFilter() const;
    PXIImageStage* outputStage() const;

private:
    [[nodiscard]] int buildDisplayPipeline();

    std::unique_ptr<Pipeline> m_pipeline;
    // Guarded by the viewer's mutex.
    std::chrono::steady_clock::duration m_waitLimit{0};
};

} // namespace Parvix
