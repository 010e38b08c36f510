// Where the viewer's overview window goes beside its main window on the screen.
#include "host/WindowPlacement.h"

#include <gtest/gtest.h>

namespace Parvix::host {
namespace {

namespace ui = platform::ui;

// A frame adds 8 across and 32 down to a client area; the overview is 256 x 192 client, 16 apart.
TEST(WindowPlacement, BesideTheMainWindowWhereThereIsRoomElseInTheScreensCorner) {
    struct Case {
        const char* what;
        ui::Size main;
        ui::Rect screen;
        ui::Point expected;
    };
    const Case cases[] = {
        {"to the right", {800, 600}, {0, 0, 1280, 1024}, {40 + 808 + 16, 40}},
        // 40 + 1032 + 16 + 264 passes 1280; 40 + 800 + 16 + 224 stays within 1200.
        {"below", {1024, 768}, {0, 0, 1280, 1200}, {40, 40 + 800 + 16}},
        {"to the left, on a screen that starts further left",
         {1024, 768},
         {-400, 0, 1280, 1024},
         {40 - 16 - 264, 40}},
        // The default 1024 x 768 on a 1280 x 1024 screen: nowhere beside it.
        {"in the corner", {1024, 768}, {0, 0, 1280, 1024}, {1280 - 264, 1024 - 224}},
        {"a screen smaller than the overview", {1024, 768}, {0, 0, 200, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(placeBeside({40, 40}, c.main, {256, 192}, c.screen, 16), c.expected);
    }
    EXPECT_EQ(placeBeside({40, 40}, {1024, 768}, {256, 192}, std::nullopt, 16),
              (ui::Point{40 + 1032 + 16, 40}));
}

} // namespace
} // namespace Parvix::host
