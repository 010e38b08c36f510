#pragma once

#include "platform/ui/WindowHandler.h"

#include <functional>
#include <vector>

namespace Parvix::platform::ui {

// Logs what a window tells its owner; its paint fills the update rectangle with `colour` and
// then runs `duringPaint`, when set.
struct RecordingHandler : WindowHandler {
    Colour colour{200, 100, 50};
    std::function<void()> duringPaint;
    std::vector<Rect> paints;
    std::vector<MouseEvent> mouse;
    std::vector<KeyEvent> keys;
    std::vector<int> timers;
    std::vector<Point> moves;
    std::vector<Size> sizes;

    void onPaint(DrawContext& dc, Rect update) override {
        paints.push_back(update);
        dc.fillRect(update, colour);
        if (duringPaint) {
            duringPaint();
        }
    }
    void onMove(Point p) override { moves.push_back(p); }
    void onSize(Size s) override { sizes.push_back(s); }
    void onMouse(const MouseEvent& e) override { mouse.push_back(e); }
    void onTimer(int id) override { timers.push_back(id); }
    void onKey(const KeyEvent& e) override { keys.push_back(e); }
};

} // namespace Parvix::platform::ui
