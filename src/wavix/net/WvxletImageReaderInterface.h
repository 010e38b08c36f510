#pragma once

#include "core/PXStatus.h"
#include "support/lock/PXMutex.h"

#include <cstdint>

namespace Parvix {

class PXIOStreamInf;
class PXIServerConnection;
class PXISceneRect;

// How the downloader, the Wvxlet image reader and the plug-in drive a streamed image: whether a
// scene is at best quality, fetching a scene's data, local copies, and the readers' tuning values.
//
// The window thread sets tuning values while a download job reads them, so an implementation's
// setters and getters hold `settingsMutex()`, and `dataForScene` copies the values under it and
// runs its transaction outside it (a transaction can take seconds; the window must not wait).
class WvxletImageReaderInterface {
public:
    WvxletImageReaderInterface() = default;
    WvxletImageReaderInterface(const WvxletImageReaderInterface&) = delete;
    WvxletImageReaderInterface& operator=(const WvxletImageReaderInterface&) = delete;
    virtual ~WvxletImageReaderInterface() = default;

    virtual bool isBestQuality(const PXISceneRect& scene) = 0;
    // `gotData` is true exactly when the exchange stored something new.
    [[nodiscard]] virtual int dataForScene(const PXISceneRect& scene,
                                           PXIServerConnection& connection, bool& gotData) = 0;
    [[nodiscard]] virtual int saveLocalCopy(PXIOStreamInf& stream) = 0;
    [[nodiscard]] virtual int loadLocalCopy(PXIOStreamInf& stream) = 0;

    // Tuning values a reader does not have answer Status::WvxletSettingNotSupported (setters)
    // and -1 (getters).
    [[nodiscard]] virtual int setFirstBandWeight(float) {
        return Status::WvxletSettingNotSupported;
    }
    virtual float firstBandWeight() { return -1.0f; }
    [[nodiscard]] virtual int setFourthBandWeight(float) {
        return Status::WvxletSettingNotSupported;
    }
    virtual float fourthBandWeight() { return -1.0f; }
    [[nodiscard]] virtual int setLevelWeightBase(float) {
        return Status::WvxletSettingNotSupported;
    }
    virtual float levelWeightBase() { return -1.0f; }
    [[nodiscard]] virtual int setDistortionBlend(float) {
        return Status::WvxletSettingNotSupported;
    }
    virtual float distortionBlend() { return -1.0f; }
    [[nodiscard]] virtual int setTargetSize(std::int32_t) {
        return Status::WvxletSettingNotSupported;
    }
    virtual std::int64_t targetSize() { return -1; }
    [[nodiscard]] virtual int setQualityThreshold(float) {
        return Status::WvxletSettingNotSupported;
    }
    virtual float qualityThreshold() { return -1.0f; }
    [[nodiscard]] virtual int setMaxRequestSize(std::int32_t size) = 0;
    virtual std::int32_t maxRequestSize() = 0;

protected:
    // Guards the tuning values; a leaf: nothing else is taken while it is held.
    PXMutex& settingsMutex() { return m_settingsMutex; }

private:
    PXMutex m_settingsMutex;
};

} // namespace Parvix
