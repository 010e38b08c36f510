/*
 * Holds a control's shared state behind one mutex: the bound viewer, the content and drawn
 * counters, the selection rectangle, the reusable scene buffer and the view snapshot.
 * exchangeViewer swaps the viewer pointer under the lock, and the viewer is called only after the
 * lock is released. The counters start at 1 and 0, so contentChanged reports a change before the
 * first paint.
 */
#include "viewer/control/PXIControl.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "viewer/view/PXIViewer.h"

namespace Parvix {

PXIControl::PXIControl() = default;

PXIControl::~PXIControl() {
    detachViewer();
}

// The viewer is told without the control's mutex held: unbinding clears its pipeline, which waits
// for the cache's jobs, and those take this mutex to raise the content counter.
void PXIControl::detachViewer() {
    // The pointer is cleared first, so a later detach finds nothing. A viewer that is now bound to
    // another control is left alone.
    PXIViewer* viewer = exchangeViewer(nullptr);
    if (viewer && viewer->control() == this)
        (void)viewer->setControl(nullptr);
}

PXIViewer* PXIControl::exchangeViewer(PXIViewer* viewer) {
    PXMutexLock lock(&m_mutex);
    PXIViewer* previous = m_viewer;
    m_viewer = viewer;
    return previous;
}

int PXIControl::setViewer(PXIViewer* viewer) {
    PXIViewer* previous = exchangeViewer(viewer);
    // Rebinding the same viewer does nothing, and the geometry is not sent again.
    if (previous == viewer)
        return Status::Ok;
    if (previous && previous->control() == this) {
        const int status = previous->setControl(nullptr);
        if (status != Status::Ok)
            return status;
    }
    if (!viewer)
        return Status::Ok;
    // Called only when the viewer does not already point here, so a viewer that bound itself first
    // is not told twice.
    if (viewer->control() != this) {
        const int status = viewer->setControl(this);
        if (status != Status::Ok)
            return status;
    }
    // Sent last, once both sides point at each other.
    return viewer->setWindowGeometry(position(), size());
}

PXIViewer* PXIControl::viewer() const {
    PXMutexLock lock(&m_mutex);
    return m_viewer;
}

void PXIControl::invalidateContent() {
    PXMutexLock lock(&m_mutex);
    ++m_content;
}

void PXIControl::markContentDrawn() {
    PXMutexLock lock(&m_mutex);
    // drawn catches up with content, so contentChanged stays false until the next
    // invalidateContent.
    m_drawn = m_content;
}

int PXIControl::contentCounter() const {
    PXMutexLock lock(&m_mutex);
    return m_content;
}

int PXIControl::drawnCounter() const {
    PXMutexLock lock(&m_mutex);
    return m_drawn;
}

bool PXIControl::contentChanged() const {
    PXMutexLock lock(&m_mutex);
    return m_content != m_drawn;
}

void PXIControl::setSelectionRect(const IntRect* rect) {
    PXMutexLock lock(&m_mutex);
    // When hidden, the last rectangle is kept. selectionRect still returns it, and it starts as an
    // empty inclusive rectangle.
    m_selectionShown = rect != nullptr;
    if (rect)
        m_selection = *rect;
}

bool PXIControl::selectionShown() const {
    PXMutexLock lock(&m_mutex);
    return m_selectionShown;
}

IntRect PXIControl::selectionRect() const {
    PXMutexLock lock(&m_mutex);
    return m_selection;
}

PXIBandBuffer* PXIControl::sceneBuffer(std::uint32_t width, std::uint32_t height,
                                       const PXIPixel& pixel) {
    PXMutexLock lock(&m_mutex);
    // The buffer is reused only when the size, sample type, colour scheme and band count all
    // match. Any other change replaces it.
    if (m_sceneBuffer && m_sceneBuffer->width() == width && m_sceneBuffer->height() == height) {
        const PXIPixel& kept = m_sceneBuffer->pixelProps();
        if (kept.sampleType() == pixel.sampleType() && kept.colorScheme() == pixel.colorScheme() &&
            kept.numBands() == pixel.numBands())
            return m_sceneBuffer.get();
    }
    // The old buffer is freed before the new one is made, so both are never held at once. If
    // allocation fails, the member stays null.
    m_sceneBuffer.reset();
    // Rows padded to a multiple of 4 samples, as the window's pictures are.
    const std::uint32_t stride = (width + 3) / 4 * 4;
    const int status = statusOfVoid([&] {
        m_sceneBuffer = std::make_unique<PXIBandBuffer>(pixel, width, height, nullptr, stride);
    });
    return status == Status::Ok ? m_sceneBuffer.get() : nullptr;
}

void PXIControl::setViewSnapshot(const PXViewSnapshot& snapshot) {
    PXMutexLock lock(&m_mutex);
    // Copied under the mutex, so viewSnapshot never returns a half-written snapshot.
    m_snapshot = snapshot;
}

PXViewSnapshot PXIControl::viewSnapshot() const {
    PXMutexLock lock(&m_mutex);
    return m_snapshot;
}

} // namespace Parvix
