/*
 * Window is a handle of a Ui and an id. Each of its methods looks the WindowRecord up again, so
 * after the window is destroyed its calls do nothing and its getters return empty values. Ui owns
 * the records as shared_ptrs in m_windows; a method that runs handlers keeps a shared_ptr through
 * hold so the record outlives a handler that destroys its window, and it checks `alive`
 * afterwards. Mouse, key and posted work go through a mutex-guarded queue that runQueued drains
 * and dispatch hands to handlers. Painting collects an invalid rect that paintNow or paintPending
 * later passes to onPaint and present.
 */
#include "platform/ui/Ui.h"

#include "platform/ui/Dialog_internal.h"
#include "platform/ui/Ui_internal.h"

#include <vector>

namespace Parvix::platform::ui {

Window::~Window() {
    // Destroying the handle destroys the window, its native part and its queued work.
    m_ui.destroy(m_id);
}

Point Window::position() const {
    const WindowRecord* record = m_ui.find(m_id);
    return record != nullptr ? record->position : Point{};
}

Size Window::size() const {
    const WindowRecord* record = m_ui.find(m_id);
    return record != nullptr ? record->size : Size{};
}

bool Window::lacksMemory() const {
    const WindowRecord* record = m_ui.find(m_id);
    return record != nullptr && record->lacksMemory;
}

void Window::setGeometry(Point position, Size size) {
    // hold, not find: onMove or onSize may destroy this window, and the shared_ptr keeps the
    // record valid until this method returns.
    const std::shared_ptr<WindowRecord> record = m_ui.hold(m_id);
    if (!record || size.width < 0 || size.height < 0) {
        return;
    }
    // Compared before anything changes, so each handler runs only for a real change.
    const bool resized = record->size != size;
    const bool moved = record->position != position;
    record->position = position;
    if (resized) {
        // resizeSurface replaces the surface and marks the whole window invalid.
        m_ui.resizeSurface(*record, size);
    }
    m_ui.applyGeometry(*record);
    if (resized) {
        m_ui.paintLater(*record);
    }
    // alive is checked again because the handlers run after the native calls and may destroy the
    // window, and onMove runs before onSize.
    if (moved && record->alive) {
        m_ui.timed([&] { record->handler->onMove(position); });
    }
    if (resized && record->alive) {
        m_ui.timed([&] { record->handler->onSize(size); });
    }
}

Point Window::screenOrigin() const {
    const WindowRecord* record = m_ui.find(m_id);
    return record != nullptr ? m_ui.screenOrigin(*record) : Point{};
}

void Window::invalidate() {
    // The whole client area; a window that is gone has size 0, so nothing happens.
    invalidate(Rect::of({}, size()));
}

void Window::invalidate(Rect rect) {
    WindowRecord* record = m_ui.find(m_id);
    if (record == nullptr) {
        return;
    }
    // Clipped to the client area: on a 100 x 50 window, a rect from (90, 40) to (200, 200) becomes
    // (90, 40) to (100, 50), and a rect wholly outside queues no paint.
    const Rect part = rect.intersect(Rect::of({}, record->size));
    if (part.empty()) {
        return;
    }
    // The new part is joined with whatever was already invalid before a paint is asked for.
    record->invalid = record->invalid.unite(part);
    m_ui.paintLater(*record);
}

void Window::update() {
    const std::shared_ptr<WindowRecord> record = m_ui.hold(m_id);
    if (record) {
        // Paints now instead of waiting for the pending paint.
        m_ui.paintNow(*record);
    }
}

void Window::setTimer(int id, std::uint32_t milliseconds) {
    WindowRecord* record = m_ui.find(m_id);
    if (record != nullptr) {
        m_ui.startTimer(*record, id, milliseconds);
    }
}

void Window::killTimer(int id) {
    WindowRecord* record = m_ui.find(m_id);
    if (record != nullptr) {
        m_ui.stopTimer(*record, id);
    }
}

void Window::capturePointer() {
    WindowRecord* record = m_ui.find(m_id);
    // The Ui tracks one captured window, and a window that already holds the capture is not
    // grabbed again.
    if (record != nullptr && m_ui.m_captured != m_id) {
        m_ui.m_captured = m_id;
        m_ui.grabPointer(*record);
    }
}

void Window::releasePointer() {
    // Only the window that holds the capture can release it.
    if (m_ui.m_captured == m_id) {
        m_ui.m_captured = NoWindow;
        m_ui.ungrabPointer();
    }
}

void Window::takeFocus() {
    WindowRecord* record = m_ui.find(m_id);
    if (record != nullptr) {
        m_ui.m_focused = m_id;
        m_ui.focusNative(*record);
    }
}

namespace {

// Keeps a new text of the window's record in `field` and has the back end show it; nothing for a
// window that is gone or a text that did not change.
template <class Apply>
void changeText(WindowRecord* record, std::string WindowRecord::*field, std::string text,
                Apply apply) {
    // An unchanged text makes no back-end call.
    if (record != nullptr && record->*field != text) {
        record->*field = std::move(text);
        apply(*record);
    }
}

std::string textOf(const WindowRecord* record, std::string WindowRecord::*field) {
    return record != nullptr ? record->*field : std::string();
}

} // namespace

void Window::setTooltip(std::string text) {
    changeText(m_ui.find(m_id), &WindowRecord::tooltip, std::move(text),
               [this](WindowRecord& record) { m_ui.applyTooltip(record); });
}

std::string Window::tooltip() const {
    return textOf(m_ui.find(m_id), &WindowRecord::tooltip);
}

void Window::setTitle(std::string text) {
    changeText(m_ui.find(m_id), &WindowRecord::title, std::move(text),
               [this](WindowRecord& record) { m_ui.applyTitle(record); });
}

std::string Window::title() const {
    return textOf(m_ui.find(m_id), &WindowRecord::title);
}

void Window::setButtonName(std::string name) {
    changeText(m_ui.find(m_id), &WindowRecord::buttonName, std::move(name),
               [this](WindowRecord& record) { m_ui.applyButtonName(record); });
}

std::string Window::buttonName() const {
    return textOf(m_ui.find(m_id), &WindowRecord::buttonName);
}

Ui::Ui() = default;
Ui::~Ui() = default;

std::unique_ptr<Window> Ui::createWindow(WindowParent parent, Point position, Size size,
                                         WindowHandler& handler) {
    // Cleared first, so an early failure does not report the previous window's lack of memory.
    m_lastWindowLackedMemory = false;
    if (size.width < 0 || size.height < 0) {
        return nullptr;
    }
    // A child needs a parent that still exists.
    if (parent.kind == WindowParent::Kind::Child && find(parent.value) == nullptr) {
        return nullptr;
    }
    auto record = std::make_shared<WindowRecord>();
    record->id = m_nextId;
    record->parent = parent.kind == WindowParent::Kind::Child ? parent.value : NoWindow;
    record->handler = &handler;
    record->position = position;
    resizeSurface(*record, size);
    m_lastWindowLackedMemory = record->lacksMemory;
    // On failure the id is not used up and the record is freed, so the next attempt gets the same
    // id.
    if (!record->surface || !createNative(*record, parent)) {
        return nullptr;
    }
    ++m_nextId;
    m_windows.emplace(record->id, record);
    return std::make_unique<Window>(Window::Made{}, *this, record->id);
}

void Ui::resizeSurface(WindowRecord& record, Size size) {
    // A surface needs at least one pixel; a 0-wide window keeps a 1 x 1 one that it never shows.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(size.width, 1),
                                                  std::max(size.height, 1)));
    const cairo_status_t made = cairo_surface_status(surface.get());
    // Only an out-of-memory status sets lacksMemory; any other failure leaves it false.
    record.lacksMemory = made == CAIRO_STATUS_NO_MEMORY;
    if (made != CAIRO_STATUS_SUCCESS) {
        return;
    }
    // A new window shows black until it is painted, as the control's own first paint does.
    DrawContext(surface.get(), Rect::of({}, size)).fillRect(Rect::of({}, size), {});
    // Size and invalid rect change only on success; a failed resize keeps the old surface and
    // size.
    record.surface = std::move(surface);
    record.size = size;
    record.invalid = Rect::of({}, size);
}

