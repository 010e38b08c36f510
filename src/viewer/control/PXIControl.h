#pragma once

#include "core/IntRect.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXSampleType.h"
#include "support/lock/PXMutex.h"
#include "viewer/view/PXViewTypes.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIBandBuffer;
class PXIPixel;
class PXIViewer;

// What a pool worker may know of a viewer's view: published by the window thread whenever the
// view, the window size or the image changes, and read by workers under the control's mutex, so
// that a worker never reads the view while the window thread writes it.
struct PXViewSnapshot {
    bool hasImage = false;
    PXPointD centre;
    double magnification = 1.0;
    PXSize controlSize;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    // Of the viewer's output stage; the affine part only.
    PXIGeoCoordinates geo;
};

// The drawing surface of a viewer: it decides when the view must be read again (the content and
// drawn counters), keeps the buffer the view is rendered into and the zoom box's selection
// rectangle. A window system supplies the window itself in a subclass.
class PXIControl {
public:
    PXIControl();
    PXIControl(const PXIControl&) = delete;
    PXIControl& operator=(const PXIControl&) = delete;
    // Unbinds the viewer bound to this control.
    virtual ~PXIControl();

    // Repaints the rectangle (the whole control when null) before returning.
    virtual int invalidateRect(const IntRect* rect) = 0;
    // Asks for a repaint on the window thread; callable from any thread.
    virtual int requestRedraw() = 0;
    virtual PXPoint position() const = 0;
    // The drawable width and height.
    virtual PXSize size() const = 0;
    virtual int setGeometry(PXPoint position, PXSize size) = 0;
    // Turns an image's pixel layout into one this control can show.
    virtual void chooseDisplayPixel(PXSampleType& type, std::uint16_t& bands,
                                    PXColorScheme& scheme) const = 0;

    // Binds the viewer (and the viewer to this control); the first failing status of the
    // viewer's calls, with the new viewer already stored.
    [[nodiscard]] int setViewer(PXIViewer* viewer);
    PXIViewer* viewer() const;

    // Any thread: the next paint reads the view again.
    void invalidateContent();
    void markContentDrawn();
    int contentCounter() const;
    int drawnCounter() const;
    // Whether the content changed since it was last drawn.
    bool contentChanged() const;

    // Null hides the rectangle; otherwise shows it.
    void setSelectionRect(const IntRect* rect);
    bool selectionShown() const;
    IntRect selectionRect() const;

    // A buffer of that size and layout, the kept one when it matches; rows padded to a multiple of
    // 4 samples. Null when memory runs out.
    PXIBandBuffer* sceneBuffer(std::uint32_t width, std::uint32_t height, const PXIPixel& pixel);

    void setViewSnapshot(const PXViewSnapshot& snapshot);
    PXViewSnapshot viewSnapshot() const;

    PXMutex& mutex() const { return m_mutex; }

protected:
    // Unbinds the bound viewer, which clears its pipeline and so waits for its jobs. A subclass
    // whose requestRedraw uses its own state calls this first in its destructor, so that no
    // worker reaches a half-destroyed control.
    void detachViewer();

private:
    PXIViewer* exchangeViewer(PXIViewer* viewer);

    // Guards every field below. Lock order: after the viewer's mutex, before the pixel cache's.
    // Never held while the viewer is called.
    mutable PXMutex m_mutex;
    PXIViewer* m_viewer = nullptr;
    int m_content = 1;
    int m_drawn = 0;
    bool m_selectionShown = false;
    IntRect m_selection{0, 1, -1, 0};
    std::unique_ptr<PXIBandBuffer> m_sceneBuffer;
    PXViewSnapshot m_snapshot;
};

} // namespace Parvix
