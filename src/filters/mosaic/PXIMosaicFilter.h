#pragma once

#include "core/StageRef.h"
#include "filters/mosaic/PXIRTree.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageStage.h"
#include "image/stage/PXIImageStageManager.h"
#include "image/stage/PXIOverrideMixins.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Parvix {

class PXIEmbeddedImage;

// One image stage made of every image of a stage manager, each placed by its georeferencing on
// one common pixel grid. It is the first stage of its pipeline. An image is opened (through the
// manager) only while a read, query or visit needs it, read strip by strip with the mosaic's
// strip height, and closed again when it is no longer read, unless told to keep its images.
class PXIMosaicFilter final : public PXIOverrideAll<PXIImageStage> {
public:
    // Visits the images under a scene; a non-zero answer ends the visit.
    class InSceneCallback {
    public:
        virtual ~InSceneCallback() = default;
        virtual int visit(const PXISceneRect& scene, int index, PXIImageStage* placedStage,
                          PXIImageStage* stage) = 0;
    };

    // A new mosaic (reference count 1), or null when memory runs out.
    static PXIMosaicFilter* create();
    ~PXIMosaicFilter() override;

    [[nodiscard]] int initialize(PXIImageStageManager* manager, const PXIPixel* background,
                                 bool allowDifferentResolutions, bool collectMetadata,
                                 int alphaMode);
    void setMergeMode(int mode, double tolerance);
    void setReleaseTilesAfterUse(bool release);

    // Opens image i when needed; the outputs are not retained for the caller.
    [[nodiscard]] int placedStage(int index, PXIImageStage*& placed, PXIImageStage*& stage);
    [[nodiscard]] int forEachStageInScene(const PXISceneRect& scene, InSceneCallback& callback);

    double overviewThreshold() const { return m_overviewThreshold; }
    bool hasOverview() const { return static_cast<bool>(m_overview); }
    // Whether image i is open now.
    bool isOpen(int index) const;

    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    PXModificationFlags modifications(const PXISceneRect& scene) const override;
    std::int64_t sceneSizeKB(const PXISceneRect& scene) const override;
    // Kept by the mosaic and passed on to every image it holds open, and to each image it opens
    // later, so that a stop is met inside an image's decode and not only between the mosaic's
    // strips. Progress stays the mosaic's own: the images' fractions are not the mosaic's.
    void setInterruptDelegate(PXIInterruptDelegate* delegate) override;
    bool clipScene(const PXISceneRect&, PXISceneRect&) const override { return false; }
    PXIMaskSource* maskSource() const override { return nullptr; }
    bool supportsCapability(int capability) const override {
        return capability == kCapabilityAnyMagnification;
    }
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    struct ImageInfo;

    PXIMosaicFilter() = default;
    [[nodiscard]] int gatherImageProperties(std::vector<ImageInfo>& records,
                                            const PXIPixel* background, bool collectMetadata);
    [[nodiscard]] int buildFootprintIndex(const std::vector<ImageInfo>& records,
                                          bool allowDifferentResolutions);
    [[nodiscard]] int setUpOverview();
    // The images whose footprint meets the scene with an area, into m_indexList.
    [[nodiscard]] int listImages(const PXISceneRect& scene) const;
    [[nodiscard]] int placedStageLocked(int index, PXIImageStage*& placed, PXIImageStage*& stage);
    [[nodiscard]] int openImage(std::size_t index, PXIImageStage*& placed, PXIImageStage*& stage);
    [[nodiscard]] int releaseTile(int index);
    [[nodiscard]] int decodeImages(PXIBandBuffer& strip, const PXISceneRect& stripScene);
    bool readsOverview(double magnification) const {
        return m_overview && magnification <= m_overviewThreshold;
    }

    // Guards the table of open images (m_stages, m_placedStages, m_stripCounters, m_indexList)
    // and each open image's read: reads, queries and visits of one mosaic come from the tile
    // loading job and the download job at once. Order: this lock before any lock of the
    // manager's container. Re-entrant because a visit may query the mosaic. The images' reads
    // ask the interrupt delegate under it, so a delegate must answer without a lock that is
    // held while this one is taken: the pixel cache takes this lock under its mutex when it
    // picks a tile through the imagelet, and answers the question without that mutex.
    mutable std::recursive_mutex m_lock;
    StageRef<PXIImageStageManager> m_manager;
    std::unique_ptr<PXIRTree> m_footprintIndex;
    std::vector<StageRef<PXIImageStage>> m_stages;
    std::vector<StageRef<PXIEmbeddedImage>> m_placedStages;
    std::vector<int> m_stripCounters;
    int m_mergeMode = 0;
    double m_tolerance = 16.0;
    int m_alphaMode = 0;
    int m_resampleKind = 1;
    double m_levelBias = 0.4150374992788438;
    bool m_releaseAfterUse = true;
    mutable std::vector<int> m_indexList;
    StageRef<PXIEmbeddedImage> m_overview;
    double m_overviewThreshold = 0;
    PXISceneRect m_readScene;
    bool m_readingOverview = false;
};

} // namespace Parvix
