#pragma once

#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "platform/ui/HeadlessUi.h"
#include "plugin/controller/WinController.h"
#include "plugin/ui/CNimbraToolBar.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/fixtures/TempDir.h"
#include "viewer/cache/PXIPixelCacheBusy.h"
#include "viewer/window/PXIHWNDControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Parvix::test {

// Pumps the UI loop until the viewer's tiles are in and a round of painting renders nothing new.
inline void settleViewer(platform::ui::HeadlessUi& ui, PXISingleImageStageViewer& viewer) {
    struct RenderCounter final : PXIViewer::Observer {
        RenderCounter() : Observer(kViewRendered) {}
        void onViewRendered(const PXISceneRect&, const PXIBandBuffer&, int) override {
            renders.fetch_add(1);
        }
        std::atomic<int> renders{0};
    } counter;
    viewer.addObserver(&counter);
    for (int round = 0; round < 200; ++round) {
        const int before = counter.renders.load();
        PXIPixelCacheFilter* cache = viewer.pixelCacheFilter();
        if (cache)
            cache->waitUntilIdle();
        ui.pumpUntilIdle();
        // A job the last round queued (a download, say) is still to be heard from.
        if (round > 0 && counter.renders.load() == before && !(cache && cacheHasJobs(*cache)))
            break;
    }
    viewer.removeObserver(&counter);
}

// Opens the controller's source as a host does, and runs the UI loop until the open has ended (a
// source downloaded whole first comes on a thread of its own): what the open answered in the end.
inline int openToEnd(platform::ui::HeadlessUi& ui, WinController& controller) {
    std::optional<int> ended;
    controller.setOpenEndedHook([&ended](int status) { ended = status; });
    int status = controller.open();
    if (status == Status::PluginOpenPending) {
        (void)ui.pumpUntil([&ended] { return ended.has_value(); }, std::chrono::minutes(2));
        status = ended.value_or(status);
    }
    controller.setOpenEndedHook({});
    return status;
}

// The window's kept picture, row after row.
inline std::vector<std::uint32_t> pictureOf(const platform::ui::HeadlessUi& ui,
                                            const PXIHWNDControl& control) {
    std::vector<std::uint32_t> out;
    const PXSize size = control.size();
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            out.push_back(ui.pixel(control.window()->id(), {x, y}).rgb());
    return out;
}

inline std::size_t colours(const std::vector<std::uint32_t>& picture) {
    return std::set<std::uint32_t>(picture.begin(), picture.end()).size();
}

// Two pictures of one size, rows of `width` pixels, are the same; the first differences are
// named.
inline void expectSamePicture(const std::vector<std::uint32_t>& got,
                              const std::vector<std::uint32_t>& want, int width) {
    ASSERT_EQ(got.size(), want.size());
    int differences = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && ++differences <= 5)
            ADD_FAILURE() << "at (" << i % width << ", " << i / width << "): " << std::hex << got[i]
                          << " instead of " << want[i];
    EXPECT_EQ(differences, 0);
}

// The viewer the controller makes (two workers, nearest neighbour, a band selector always) in a
// window of its own, shown a stage directly.
class DirectView {
public:
    DirectView(platform::ui::HeadlessUi& headless, platform::ui::Size size)
        : m_ui(headless), m_control(headless, platform::ui::WindowParent::topLevel(), {0, 0},
                                    {size.width, size.height}) {
        EXPECT_EQ(m_viewer.initialize(2, nullptr, PXIResampler::kNearestNeighbor, true),
                  Status::Ok);
        EXPECT_EQ(m_viewer.setControl(&m_control), Status::Ok);
        EXPECT_EQ(m_control.setViewer(&m_viewer), Status::Ok);
    }
    ~DirectView() { (void)m_viewer.setImageStage(nullptr, nullptr); }

    std::vector<std::uint32_t> show(PXIImageStage& stage) {
        EXPECT_EQ(m_viewer.setImageStage(&stage, nullptr), Status::Ok);
        EXPECT_EQ(m_viewer.useImageBackgroundPixel(), Status::Ok);
        (void)m_control.invalidateRect(nullptr);
        settleViewer(m_ui, m_viewer);
        return pictureOf(m_ui, m_control);
    }

private:
    platform::ui::HeadlessUi& m_ui;
    PXIHWNDControl m_control;
    PXISingleImageStageViewer m_viewer;
};

