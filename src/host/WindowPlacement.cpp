#include "host/WindowPlacement.h"

#include <algorithm>

namespace Parvix::host {

namespace ui = platform::ui;

namespace {

// What a window manager's frame adds to a client area, at most as the usual themes draw it: the
// borders across, and the title bar and borders down.
constexpr int kFrameAcross = 8;
constexpr int kFrameDown = 32;

ui::Size framed(ui::Size client) {
    return {client.width + kFrameAcross, client.height + kFrameDown};
}

bool fits(ui::Point at, ui::Size frame, const ui::Rect& screen) {
    return at.x >= screen.left && at.y >= screen.top && at.x + frame.width <= screen.right &&
           at.y + frame.height <= screen.bottom;
}

} // namespace

ui::Point placeBeside(ui::Point mainPosition, ui::Size mainSize, ui::Size size,
                      const std::optional<ui::Rect>& screen, int gap) {
    const ui::Size main = framed(mainSize);
    const ui::Size frame = framed(size);
    const ui::Point right{mainPosition.x + main.width + gap, mainPosition.y};
    if (!screen)
        return right;
    const ui::Point candidates[] = {
        right,
        {mainPosition.x, mainPosition.y + main.height + gap},
        {mainPosition.x - gap - frame.width, mainPosition.y},
    };
    for (const ui::Point& at : candidates)
        if (fits(at, frame, *screen))
            return at;
    return {std::max(screen->left, screen->right - frame.width),
            std::max(screen->top, screen->bottom - frame.height)};
}

} // namespace Parvix::host
