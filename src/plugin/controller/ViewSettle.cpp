#include "plugin/controller/ViewSettle.h"

#include "core/PXStatus.h"
#include "platform/ui/HeadlessUi.h"
#include "plugin/controller/WinController.h"
#include "viewer/cache/PXIPixelCacheBusy.h"
#include "viewer/view/PXIViewRenderCounter.h"
#include "viewer/window/PXIHWNDControl.h"

#include <algorithm>

namespace Parvix {

namespace ui = platform::ui;

namespace {

constexpr std::chrono::milliseconds kRound{100};

// Counts the views the viewer renders while it lives.
class RenderCount {
public:
    explicit RenderCount(PXIViewer* viewer) : m_viewer(viewer) {
        if (m_viewer)
            (void)m_viewer->addObserver(&m_counter);
    }
    RenderCount(const RenderCount&) = delete;
    RenderCount& operator=(const RenderCount&) = delete;
    ~RenderCount() {
        if (m_viewer)
            m_viewer->removeObserver(&m_counter);
    }

    int count() const { return m_counter.renders.load(); }

private:
    PXIViewer* m_viewer;
    PXIViewRenderCounter m_counter;
};

PXIPixelCacheFilter* cacheOf(const WinController& controller) {
    const PXISingleImageStageViewer* viewer = controller.viewer();
    return viewer ? viewer->pixelCacheFilter() : nullptr;
}

} // namespace

bool awaitOpen(ui::Ui& ui, WinController& controller, WaitEnd end) {
    // The fetches' end comes through the loop.
    for (auto now = std::chrono::steady_clock::now(); controller.opening() && now < end;
         now = std::chrono::steady_clock::now())
        (void)ui.pumpUntil(
            [&controller] { return !controller.opening(); },
            std::min(kRound, std::chrono::ceil<std::chrono::milliseconds>(end - now)));
    if (!controller.opening())
        return true;
    controller.stopOpen(Status::PluginOpenWaitRanOut);
    return false;
}

bool settleView(ui::Ui& ui, WinController& controller, WaitEnd end) {
    auto* headless = dynamic_cast<ui::HeadlessUi*>(&ui);
    // Headless, the loop runs only when pumped, so it runs until nothing is left; with a display
    // it runs a while each round, as the program's own loop would.
    const auto pump = [&] {
        if (headless)
            headless->pumpUntilIdle();
        else
            (void)ui.pumpUntil([] { return false; }, kRound);
    };
    const RenderCount renders(controller.viewer());
    // The first paint may start the open.
    pump();
    if (!awaitOpen(ui, controller, end))
        return false;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < end) {
        const int before = renders.count();
        PXIPixelCacheFilter* cache = cacheOf(controller);
        // A download that keeps coming (a slow server's) ends the wait at the limit too.
        if (cache && !cache->waitUntilIdle(end))
            break;
        pump();
        // A job the last round queued (a download, say) is still to be heard from.
        settled = renders.count() == before && !(cache && cacheHasJobs(*cache));
    }
    if (settled)
        return true;
    // Stopped before what the view lacks is decided and its picture taken: a tile that landed
    // in between would be in the picture but not in the answer, or the other way round. The
    // stop waits for the job under way, whose results the last round paints.
    if (PXIPixelCacheFilter* cache = cacheOf(controller)) {
        (void)cache->cancelJobs();
        pump();
    }
    return false;
}

DrawnView viewLacks(const WinController& controller) {
    const PXIHWNDControl* window = controller.windowControl();
    if (controller.hasImage() && window && window->lastPaintStatus() == Status::PaintNoMemory)
        return DrawnView::NoMemory;
    const PXIPixelCacheFilter* cache = cacheOf(controller);
    if (!controller.hasImage() || !cache || cache->viewComplete())
        return DrawnView::Whole;
    // Loads that a wait stopped were still coming.
    const bool stopped = (cache->flags() & PXIPixelCacheFilter::kShuttingDown) != 0;
    return stopped || cacheHasJobs(*cache) ? DrawnView::StillLoading : DrawnView::StoppedShort;
}

} // namespace Parvix
