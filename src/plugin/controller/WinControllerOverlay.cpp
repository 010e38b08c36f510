#include "plugin/controller/WinController.h"

#include "platform/ui/DrawContext.h"
#include "viewer/window/PXIHWNDControl.h"

#include <vector>

namespace Parvix {

namespace {

constexpr platform::ui::Colour kOverlaySegmentColour{255, 0, 0};
constexpr platform::ui::Colour kOverlayPointColour{0, 0, 255};

} // namespace

// Only while the window control paints its overlays: the segments go over the picture just
// drawn, on the same surface.
void WinController::drawSegments(std::span<const PXPointD> points) {
    PXISingleImageStageViewer* shown = viewer();
    platform::ui::DrawContext* dc = m_windowControl ? m_windowControl->paintContext() : nullptr;
    if (!shown || !dc || points.empty())
        return;
    std::vector<platform::ui::Point> corners;
    corners.reserve(points.size());
    for (const PXPointD& point : points) {
        const PXPoint at = shown->geoToWindowPoint(point, true, true);
        corners.push_back({at.x, at.y});
    }
    if (corners.size() >= 2) {
        dc->setPen({kOverlaySegmentColour, platform::ui::PenStyle::Solid});
        dc->setRasterOp(platform::ui::RasterOp::Copy);
        dc->polyline(corners);
    }
    // A 3 x 3 cross on every point.
    for (const platform::ui::Point& c : corners) {
        dc->fillRect({c.x - 1, c.y, c.x + 2, c.y + 1}, kOverlayPointColour);
        dc->fillRect({c.x, c.y - 1, c.x + 1, c.y + 2}, kOverlayPointColour);
    }
}

} // namespace Parvix
