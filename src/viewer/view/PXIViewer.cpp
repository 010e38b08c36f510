#include "viewer/view/PXIViewer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/stage/PXIImageStage.h"
#include "viewer/control/PXIControl.h"
#include "viewer/view/PXMouseFlags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Parvix {

namespace {

template <class T>
void eraseAll(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Appends the hook, moving it to the end when it is listed already, and gives it the viewer.
template <class Hook>
Hook* addHook(std::mutex& mutex, std::vector<Hook*>& list, Hook* hook, PXIViewer* viewer) {
    if (!hook)
        return nullptr;
    {
        std::lock_guard lock(mutex);
        eraseAll(list, hook);
        list.push_back(hook);
    }
    hook->setViewer(viewer);
    return hook;
}

// The resolution of georeferencing taken over a scene of magnification m, as the scene's own
// georeferencing has it.
double sceneResolution(double resolution, double m) {
    return resolution * (1.0 / m);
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
        PXIControl* previous = m_control.exchange(control);
        if (previous == control)
            return Status::Ok;
        if (hasImage()) {
            const int status = clearPipeline();
            if (status != Status::Ok)
                return status;
        }
        int status = setResampleMethod(m_resampleMethod);
        if (status != Status::Ok)
            return status;
        if (previous && previous->viewer() == this) {
            status = previous->setViewer(nullptr);
            if (status != Status::Ok)
                return status;
        }
        if (!control)
            return Status::Ok;
        if (control->viewer() != this) {
            status = control->setViewer(this);
            if (status != Status::Ok)
                return status;
        }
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
    PXSampleType type = PXSampleTypeUInt8;
    std::uint16_t bands = 3;
    PXColorScheme scheme = PXColorSchemeRGB;
    control->chooseDisplayPixel(type, bands, scheme);
    const int status = statusOfVoid([&] { m_resampler = PXIResampler::create(type, method); });
    if (status != Status::Ok || !m_resampler)
        return Status::PipelineObjectNotMade;
    return Status::Ok;
}

void PXIViewer::setMouseMode(int mode) {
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
    const double fit = std::min(size.width / width, size.height / height);
    setView({0.5, 0.5}, std::ldexp(1.0, int(std::floor(std::log2(fit)))));
}

void PXIViewer::setView(PXPointD centre, double magnification) {
    const bool centreChanged = centre.x != m_centre.x || centre.y != m_centre.y;
    m_centre = centre;
    if (hasImage()) {
        const double maximum = maxMagnification();
        const double minimum = minMagnification();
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
        m_roundEnded.wait(lock, [&] {
            return std::all_of(m_rounds.begin(), m_rounds.end(),
                               [&](std::thread::id id) { return id == self; });
        });
    }
    observer->setViewer(nullptr);
}

PXIViewer::NotificationRound::NotificationRound(const PXIViewer& viewer) : m_viewer(viewer) {
    std::lock_guard lock(viewer.m_hooksMutex);
    m_observers = viewer.m_observers;
    viewer.m_rounds.push_back(std::this_thread::get_id());
}

PXIViewer::NotificationRound::~NotificationRound() {
    {
        std::lock_guard lock(m_viewer.m_hooksMutex);
        auto& rounds = m_viewer.m_rounds;
        rounds.erase(std::find(rounds.begin(), rounds.end(), std::this_thread::get_id()));
    }
    m_viewer.m_roundEnded.notify_all();
}

PXIViewer::Overlay* PXIViewer::addOverlay(Overlay* overlay) {
    return addHook(m_hooksMutex, m_overlays, overlay, this);
}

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

bool PXIViewer::offerToOverlays(std::uint32_t event,
                                bool (Overlay::*handler)(PXPoint, std::uint32_t), PXPoint point,
                                std::uint32_t flags) {
    for (Overlay* overlay : overlays())
        if ((overlay->eventMask() & event) && (overlay->*handler)(point, flags))
            return true;
    return false;
}

bool PXIViewer::mouseDown(PXPoint point, std::uint32_t flags) {
    if (!hasImage())
        return false;
    if (offerToOverlays(Overlay::kMouseDown, &Overlay::onMouseDown, point, flags))
        return true;
    if (flags != PXMouseLeftButton)
        return false;
    m_dragging = true;
    m_start = point;
    m_last = point;
    return m_mouseMode != PXMouseModeNone;
}

bool PXIViewer::mouseDrag(PXPoint point, std::uint32_t flags) {
    PXIControl* control = m_control.load();
    if (!hasImage() || !control)
        return false;
    if (offerToOverlays(Overlay::kMouseDrag, &Overlay::onMouseDrag, point, flags))
        return true;
    if (flags != PXMouseLeftButton)
        return false;
    if (!m_dragging)
        return m_mouseMode != PXMouseModeNone;
    const double m = m_magnification;
    switch (m_mouseMode) {
    case PXMouseModePan:
        setView({m_centre.x + (m_last.x - point.x) / (m * imageWidth()),
                 m_centre.y + (m_last.y - point.y) / (m * imageHeight())},
                m);
        break;
    case PXMouseModeZoomBox: {
        const IntRect box{std::min(m_start.x, point.x), std::min(m_start.y, point.y),
                          std::max(m_start.x, point.x), std::max(m_start.y, point.y)};
        control->setSelectionRect(&box);
        break;
    }
    case PXMouseModeContinuousZoom:
        setView(m_centre, m * (1 + (point.y - m_last.y) / (control->size().height * 0.5)));
        break;
    default:
        break;
    }
    m_last = point;
    return m_mouseMode != PXMouseModeNone;
}

bool PXIViewer::mouseUp(PXPoint point, std::uint32_t flags) {
    PXIControl* control = m_control.load();
    if (!hasImage() || !control)
        return false;
    if (offerToOverlays(Overlay::kMouseUp, &Overlay::onMouseUp, point, flags))
        return true;
    if (flags != PXMouseLeftButton)
        return false;
    if (!m_dragging)
        return m_mouseMode != PXMouseModeNone;
    const PXSize size = control->size();
    const int hw = size.width / 2;
    const int hh = size.height / 2;
    double dx = 0;
    double dy = 0;
    double factor = 1;
    switch (m_mouseMode) {
    case PXMouseModePan:
        dx = m_last.x - point.x;
        dy = m_last.y - point.y;
        break;
    case PXMouseModeZoomBox: {
        control->setSelectionRect(nullptr);
        const int ax = std::abs(m_start.x - point.x);
        const int ay = std::abs(m_start.y - point.y);
        if (ax > 3 || ay > 3) {
            factor = std::min(double(size.width) / (ax + 1), double(size.height) / (ay + 1));
            dx = (m_start.x + point.x) * 0.5 - hw;
            dy = (m_start.y + point.y) * 0.5 - hh;
        } else {
            factor = 2;
            dx = point.x - hw;
            dy = point.y - hh;
        }
        break;
    }
    case PXMouseModeZoomOut:
        factor = 0.5;
        dx = point.x - hw;
        dy = point.y - hh;
        break;
    case PXMouseModeContinuousZoom:
        factor = 1 + (point.y - m_last.y) / (size.height * 0.5);
        break;
    default:
        return false;
    }
    const double m = m_magnification;
    setView({m_centre.x + dx / (m * imageWidth()), m_centre.y + dy / (m * imageHeight())},
            m * factor);
    endDrag();
    return true;
}

bool PXIViewer::mouseHover(PXPoint point, std::uint32_t flags) {
    return hasImage() &&
           offerToOverlays(Overlay::kMouseHover, &Overlay::onMouseHover, point, flags);
}

bool PXIViewer::mouseEnter(PXPoint point, std::uint32_t flags) {
    return hasImage() &&
           offerToOverlays(Overlay::kMouseEnter, &Overlay::onMouseEnter, point, flags);
}

bool PXIViewer::mouseLeave(PXPoint point, std::uint32_t flags) {
    return hasImage() &&
           offerToOverlays(Overlay::kMouseLeave, &Overlay::onMouseLeave, point, flags);
}

bool PXIViewer::offerCustomEvent(std::uint32_t event,
                                 bool (Overlay::*handler)(std::intptr_t, std::intptr_t,
                                                          std::intptr_t),
                                 std::intptr_t a, std::intptr_t b, std::intptr_t c) {
    if (!hasImage())
        return false;
    for (Overlay* overlay : overlays())
        if ((overlay->eventMask() & event) && (overlay->*handler)(a, b, c))
            return true;
    return false;
}

bool PXIViewer::customEvent1(std::intptr_t a, std::intptr_t b, std::intptr_t c) {
    return offerCustomEvent(Overlay::kCustomEvent1, &Overlay::onCustomEvent1, a, b, c);
}

bool PXIViewer::customEvent2(std::intptr_t a, std::intptr_t b, std::intptr_t c) {
    return offerCustomEvent(Overlay::kCustomEvent2, &Overlay::onCustomEvent2, a, b, c);
}

int PXIViewer::paintOverlays(const IntRect& paintRect) {
    for (Overlay* overlay : overlays())
        if (overlay->eventMask() & Overlay::kPaint)
            overlay->onPaint(paintRect);
    return Status::Ok;
}

int PXIViewer::setWindowGeometry(PXPoint position, PXSize size) {
    m_windowSize = size;
    publishViewSnapshot();
    notifyObservers(Observer::kWindowGeometryChanged,
                    [&](Observer& observer) { observer.onWindowGeometryChanged(position, size); });
    return Status::Ok;
}

int PXIViewer::setBackgroundPixel(const PXIPixel* pixel) {
    m_background.reset();
    if (!pixel)
        return Status::Ok;
    const PXIPixel* shown = hasImage() ? pixelProps() : nullptr;
    if (!shown || pixel->sampleType() != shown->sampleType() ||
        pixel->numBands() < shown->numBands())
        return Status::BackgroundPixelMismatch;
    return statusOfVoid([&] { m_background = std::make_unique<PXIPixel>(*pixel); },
                        Status::PipelineObjectNotMade);
}

int PXIViewer::useImageBackgroundPixel() {
    return setBackgroundPixel(hasImage() ? imageBackgroundPixel() : nullptr);
}

void PXIViewer::panBy(double dx, double dy) {
    setView({m_centre.x + dx, m_centre.y + dy}, m_magnification);
}

void PXIViewer::endDrag() {
    m_dragging = false;
    m_start = {};
    m_last = {};
}

void PXIViewer::cancelMouseGesture() {
    endDrag();
    if (PXIControl* control = m_control.load())
        control->setSelectionRect(nullptr);
}

int PXIViewer::renderView(PXIBandBuffer& buffer) {
    if (!m_background || buffer.fill(*m_background) != Status::Ok)
        buffer.zero();
    const PXISceneRect scene = viewSceneForSize(int(buffer.width()), int(buffer.height()));
    const int status = readScene(scene, m_resampler.get(), buffer);
    notifyObservers(Observer::kViewRendered,
                    [&](Observer& observer) { observer.onViewRendered(scene, buffer, status); });
    return status;
}

void PXIViewer::publishViewSnapshot() {
    PXIControl* control = m_control.load();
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
        if (const PXIGeoCoordinates* geo = geoCoordinates())
            snapshot.geo.setValues(geo->x(), geo->y(), geo->xResolution(), geo->yResolution(),
                                   geo->xRotation(), geo->yRotation());
    }
    control->setViewSnapshot(snapshot);
}

bool PXIViewer::tileResolutionUseful(const PXISceneRect& tileScene,
                                     const PXIImageStage& stage) const {
    PXIControl* control = m_control.load();
    PXViewSnapshot view;
    PXISceneRect viewScene;
    if (control) {
        view = control->viewSnapshot();
        const double m = view.magnification;
        viewScene = PXISceneRect(
            std::floor(view.centre.x * (m * view.imageWidth) - view.controlSize.width * 0.5),
            std::floor(view.centre.y * (m * view.imageHeight) - view.controlSize.height * 0.5),
            view.controlSize.width, view.controlSize.height, m);
    }
    PXIGeoCoordinates tileGeo;
    if (const PXIGeoCoordinates* geo = stage.geoCoordinates())
        tileGeo.setValues(geo->x(), geo->y(), geo->xResolution(), geo->yResolution(),
                          geo->xRotation(), geo->yRotation());
    const double viewM = viewScene.magnification();
    const double tileM = tileScene.magnification();
    const double ratioX = sceneResolution(view.geo.xResolution(), viewM) /
                          sceneResolution(tileGeo.xResolution(), tileM);
    const double ratioY = sceneResolution(view.geo.yResolution(), viewM) /
                          sceneResolution(tileGeo.yResolution(), tileM);
    return !(ratioX < 0.5 && ratioY < 0.5);
}

PXISceneRect PXIViewer::viewSceneForSize(int width, int height) const {
    const double m = m_magnification;
    return PXISceneRect(std::floor(m_centre.x * (m * imageWidth()) - width * 0.5),
                        std::floor(m_centre.y * (m * imageHeight()) - height * 0.5), width, height,
                        m);
}

PXISceneRect PXIViewer::currentViewScene() const {
    PXIControl* control = m_control.load();
    if (!control)
        return PXISceneRect();
    const PXSize size = control->size();
    return viewSceneForSize(size.width, size.height);
}

PXPoint PXIViewer::viewOrigin() const {
    const double m = m_magnification;
    return {int(std::floor(m_centre.x * (m * imageWidth()) - m_windowSize.width * 0.5)),
            int(std::floor(m_centre.y * (m * imageHeight()) - m_windowSize.height * 0.5))};
}

IntRect PXIViewer::visibleImageRect() const {
    const PXPoint origin = viewOrigin();
    return {origin.x, origin.y, origin.x + m_windowSize.width - 1,
            origin.y + m_windowSize.height - 1};
}

PXPoint PXIViewer::windowToImagePoint(PXPoint point) const {
    const PXPoint origin = viewOrigin();
    return {point.x + origin.x, point.y + origin.y};
}

PXPointD PXIViewer::windowToGeoPoint(PXPoint point) const {
    PXPointD geo;
    if (const PXIGeoCoordinates* coordinates = geoCoordinates()) {
        const PXPoint image = windowToImagePoint(point);
        (void)coordinates->pixelToGeo(image.x, image.y, m_magnification, geo.x, geo.y);
    }
    return geo;
}

PXPoint PXIViewer::geoToImagePoint(PXPointD geo, bool roundXDown, bool roundYDown) const {
    const PXIGeoCoordinates* coordinates = geoCoordinates();
    double column = 0;
    double row = 0;
    if (!coordinates ||
        coordinates->geoToPixel(geo.x, geo.y, m_magnification, column, row) != Status::Ok)
        return {};
    return {int(roundXDown ? std::floor(column) : std::ceil(column)),
            int(roundYDown ? std::floor(row) : std::ceil(row))};
}

PXPoint PXIViewer::geoToWindowPoint(PXPointD geo, bool roundXDown, bool roundYDown) const {
    const PXPoint image = geoToImagePoint(geo, roundXDown, roundYDown);
    const PXPoint origin = viewOrigin();
    return {image.x - origin.x, image.y - origin.y};
}

void PXIViewer::visibleGeoBounds(PXPointD& lowerLeft, PXPointD& upperRight) const {
    lowerLeft = {};
    upperRight = {};
    const PXIGeoCoordinates* geo = geoCoordinates();
    if (!geo)
        return;
    const double m = m_magnification;
    const double cx = m_centre.x * imageWidth();
    const double cy = m_centre.y * imageHeight();
    const double halfW = m_windowSize.width / (2 * m);
    const double halfH = m_windowSize.height / (2 * m);
    (void)geo->pixelToGeo(cx - halfW, cy + halfH, 1.0, lowerLeft.x, lowerLeft.y);
    (void)geo->pixelToGeo(cx + halfW, cy - halfH, 1.0, upperRight.x, upperRight.y);
}

} // namespace Parvix
