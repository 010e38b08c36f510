#pragma once

#include "platform/ui/DrawContext.h"
#include "platform/ui/UiGeometry.h"

#include <cstdint>

namespace Parvix::platform::ui {

// Mouse flags, the values the viewer's gestures test: the buttons held and the modifier keys.
namespace MouseFlag {
inline constexpr std::uint32_t Left = 1;
inline constexpr std::uint32_t Right = 2;
inline constexpr std::uint32_t Middle = 4;
inline constexpr std::uint32_t Shift = 0x40000000u;
inline constexpr std::uint32_t Control = 0x80000000u;
} // namespace MouseFlag

enum class MouseAction { Move, Down, Up };

// `button` is the flag of the button that went down or up (0 for a move). `flags` is the state
// after the event, as a Win32 mouse message carries it: a button going down is in it, one
// coming up is not. `point` is in the window's client pixels.
struct MouseEvent {
    MouseAction action = MouseAction::Move;
    std::uint32_t button = 0;
    std::uint32_t flags = 0;
    Point point;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// `key` is the back end's key symbol (GDK's keyval; X11 keysyms in both back ends).
struct KeyEvent {
    bool down = true;
    std::uint32_t key = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// What a window tells its owner. Every call comes on the UI thread.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    // Draw `update` (and only that, the context is clipped to it) into the window's kept
    // picture; what is not drawn keeps what was there.
    virtual void onPaint(DrawContext& dc, Rect update) = 0;
    // The window's position in its parent changed.
    virtual void onMove(Point) {}
    // The client size changed; the whole window is invalid afterwards.
    virtual void onSize(Size) {}
    virtual void onMouse(const MouseEvent&) {}
    virtual void onTimer(int) {}
    virtual void onKey(const KeyEvent&) {}
    // The user asked to close the window (a top-level window's close button); the window stays
    // until its owner destroys it.
    virtual void onClose() {}
};

} // namespace Parvix::platform::ui
