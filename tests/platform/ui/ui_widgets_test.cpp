/*
 * Exercises the headless UI's widgets through their public calls. It covers reparenting, with
 * screen origins recomputed down the tree, and full-screen windows sized to a settable screen. It
 * also covers scripted popup menus that are recorded, status-bar panes that shrink to the bar's
 * width, text windows and the mapping of key symbols to view keys. Each test builds its own
 * HeadlessUi, often with a RecordingHandler that collects paints, and table-driven cases run under
 * SCOPED_TRACE so a failure names its case.
 */
#include "RecordingHandler.h"
#include "platform/ui/HeadlessUi.h"
#include "platform/ui/VirtualKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace Parvix::platform::ui {
namespace {

TEST(HeadlessReparent, MovesAChildWithItsChildrenAndRefusesWhatWouldBreakTheTree) {
    HeadlessUi ui;
    RecordingHandler handler;
    const auto page = ui.createWindow(WindowParent::topLevel(), {100, 50}, {400, 300}, handler);
    const auto frame = ui.createWindow(WindowParent::topLevel(), {0, 0}, {800, 600}, handler);
    const auto control =
        ui.createWindow(WindowParent::child(page->id()), {10, 20}, {200, 100}, handler);
    const auto inner = ui.createWindow(WindowParent::child(control->id()), {1, 2}, {5, 5}, handler);
    ASSERT_TRUE(page && frame && control && inner);
    // inner's screen origin sums the offsets down its chain: page (100, 50), control (10, 20) and
    // inner (1, 2) give (111, 72).
    EXPECT_EQ(inner->screenOrigin(), (Point{111, 72}));

    struct Case {
        const char* what;
        WindowId child;
        WindowId parent;
    };
    // Each row would either move a top-level window, make a cycle or name an id no window here has
    // (999); the call must answer false for all of them.
    const Case refused[] = {
        {"a top-level window", frame->id(), page->id()},
        {"into itself", control->id(), control->id()},
        {"into its own child", control->id(), inner->id()},
        {"a window that is gone", 999, page->id()},
        {"into a window that is gone", control->id(), 999},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ui.reparent(c.child, c.parent));
        // After every refusal control still sits under page, so a refused call leaves the tree as
        // it was.
        EXPECT_EQ(ui.parentOf(control->id()), page->id());
    }

    // Drains the paints queued at creation, so the paints counted after the clear below come from
    // the reparent alone.
    ui.pumpUntilIdle();
    ASSERT_TRUE(ui.reparent(control->id(), frame->id()));
    EXPECT_EQ(ui.parentOf(control->id()), frame->id());
    EXPECT_EQ(ui.parentOf(inner->id()), control->id());
    // The position stays relative to the parent, so under frame at (0, 0) inner is at 0+10+1,
    // 0+20+2 = (11, 22). inner travels with control and keeps control as its parent.
    EXPECT_EQ(inner->screenOrigin(), (Point{11, 22}));
    // Shown anew in its new place: painted again, keeping its size.
    handler.paints.clear();
    ui.pumpUntilIdle();
    EXPECT_FALSE(handler.paints.empty());
    EXPECT_EQ(control->size(), (Size{200, 100}));
    ASSERT_TRUE(ui.reparent(control->id(), page->id()));
    EXPECT_EQ(inner->screenOrigin(), (Point{111, 72}));
}

TEST(HeadlessFullScreen, CoversTheScreenUnlessToldToFail) {
    HeadlessUi ui;
    RecordingHandler handler;
    const auto full = ui.createFullScreenWindow(NoWindow, handler);
    ASSERT_NE(full, nullptr);
    // Without setScreenSize the headless screen is 1920 by 1080, and a full-screen window made
    // with NoWindow has no parent.
    EXPECT_EQ(full->size(), (Size{1920, 1080}));
    EXPECT_EQ(ui.parentOf(full->id()), NoWindow);
    ui.setScreenSize({1024, 768});
    // A later window takes the screen size current when it is made.
    EXPECT_EQ(ui.createFullScreenWindow(full->id(), handler)->size(), (Size{1024, 768}));
    ui.setFullScreenFails(true);
    EXPECT_EQ(ui.createFullScreenWindow(full->id(), handler), nullptr);
    // An empty screen refuses the window even with failures switched off, so either condition
    // alone gives nullptr.
    ui.setScreenSize({0, 0});
    ui.setFullScreenFails(false);
    EXPECT_EQ(ui.createFullScreenWindow(NoWindow, handler), nullptr);
}

