#pragma once

#include "core/StageRef.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "image/scene/PXISceneRect.h"

#include <cstdint>
#include <vector>

namespace Parvix {

class PXIServerConnection;
class WavixImageStageManager;

// Whether every image a mosaic's scene touches is at best quality for its part of the scene.
// Made on the stack for one walk.
class IsBestQualityCallback final : public PXIMosaicFilter::InSceneCallback {
public:
    explicit IsBestQualityCallback(const WavixImageStageManager& manager) : m_manager(manager) {}

    // Status::WavixBadImageKind for an image of no streamed kind.
    int visit(const PXISceneRect& scene, int index, PXIImageStage* placedStage,
              PXIImageStage* stage) override;
    bool answer() const { return m_answer; }

private:
    const WavixImageStageManager& m_manager;
    bool m_answer = true;
};

// The downloads of the images a mosaic's scene touches. The walk holds the mosaic's lock, so a
// visit only keeps the image and its part of the scene; `download` runs the exchanges after it.
// Made on the stack for one walk.
class DataForSceneCallback final : public PXIMosaicFilter::InSceneCallback {
public:
    DataForSceneCallback(const WavixImageStageManager& manager, PXIServerConnection& connection,
                         std::int32_t maxRequestSize, bool& gotData)
        : m_manager(manager), m_connection(connection), m_maxRequestSize(maxRequestSize),
          m_gotData(gotData) {}

    // Status::WavixBadImageKind for an image of no streamed kind; 8 when memory runs out.
    int visit(const PXISceneRect& scene, int index, PXIImageStage* placedStage,
              PXIImageStage* stage) override;
    // Each kept image's download in walk order, until one fails; an embedded WX2 image's
    // through foreign messages, a WX3 or WX4 image's only when its part is not at best quality.
    // Every image's got-data is ORed into the caller's.
    [[nodiscard]] int download();

private:
    struct Visit {
        int kind = 0;
        std::uint32_t imageId = 0;
        StageRef<PXIImageStage> stage;
        PXISceneRect scene;
    };

    const WavixImageStageManager& m_manager;
    PXIServerConnection& m_connection;
    std::int32_t m_maxRequestSize;
    bool& m_gotData;
    std::vector<Visit> m_visits;
};

} // namespace Parvix
