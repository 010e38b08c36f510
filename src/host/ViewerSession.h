#pragma once

#include "platform/ui/Ui.h"
#include "viewer/view/PXIOverviewViewer.h"
#include "viewer/view/PXISingleImageStageViewer.h"
#include "viewer/window/PXIHWNDControl.h"

#include <atomic>
#include <chrono>
#include <string>

namespace Parvix::host {

// The program's two windows: the main view (pan mode to start with) and an overview whose red
// box shows and moves the main view. Keys in either window: p pan, z zoom box, c continuous
// zoom, o zoom out, f fit.
class ViewerSession {
public:
    ViewerSession(platform::ui::Ui& ui, PXSize size);
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // Status::JobPoolStartFailed, a pipeline status, or Ok.
    [[nodiscard]] int show(PXIImageStage& image);
    // Runs the loop until both the loads and the repaints they bring have stopped, or `limit`
    // passed; answers whether they stopped.
    bool settle(std::chrono::milliseconds limit);
    // Writes the main window's picture as a PNG; answers whether it was written.
    bool writeSnapshot(const std::string& path) const;
    // Runs the loop until a window is closed.
    void run();

private:
    struct RenderCounter final : PXIViewer::Observer {
        RenderCounter() : Observer(kViewRendered) {}
        void onViewRendered(const PXISceneRect&, const PXIBandBuffer&, int) override {
            renders.fetch_add(1);
        }
        std::atomic<int> renders{0};
    };

    void onKey(const platform::ui::KeyEvent& event);

    platform::ui::Ui& m_ui;
    PXISingleImageStageViewer m_viewer;
    PXIOverviewViewer m_overview;
    RenderCounter m_renders;
    // The controls go first: each unbinds its viewer before its window goes.
    PXIHWNDControl m_main;
    PXIHWNDControl m_overviewWindow;
};

} // namespace Parvix::host