TEST(HeadlessPopupMenu, AnswersOnlyAnEnabledItemAndRecordsEachMenu) {
    HeadlessUi ui;
    const std::vector<MenuItem> items{
        {1, "&One", true, true}, {0, "", true, false}, {2, "&Two", false, false}};
    struct Case {
        const char* what;
        std::optional<int> scripted;
        int answer;
    };
    const Case cases[] = {
        {"an enabled item", 1, 1},
        {"a disabled item", 2, 0},
        {"a separator", 0, 0},
        {"an id the menu does not have", 7, 0},
        {"nothing scripted", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.scripted)
            ui.scriptMenu(*c.scripted);
        // Only a scripted id of an enabled item comes back; a disabled item, the separator, an
        // unknown id and no script all answer 0.
        EXPECT_EQ(ui.trackPopupMenu(5, {3, 4}, items), c.answer);
        // Every call appends one record, even when it answers 0, which the size check after the
        // loop counts.
        const MenuRecord& record = ui.menuRecords().back();
        EXPECT_EQ(record.owner, 5u);
        EXPECT_EQ(record.screen, (Point{3, 4}));
        EXPECT_EQ(record.items, items);
        EXPECT_EQ(record.answer, c.answer);
    }
    EXPECT_EQ(ui.menuRecords().size(), std::size(cases));
}

TEST(HeadlessStatusBar, KeepsTextsAndIgnoresPanesAndSizesItDoesNotHave) {
    HeadlessUi ui;
    RecordingHandler handler;
    EXPECT_EQ(ui.createStatusBar(42, {"a"}), nullptr);
    const auto parent = ui.createWindow(WindowParent::topLevel(), {}, {100, 50}, handler);
    const auto bar = ui.createStatusBar(parent->id(), {"ab", "\u00b0C", ""});
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->paneCount(), 3u);
    EXPECT_EQ(bar->paneWidth(0), 2 * HeadlessUi::kStatusCharWidth);
    EXPECT_EQ(bar->paneWidth(1), 2 * HeadlessUi::kStatusCharWidth);
    EXPECT_EQ(bar->paneWidth(2), 0);
    // A pane index past the end gives width 0 rather than failing, as text does for such an index
    // below.
    EXPECT_EQ(bar->paneWidth(3), 0);
    bar->setText(1, "x");
    bar->setText(3, "ignored");
    EXPECT_EQ(bar->text(1), "x");
    EXPECT_EQ(bar->text(3), "");
    bar->setGeometry({0, 34}, {100, 16});
    // A negative width rejects the whole call: neither the position (5, 5) nor the size is taken.
    bar->setGeometry({5, 5}, {-1, 16});
    EXPECT_EQ(bar->position(), (Point{0, 34}));
    EXPECT_EQ(bar->size(), (Size{100, 16}));
}

