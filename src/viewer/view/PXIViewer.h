#pragma once

#include "core/IntRect.h"
#include "image/scene/PXISceneRect.h"
#include "support/lock/PXMutex.h"
#include "viewer/view/PXViewTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Parvix {

class PXIBandBuffer;
class PXIControl;
class PXIGeoCoordinates;
class PXIImageStage;
class PXIPixel;
class PXIResampler;

// The view of an image in a window: which image point is in the window's middle and at which
// magnification, the conversions between window, image and map positions, the mouse gestures,
// and the rendering of the view into a scene buffer. Subclasses supply the image and its reads.
// Observers are told of changes; overlays see mouse events first and paint over the view.
class PXIViewer {
public:
    // Told of a viewer's changes. Subclasses set the mask of the events they want.
    class Observer {
    public:
        static constexpr std::uint32_t kStageChanged = 1;
        static constexpr std::uint32_t kControlChanged = 2;
        static constexpr std::uint32_t kMouseModeChanged = 4;
        static constexpr std::uint32_t kViewChanged = 8;
        static constexpr std::uint32_t kWindowGeometryChanged = 0x10;
        static constexpr std::uint32_t kTileLoadStarted = 0x20;
        static constexpr std::uint32_t kTileLoaded = 0x40;
        static constexpr std::uint32_t kViewRendered = 0x80;

        explicit Observer(std::uint32_t mask = 0) : m_eventMask(mask) {}
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;
        virtual ~Observer() = default;
        virtual void setViewer(PXIViewer* viewer) { m_observedBy = viewer; }
        // `source` is the new image's stage, or the observed viewer of an observer viewer, or
        // null; only its identity matters.
        virtual void onStageChanged(const void* /*source*/) {}
        virtual void onControlChanged(PXIControl* /*control*/) {}
        virtual void onMouseModeChanged(int /*mode*/) {}
        virtual void onViewChanged(PXPointD /*centre*/, double /*magnification*/) {}
        virtual void onWindowGeometryChanged(PXPoint /*position*/, PXSize /*size*/) {}
        // The two tile events come on pool worker threads.
        virtual void onTileLoadStarted(PXIImageStage* /*stage*/, const PXISceneRect& /*tile*/) {}
        virtual void onTileLoaded(PXIImageStage* /*stage*/, const PXISceneRect& /*tile*/,
                                  int /*status*/) {}
        virtual void onViewRendered(const PXISceneRect& /*scene*/, const PXIBandBuffer& /*buffer*/,
                                    int /*status*/) {}

        std::uint32_t eventMask() const { return m_eventMask; }
        PXIViewer* observedBy() const { return m_observedBy; }

    protected:
        void setEventMask(std::uint32_t mask) { m_eventMask = mask; }

    private:
        PXIViewer* m_observedBy = nullptr;
        std::uint32_t m_eventMask;
    };

    // Sees mouse events before the viewer's gestures and paints over the view. A mouse handler
    // answers whether it consumed the event.
    class Overlay {
    public:
        static constexpr std::uint32_t kMouseDown = 1;
        static constexpr std::uint32_t kMouseDrag = 2;
        static constexpr std::uint32_t kMouseUp = 4;
        static constexpr std::uint32_t kMouseHover = 8;
        static constexpr std::uint32_t kMouseEnter = 0x10;
        static constexpr std::uint32_t kMouseLeave = 0x20;
        static constexpr std::uint32_t kCustomEvent1 = 0x40;
        static constexpr std::uint32_t kCustomEvent2 = 0x80;
        static constexpr std::uint32_t kPaint = 0x100;

        explicit Overlay(std::uint32_t mask = 0) : m_eventMask(mask) {}
        Overlay(const Overlay&) = delete;
        Overlay& operator=(const Overlay&) = delete;
        virtual ~Overlay() = default;
        virtual void setViewer(PXIViewer* viewer) { m_viewer = viewer; }
        virtual bool onMouseDown(PXPoint, std::uint32_t) { return false; }
        virtual bool onMouseDrag(PXPoint, std::uint32_t) { return false; }
        virtual bool onMouseUp(PXPoint, std::uint32_t) { return false; }
        virtual bool onMouseHover(PXPoint, std::uint32_t) { return false; }
        virtual bool onMouseEnter(PXPoint, std::uint32_t) { return false; }
        virtual bool onMouseLeave(PXPoint, std::uint32_t) { return false; }
        virtual bool onCustomEvent1(std::intptr_t, std::intptr_t, std::intptr_t) { return false; }
        virtual bool onCustomEvent2(std::intptr_t, std::intptr_t, std::intptr_t) { return false; }
        virtual void onPaint(const IntRect& /*paintRect*/) {}

