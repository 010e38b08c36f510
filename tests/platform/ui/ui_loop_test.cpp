/*
 * Checks HeadlessUi's loop: work posted from other threads runs on the loop thread in each
 * poster's order, work aimed at a gone window or at NoWindow is dropped and its captures released,
 * and longestHandler times both posted work and paints. Each test makes a top-level window with a
 * RecordingHandler and pumps before it looks at the results.
 */
#include "RecordingHandler.h"
#include "platform/ui/HeadlessUi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Parvix::platform::ui {
namespace {

using namespace std::chrono_literals;

TEST(UiLoopPosts, WorkPostedFromOtherThreadsRunsOnTheLoopThreadInOrder) {
    HeadlessUi ui;
    RecordingHandler handler;
    const auto window = ui.createWindow(WindowParent::topLevel(), {}, {16, 16}, handler);
    ASSERT_NE(window, nullptr);
    const WindowId id = window->id();
    // Lets the creation paint run here, so it is the 1 in the paint count checked below.
    ui.pumpUntilIdle();

    // Only the loop thread touches these: TSan reports a worker that would.
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    constexpr int PerWorker = 50;
    std::vector<std::jthread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < PerWorker; ++i) {
                ui.post(id, [&, w, i] {
                    order.push_back(w * PerWorker + i);
                    ranOn.push_back(std::this_thread::get_id());
                    // A repaint asked for by a worker, as the viewer's redraw request is.
                    window->invalidate();
                    window->update();
                });
            }
        });
    }
    ASSERT_TRUE(ui.pumpUntil([&] { return order.size() == 2 * PerWorker; }, 10s));
    // Clearing joins the jthreads, so no worker is still posting while the results are read.
    workers.clear();
    for (const std::thread::id thread : ranOn) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    // Each worker's posts keep their order.
    for (int w = 0; w < 2; ++w) {
        int last = -1;
        for (const int n : order) {
            // Integer division recovers the worker from the number: 73 / 50 = 1, so 73 came from
            // worker 1.
            if (n / PerWorker == w) {
                EXPECT_GT(n, last);
                last = n;
            }
        }
    }
    // Each of the 100 posts invalidates and updates once, adding one paint each to the creation
    // paint: 1 + 100 = 101.
    EXPECT_EQ(handler.paints.size(), 1u + 2 * PerWorker);
    // With nothing left to come, waiting gives up at its limit.
    EXPECT_FALSE(ui.pumpUntil([] { return false; }, 20ms));
}

TEST(UiLoopPosts, APostToAGoneWindowDoesNothingAndIsReleased) {
    HeadlessUi ui;
    RecordingHandler handler;
    auto window = ui.createWindow(WindowParent::topLevel(), {}, {4, 4}, handler);
    ASSERT_NE(window, nullptr);
    const WindowId id = window->id();
    // Each queued copy of the lambda holds a copy of this pointer, so a use count of 1 means no
    // queued copy is left.
    auto held = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    // Queued before the window goes, from another thread, and after it went.
    std::jthread([&] { ui.post(id, [&ran, held] { ++ran; }); }).join();
    window.reset();
    EXPECT_EQ(held.use_count(), 1) << "the queued work is dropped with its window";
    std::jthread([&] { ui.post(id, [&ran, held] { ++ran; }); }).join();
    ui.post(NoWindow, [&ran] { ++ran; });
    ui.pumpUntilIdle();
    EXPECT_EQ(ran.load(), 0);
}

TEST(UiLoopPosts, LongestHandlerCoversPostedWorkAndPaints) {
    HeadlessUi ui;
    RecordingHandler handler;
    const auto window = ui.createWindow(WindowParent::topLevel(), {}, {4, 4}, handler);
    ASSERT_NE(window, nullptr);
    ui.pumpUntilIdle();
    // Clears the time from creation and its first paint, so only what follows is measured.
    ui.resetLongestHandler();
    EXPECT_EQ(ui.longestHandler(), 0ns);

    std::jthread([&] { ui.post(window->id(), [] { std::this_thread::sleep_for(30ms); }); }).join();
    ui.pumpUntilIdle();
    const auto posted = ui.longestHandler();
    EXPECT_GE(posted, 30ms);
    EXPECT_LT(posted, 10s);

    ui.resetLongestHandler();
    handler.duringPaint = [] { std::this_thread::sleep_for(20ms); };
    window->invalidate();
    window->update();
    // No pump runs between update and this check, so the 20 ms paint must have been timed inside
    // update itself.
    EXPECT_GE(ui.longestHandler(), 20ms);
    EXPECT_LT(ui.longestHandler(), posted);
}

} // namespace
} // namespace Parvix::platform::ui
