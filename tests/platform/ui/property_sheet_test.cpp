// The property sheet's fields as the headless back end keeps them, and what a user's action
// reaches the owner as.
#include "platform/ui/HeadlessPropertySheet.h"
#include "platform/ui/HeadlessUi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix::platform::ui {
namespace {

// Each callback becomes one string, so a single vector comparison checks both which user actions
// reached the owner and their order.
struct Heard final : SheetHandler {
    void onSheetTab(int index) override { events.push_back("tab " + std::to_string(index)); }
    void onSheetCommand(int id) override { events.push_back("command " + std::to_string(id)); }
    void onSheetClose() override { events.emplace_back("close"); }
    std::vector<std::string> events;
};

// The page holds radios 1 and 2 in group 1, radio 3 alone in group 2, a combo whose selected index
// 5 lies past its two items, a button and a static field.
class Sheet : public ::testing::Test {
protected:
    Sheet() {
        auto made = makePropertySheet(headless, NoWindow, heard, "Sheet", {"One", "Two"}, {50, 40});
        // The sheet comes from the generic factory and is downcast to the headless type to reach
        // its user-action hooks (turnOnRadio, pickItem, press, chooseTab); if the made sheet is
        // not headless, dynamic_cast yields null, which the first test's ASSERT_NE catches.
        sheet.reset(dynamic_cast<HeadlessPropertySheet*>(made.release()));
        sheet->setPage({
            {.id = 1, .kind = SheetField::Kind::Radio, .label = "A", .checked = true, .group = 1},
            {.id = 2, .kind = SheetField::Kind::Radio, .label = "B", .group = 1},
            {.id = 3, .kind = SheetField::Kind::Radio, .label = "C", .group = 2},
            {.id = 4, .kind = SheetField::Kind::Combo, .items = {"x", "y"}, .selected = 5},
            {.id = 5, .kind = SheetField::Kind::Button, .label = "Go"},
            {.id = 6, .kind = SheetField::Kind::Static, .text = "t"},
        });
    }

    HeadlessUi headless;
    Heard heard;
    std::unique_ptr<HeadlessPropertySheet> sheet;
};

// The expected events trace the calls: setChecked adds nothing, turnOnRadio(3) and turnOnRadio(1)
// give commands 3 and 1, only two of the three picks are heard, press(5) gives command 5 while the
// static 6 gives nothing, and tab 1 is heard once although chosen twice and followed by tab 7.
TEST_F(Sheet, RadiosOfAGroupExcludeEachOtherAndOnlyUserActionsAreHeard) {
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->visible());
    EXPECT_EQ(sheet->field(4)->selected, -1) << "a choice outside the items is none";
    sheet->setChecked(2, true);
    EXPECT_FALSE(sheet->field(1)->checked);
    EXPECT_TRUE(sheet->field(2)->checked);
    sheet->turnOnRadio(3);
    EXPECT_TRUE(sheet->field(2)->checked) << "another group";
    sheet->turnOnRadio(1);
    EXPECT_FALSE(sheet->field(2)->checked);
    sheet->pickItem(4, 1);
    EXPECT_EQ(sheet->field(4)->selected, 1);
    sheet->pickItem(4, 2);
    EXPECT_EQ(sheet->field(4)->selected, 1) << "no such item";
    sheet->pickItem(4, -1);
    EXPECT_EQ(sheet->field(4)->selected, -1);
    sheet->press(5);
    sheet->press(6);
    sheet->chooseTab(1);
    sheet->chooseTab(1);
    sheet->chooseTab(7);
    sheet->close();
    EXPECT_EQ(sheet->currentTab(), 1);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"command 3", "command 1", "command 4",
                                                      "command 4", "command 5", "tab 1", "close"}));
}

// With 5 disabled and 4 hidden, press and pickItem give no events, and the combo keeps the -1 that
// setPage made of its out-of-range 5.
TEST_F(Sheet, HiddenOrDisabledControlsTakeNoActionAndUnknownIdsChangeNothing) {
    sheet->setEnabled(5, false);
    sheet->setHidden(4, true);
    sheet->press(5);
    sheet->pickItem(4, 0);
    sheet->setText(99, "nothing");
    sheet->setSelected(6, 0);
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(sheet->field(4)->selected, -1);
    EXPECT_EQ(sheet->field(99), nullptr);
    // The preview area is a window of the layer that a child can be made in.
    EXPECT_EQ(sheet->previewParent().kind, WindowParent::Kind::Child);
    EXPECT_TRUE(headless.exists(sheet->previewParent().value));
    // The preview keeps the {50, 40} size passed to makePropertySheet.
    EXPECT_EQ(sheet->previewSize(), (Size{50, 40}));
}

} // namespace
} // namespace Parvix::platform::ui
