#include "viewer/window/PXIHWNDControl.h"

#include "core/PXNoMemory.h"
#include "core/PXNoMemoryStatus.h"
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "platform/ui/VirtualKeys.h"
#include "viewer/control/PXDisplayPicture.h"
#include "viewer/view/PXIViewer.h"

#include <array>

namespace Parvix {

namespace ui = platform::ui;

namespace {

ui::Rect wholeOf(PXSize size) {
    return {0, 0, size.width, size.height};
}

} // namespace

PXIHWNDControl::PXIHWNDControl(ui::Ui& ui, ui::WindowParent parent, PXPoint position, PXSize size)
    : m_ui(ui), m_position(position), m_size(size) {
    m_window = ui.createWindow(parent, {position.x, position.y}, {size.width, size.height}, *this);
    if (m_window)
        m_windowId = m_window->id();
}

// The viewer goes first: unbinding it stops its workers, so none posts to a window that is
// going, and no paint reaches a viewer that is no longer bound.
PXIHWNDControl::~PXIHWNDControl() {
    detachViewer();
    m_window.reset();
}

int PXIHWNDControl::invalidateRect(const IntRect* rect) {
    if (!m_window)
        return Status::Ok;
    if (rect && !rect->isEmpty())
        m_window->invalidate({rect->x0, rect->y0, rect->x1 + 1, rect->y1 + 1});
    else
        m_window->invalidate();
    m_window->update();
    return Status::Ok;
}

// The UI layer drops the post when the window is gone by the time it runs, and the window goes
// before this object does.
int PXIHWNDControl::requestRedraw() {
    m_ui.post(m_windowId, [this] { repaintNow(); });
    return Status::Ok;
}

PXPoint PXIHWNDControl::position() const {
    std::lock_guard lock(m_geometryMutex);
    return m_position;
}

PXSize PXIHWNDControl::size() const {
    std::lock_guard lock(m_geometryMutex);
    return m_size;
}

int PXIHWNDControl::setGeometry(PXPoint position, PXSize size) {
    dropPicture();
    invalidateContent();
    if (m_window)
        m_window->setGeometry({position.x, position.y}, {size.width, size.height});
    return Status::Ok;
}

void PXIHWNDControl::chooseDisplayPixel(PXSampleType& type, std::uint16_t& bands,
                                        PXColorScheme& scheme) const {
    chooseDisplayPixelLayout(type, bands, scheme);
}

void PXIHWNDControl::setSelectionPen(ui::Pen pen, ui::RasterOp op) {
    m_selectionPen = pen;
    m_selectionOp = op;
}

void PXIHWNDControl::setOwnerHooks(std::function<void(const ui::KeyEvent&)> onKey,
                                   std::function<void()> onClose) {
    m_keyHook = std::move(onKey);
    m_closeHook = std::move(onClose);
}

void PXIHWNDControl::onKey(const ui::KeyEvent& event) {
    if (m_listener && m_window) {
        if (ui::isContextMenuKey(event)) {
            const ui::Point origin = m_window->screenOrigin();
            const ui::Size size = m_window->size();
            askForContextMenu({origin.x + size.width / 2, origin.y + size.height / 2});
        } else {
            m_listener->onControlKey(event);
        }
    }
    if (m_keyHook)
        m_keyHook(event);
}

void PXIHWNDControl::askForContextMenu(ui::Point screen) {
    m_ui.post(m_windowId, [this, screen] {
        if (m_listener)
            m_listener->onContextMenu(screen);
    });
}

void PXIHWNDControl::onClose() {
    if (m_closeHook)
        m_closeHook();
}

void PXIHWNDControl::repaintNow() {
    if (!m_window)
        return;
    m_window->invalidate();
    m_window->update();
}

void PXIHWNDControl::dropPicture() {
    m_picture.clear();
    m_picture.shrink_to_fit();
    m_pictureWidth = 0;
    m_pictureHeight = 0;
}

void PXIHWNDControl::onPaint(ui::DrawContext& dc, ui::Rect update) {
    m_paintStatus = Status::Ok;
    if (update.empty())
        return;
    PXIViewer* shown = viewer();
    if (!shown || !shown->hasImage()) {
        dc.fillRect(update, {0, 0, 0});
        return;
    }
    m_paintStatus = refreshPicture(*shown);
    drawPicture(dc, update);
    if (m_paintStatus != Status::Ok)
        return;
    if (selectionShown())
        drawSelection(dc);
    m_paintDc = &dc;
    (void)shown->paintOverlays({update.left, update.top, update.right - 1, update.bottom - 1});
    m_paintDc = nullptr;
}

int PXIHWNDControl::updatePicture() {
    PXIViewer* shown = viewer();
    if (!shown || !shown->hasImage())
        return Status::Ok;
    m_paintStatus = refreshPicture(*shown);
    return m_paintStatus;
}

int PXIHWNDControl::refreshPicture(PXIViewer& viewer) {
    if (!contentChanged())
        return Status::Ok;
    // Marked first, so that a change made while the view is read is not lost.
    markContentDrawn();
    const PXSize area = size();
    if (area.width <= 0 || area.height <= 0)
        return Status::Ok;
    // A viewer whose display chain could not be built has no pixel to show, and what was drawn
    // before is of another image or view.
    const PXIPixel* shown = viewer.pixelProps();
    if (!shown)
        dropPicture();
    int status = shown ? Status::PaintNoMemory : Status::PaintFailed;
    PXIBandBuffer* buffer =
        shown ? sceneBuffer(std::uint32_t(area.width), std::uint32_t(area.height), *shown)
              : nullptr;
    if (buffer) {
        // Memory that ran out anywhere in the view's read (the cache's tiles, a scene buffer) is
        // what the picture lacks, never mistaken for a view that failed otherwise.
        const int rendered = viewer.renderView(*buffer);
        status = rendered == Status::Ok       ? Status::Ok
                 : isNoMemoryStatus(rendered) ? Status::PaintNoMemory
                                              : Status::PaintFailed;
    }
    if (status == Status::Ok) {
        const std::uint16_t bands = buffer->bandCount();
        const std::size_t bytes = pictureRowBytes(buffer->width(), bands) * buffer->height();
        status = statusOfVoid([&] { m_picture.resize(bytes); }, Status::PaintNoMemory);
        if (status == Status::Ok && copyBufferToPicture(*buffer, m_picture) != Status::Ok)
            status = Status::PaintFailed;
        if (status == Status::Ok) {
            m_pictureWidth = int(buffer->width());
            m_pictureHeight = int(buffer->height());
            m_pictureBands = bands;
        } else {
            dropPicture();
        }
    }
    // The view was not shown: the next paint reads it again rather than keep a stale or missing
    // picture until the content changes once more.
    if (status != Status::Ok)
        invalidateContent();
    return status;
}

// Where no picture covers the window (none made yet, or a failed first render) the window is
// black, never bytes that were not drawn.
void PXIHWNDControl::drawPicture(ui::DrawContext& dc, ui::Rect update) {
    if (m_picture.empty() || m_pictureWidth < update.right || m_pictureHeight < update.bottom)
        dc.fillRect(update, {0, 0, 0});
    if (m_picture.empty())
        return;
    dc.blit({m_picture.data(), m_pictureWidth, m_pictureHeight, m_pictureBands}, update,
            {update.left, update.top});
}

void PXIHWNDControl::drawSelection(ui::DrawContext& dc) {
    const IntRect box = selectionRect();
    const std::array<ui::Point, 5> corners{ui::Point{box.x0, box.y0}, ui::Point{box.x1, box.y0},
                                           ui::Point{box.x1, box.y1}, ui::Point{box.x0, box.y1},
                                           ui::Point{box.x0, box.y0}};
    dc.setPen(m_selectionPen);
    dc.setRasterOp(m_selectionOp);
    dc.polyline(corners);
    dc.setRasterOp(ui::RasterOp::Copy);
}

void PXIHWNDControl::onMove(ui::Point position) {
    const PXPoint at{position.x, position.y};
    {
        std::lock_guard lock(m_geometryMutex);
        m_position = at;
    }
    if (PXIViewer* shown = viewer())
        (void)shown->setWindowGeometry(at, size());
}

// A new client size needs a new picture: the view is read again at that size.
void PXIHWNDControl::onSize(ui::Size size) {
    const PXSize area{size.width, size.height};
    {
        std::lock_guard lock(m_geometryMutex);
        m_size = area;
    }
    dropPicture();
    invalidateContent();
    if (PXIViewer* shown = viewer())
        (void)shown->setWindowGeometry(position(), area);
}

void PXIHWNDControl::onMouse(const ui::MouseEvent& event) {
    if (m_listener && m_window && event.action == ui::MouseAction::Up &&
        event.button == ui::MouseFlag::Right) {
        const ui::Point origin = m_window->screenOrigin();
        askForContextMenu({origin.x + event.point.x, origin.y + event.point.y});
    }
    PXIViewer* shown = viewer();
    if (!shown)
        return;
    if (dispatchMouse(*shown, event))
        repaintNow();
}

bool PXIHWNDControl::dispatchMouse(PXIViewer& viewer, const ui::MouseEvent& event) {
    const PXPoint point{event.point.x, event.point.y};
    // The UI layer's flags are the state after the event; a button's own flag is added back, so
    // a release carries the button that ends the gesture.
    const std::uint32_t flags = event.flags | event.button;
    switch (event.action) {
    case ui::MouseAction::Move:
        if (m_window)
            m_window->setTimer(kLeaveTimer, kLeaveTimerMs);
        if (!m_inside) {
            m_inside = true;
            return viewer.mouseEnter(point, flags);
        }
        return m_pressed ? viewer.mouseDrag(point, flags) : viewer.mouseHover(point, flags);
    case ui::MouseAction::Down:
        // A click on the image makes it the window the view keys go to again.
        if (m_window) {
            m_window->takeFocus();
            m_window->capturePointer();
        }
        m_pressed = true;
        return viewer.mouseDown(point, flags);
    case ui::MouseAction::Up: {
        if (m_window)
            m_window->releasePointer();
        const bool answer = m_pressed && viewer.mouseUp(point, flags);
        m_pressed = false;
        return answer;
    }
    }
    return false;
}

void PXIHWNDControl::onTimer(int id) {
    if (id != kLeaveTimer || !m_window)
        return;
    const ui::Point cursor = m_ui.cursorPosition();
    const ui::Point origin = m_window->screenOrigin();
    const ui::Point local{cursor.x - origin.x, cursor.y - origin.y};
    if (wholeOf(size()).contains(local))
        return;
    PXIViewer* shown = viewer();
    m_inside = false;
    m_window->killTimer(kLeaveTimer);
    if (shown && shown->mouseLeave({local.x, local.y}, 0))
        repaintNow();
}

} // namespace Parvix
