#pragma once

#include "core/IntRect.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class WX3ImageInfo;
class WX3OptAlg;
class WX3PlaneWriter;
class WX3SubblockRectLocator;

// What the optimizer is asked for: the byte budget of a data request, the distortion weights and
// the region of interest. Creates the algorithm for each run.
class WX3OptimizerSettings {
public:
    static constexpr int kOnePass = 1;
    static constexpr int kLossless = 3;

    WX3OptimizerSettings();
    // As init(info).
    explicit WX3OptimizerSettings(const WX3ImageInfo& info);
    ~WX3OptimizerSettings();
    WX3OptimizerSettings(const WX3OptimizerSettings&) = delete;
    WX3OptimizerSettings& operator=(const WX3OptimizerSettings&) = delete;

    // Every value back to its initial one over this image (not owned), the region the whole
    // image.
    void init(const WX3ImageInfo& info);

    // 0: no budget, every record of the region goes out.
    void setTargetSize(std::uint64_t bytes) { m_targetSize = bytes; }
    void setFirstBandWeight(float weight) { m_firstBandWeight = weight; }
    void setFourthBandWeight(float weight) { m_fourthBandWeight = weight; }
    void setLevelWeightBase(float base) { m_levelWeightBase = base; }
    void setDistortionBlend(float blend) { m_distortionBlend = blend; }

    std::uint64_t targetSize() const { return m_targetSize; }
    float firstBandWeight() const { return m_firstBandWeight; }
    float fourthBandWeight() const { return m_fourthBandWeight; }
    float levelWeightBase() const { return m_levelWeightBase; }
    float distortionBlend() const { return m_distortionBlend; }

    // A rectangle at level `level` (crop- and shift-relative) for a synthesis over `levelLimit`
    // levels. Status::WX3NoMemory, or the locator's Status::WX3NotFound for a rectangle or
    // level the image does not have; a failure keeps the previous region.
    [[nodiscard]] int setRegion(const IntRect& rect, std::uint8_t level, std::uint8_t levelLimit);

    // In stored-image coordinates at the region's level.
    const IntRect& regionRect() const { return m_regionRect; }
    std::uint8_t regionLevel() const { return m_regionLevel; }
    bool regionRectDiffers() const { return m_rectDiffers; }
    bool regionLevelDiffers() const { return m_levelDiffers; }
    // None while the region is the whole image.
    const WX3SubblockRectLocator* locator() const { return m_locator.get(); }

    // kOnePass with a target size, else kLossless.
    int chooseAlgorithm() const { return m_targetSize != 0 ? kOnePass : kLossless; }
    // None for another kind, exhausted memory or before init. The writer is not owned and must
    // outlive the algorithm; the store client goes to the algorithm's visitor (makeVisitor). The
    // algorithm tests relevance against this record's locator, so the region stays as it is
    // while the algorithm lives.
    std::unique_ptr<WX3OptAlg> createAlgorithm(int kind, WX3PlaneWriter& writer) const;
    std::unique_ptr<WX3OptAlg> createROIAlgorithm(WX3PlaneWriter& writer) const {
        return createAlgorithm(chooseAlgorithm(), writer);
    }

private:
    const WX3ImageInfo* m_info = nullptr;
    std::uint64_t m_targetSize = 0;
    float m_firstBandWeight = 2.0f;
    // Negative: a fourth ink or key band ranks after every other band.
    float m_fourthBandWeight = -1.0f;
    float m_levelWeightBase = 2.0f;
    float m_distortionBlend = 0.0f;
    IntRect m_regionRect;
    std::uint8_t m_regionLevel = 0;
    bool m_rectDiffers = false;
    bool m_levelDiffers = false;
    std::unique_ptr<WX3SubblockRectLocator> m_locator;
};

} // namespace Parvix