// Samples of 4, 2 and 6 characters: panes of 28, 14 and 42 px while the bar has room.
TEST(HeadlessStatusBar, PanesGiveUpRoomAndANarrowBarShowsWholeTextsFirstOnesFirst) {
    using Span = StatusBar::Span;
    constexpr int gap = StatusBar::kPaneGap;
    struct Case {
        const char* what;
        int width;
        std::vector<std::string> texts;
        std::vector<Span> spans;
        // An empty list names no pane first, so panes claim room left to right.
        std::vector<std::size_t> first = {};
    };
    // In the fourth case, 42 fits in 60 but 42 + gap + 28 does not, so the later panes get 0. In
    // the fifth, bbbbbb's 42 px does not fit after 28 + gap, but z's 7 px does. With priority {2},
    // zzzz takes 28 first and neither earlier text then fits.
    const Case cases[] = {
        {"room for the samples; an empty pane takes none",
         200,
         {"x", "", "yy"},
         {{0, 28}, {28 + gap, 0}, {28 + gap, 42}}},
        {"a text wider than its sample",
         200,
         {"xxxxxx", "b", ""},
         {{0, 42}, {42 + gap, 14}, {56 + 2 * gap, 0}}},
        // 84 + 16 wanted in 90: the 10 px are taken from the 21, 7 and 28 px beyond the texts as
        // 4 (3.75 and the pixel the rounding leaves), 1 and 5.
        {"no room for the samples: each gives up room beyond its text in proportion",
         90,
         {"x", "b", "yy"},
         {{0, 24}, {24 + gap, 13}, {37 + 2 * gap, 37}}},
        {"no room for the texts: the first ones show whole, the rest take no room",
         60,
         {"xxxxxx", "bbbb", "zzzz"},
         {{0, 42}, {42 + gap, 0}, {42 + gap, 0}}},
        {"a later text that fits in what is left still shows",
         60,
         {"xxxx", "bbbbbb", "z"},
         {{0, 28}, {28 + gap, 0}, {28 + gap, 7}}},
        {"the first text alone is wider than the bar",
         20,
         {"", "", "zzzz"},
         {{0, 0}, {0, 0}, {0, 20}}},
        {"a pane named first keeps its room before the earlier ones",
         60,
         {"xxxxxx", "bbbb", "zzzz"},
         {{0, 0}, {0, 0}, {0, 28}},
         {2}},
        {"the first pane by priority alone is wider than the bar",
         5,
         {"x", "", "zzzz"},
         {{0, 0}, {0, 0}, {0, 5}},
         {2}},
    };
    HeadlessUi ui;
    RecordingHandler handler;
    const auto parent = ui.createWindow(WindowParent::topLevel(), {}, {300, 50}, handler);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case builds a fresh bar, so no text or priority from an earlier case carries over.
        const auto bar = ui.createStatusBar(parent->id(), {"aaaa", "bb", "cccccc"});
        ASSERT_NE(bar, nullptr);
        bar->setGeometry({0, 34}, {c.width, 16});
        bar->setPriority(c.first);
        for (std::size_t pane = 0; pane < c.texts.size(); ++pane)
            bar->setText(pane, c.texts[pane]);
        for (std::size_t pane = 0; pane < c.spans.size(); ++pane) {
            EXPECT_EQ(bar->paneSpan(pane).left, c.spans[pane].left) << pane;
            EXPECT_EQ(bar->paneSpan(pane).width, c.spans[pane].width) << pane;
        }
    }
    // The layout follows the bar's width.
    const auto bar = ui.createStatusBar(parent->id(), {"aaaa", "bb", "cccccc"});
    bar->setText(0, "x");
    bar->setText(2, "yy");
    bar->setGeometry({0, 34}, {200, 16});
    // The second pane has no text on this bar, so it takes no room and pane 2 starts right after
    // pane 0.
    EXPECT_EQ(bar->paneSpan(2), (Span{28 + gap, 42}));
    bar->setGeometry({0, 34}, {25, 16});
    // At 25 px the texts' 7 and 14 px plus the gap no longer fit, so pane 0 shows whole and pane 2
    // gets nothing.
    EXPECT_EQ(bar->paneSpan(0), (Span{0, 7}));
    EXPECT_EQ(bar->paneSpan(2).width, 0);
}

TEST(HeadlessTextWindow, IsMadeHiddenAndTheUsersCloseHidesIt) {
    HeadlessUi ui;
    const auto window = ui.createTextWindow(7, "Title", "first");
    ASSERT_NE(window, nullptr);
    // A text window starts hidden and only show makes it visible.
    EXPECT_FALSE(window->visible());
    EXPECT_EQ(window->title(), "Title");
    EXPECT_EQ(window->owner(), 7u);
    window->show();
    window->setText("second");
    EXPECT_TRUE(window->visible());
    EXPECT_EQ(window->text(), "second");
    // The user's close leaves the window object in place and only clears visible.
    window->closedByUser();
    EXPECT_FALSE(window->visible());
}

TEST(VirtualKeys, KeySymbolsMapToTheViewKeysAndTheMenuKeysAreKnown) {
    struct Case {
        std::uint32_t symbol;
        int key;
    };
    // Keypad arrows map to the same view keys as the main arrows. The characters '+' and '-' map
    // to Other, and only keypad add and subtract give KeypadPlus and KeypadMinus.
    const Case cases[] = {
        {KeySym::Escape, VirtualKey::Escape},
        {KeySym::Left, VirtualKey::Left},
        {KeySym::Up, VirtualKey::Up},
        {KeySym::Right, VirtualKey::Right},
        {KeySym::Down, VirtualKey::Down},
        {KeySym::KeypadLeft, VirtualKey::Left},
        {KeySym::KeypadDown, VirtualKey::Down},
        {KeySym::KeypadAdd, VirtualKey::KeypadPlus},
        {KeySym::KeypadSubtract, VirtualKey::KeypadMinus},
        {'+', VirtualKey::Other},
        {'-', VirtualKey::Other},
        {KeySym::Menu, VirtualKey::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyOf(c.symbol), c.key) << std::hex << c.symbol;

    // Menu maps to Other as a view key yet counts as a context-menu key, as does F10 with Shift.
    // F10 with Control does not, nor does Menu with the first field false.
    EXPECT_TRUE(isContextMenuKey({true, KeySym::Menu, 0}));
    EXPECT_TRUE(isContextMenuKey({true, KeySym::F10, MouseFlag::Shift}));
    EXPECT_FALSE(isContextMenuKey({true, KeySym::F10, MouseFlag::Control}));
    EXPECT_FALSE(isContextMenuKey({false, KeySym::Menu, 0}));
}

} // namespace
} // namespace Parvix::platform::ui
