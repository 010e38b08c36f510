#pragma once

#include "platform/ui/UiGeometry.h"

#include <optional>

namespace Parvix::host {

// Where a second top-level window of client size `size` goes beside the main one (its frame at
// `mainPosition`, its client area `mainSize`), `gap` apart, whole on `screen`: to its right, else
// below it, else to its left. Where none of those has room it goes to the screen's bottom-right
// corner, which keeps it off the main window's title bar and tool bar, whatever is raised. Without
// a screen to fit, to the right. Positions are of the windows' frames, which a window manager
// draws around their client areas.
platform::ui::Point placeBeside(platform::ui::Point mainPosition, platform::ui::Size mainSize,
                                platform::ui::Size size,
                                const std::optional<platform::ui::Rect>& screen, int gap);

} // namespace Parvix::host
