/*
 * Implements the viewer behaviour shared by all subclasses: attaching a control, a resampler
 * fitted to the control's display pixel, the clamped view and the fit, the observer and overlay
 * lists, and rendering. m_hooksMutex is held only while a list is copied or changed. Each
 * notification round records its thread, so removeObserver can wait for rounds still running
 * elsewhere. A change of the control or the view publishes a snapshot to the control for worker
 * threads, and setControl tells observers only after the viewer mutex is released.
 */
#include "viewer/view/PXIViewer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "viewer/control/PXIControl.h"

#include <algorithm>
#include <cmath>

namespace Parvix {

namespace {

// Removes every copy of the item, not only the first.
template <class T>
void eraseAll(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Appends the hook, moving it to the end when it is listed already, and gives it the viewer.
template <class Hook>
Hook* addHook(std::mutex& mutex, std::vector<Hook*>& list, Hook* hook, PXIViewer* viewer) {
    // A null hook leaves the list as it is.
    if (!hook)
        return nullptr;
    {
        std::lock_guard lock(mutex);
        eraseAll(list, hook);
        list.push_back(hook);
    }
    // Called outside the list lock, which is never held around a call out.
    hook->setViewer(viewer);
    return hook;
}

} // namespace

PXIViewer::PXIViewer() = default;

PXIViewer::~PXIViewer() {
    // Subclasses clear their image first, so no pipeline operation is reached from here.
    (void)PXIViewer::setControl(nullptr);
}

int PXIViewer::setControl(PXIControl* control) {
    {
        PXMutexLock lock(&m_mutex);
        // The control is swapped before the comparison. Setting the same control again answers Ok
        // without a snapshot or a notification.
        PXIControl* previous = m_control.exchange(control);
        if (previous == control)
            return Status::Ok;
        // The old pipeline is cleared while the previous control is still known.
        if (hasImage()) {
            const int status = clearPipeline();
            if (status != Status::Ok)
                return status;
        }
        // The resampler depends on the control's display pixel, so it is made again; with no
        // control it stays null.
        int status = setResampleMethod(m_resampleMethod);
        if (status != Status::Ok)
            return status;
        // The previous control is detached only if it still points at this viewer.
        if (previous && previous->viewer() == this) {
            status = previous->setViewer(nullptr);
            if (status != Status::Ok)
                return status;
        }
        // A null control answers Ok here, before any snapshot or notification.
        if (!control)
            return Status::Ok;
        if (control->viewer() != this) {
            status = control->setViewer(this);
            if (status != Status::Ok)
                return status;
        }
        // The pipeline is rebuilt for the new control's display pixel and the view is fitted to
        // its window.
        if (hasImage()) {
            status = buildPipeline();
            if (status != Status::Ok)
                return status;
            fitToWindow();
        }
        publishViewSnapshot();
    }
    notifyObservers(Observer::kControlChanged,
                    [&](Observer& observer) { observer.onControlChanged(control); });
    return Status::Ok;
}

int PXIViewer::setResampleMethod(int method) {
    m_resampleMethod = method;
    m_resampler.reset();
    PXIControl* control = m_control.load();
    if (!control)
        return Status::Ok;
    // Defaults the control may change in place before the resampler is made for the chosen sample
    // type.
    PXSampleType type = PXSampleTypeUInt8;
    std::uint16_t bands = 3;
    PXColorScheme scheme = PXColorSchemeRGB;
    control->chooseDisplayPixel(type, bands, scheme);
    const int status = statusOfVoid([&] { m_resampler = PXIResampler::create(type, method); });
    // Both a failure and a null resampler answer PipelineObjectNotMade, which leaves m_resampler
    // null.
    if (status != Status::Ok || !m_resampler)
        return Status::PipelineObjectNotMade;
    return Status::Ok;
}

void PXIViewer::setMouseMode(int mode) {
    // The same mode again notifies no one.
    if (mode == m_mouseMode)
        return;
    m_mouseMode = mode;
    notifyObservers(Observer::kMouseModeChanged,
                    [&](Observer& observer) { observer.onMouseModeChanged(mode); });
}

void PXIViewer::fitToWindow() {
    PXIControl* control = m_control.load();
    if (!control || !hasImage())
        return;
    const PXSize size = control->size();
    const double width = imageWidth();
    const double height = imageHeight();
    if (width <= 0 || height <= 0 || size.width <= 0 || size.height <= 0)
        return;
    // The largest power of two at which the whole image fits. A 800 by 600 window and a 4000 by
    // 2000 image give fit min(0.2, 0.3) = 0.2; log2 is -2.32, floor -3, so the magnification is
    // 1/8.
    const double fit = std::min(size.width / width, size.height / height);
    setView({0.5, 0.5}, std::ldexp(1.0, int(std::floor(std::log2(fit)))));
}

void PXIViewer::setView(PXPointD centre, double magnification) {
    // Compared before clamping; the centre is stored even if nothing else changes.
    const bool centreChanged = centre.x != m_centre.x || centre.y != m_centre.y;
    m_centre = centre;
    if (hasImage()) {
        const double maximum = maxMagnification();
        const double minimum = minMagnification();
        // Clamped only while there is an image. When the minimum exceeds the maximum, the minimum
        // wins.
        if (magnification > maximum)
            magnification = maximum;
        // Also a magnification that is not a number.
        if (!(magnification >= minimum))
            magnification = minimum;
    }
    const bool magnificationChanged = magnification != m_magnification;
    m_magnification = magnification;
    if (!centreChanged && !magnificationChanged)
        return;
    // Without a control there is no invalidation or snapshot, but observers are still told.
    if (PXIControl* control = m_control.load()) {
        control->invalidateContent();
        publishViewSnapshot();
    }
    notifyObservers(Observer::kViewChanged,
                    [&](Observer& observer) { observer.onViewChanged(centre, magnification); });
}

PXIViewer::Observer* PXIViewer::addObserver(Observer* observer) {
    return addHook(m_hooksMutex, m_observers, observer, this);
}

void PXIViewer::removeObserver(Observer* observer) {
    if (!observer)
        return;
    {
        std::unique_lock lock(m_hooksMutex);
        eraseAll(m_observers, observer);
        const std::thread::id self = std::this_thread::get_id();
        // Waits, with the lock released, until every round left belongs to this thread, so an
        // observer removing itself during its own notification does not block.
        m_roundEnded.wait(lock, [&] {
            return std::all_of(m_rounds.begin(), m_rounds.end(),
                               [&](std::thread::id id) { return id == self; });
        });
    }
    observer->setViewer(nullptr);
}

PXIViewer::NotificationRound::NotificationRound(const PXIViewer& viewer) : m_viewer(viewer) {
    std::lock_guard lock(viewer.m_hooksMutex);
    // The round works on this copy, so later changes to the list do not affect it.
    m_observers = viewer.m_observers;
    viewer.m_rounds.push_back(std::this_thread::get_id());
}

PXIViewer::NotificationRound::~NotificationRound() {
    {
        std::lock_guard lock(m_viewer.m_hooksMutex);
        auto& rounds = m_viewer.m_rounds;
        // Erases one entry, since nested rounds on one thread each pushed their own.
        rounds.erase(std::find(rounds.begin(), rounds.end(), std::this_thread::get_id()));
    }
    m_viewer.m_roundEnded.notify_all();
}

PXIViewer::Overlay* PXIViewer::addOverlay(Overlay* overlay) {
    return addHook(m_hooksMutex, m_overlays, overlay, this);
}

// Unlike removeObserver, this does not wait for other threads.
void PXIViewer::removeOverlay(Overlay* overlay) {
    if (!overlay)
        return;
    {
        std::lock_guard lock(m_hooksMutex);
        eraseAll(m_overlays, overlay);
    }
    overlay->setViewer(nullptr);
}

std::vector<PXIViewer::Observer*> PXIViewer::observers() const {
    std::lock_guard lock(m_hooksMutex);
    return m_observers;
}

std::vector<PXIViewer::Overlay*> PXIViewer::overlays() const {
    std::lock_guard lock(m_hooksMutex);
    return m_overlays;
}

int PXIViewer::paintOverlays(const IntRect& paintRect) {
    // Iterates a copy, in list order, so an overlay may change the list while painting.
    for (Overlay* overlay : overlays())
        if (overlay->eventMask() & Overlay::kPaint)
            overlay->onPaint(paintRect);
    return Status::Ok;
}

int PXIViewer::setWindowGeometry(PXPoint position, PXSize size) {
    // Only the size is kept; the position is passed on to observers.
    m_windowSize = size;
    publishViewSnapshot();
    notifyObservers(Observer::kWindowGeometryChanged,
                    [&](Observer& observer) { observer.onWindowGeometryChanged(position, size); });
    return Status::Ok;
}

int PXIViewer::setBackgroundPixel(const PXIPixel* pixel) {
    // The old background is dropped first, so a mismatched pixel leaves none and renderView fills
    // with zeros.
    m_background.reset();
    if (!pixel)
        return Status::Ok;
    // Without an image every pixel is a mismatch; extra bands are accepted, fewer are not.
    const PXIPixel* shown = hasImage() ? pixelProps() : nullptr;
    if (!shown || pixel->sampleType() != shown->sampleType() ||
        pixel->numBands() < shown->numBands())
        return Status::BackgroundPixelMismatch;
    return statusOfVoid([&] { m_background = std::make_unique<PXIPixel>(*pixel); },
                        Status::PipelineObjectNotMade);
}

int PXIViewer::useImageBackgroundPixel() {
    // Without an image this clears the background and answers Ok.
    return setBackgroundPixel(hasImage() ? imageBackgroundPixel() : nullptr);
}

void PXIViewer::panBy(double dx, double dy) {
    // For example, dx 0.1 moves the centre by a tenth of the image width.
    setView({m_centre.x + dx, m_centre.y + dy}, m_magnification);
}

int PXIViewer::renderView(PXIBandBuffer& buffer) {
    // With no background, or when fill fails, the buffer is zeroed.
    if (!m_background || buffer.fill(*m_background) != Status::Ok)
        buffer.zero();
    const PXISceneRect scene = viewSceneForSize(int(buffer.width()), int(buffer.height()));
    // m_resampler may be null, in which case the subclass's read decides what to do.
    const int status = readScene(scene, m_resampler.get(), buffer);
    // Observers hear of every render, failed ones included, together with the read's status.
    notifyObservers(Observer::kViewRendered,
                    [&](Observer& observer) { observer.onViewRendered(scene, buffer, status); });
    return status;
}

void PXIViewer::publishViewSnapshot() {
    PXIControl* control = m_control.load();
    // Without a control there is no one to hand it to.
    if (!control)
        return;
    PXViewSnapshot snapshot;
    snapshot.hasImage = hasImage();
    snapshot.centre = m_centre;
    snapshot.magnification = m_magnification;
    snapshot.controlSize = control->size();
    if (snapshot.hasImage) {
        snapshot.imageWidth = imageWidth();
        snapshot.imageHeight = imageHeight();
        // Without geo coordinates the snapshot keeps its default geo values.
        if (const PXIGeoCoordinates* geo = geoCoordinates())
            snapshot.geo.setValues(geo->x(), geo->y(), geo->xResolution(), geo->yResolution(),
                                   geo->xRotation(), geo->yRotation());
    }
    control->setViewSnapshot(snapshot);
}

} // namespace Parvix
