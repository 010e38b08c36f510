#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "image/scene/PXIBandBuffer.h"
#include "platform/ui/HeadlessUi.h"
#include "support/fixtures/DirectViewChain.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/view/PXISingleImageStageViewer.h"
#include "viewer/window/PXIHWNDControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using fixtures::SyntheticStage;

struct RenderCounter final : PXIViewer::Observer {
    RenderCounter() : Observer(kViewRendered) {}
    void onViewRendered(const PXISceneRect&, const PXIBandBuffer&, int) override {
        renders.fetch_add(1);
    }
    std::atomic<int> renders{0};
};

// Runs the window's loop and lets the workers load what its paints asked for, until a round of
// loads brings no new render.
void pumpUntilSettled(ui::HeadlessUi& headless, PXISingleImageStageViewer& viewer,
                      const RenderCounter& counter) {
    headless.pumpUntilIdle();
    for (int round = 0; round < 400; ++round) {
        const int before = counter.renders.load();
        viewer.pixelCacheFilter()->waitUntilIdle();
        headless.pumpUntilIdle();
        if (counter.renders.load() == before)
            return;
    }
    FAIL() << "the view never settled";
}

// Every window pixel over the image shows the direct read of that pixel; the rest is black.
void expectWindowShowsDirectRead(const ui::HeadlessUi& headless, const PXIHWNDControl& control,
                                 const PXIViewer& viewer, PXIImageStage& direct) {
    const PXSize area = control.size();
    const PXISceneRect view = viewer.viewSceneForSize(area.width, area.height);
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(direct.dimensionsAtMagnification(view.magnification(), width, height), Status::Ok);
    const PXISceneRect inside = view.clippedTo(width, height);
    ASSERT_GT(inside.numColumns(), 0);
    PXIBandBuffer expected(*direct.pixelProps(), inside.numColumns(), inside.numRows());
    (void)direct.setStripHeight(16);
    ASSERT_EQ(direct.read(inside, expected), Status::Ok);
    int mismatches = 0;
    for (int r = 0; r < area.height; ++r)
        for (int c = 0; c < area.width; ++c) {
            const std::int64_t x = view.leftColumn() + c - inside.leftColumn();
            const std::int64_t y = view.topRow() + r - inside.topRow();
            ui::Colour want;
            if (x >= 0 && y >= 0 && x < inside.numColumns() && y < inside.numRows())
                want = {expected.rowData(0, std::uint32_t(y))[x],
                        expected.rowData(1, std::uint32_t(y))[x],
                        expected.rowData(2, std::uint32_t(y))[x]};
            const ui::Colour got = headless.pixel(control.window()->id(), {c, r});
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << "at (" << c << ", " << r << "): " << got.rgb() << " instead of "
                              << want.rgb();
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(WindowControlThreads, ThreadedViewerOverASlowStageSettlesOnTheDirectRead) {
    SyntheticStage::Options options;
    options.width = 10000;
    options.height = 8000;
    options.levels = 9;
    options.stripDelay = std::chrono::milliseconds(2);
    auto source = SyntheticStage::create(options);
    auto direct = fixtures::directViewChain(source.get());

    ui::HeadlessUi headless;
    PXISingleImageStageViewer viewer;
    ASSERT_EQ(viewer.initialize(2, nullptr, PXIResampler::kNearestNeighbor, false), Status::Ok);
    RenderCounter counter;
    viewer.addObserver(&counter);
    {
        PXIHWNDControl control(headless, ui::WindowParent::topLevel(), {0, 0}, {96, 64});
        ASSERT_TRUE(control.hasWindow());
        ASSERT_EQ(control.setViewer(&viewer), Status::Ok);
        ASSERT_EQ(viewer.setImageStage(source.get(), nullptr), Status::Ok);
        pumpUntilSettled(headless, viewer, counter);
        expectWindowShowsDirectRead(headless, control, viewer, *direct);

        // Closer in, off centre: tiles none of which were loaded before.
        const int before = counter.renders.load();
        // As a gesture that changed the view does, the window repaints at once.
        viewer.setView({0.3, 0.6}, 1.0 / 16);
        ASSERT_EQ(control.invalidateRect(nullptr), Status::Ok);
        pumpUntilSettled(headless, viewer, counter);
        EXPECT_GE(counter.renders.load() - before, 2);
        expectWindowShowsDirectRead(headless, control, viewer, *direct);
    }
    // The control unbound the viewer as it went, stopping the cache's jobs: nothing is left to
    // post to the window that is gone.
    EXPECT_EQ(viewer.control(), nullptr);
    viewer.removeObserver(&counter);
}

} // namespace
} // namespace Parvix