// The host's window for one plug-in instance, painted grey.
struct HostFrame final : platform::ui::WindowHandler {
    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override {
        dc.fillRect(update, {128, 128, 128});
    }
    void onSize(platform::ui::Size size) override {
        if (controller)
            controller->onSize(size.width, size.height);
    }
    WinController* controller = nullptr;
};

// The host window whose image area (below the tool bar at the top, above the status bar) has
// `imageArea`'s size.
inline platform::ui::Size pluginWindowFor(platform::ui::Size imageArea) {
    return {imageArea.width, imageArea.height + kToolBarThickness + kStatusBarHeight};
}

// A synthetic `width` x `height` image readable from magnification 2^-levels up to
// `maxMagnification`.
inline StageRef<fixtures::SyntheticStage> syntheticStage(std::uint32_t width, std::uint32_t height,
                                                         int levels = 0,
                                                         double maxMagnification = 1.0) {
    fixtures::SyntheticStage::Options options;
    options.width = width;
    options.height = height;
    options.levels = levels;
    options.maxMagnification = maxMagnification;
    return fixtures::SyntheticStage::create(options);
}

// A plug-in instance over any UI, headless or on a display: the host's top-level window of
// `size`, which passes its size changes on to the controller, the controller once made, and the
// image it was shown.
class PluginScene {
public:
    explicit PluginScene(platform::ui::Ui& ui, platform::ui::Size size = {400, 300})
        : frame(ui.createWindow(platform::ui::WindowParent::topLevel(), {0, 0}, size, host)),
          m_ui(ui) {}
    // The controller's windows go before the frame they live in.
    ~PluginScene() {
        host.controller = nullptr;
        controller.reset();
        frame.reset();
    }
    PluginScene(const PluginScene&) = delete;
    PluginScene& operator=(const PluginScene&) = delete;

    // Makes the controller, of this class, the one the host window reports its size to; its
    // windows are not made yet.
    template <class Controller = WinController>
    Controller& makeController() {
        auto made = std::make_unique<Controller>(m_ui);
        Controller& out = *made;
        controller = std::move(made);
        host.controller = &out;
        return out;
    }
    // Makes the controller and its windows; answers createWindows' status.
    int create() { return makeController().createWindows(*frame); }
    // Shows `image`, kept as `stage`, in the windows made before; answers showStage's status.
    int show(StageRef<fixtures::SyntheticStage> image) {
        stage = std::move(image);
        return controller->showStage(*stage);
    }

    HostFrame host;
    StageRef<fixtures::SyntheticStage> stage;
    std::unique_ptr<platform::ui::Window> frame;
    std::unique_ptr<WinController> controller;

private:
    platform::ui::Ui& m_ui;
};

// The headless UI a PluginInstance runs on, made before the scene over it.
struct OwnHeadlessUi {
    platform::ui::HeadlessUi ui;
};

// A headless plug-in instance in a 400 x 300 host window, its settings in a folder of its own
// unless `ownSettings` is false (the environment may not change while other instances' workers
// run: they share the settings of the instance made first).
class PluginInstance : public OwnHeadlessUi, public PluginScene {
public:
    explicit PluginInstance(platform::ui::Size size = {400, 300}, bool ownSettings = true)
        : PluginScene(ui, size) {
        if (ownSettings)
            m_registry.emplace("TELLURA_REGISTRY_ROOT", dir.path().c_str());
    }
    // The controller goes while its settings folder is still there.
    ~PluginInstance() {
        controller.reset();
        frame.reset();
    }

    // Pumps the UI loop until the viewer's tiles are in and a round of painting renders nothing
    // new.
    void settle() { settleViewer(ui, *controller->viewer()); }

    fixtures::TempDir dir;

private:
    std::optional<fixtures::ScopedEnvironment> m_registry;
};

} // namespace Parvix::test
