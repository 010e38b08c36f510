#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageFilter.h"

namespace Parvix {

class PXIPixelCacheFilter;

// The export chain's stage where the viewer's pixel cache sits in the display chain: reads pass
// through to the image, but from the first strip the image cannot give (damaged data, a part
// that never downloaded) on, the strips are what the view holds there (the cache's tiles, zero
// where it holds none), so that Save As and Print write what came, as the snapshot does, rather
// than nothing. The image's read is ended at that strip, since a reader that failed part way may
// not read on. Memory that ran out is no damage: it fails the read, never covered up.
class ViewHeldFallback final : public PXIImageFilter {
public:
    // Null when memory runs out.
    static ViewHeldFallback* create();

    // `held` is kept, not retained: it must outlive the reads (the viewer's cache outlives an
    // export, which runs on the UI thread).
    [[nodiscard]] int initialize(PXIImageStage* previous, PXIPixelCacheFilter* held);

    // The status of the first read of the image that failed and was made good from the view
    // (0 while none was): the file written then lacks what the view lacks.
    int firstFailure() const { return m_firstFailure; }

    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    ViewHeldFallback() = default;

    // Answers `status` when it may not be made good, else Ok after noting it.
    [[nodiscard]] int takeFromView(int status);

    PXIPixelCacheFilter* m_held = nullptr;
    // Whether the image's read is under way (begun and not failed).
    bool m_reading = false;
    int m_firstFailure = 0;
};

} // namespace Parvix
