#pragma once

#include "viewer/view/PXIObserverViewer.h"

namespace Parvix {

// Shows the whole image of the observed viewer fitted to a small window, with the observed
// viewer's visible area as the control's selection rectangle; dragging in it pans the observed
// viewer, which moves with the mouse.
class PXIOverviewViewer : public PXIObserverViewer {
public:
    static constexpr std::uint32_t kObservedEvents =
        PXIViewer::Observer::kStageChanged | PXIViewer::Observer::kViewChanged |
        PXIViewer::Observer::kWindowGeometryChanged | PXIViewer::Observer::kTileLoaded;

    PXIOverviewViewer();
    ~PXIOverviewViewer() override;

    // The whole image, not rounded to a power of two.
    void fitToWindow() override;
    void setView(PXPointD centre, double magnification) override;
    int setWindowGeometry(PXPoint position, PXSize size) override;
    bool mouseDown(PXPoint point, std::uint32_t flags) override;
    bool mouseDrag(PXPoint point, std::uint32_t flags) override;
    bool mouseUp(PXPoint point, std::uint32_t flags) override;

    void onStageChanged(const void* source) override;
    void onViewChanged(PXPointD centre, double magnification) override;
    void onWindowGeometryChanged(PXPoint position, PXSize size) override;

    // The observed view's box in this window becomes the control's selection rectangle; hidden
    // when the observed viewer has no window or there is no image.
    void updateViewBox(PXPointD observedCentre, double observedMagnification);

private:
    void updateViewBoxFromObserved();
    // After the base's drag or release handler: pans unless an overlay took the event.
    bool panAfter(bool baseAnswer, PXPoint last, PXPoint point, std::uint32_t flags);
    // Pans the observed viewer by the mouse's move since `last` and repaints both windows.
    bool panObserved(PXPoint last, PXPoint point);
};

} // namespace Parvix
