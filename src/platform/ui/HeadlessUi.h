#pragma once

#include "platform/ui/Ui.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Parvix::platform::ui {

// The back end without a display: windows are records tests read, time is a virtual clock that
// only advanceClock moves, and the loop runs when pumped.
class HeadlessUi final : public Ui {
public:
    bool headless() const override { return true; }

    // Runs posted work and queued input, due timers and pending paints until none is left.
    void pumpUntilIdle();
    // Moves the virtual clock on, firing each timer at its due time along the way, then pumps.
    void advanceClock(std::uint32_t milliseconds);
    std::uint64_t nowMs() const { return m_now; }

    // Queues input for a window as if it came from the pointer or keyboard.
    void injectMouse(WindowId window, const MouseEvent& event) { enqueueMouse(window, event); }
    void injectKey(WindowId window, const KeyEvent& event) { enqueueKey(window, event); }
    void setCursorPosition(Point screen) { m_cursor = screen; }
    Point cursorPosition() const override { return m_cursor; }

    // The window's kept picture (black where never painted); a missing window reads black.
    Colour pixel(WindowId window, Point p) const;
    // The running timers of a window: id and due time on the virtual clock.
    std::vector<std::pair<int, std::uint64_t>> timers(WindowId window) const;
    bool exists(WindowId window) const { return find(window) != nullptr; }

    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override;
    // Pumps until quit() or until nothing is left to do.
    void run() override;
    void quit() override { m_quit = true; }

protected:
    bool createNative(WindowRecord& record, const WindowParent& parent) override;
    void destroyNative(WindowRecord& record) override;
    void applyGeometry(WindowRecord&) override {}
    Point screenOrigin(const WindowRecord& record) const override;
    void present(WindowRecord&, Rect) override {}
    void paintLater(WindowRecord&) override {}
    void startTimer(WindowRecord& record, int id, std::uint32_t milliseconds) override;
    void stopTimer(WindowRecord& record, int id) override;
    void grabPointer(WindowRecord&) override {}
    void ungrabPointer() override {}
    void wakeLoop() override {}

private:
    struct Timer {
        std::uint32_t period = 0;
        std::uint64_t due = 0;
    };
    bool fireDueTimers();

    std::uint64_t m_now = 0;
    Point m_cursor;
    bool m_quit = false;
    std::map<std::pair<WindowId, int>, Timer> m_timers;
};

} // namespace Parvix::platform::ui