        std::uint32_t eventMask() const { return m_eventMask; }
        PXIViewer* viewer() const { return m_viewer; }

    protected:
        void setEventMask(std::uint32_t mask) { m_eventMask = mask; }

    private:
        PXIViewer* m_viewer = nullptr;
        std::uint32_t m_eventMask;
    };

    PXIViewer();
    PXIViewer(const PXIViewer&) = delete;
    PXIViewer& operator=(const PXIViewer&) = delete;
    // Detaches the control; observers and overlays are not told.
    virtual ~PXIViewer();

    [[nodiscard]] virtual int setControl(PXIControl* control);
    [[nodiscard]] virtual int setResampleMethod(int method);
    virtual void setMouseMode(int mode);
    virtual void fitToWindow();
    virtual void setView(PXPointD centre, double magnification);
    // Null is ignored; an observer already listed moves to the end. Answers the observer.
    virtual Observer* addObserver(Observer* observer);
    // Waits for the notifications in progress on other threads, so that the observer can be
    // destroyed once this returns; an observer may remove itself while it is told.
    virtual void removeObserver(Observer* observer);
    virtual Overlay* addOverlay(Overlay* overlay);
    virtual void removeOverlay(Overlay* overlay);
    // The gestures; true asks the window control to repaint at once.
    virtual bool mouseDown(PXPoint point, std::uint32_t flags);
    virtual bool mouseDrag(PXPoint point, std::uint32_t flags);
    virtual bool mouseUp(PXPoint point, std::uint32_t flags);
    virtual bool mouseHover(PXPoint point, std::uint32_t flags);
    virtual bool mouseEnter(PXPoint point, std::uint32_t flags);
    virtual bool mouseLeave(PXPoint point, std::uint32_t flags);
    virtual bool customEvent1(std::intptr_t a, std::intptr_t b, std::intptr_t c);
    virtual bool customEvent2(std::intptr_t a, std::intptr_t b, std::intptr_t c);
    virtual int paintOverlays(const IntRect& paintRect);
    virtual int setWindowGeometry(PXPoint position, PXSize size);

    // The image, asked only while one is set.
    virtual const PXIGeoCoordinates* geoCoordinates() const = 0;
    virtual const PXIPixel* pixelProps() const = 0;
    virtual std::uint32_t imageWidth() const = 0;
    virtual std::uint32_t imageHeight() const = 0;
    virtual double minMagnification() const = 0;
    virtual double maxMagnification() const = 0;
    [[nodiscard]] virtual int readScene(const PXISceneRect& scene, PXIResampler* resampler,
                                        PXIBandBuffer& buffer) = 0;
    // A read for another viewer that shows this one's image at a view of its own (an overview):
    // it must not take this viewer's view from it, so what this viewer fetches and keeps still
    // follows its own view.
    [[nodiscard]] virtual int readSceneForObserver(const PXISceneRect& scene,
                                                   PXIResampler* resampler, PXIBandBuffer& buffer) {
        return readScene(scene, resampler, buffer);
    }
    [[nodiscard]] virtual int buildPipeline() = 0;
    [[nodiscard]] virtual int clearPipeline() = 0;
    virtual const PXIPixel* imageBackgroundPixel() const = 0;

    [[nodiscard]] int changeResampleMethod(int method) { return setResampleMethod(method); }
    // Status::BackgroundPixelMismatch for a pixel of another sample type than pixelProps' or with
    // fewer bands; Status::PipelineObjectNotMade without memory for the copy.
    [[nodiscard]] int setBackgroundPixel(const PXIPixel* pixel);
    [[nodiscard]] int useImageBackgroundPixel();
    // Offsets in fractions of the image size.
    void panBy(double dx, double dy);
    void cancelMouseGesture();
    // Fills the buffer with the background (or zeros) and reads the view of its size into it.
    [[nodiscard]] int renderView(PXIBandBuffer& buffer);
    // Any thread: whether a tile just loaded can improve the view, from the view the window
    // thread last published.
    bool tileResolutionUseful(const PXISceneRect& tileScene, const PXIImageStage& stage) const;

