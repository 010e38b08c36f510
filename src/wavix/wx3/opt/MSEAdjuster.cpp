/*
 * Weights the distortion stored in a plane record before the optimizer ranks it: an optional blend
 * with a uniform-quantiser estimate, YIQ and fourth-component band factors, then a per-level
 * weight. init must run before adjust, since it sets the colour flags and fills the level weights;
 * setRegion alone drives isRelevant. uniformDistortion builds its estimate from subblock size,
 * subband position and bit-plane.
 */
#include "wavix/wx3/opt/MSEAdjuster.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3SubblockLocator.h"

namespace Parvix {

namespace {

constexpr std::uint8_t kColourYIQ = 8;
constexpr std::uint8_t kColourYIQK = 9;
constexpr std::uint8_t kColourCMYK = 11;
constexpr std::uint8_t kColourRGBK = 12;

// How much of the luminance error the chrominance bands of YIQ carry into the picture.
constexpr float kYIQWeights[3] = {1.0f, 0.5091170f, 0.5091170f};

} // namespace

int MSEAdjuster::init(float levelWeightBase, float firstBandWeight, float fourthBandWeight,
                      float distortionBlend) {
    m_firstBandWeight = firstBandWeight;
    m_fourthBandWeight = fourthBandWeight;
    m_blend = distortionBlend;
    const std::uint8_t colour = m_info.colorCode;
    m_yiq = colour == kColourYIQ || colour == kColourYIQK;
    m_fourthBand = colour == kColourYIQK || colour == kColourCMYK || colour == kColourRGBK;
    return statusOfVoid(
        [&] {
            // One weight per subband, defaulting to 1; an allocation failure is turned into
            // WX3NoMemory by statusOfVoid.
            m_levelWeights.assign(m_info.subbandCount(), 1.0f);
            for (std::size_t s = 0; s < m_levelWeights.size(); ++s) {
                // Subbands 1-4 are the coarsest level's, each four after them one level finer.
                const std::size_t e = s == 0 ? 0 : (s - 1) / 4;
                float power = 1.0f;
                // Subbands 0 to 4 get e = 0 and weight 1; with a base of 2, subband 9 gets e = 2
                // and weight 1/4.
                for (std::size_t k = 0; k < e; ++k)
                    power *= levelWeightBase;
                m_levelWeights[s] = 1.0f / power;
            }
        },
        Status::WX3NoMemory);
}

void MSEAdjuster::setRegion(const WX3SubblockRectLocator* locator) {
    m_region = locator;
    const IntRect whole{0, 0, std::int32_t(m_info.width) - 1, std::int32_t(m_info.height) - 1};
    // The region counts as partial only when its rect differs from the whole image; otherwise
    // isRelevant skips the per-subblock test.
    m_partial = locator != nullptr && !(locator->rect() == whole);
}

bool MSEAdjuster::isRelevant(const WX3PlaneDesc& desc) const {
    if (m_region == nullptr)
        return true;
    if (!m_region->isSelected(desc.subband))
        return false;
    return !m_partial || m_region->isNeeded(desc.subband, desc.subblock);
}

float MSEAdjuster::adjust(float x, const WX3PlaneDesc& desc) const {
    if (m_blend != 0.0f) {
        // t = 3b² − 2b³: a blend of 0.5 gives t = 0.5, and a blend of 1 replaces x entirely by the
        // uniform estimate.
        const float t = (3.0f - 2.0f * m_blend) * m_blend * m_blend;
        x = t * uniformDistortion(desc, m_info) + (1.0f - t) * x;
    }
    if (m_yiq && desc.band < 3) {
        // The weight is applied squared, so bands 1 and 2 scale by about 0.26 while band 0 keeps
        // its value before firstBandWeight.
        const float c = kYIQWeights[desc.band];
        x = x * (c * c);
    }
    if (m_yiq && desc.band == 0)
        x = x * m_firstBandWeight;
    if (m_fourthBand && desc.band == 3)
        x = x * m_fourthBandWeight;
    // Subbands past the weight table keep their value.
    if (desc.subband < m_levelWeights.size())
        x = x * m_levelWeights[desc.subband];
    return x;
}

float uniformDistortion(const WX3PlaneDesc& desc, const WX3ImageInfo& info) {
    std::uint32_t w = 0, h = 0;
    // An out-of-range subband, or one without columns, gives zero area and so an estimate of 0.
    if (desc.subband < info.subbands().size() && info.subbands()[desc.subband].columns != 0) {
        std::uint32_t row = 0, column = 0;
        info.subblockRowColumn(desc.subband, desc.subblock, row, column);
        info.subblockSizeOf(desc.subband, row, column, w, h);
    }
    float u = float(w) * float(h);
    // 1/24 is the area over 12, halved.
    u = u * 0.0416666679f;
    const std::uint32_t s = desc.subband;
    std::uint32_t r = s;
    std::uint32_t n = 0;
    // Each four subbands past 4 are one level finer and quarter the value; r is the matching
    // coarsest subband, e.g. s = 10 gives n = 2 and r = 2.
    if (s > 4) {
        n = (s - 5) / 4 + 1;
        r = s - 4 * n;
    }
    for (std::uint32_t k = 0; k < n; ++k)
        u = u * 0.25f;
    if (r == 4)
        u = u * 0.0625f;
    else if (r == 2 || r == 3)
        u = u * 0.25f;
    // Each plane below 31 multiplies by 4: plane 29 gains a factor of 16, plane 31 none.
    for (int k = desc.plane; k < 31; ++k)
        u = u * 4.0f;
    return u;
}

} // namespace Parvix
