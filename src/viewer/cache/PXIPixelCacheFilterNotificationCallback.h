#pragma once

namespace Parvix {

class PXIImageStage;
class PXIPixelCacheFilter;
class PXISceneRect;

// Told by the pixel cache's jobs what they do. Every call comes on a pool worker thread with no
// cache lock held, so an implementation may take its own locks but must not touch UI objects.
class PXIPixelCacheFilterNotificationCallback {
public:
    virtual void tileLoadStarted(PXIPixelCacheFilter* cache, PXIImageStage* stage,
                                 const PXISceneRect& tileScene) = 0;
    // status is 0 also when the read was interrupted because the cache shuts down.
    virtual void tileLoadFinished(PXIPixelCacheFilter* cache, PXIImageStage* stage,
                                  const PXISceneRect& tileScene, int status) = 0;
    virtual void downloadStarted(PXIPixelCacheFilter* cache, const PXISceneRect& scene) = 0;
    virtual void downloadFinished(PXIPixelCacheFilter* cache, const PXISceneRect& scene,
                                  int status) = 0;

protected:
    PXIPixelCacheFilterNotificationCallback() = default;
    PXIPixelCacheFilterNotificationCallback(const PXIPixelCacheFilterNotificationCallback&) =
        default;
    PXIPixelCacheFilterNotificationCallback&
    operator=(const PXIPixelCacheFilterNotificationCallback&) = default;
    // Never deleted through this interface.
    ~PXIPixelCacheFilterNotificationCallback() = default;
};

} // namespace Parvix
