/*
 * Reads through the previous stage and, when that read fails for any reason other than memory,
 * serves strips from the view's pixel cache instead, keeping the first such status in
 * m_firstFailure. m_reading records whether the underlying read is still open, so that its
 * decodeEnd runs exactly once.
 */
#include "plugin/controller/ViewHeldFallback.h"

#include "core/PXNoMemory.h"
#include "core/PXNoMemoryStatus.h"
#include "core/PXStatus.h"
#include "viewer/cache/PXIPixelCacheFilter.h"

#include <new>

namespace Parvix {

ViewHeldFallback* ViewHeldFallback::create() {
    return new (std::nothrow) ViewHeldFallback;
}

int ViewHeldFallback::initialize(PXIImageStage* previous, PXIPixelCacheFilter* held) {
    if (!held)
        return Status::NullArgument;
    m_held = held;
    return PXIImageFilter::initialize(previous);
}

// Memory failures pass through; any other failure is recorded once, the first nonzero, and hidden
// as Ok so that the cache can take over.
int ViewHeldFallback::takeFromView(int status) {
    if (isNoMemoryStatus(status))
        return status;
    if (m_firstFailure == 0)
        m_firstFailure = status;
    return Status::Ok;
}

int ViewHeldFallback::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // A failed readBegin has ended its own read.
    const int status = statusOf([&] { return PXIImageFilter::decodeBegin(requested, scene); });
    m_reading = status == Status::Ok;
    // A failed begin is already ended, so m_reading stays false and every strip comes from the
    // cache.
    return m_reading ? status : takeFromView(status);
}

int ViewHeldFallback::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (m_reading) {
        // A decoder may throw its failure from deep inside the strip, memory's too.
        const int status = statusOf([&] { return PXIImageFilter::decodeStrip(strip, stripScene); });
        if (status == Status::Ok)
            return status;
        // After a strip fails, the underlying read is ended at once; this strip and all later ones
        // come from the cache.
        m_reading = false;
        (void)PXIImageFilter::decodeEnd();
        if (const int told = takeFromView(status))
            return told;
    }
    return m_held->readHeld(stripScene, strip);
}

int ViewHeldFallback::decodeEnd() {
    // Nothing to end when the read failed earlier or never began.
    if (!m_reading)
        return Status::Ok;
    m_reading = false;
    const int status = PXIImageFilter::decodeEnd();
    return status == Status::Ok ? status : takeFromView(status);
}

} // namespace Parvix