    PXISceneRect viewSceneForSize(int width, int height) const;
    PXISceneRect currentViewScene() const;
    PXPoint viewOrigin() const;
    IntRect visibleImageRect() const;
    PXPoint windowToImagePoint(PXPoint point) const;
    PXPointD windowToGeoPoint(PXPoint point) const;
    PXPoint geoToImagePoint(PXPointD geo, bool roundXDown, bool roundYDown) const;
    PXPoint geoToWindowPoint(PXPointD geo, bool roundXDown, bool roundYDown) const;
    // (left x, bottom y) and (right x, top y) of the visible area, for a north-up image.
    void visibleGeoBounds(PXPointD& lowerLeft, PXPointD& upperRight) const;

    bool hasImage() const { return m_hasImage.load(); }
    PXIControl* control() const { return m_control.load(); }
    int mouseMode() const { return m_mouseMode; }
    PXPointD centre() const { return m_centre; }
    double magnification() const { return m_magnification; }
    PXSize windowSize() const { return m_windowSize; }
    int resampleMethod() const { return m_resampleMethod; }
    PXIResampler* resampler() const { return m_resampler.get(); }
    const PXIPixel* backgroundPixel() const { return m_background.get(); }
    bool dragging() const { return m_dragging; }
    std::vector<Observer*> observers() const;
    std::vector<Overlay*> overlays() const;

protected:
    void setHasImage(bool hasImage) { m_hasImage.store(hasImage); }
    PXMutex& viewerMutex() const { return m_mutex; }
    PXPoint lastDragPoint() const { return m_last; }
    // Hands the control what pool workers may read of the view; window thread only.
    void publishViewSnapshot();

    // Each observer whose mask has `event` gets `call`, in list order, on a copy of the list
    // taken under the list's lock: an observer may add or remove observers while it is told.
    template <class Call>
    void notifyObservers(std::uint32_t event, Call&& call) const {
        const NotificationRound round(*this);
        for (Observer* observer : round.observers())
            if (observer->eventMask() & event)
                call(*observer);
    }

private:
    // A round of notifications on the calling thread, from the copy of the list to the last call.
    class NotificationRound {
    public:
        explicit NotificationRound(const PXIViewer& viewer);
        ~NotificationRound();
        NotificationRound(const NotificationRound&) = delete;
        NotificationRound& operator=(const NotificationRound&) = delete;
        const std::vector<Observer*>& observers() const { return m_observers; }

    private:
        const PXIViewer& m_viewer;
        std::vector<Observer*> m_observers;
    };

    bool offerToOverlays(std::uint32_t event, bool (Overlay::*handler)(PXPoint, std::uint32_t),
                         PXPoint point, std::uint32_t flags);
    bool offerCustomEvent(std::uint32_t event,
                          bool (Overlay::*handler)(std::intptr_t, std::intptr_t, std::intptr_t),
                          std::intptr_t a, std::intptr_t b, std::intptr_t c);
    void endDrag();

    // Read by pool workers, hence atomic; written on the window thread.
    std::atomic<bool> m_hasImage{false};
    std::atomic<PXIControl*> m_control{nullptr};
    int m_mouseMode = 0;
    PXPointD m_centre;
    double m_magnification = 1.0;
    bool m_dragging = false;
    PXPoint m_start;
    PXPoint m_last;
    PXSize m_windowSize;
    std::unique_ptr<PXIPixel> m_background;
    int m_resampleMethod = 0;
    std::unique_ptr<PXIResampler> m_resampler;
    // Guards the two lists and the rounds below: workers tell observers while the window thread
    // adds and removes them. Taken alone, never around a call out.
    mutable std::mutex m_hooksMutex;
    std::vector<Observer*> m_observers;
    std::vector<Overlay*> m_overlays;
    // The threads telling observers from their copies of the list, one entry per round. Once
    // removeObserver returns, no round on another thread can still reach the observer removed.
    mutable std::vector<std::thread::id> m_rounds;
    mutable std::condition_variable m_roundEnded;
    // The viewer mutex: held while the image or the control changes and while a scene is read.
    // Lock order: first, before the control's and the pixel cache's mutexes. Workers never take
    // it.
    mutable PXMutex m_mutex;
};

} // namespace Parvix