void Ui::destroy(WindowId id) {
    const auto it = m_windows.find(id);
    if (it == m_windows.end()) {
        return;
    }
    // The copy keeps the record alive for any handler still running on it, and alive = false tells
    // that handler the window is gone.
    const std::shared_ptr<WindowRecord> record = it->second;
    m_windows.erase(it);
    record->alive = false;
    if (m_captured == id) {
        m_captured = NoWindow;
        ungrabPointer();
    }
    if (m_focused == id) {
        m_focused = NoWindow;
    }
    // The native part goes before the queued work is dropped.
    destroyNative(*record);
    // Queued work may hold what its window's owner is tearing down: it goes now, outside the
    // lock, since destroying a closure may run arbitrary code.
    std::vector<Queued> dropped;
    {
        const std::lock_guard lock(m_queueMutex);
        for (auto item = m_queue.begin(); item != m_queue.end();) {
            if (item->window == id) {
                // Items are moved out under the lock; they are destroyed when `dropped` goes out
                // of scope at the end of this method.
                dropped.push_back(std::move(*item));
                item = m_queue.erase(item);
            } else {
                ++item;
            }
        }
    }
}

// The raw pointer is valid only while the record stays in m_windows; methods that run handlers use
// hold instead.
WindowRecord* Ui::find(WindowId id) const {
    const auto it = m_windows.find(id);
    return it != m_windows.end() ? it->second.get() : nullptr;
}

