/*
 * Holds the optimizer's request (byte budget, distortion weights and region) and builds algorithms
 * from it. init resets every value and makes the region the image's crop rectangle at its level
 * shift. setRegion checks a new region through a rectangle locator and keeps that locator only
 * when the region differs from the whole image. createAlgorithm builds an MSE adjuster from the
 * weights and the locator and passes it to the one-pass or lossless algorithm.
 */
#include "wavix/wx3/opt/WX3OptimizerSettings.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3SubblockLocator.h"
#include "wavix/wx3/opt/MSEAdjuster.h"
#include "wavix/wx3/opt/WX3OptAlgOnePass.h"

namespace Parvix {

WX3OptimizerSettings::WX3OptimizerSettings() = default;

WX3OptimizerSettings::WX3OptimizerSettings(const WX3ImageInfo& info) {
    init(info);
}

WX3OptimizerSettings::~WX3OptimizerSettings() = default;

void WX3OptimizerSettings::init(const WX3ImageInfo& info) {
    // The image info is only pointed to, so it must outlive these settings and every algorithm
    // they create.
    m_info = &info;
    m_targetSize = 0;
    m_firstBandWeight = 2.0f;
    m_fourthBandWeight = -1.0f;
    m_levelWeightBase = 2.0f;
    m_distortionBlend = 0.0f;
    m_regionRect = info.cropRect();
    m_regionLevel = info.levelShift();
    m_rectDiffers = false;
    m_levelDiffers = false;
    m_locator.reset();
}

int WX3OptimizerSettings::setRegion(const IntRect& rect, std::uint8_t level,
                                    std::uint8_t levelLimit) {
    if (m_info == nullptr)
        return Status::WX3BadState;
    // The locator is built locally, so any failure below returns before a member changes and the
    // previous region stays.
    std::unique_ptr<WX3SubblockRectLocator> locator;
    if (const int made =
            statusOfVoid([&] { locator = std::make_unique<WX3SubblockRectLocator>(*m_info); },
                         Status::WX3NoMemory))
        return made;
    if (const int status = locator->setRect(rect, level, levelLimit))
        return status;
    m_regionRect = locator->rect();
    m_regionLevel = std::uint8_t(locator->firstLevel());
    // Comparing the locator's rectangle, not the requested one, means a request that resolves to
    // the crop rectangle counts as no difference.
    m_rectDiffers = !(m_regionRect == m_info->cropRect());
    m_levelDiffers = m_regionLevel != m_info->levelShift();
    // Without a difference every subblock is relevant, which a locator would only slow down.
    if (m_rectDiffers || m_levelDiffers)
        m_locator = std::move(locator);
    else
        m_locator.reset();
    return Status::Ok;
}

std::unique_ptr<WX3OptAlg> WX3OptimizerSettings::createAlgorithm(int kind,
                                                                 WX3PlaneWriter& writer) const {
    if (m_info == nullptr)
        return nullptr;
    std::unique_ptr<WX3OptAlg> made;
    (void)statusOfVoid([&] {
        auto adjuster = std::make_unique<MSEAdjuster>(*m_info);
        // A failed adjuster init returns from the lambda only, so made stays null.
        if (adjuster->init(m_levelWeightBase, m_firstBandWeight, m_fourthBandWeight,
                           m_distortionBlend) != Status::Ok)
            return;
        adjuster->setRegion(m_locator.get());
        // Any kind other than kOnePass or kLossless also leaves made null, and the adjuster is
        // dropped.
        if (kind == kOnePass)
            made = std::make_unique<WX3OptAlgOnePass>(*m_info, writer, m_targetSize,
                                                      std::move(adjuster));
        else if (kind == kLossless)
            made = std::make_unique<WX3OptAlgLossless>(*m_info, writer, std::move(adjuster));
    });
    return made;
}

} // namespace Parvix
