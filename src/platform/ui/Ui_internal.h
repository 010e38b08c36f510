#pragma once

#include "platform/ui/Ui.h"

#include <cairo.h>

#include <memory>
#include <string>

namespace Parvix::platform::ui {

// What a back end keeps of one window besides the record (its widgets, its timers).
struct NativeWindow {
    virtual ~NativeWindow() = default;
};

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// What the loop keeps of one window. Held through shared_ptr so that a handler may destroy its
// own window while the loop is still inside that handler's call.
struct WindowRecord {
    WindowId id = NoWindow;
    WindowId parent = NoWindow;
    WindowHandler* handler = nullptr;
    Point position;
    Size size;
    // The picture the window shows: painted by update() and the loop, presented on exposure.
    SurfacePtr surface;
    // Memory ran out for a picture of the size last asked: the window keeps the one it had.
    bool lacksMemory = false;
    Rect invalid;
    bool painting = false;
    bool alive = true;
    std::unique_ptr<NativeWindow> native;
    std::string tooltip;
    std::string title;
    std::string buttonName;
};

} // namespace Parvix::platform::ui
