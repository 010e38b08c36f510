#include "core/PXStatus.h"
#include "host/ViewerSession.h"
#include "platform/ui/GtkUi.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Where the main view's window lies in the overview's window, worked out from the main viewer's
// own window-to-image conversion and the overview's fit, apart from the code that draws the box.
IntRect expectedBox(host::ViewerSession& session, std::uint32_t imageWidth,
                    std::uint32_t imageHeight) {
    PXISingleImageStageViewer& main = *session.controller().viewer();
    const PXSize mainSize = main.control()->size();
    // Window points map to the pixels of the shown level; the overview works in full resolution.
    const PXPoint topLeft = main.windowToImagePoint({0, 0});
    const PXPoint bottomRight = main.windowToImagePoint({mainSize.width, mainSize.height});
    const double level = main.magnification();
    const PXIOverviewViewer& overview = session.overview();
    const PXSize size = session.overviewWindow().size();
    const double m = overview.magnification();
    const auto toX = [&](double x) {
        return (x - overview.centre().x * imageWidth) * m + size.width / 2.0;
    };
    const auto toY = [&](double y) {
        return (y - overview.centre().y * imageHeight) * m + size.height / 2.0;
    };
    return {int(std::lround(toX(topLeft.x / level))), int(std::lround(toY(topLeft.y / level))),
            int(std::lround(toX(bottomRight.x / level))),
            int(std::lround(toY(bottomRight.y / level)))};
}

// Image points are whole pixels and the box is rounded outwards: a pixel of the overview either
// way.
void expectNear(const IntRect& actual, const IntRect& expected) {
    const auto text = [](const IntRect& r) {
        return std::to_string(r.x0) + "," + std::to_string(r.y0) + " - " + std::to_string(r.x1) +
               "," + std::to_string(r.y1);
    };
    const int gaps[] = {actual.x0 - expected.x0, actual.y0 - expected.y0, actual.x1 - expected.x1,
                        actual.y1 - expected.y1};
    for (const int gap : gaps)
        EXPECT_LE(std::abs(gap), 1) << text(actual) << " for " << text(expected);
}

// As a user meets it: zoom in, then drag the main window larger; the overview's red box grows
// with the window at once, with no pan to bring it up to date.
TEST(ViewerSessionOnScreen, TheOverviewBoxFollowsAZoomAndAResizeOfTheMainWindow) {
    const std::unique_ptr<ui::Ui> shell = ui::makeUi(ui::UiChoice::Auto);
    ASSERT_FALSE(shell->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<ui::GtkUi&>(*shell);
    host::ViewerSession session(*shell, {480, 360});
    ASSERT_EQ(session.start(), Status::Ok);
    // Each wait for the view ends within its own ten seconds.
    const auto settled = [&session] {
        session.setDeadline(std::chrono::steady_clock::now() + 10s);
        return session.settle();
    };
    fixtures::SyntheticStage::Options options;
    options.width = 4000;
    options.height = 3000;
    options.levels = 5;
    options.stripHeight = 64;
    auto stage = fixtures::SyntheticStage::create(options);
    ASSERT_EQ(session.showStage(*stage), Status::Ok);
    ASSERT_TRUE(settled());

    PXISingleImageStageViewer& main = *session.controller().viewer();
    main.setView(main.centre(), main.magnification() * 8);
    ASSERT_TRUE(settled());
    const IntRect zoomed = session.overviewWindow().selectionRect();
    expectNear(zoomed, expectedBox(session, options.width, options.height));

    const PXSize before = main.control()->size();
    GtkWidget* top =
        gtk_widget_get_toplevel(gtk.areaOf(session.controller().windowControl()->window()->id()));
    ASSERT_TRUE(GTK_IS_WINDOW(top));
    gtk_window_resize(GTK_WINDOW(top), 720, 480);
    ASSERT_TRUE(shell->pumpUntil(
        [&] {
            const PXSize now = main.control()->size();
            return now.width > before.width && now.height > before.height;
        },
        10s));
    ASSERT_TRUE(settled());
    const IntRect resized = session.overviewWindow().selectionRect();
    expectNear(resized, expectedBox(session, options.width, options.height));
    EXPECT_GT(resized.width(), zoomed.width());
    EXPECT_GT(resized.height(), zoomed.height());
}

} // namespace
} // namespace Parvix
