#include "platform/ui/HeadlessUi.h"

#include "platform/ui/Ui_internal.h"

namespace Parvix::platform::ui {

bool HeadlessUi::createNative(WindowRecord&, const WindowParent& parent) {
    return parent.kind != WindowParent::Kind::Foreign;
}

void HeadlessUi::destroyNative(WindowRecord& record) {
    std::erase_if(m_timers, [&](const auto& timer) { return timer.first.first == record.id; });
}

Point HeadlessUi::screenOrigin(const WindowRecord& record) const {
    Point origin = record.position;
    for (const WindowRecord* parent = find(record.parent); parent != nullptr;
         parent = find(parent->parent)) {
        origin.x += parent->position.x;
        origin.y += parent->position.y;
    }
    return origin;
}

void HeadlessUi::startTimer(WindowRecord& record, int id, std::uint32_t milliseconds) {
    // A timer of 0 ms would fire forever within one instant of the virtual clock.
    const std::uint32_t period = std::max<std::uint32_t>(milliseconds, 1);
    m_timers[{record.id, id}] = Timer{period, m_now + period};
}

void HeadlessUi::stopTimer(WindowRecord& record, int id) {
    m_timers.erase({record.id, id});
}

bool HeadlessUi::fireDueTimers() {
    std::vector<std::pair<std::uint64_t, std::pair<WindowId, int>>> due;
    for (const auto& [key, timer] : m_timers) {
        if (timer.due <= m_now) {
            due.emplace_back(timer.due, key);
        }
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, key] : due) {
        // An earlier timer's handler may have killed or restarted this one.
        const auto it = m_timers.find(key);
        if (it == m_timers.end() || it->second.due > m_now) {
            continue;
        }
        it->second.due = m_now + it->second.period;
        fireTimer(key.first, key.second);
    }
    return !due.empty();
}

void HeadlessUi::pumpUntilIdle() {
    bool busy = true;
    while (busy) {
        busy = runQueued();
        busy = fireDueTimers() || busy;
        busy = paintPending() || busy;
    }
}

void HeadlessUi::advanceClock(std::uint32_t milliseconds) {
    const std::uint64_t target = m_now + milliseconds;
    pumpUntilIdle();
    for (;;) {
        std::uint64_t next = target + 1;
        for (const auto& [key, timer] : m_timers) {
            next = std::min(next, timer.due);
        }
        if (next > target) {
            break;
        }
        m_now = std::max(m_now, next);
        pumpUntilIdle();
    }
    m_now = target;
    pumpUntilIdle();
}

Colour HeadlessUi::pixel(WindowId window, Point p) const {
    const WindowRecord* record = find(window);
    if (record == nullptr || !Rect::of({}, record->size).contains(p)) {
        return {};
    }
    return DrawContext(record->surface.get(), {}).pixel(p);
}

std::vector<std::pair<int, std::uint64_t>> HeadlessUi::timers(WindowId window) const {
    std::vector<std::pair<int, std::uint64_t>> answer;
    for (const auto& [key, timer] : m_timers) {
        if (key.first == window) {
            answer.emplace_back(key.second, timer.due);
        }
    }
    return answer;
}

bool HeadlessUi::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pumpUntilIdle();
        if (done()) {
            return true;
        }
        if (!waitForQueued(until)) {
            pumpUntilIdle();
            return done();
        }
    }
}

void HeadlessUi::run() {
    m_quit = false;
    bool busy = true;
    while (!m_quit && busy) {
        busy = runQueued();
        busy = fireDueTimers() || busy;
        busy = paintPending() || busy;
    }
}

} // namespace Parvix::platform::ui
