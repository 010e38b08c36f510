/*
 * Forwards a viewer's image queries and scene reads to the viewer it observes, returning empty or
 * unit defaults when it observes none. setObservedViewer rewires the observer registration under
 * this viewer's mutex and notifies this viewer's own observers only after that lock is released.
 */
#include "viewer/view/PXIObserverViewer.h"

#include "core/PXStatus.h"
#include "viewer/control/PXIControl.h"

namespace Parvix {

PXIObserverViewer::PXIObserverViewer(std::uint32_t observerMask)
    : PXIViewer::Observer(observerMask) {}

PXIObserverViewer::~PXIObserverViewer() {
    (void)setObservedViewer(nullptr);
}

const PXIGeoCoordinates* PXIObserverViewer::geoCoordinates() const {
    return m_observed ? m_observed->geoCoordinates() : nullptr;
}

const PXIPixel* PXIObserverViewer::pixelProps() const {
    return m_observed ? m_observed->pixelProps() : nullptr;
}

std::uint32_t PXIObserverViewer::imageWidth() const {
    return m_observed ? m_observed->imageWidth() : 0;
}

std::uint32_t PXIObserverViewer::imageHeight() const {
    return m_observed ? m_observed->imageHeight() : 0;
}

// Without an observed viewer the image reports 0x0 and both magnification limits are 1.0.
double PXIObserverViewer::minMagnification() const {
    return m_observed ? m_observed->minMagnification() : 1.0;
}

double PXIObserverViewer::maxMagnification() const {
    return m_observed ? m_observed->maxMagnification() : 1.0;
}

const PXIPixel* PXIObserverViewer::imageBackgroundPixel() const {
    return m_observed ? m_observed->imageBackgroundPixel() : nullptr;
}

int PXIObserverViewer::readScene(const PXISceneRect& scene, PXIResampler* resampler,
                                 PXIBandBuffer& buffer) {
    // This viewer's mutex is taken before the observed viewer reads, following the lock order both
    // viewers share.
    PXMutexLock lock(&viewerMutex());
    // Without an observed viewer nothing is read into buffer and the call still reports success.
    return m_observed ? m_observed->readSceneForObserver(scene, resampler, buffer) : Status::Ok;
}

int PXIObserverViewer::setObservedViewer(PXIViewer* viewer) {
    {
        PXMutexLock lock(&viewerMutex());
        // Setting the same viewer again changes nothing and sends no notification.
        if (viewer == m_observed)
            return Status::Ok;
        (void)clearPipeline();
        if (m_observed)
            m_observed->removeObserver(this);
        m_observed = viewer;
        followObservedImage();
        if (viewer)
            viewer->addObserver(this);
        // The view is fitted to the window only when a window exists and a viewer is now observed.
        if (control() && viewer) {
            (void)buildPipeline();
            fitToWindow();
        }
        publishViewSnapshot();
    }
    // Called with the lock released, so an observer that calls back into this viewer does not run
    // under its mutex.
    notifyObservers(PXIViewer::Observer::kStageChanged,
                    [&](PXIViewer::Observer& observer) { observer.onStageChanged(viewer); });
    return Status::Ok;
}

void PXIObserverViewer::onStageChanged(const void*) {
    followObservedImage();
    if (PXIControl* shown = control())
        shown->invalidateContent();
}

void PXIObserverViewer::onTileLoaded(PXIImageStage* stage, const PXISceneRect& tile, int status) {
    PXIControl* shown = control();
    // A redraw is requested only for a tile that loaded successfully and whose resolution is
    // useful to the current view.
    if (status == Status::Ok && shown && stage && tileResolutionUseful(tile, *stage)) {
        shown->invalidateContent();
        (void)shown->requestRedraw();
    }
}

} // namespace Parvix