std::shared_ptr<WindowRecord> Ui::hold(WindowId id) const {
    const auto it = m_windows.find(id);
    return it != m_windows.end() ? it->second : nullptr;
}

void Ui::post(WindowId window, std::function<void()> work) {
    Queued item;
    item.window = window;
    item.work = std::move(work);
    enqueue(std::move(item));
}

void Ui::enqueueMouse(WindowId window, const MouseEvent& event) {
    Queued item;
    item.window = window;
    item.mouse = event;
    enqueue(std::move(item));
}

void Ui::enqueueKey(WindowId window, const KeyEvent& event) {
    Queued item;
    item.window = window;
    item.key = event;
    enqueue(std::move(item));
}

void Ui::enqueue(Queued item) {
    {
        const std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(item));
    }
    // The lock is released before notifying; wakeLoop also wakes the back end's own loop.
    m_queueChanged.notify_all();
    wakeLoop();
}

bool Ui::waitForQueued(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(m_queueMutex);
    // The predicate guards against spurious wakeups; the result is false when the time runs out
    // with the queue still empty.
    return m_queueChanged.wait_until(lock, until, [&] { return !m_queue.empty(); });
}

bool Ui::runQueued() {
    // Only the items queued at this point are run, so work that handlers post waits for the next
    // call instead of keeping this loop going.
    std::size_t count = 0;
    {
        const std::lock_guard lock(m_queueMutex);
        count = m_queue.size();
    }
    bool ran = false;
    for (; count > 0; --count) {
        Queued item;
        {
            // The lock is taken for each item and released before dispatch, so a handler can
            // enqueue without deadlocking on the non-recursive mutex.
            const std::lock_guard lock(m_queueMutex);
            if (m_queue.empty()) {
                break;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // A burst of moves is handled once, at its last position: a move is dropped when
            // the window's next queued mouse event is another move.
            if (item.mouse && item.mouse->action == MouseAction::Move) {
                bool superseded = false;
                for (const Queued& later : m_queue) {
                    if (later.window == item.window && later.mouse) {
                        superseded = later.mouse->action == MouseAction::Move;
                        break;
                    }
                }
                if (superseded) {
                    continue;
                }
            }
        }
        // A dropped move does not count as something run.
        ran = true;
        dispatch(item);
    }
    return ran;
}

void Ui::dispatch(Queued& item) {
    // Work for a destroyed window is skipped; hold keeps the record alive through the handler.
    const std::shared_ptr<WindowRecord> record = hold(item.window);
    if (!record) {
        return;
    }
    // Posted work is checked first, then mouse, then key.
    if (item.work) {
        timed(item.work);
    } else if (item.mouse) {
        timed([&] { record->handler->onMouse(*item.mouse); });
    } else if (item.key) {
        timed([&] { record->handler->onKey(*item.key); });
    }
}

int Ui::messageBox(WindowId owner, std::string_view title, std::string_view text,
                   MessageButtons buttons) {
    return showMessage(owner, messageDescription(title, text, buttons));
}

bool Ui::openUrl(WindowId owner, std::string_view url) {
    // The back end is asked only for a url that openableUrl accepts.
    return openableUrl(url) && showUrl(owner, std::string(url));
}

void Ui::paintNow(WindowRecord& record) {
    // The painting flag stops re-entry: update() from inside onPaint does nothing.
    if (record.painting || !record.alive || record.invalid.empty() || !record.surface) {
        return;
    }
    // The part is taken before the handler runs, so an invalidation made during the paint
    // asks for another one.
    const Rect update = record.invalid;
    record.invalid = {};
    record.painting = true;
    timed([&] {
        DrawContext dc(record.surface.get(), update);
        record.handler->onPaint(dc, update);
    });
    record.painting = false;
    // onPaint may destroy the window, so only a live one presents the part it painted.
    if (record.alive) {
        present(record, update);
    }
}

bool Ui::paintPending() {
    // Due windows are collected first, because painting may add or remove windows from m_windows;
    // the shared_ptrs keep them alive until their turn.
    std::vector<std::shared_ptr<WindowRecord>> due;
    for (const auto& [id, record] : m_windows) {
        if (!record->invalid.empty()) {
            due.push_back(record);
        }
    }
    for (const auto& record : due) {
        paintNow(*record);
    }
    // True when any window was due, even if paintNow skipped it.
    return !due.empty();
}

void Ui::sizeChanged(WindowRecord& record, Size size) {
    if (record.size == size) {
        return;
    }
    resizeSurface(record, size);
    paintLater(record);
    if (record.alive) {
        // Only a window that is still alive hears of its new size.
        timed([&] { record.handler->onSize(size); });
    }
}

void Ui::moved(WindowRecord& record, Point position) {
    if (record.position == position) {
        return;
    }
    record.position = position;
    timed([&] { record.handler->onMove(position); });
}

void Ui::fireTimer(WindowId window, int id) {
    const std::shared_ptr<WindowRecord> record = hold(window);
    if (record) {
        timed([&] { record->handler->onTimer(id); });
    }
}

void Ui::noteHandlerTime(std::chrono::steady_clock::duration took) {
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
    std::int64_t longest = m_longestNs.load(std::memory_order_relaxed);
    // A lock-free maximum: when the exchange fails it reloads `longest`, and the loop stops once
    // this value is stored or a larger one is already there.
    while (ns > longest &&
           !m_longestNs.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
    }
}

std::unique_ptr<Window> Ui::createFullScreenWindow(WindowId near, WindowHandler& handler) {
    // The area of the monitor near `near`; an empty area is refused.
    const std::optional<Rect> area = monitorArea(near);
    if (!area || area->empty()) {
        return nullptr;
    }
    std::unique_ptr<Window> window = createWindow(WindowParent::topLevel(), {area->left, area->top},
                                                  {area->width(), area->height()}, handler);
    if (!window) {
        return nullptr;
    }
    WindowRecord* record = find(window->id());
    if (record == nullptr || !makeFullScreen(*record)) {
        // Returning null destroys the new window, and its record with it.
        return nullptr;
    }
    return window;
}

bool Ui::reparent(WindowId child, WindowId parent) {
    WindowRecord* moving = find(child);
    WindowRecord* target = find(parent);
    // A top-level window cannot be moved under another.
    if (moving == nullptr || target == nullptr || moving->parent == NoWindow) {
        return false;
    }
    // Walks up from the target. If A holds B, then reparent(A, B) visits B and then A, finds the
    // child and refuses, because it would make a cycle.
    for (const WindowRecord* above = target; above != nullptr; above = find(above->parent)) {
        if (above->id == child) {
            return false;
        }
    }
    // Already there: no native call is made.
    if (moving->parent == parent) {
        return true;
    }
    if (!moveNative(*moving, *target)) {
        return false;
    }
    moving->parent = parent;
    // The whole window is repainted at its new place.
    moving->invalid = Rect::of({}, moving->size);
    paintLater(*moving);
    return true;
}

} // namespace Parvix::platform::ui
