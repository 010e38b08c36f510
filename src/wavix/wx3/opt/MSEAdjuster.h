#pragma once

#include "wavix/wx3/WX3PlaneDesc.h"

#include <cstdint>
#include <vector>

namespace Parvix {

class WX3ImageInfo;
class WX3SubblockRectLocator;

// Turns a plane record's stored distortion into the value the optimizer ranks by, and answers
// whether a subblock lies in the region being fetched.
class MSEAdjuster {
public:
    explicit MSEAdjuster(const WX3ImageInfo& info) : m_info(info) {}

    // Status::WX3NoMemory when the level weights cannot be had.
    [[nodiscard]] int init(float levelWeightBase, float firstBandWeight, float fourthBandWeight,
                           float distortionBlend);
    // The locator is not owned; none makes every descriptor relevant.
    void setRegion(const WX3SubblockRectLocator* locator);
    bool isRelevant(const WX3PlaneDesc& desc) const;
    float adjust(float distortion, const WX3PlaneDesc& desc) const;
    // Not 0: the uniform estimate is mixed into every value.
    float distortionBlend() const { return m_blend; }

private:
    const WX3ImageInfo& m_info;
    float m_firstBandWeight = 0.0f;
    float m_fourthBandWeight = 0.0f;
    float m_blend = 0.0f;
    bool m_yiq = false;
    bool m_fourthBand = false;
    std::vector<float> m_levelWeights;
    const WX3SubblockRectLocator* m_region = nullptr;
    bool m_partial = false;
};

// What a uniform quantiser's error drop would be for the plane: the subblock's area over 12,
// halved, scaled by the subband's gain and by 4 per bit-plane above the least significant.
float uniformDistortion(const WX3PlaneDesc& desc, const WX3ImageInfo& info);

} // namespace Parvix
