#include "RecordingHandler.h"
#include "platform/ui/HeadlessUi.h"
#include "support/fixtures/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace Parvix::platform::ui {
namespace {

class HeadlessWindows : public testing::Test {
protected:
    std::unique_ptr<Window> make(WindowHandler& handler, Point position = {10, 20},
                                 Size size = {40, 30},
                                 WindowParent parent = WindowParent::topLevel()) {
        auto window = ui.createWindow(parent, position, size, handler);
        EXPECT_NE(window, nullptr);
        return window;
    }

    HeadlessUi ui;
    RecordingHandler handler;
};

TEST_F(HeadlessWindows, UpdatePaintsBeforeItReturnsAndExposureReusesThePicture) {
    const auto window = make(handler);
    ui.pumpUntilIdle();
    ASSERT_EQ(handler.paints, (std::vector<Rect>{{0, 0, 40, 30}}));

    handler.colour = {1, 2, 3};
    window->invalidate({5, 6, 9, 8});
    window->invalidate({30, 1, 32, 2});
    window->update();
    // One paint of the bounding box, done by the time update() returned.
    ASSERT_EQ(handler.paints.size(), 2u);
    EXPECT_EQ(handler.paints[1], (Rect{5, 1, 32, 8}));
    EXPECT_EQ(ui.pixel(window->id(), {5, 6}), (Colour{1, 2, 3}));
    EXPECT_EQ(ui.pixel(window->id(), {4, 6}), (Colour{200, 100, 50}));

    // Nothing invalid: neither update() nor the loop paints again.
    window->update();
    ui.pumpUntilIdle();
    EXPECT_EQ(handler.paints.size(), 2u);

    // An invalidation outside the client area is no invalidation.
    window->invalidate({50, 50, 60, 60});
    window->update();
    EXPECT_EQ(handler.paints.size(), 2u);
}

TEST_F(HeadlessWindows, InvalidationDuringAPaintAsksForAnotherAndNestedUpdateDoesNothing) {
    const auto window = make(handler);
    ui.pumpUntilIdle();
    int nested = 0;
    handler.duringPaint = [&] {
        if (nested++ == 0) {
            window->invalidate({0, 0, 2, 2});
            window->update();
        }
    };
    window->invalidate();
    window->update();
    EXPECT_EQ(handler.paints.size(), 2u);
    ui.pumpUntilIdle();
    ASSERT_EQ(handler.paints.size(), 3u);
    EXPECT_EQ(handler.paints[2], (Rect{0, 0, 2, 2}));
}

TEST_F(HeadlessWindows, GeometryOfChildrenAndResizeRepaintsTheWholeWindow) {
    const auto parent = make(handler, {100, 200}, {300, 200});
    RecordingHandler childHandler;
    const auto child = make(childHandler, {10, 20}, {50, 40}, WindowParent::child(parent->id()));
    EXPECT_EQ(child->position(), (Point{10, 20}));
    EXPECT_EQ(child->size(), (Size{50, 40}));
    EXPECT_EQ(child->screenOrigin(), (Point{110, 220}));
    ui.pumpUntilIdle();

    child->setGeometry({15, 20}, {60, 40});
    EXPECT_EQ(childHandler.moves, (std::vector<Point>{{15, 20}}));
    EXPECT_EQ(childHandler.sizes, (std::vector<Size>{{60, 40}}));
    ui.pumpUntilIdle();
    EXPECT_EQ(childHandler.paints.back(), (Rect{0, 0, 60, 40}));
    EXPECT_EQ(ui.pixel(child->id(), {59, 39}), childHandler.colour);

    // A move alone neither resizes nor repaints.
    const std::size_t paints = childHandler.paints.size();
    child->setGeometry({0, 0}, {60, 40});
    ui.pumpUntilIdle();
    EXPECT_EQ(childHandler.sizes.size(), 1u);
    EXPECT_EQ(childHandler.paints.size(), paints);
}

TEST_F(HeadlessWindows, RefusesParentsItCannotTake) {
    const WindowId gone = make(handler)->id();
    EXPECT_EQ(ui.createWindow(WindowParent::child(gone), {}, {1, 1}, handler), nullptr);
    EXPECT_EQ(ui.createWindow(WindowParent::foreign(0x1234), {}, {1, 1}, handler), nullptr);
    EXPECT_EQ(ui.createWindow(WindowParent::topLevel(), {}, {-1, 1}, handler), nullptr);
}

// Memory that runs out for a window's picture is told apart from every other refusal: a window
// not made says so through lastWindowLackedMemory, one resized keeps its size and picture and
// says so through lacksMemory until a size that fits. Sizes cairo refuses outright, and sizes
// that fit in the same room, are no lack of memory. The body's answer names the first check that
// failed.
TEST(HeadlessWindowMemory, APictureThatMemoryRunsOutForIsToldApartFromOtherRefusals) {
    fixtures::expectZeroWithinHeadroom(
        std::uint64_t(64) << 20,
        [] {
            HeadlessUi ui;
            RecordingHandler handler;
            const struct {
                Size size;
                bool made;
                bool lackedMemory;
            } made[] = {
                {{6000, 6000}, false, true}, // 144 MB of picture
                {{40000, 10}, false, false}, // wider than cairo draws
                {{-1, 10}, false, false},    // no size at all
                {{1000, 1000}, true, false}, // 4 MB
            };
            int check = 0;
            for (const auto& row : made) {
                const auto window =
                    ui.createWindow(WindowParent::topLevel(), {}, row.size, handler);
                if ((window != nullptr) != row.made)
                    return 1 + check;
                if (ui.lastWindowLackedMemory() != row.lackedMemory)
                    return 2 + check;
                check += 2;
            }
            handler.colour = {1, 2, 3};
            const auto window = ui.createWindow(WindowParent::topLevel(), {}, {40, 30}, handler);
            if (!window)
                return 20;
            ui.pumpUntilIdle();
            window->setGeometry({}, {6000, 6000});
            if (!window->lacksMemory() || window->size() != Size{40, 30})
                return 21;
            if (ui.pixel(window->id(), {39, 29}) != Colour{1, 2, 3})
                return 22;
            window->setGeometry({}, {100, 80});
            if (window->lacksMemory() || window->size() != Size{100, 80})
                return 23;
            return 0;
        },
        "a window's picture that does not fit");
}

TEST_F(HeadlessWindows, TimersRepeatOnTheVirtualClockUntilKilled) {
    const auto window = make(handler);
    window->setTimer(111, 250);
    window->setTimer(7, 100);
    ui.advanceClock(249);
    EXPECT_EQ(handler.timers, (std::vector<int>{7, 7}));
    ui.advanceClock(1);
    EXPECT_EQ(handler.timers, (std::vector<int>{7, 7, 111}));
    EXPECT_EQ(ui.timers(window->id()),
              (std::vector<std::pair<int, std::uint64_t>>{{7, 300}, {111, 500}}));

    // Setting a timer again restarts it; a handler may kill its own timer.
    handler.timers.clear();
    window->setTimer(111, 250);
    window->killTimer(7);
    ui.advanceClock(499);
    EXPECT_EQ(handler.timers, (std::vector<int>{111}));
    ui.advanceClock(1);
    EXPECT_EQ(handler.timers, (std::vector<int>{111, 111}));

    RecordingHandler other;
    auto second = make(other);
    second->setTimer(1, 10);
    second->killTimer(2);
    EXPECT_EQ(ui.timers(second->id()).size(), 1u);
    const WindowId secondId = second->id();
    second.reset();
    EXPECT_TRUE(ui.timers(secondId).empty());
    ui.advanceClock(100);
    EXPECT_TRUE(other.timers.empty());
}

TEST_F(HeadlessWindows, ABurstOfQueuedMovesIsDeliveredOnceAtItsLastPosition) {
    const auto window = make(handler);
    RecordingHandler otherHandler;
    auto other = make(otherHandler);
    const WindowId id = window->id();
    auto move = [](int x, std::uint32_t flags = 0) {
        return MouseEvent{MouseAction::Move, 0, flags, {x, x}};
    };
    const MouseEvent down{MouseAction::Down, MouseFlag::Left, MouseFlag::Left, {3, 3}};
    const MouseEvent up{MouseAction::Up, MouseFlag::Left, MouseFlag::Shift, {6, 6}};
    ui.injectMouse(id, move(1));
    ui.injectMouse(id, move(2));
    // Another window's input does not break the burst.
    ui.injectMouse(other->id(), move(9));
    ui.injectMouse(id, move(3));
    ui.injectMouse(id, down);
    ui.injectMouse(id, move(4, MouseFlag::Left));
    // Keys are no mouse input: they neither break the burst nor are dropped with it.
    const KeyEvent key{true, 0xFF1B, MouseFlag::Shift};
    ui.injectKey(id, key);
    ui.injectMouse(id, move(5, MouseFlag::Left | MouseFlag::Control));
    ui.injectMouse(id, up);
    ui.pumpUntilIdle();
    EXPECT_EQ(handler.mouse,
              (std::vector<MouseEvent>{move(3), down, move(5, MouseFlag::Left | MouseFlag::Control),
                                       up}));
    EXPECT_EQ(otherHandler.mouse, (std::vector<MouseEvent>{move(9)}));
    EXPECT_EQ(handler.keys, (std::vector<KeyEvent>{key}));

    // Input for a window destroyed meanwhile is dropped.
    ui.injectMouse(other->id(), move(1));
    other.reset();
    ui.pumpUntilIdle();
    EXPECT_EQ(otherHandler.mouse.size(), 1u);
}

TEST_F(HeadlessWindows, CaptureIsHeldByOneWindowAndEndsWithIt) {
    auto window = make(handler);
    RecordingHandler otherHandler;
    const auto other = make(otherHandler);
    EXPECT_EQ(ui.capturedWindow(), NoWindow);
    window->capturePointer();
    EXPECT_EQ(ui.capturedWindow(), window->id());
    // Releasing from a window that does not hold it changes nothing.
    other->releasePointer();
    EXPECT_EQ(ui.capturedWindow(), window->id());
    other->capturePointer();
    EXPECT_EQ(ui.capturedWindow(), other->id());
    other->releasePointer();
    EXPECT_EQ(ui.capturedWindow(), NoWindow);

    window->capturePointer();
    window.reset();
    EXPECT_EQ(ui.capturedWindow(), NoWindow);
}

TEST_F(HeadlessWindows, CursorPositionIsWhatTheTestSets) {
    ui.setCursorPosition({-5, 1200});
    EXPECT_EQ(ui.cursorPosition(), (Point{-5, 1200}));
}

// Removes an environment variable for the life of the object.
class Unset {
public:
    explicit Unset(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) {
            m_saved = value;
        }
        unsetenv(name);
    }
    Unset(const Unset&) = delete;
    Unset& operator=(const Unset&) = delete;
    ~Unset() {
        if (m_saved) {
            setenv(m_name, m_saved->c_str(), 1);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

TEST(MakeUi, IsHeadlessWhenAskedOrWithoutADisplay) {
    EXPECT_TRUE(makeUi(UiChoice::Headless)->headless());
    const Unset x11("DISPLAY");
    const Unset wayland("WAYLAND_DISPLAY");
    EXPECT_TRUE(makeUi(UiChoice::Auto)->headless());
}

} // namespace
} // namespace Parvix::platform::ui
