// The Image Properties dialog on a display: a real window with its notebook, the preview
// embedded beside it, that opens and closes as the user asks.
#include "PluginFixture.h"

#include "core/PXStatus.h"
#include "platform/ui/GtkUi.h"
#include "plugin/ui/CImagePropDialog.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GtkWidgetSearch.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"

#include "support/fixtures/ThreadSanitizer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Parvix {
namespace {

namespace ui = platform::ui;

// An image whose sides differ, so that one shown for the other is seen.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The shown top-level window of that title; null when there is none.
GtkWidget* shownWindowTitled(const char* title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = windows; it != nullptr; it = it->next) {
        GtkWindow* window = GTK_WINDOW(it->data);
        const char* name = gtk_window_get_title(window);
        if (name && std::strcmp(name, title) == 0 && gtk_widget_get_visible(GTK_WIDGET(window)))
            found = GTK_WIDGET(window);
    }
    g_list_free(windows);
    return found;
}

// The control of a page field inside the window; null when there is none.
GtkWidget* controlOfField(GtkWidget* window, int id) {
    return fixtures::findWidget(window, [id](GtkWidget* widget) {
        return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "sheet-field")) == id;
    });
}

// What the window shows beside the words of a label of the page on screen, as a person reads it:
// the text in the cell to the label's right.
std::string shownBeside(GtkWidget* window, const char* words) {
    GtkWidget* label = fixtures::findWidget(window, [words](GtkWidget* widget) {
        return GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) &&
               std::strcmp(gtk_label_get_text(GTK_LABEL(widget)), words) == 0;
    });
    GtkWidget* grid = label ? gtk_widget_get_parent(label) : nullptr;
    if (!grid || !GTK_IS_GRID(grid))
        return std::string("<no label ") + words + ">";
    int row = 0;
    int column = 0;
    gtk_container_child_get(GTK_CONTAINER(grid), label, "top-attach", &row, "left-attach", &column,
                            nullptr);
    GtkWidget* value = gtk_grid_get_child_at(GTK_GRID(grid), column + 1, row);
    if (value && GTK_IS_LABEL(value))
        return gtk_label_get_text(GTK_LABEL(value));
    if (value && GTK_IS_ENTRY(value))
        return gtk_entry_get_text(GTK_ENTRY(value));
    return std::string("<nothing beside ") + words + ">";
}

TEST(ImagePropertiesOnScreen, TheDialogOpensWithItsNotebookAndCloses) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run under xvfb-run";
    fixtures::TempDir dir;
    const fixtures::ScopedEnvironment registry("TELLURA_REGISTRY_ROOT", dir.path().c_str());
    const auto gtk = ui::makeUi(ui::UiChoice::Auto);
    ASSERT_FALSE(gtk->headless());
    test::PluginScene plugin(*gtk);
    ASSERT_NE(plugin.frame, nullptr);
    ASSERT_EQ(plugin.create(), Status::Ok);
    ASSERT_EQ(plugin.show(test::syntheticStage(kWidth, kHeight, 3)), Status::Ok);
    WinController* const controller = plugin.controller.get();

    ASSERT_EQ(controller->runCommand(PluginCommand::ImageProperties), Status::Ok);
    CImagePropDialog* dialog = controller->imageProperties();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->visible());
    GtkWidget* window = nullptr;
    EXPECT_TRUE(
        gtk->pumpUntil([&] { return (window = shownWindowTitled("Image Properties")) != nullptr; },
                       std::chrono::seconds(5)));
    ASSERT_NE(window, nullptr);
    GtkWidget* found =
        fixtures::findWidget(window, [](GtkWidget* widget) { return GTK_IS_NOTEBOOK(widget); });
    ASSERT_NE(found, nullptr);
    GtkNotebook* notebook = GTK_NOTEBOOK(found);
    // The first page tells the image's size and bands where a person reads them.
    EXPECT_EQ(shownBeside(window, "Image Size:"),
              std::to_string(kWidth) + " x " + std::to_string(kHeight));
    EXPECT_EQ(shownBeside(window, "Number of Bands:"), "3");
    EXPECT_EQ(gtk_notebook_get_n_pages(notebook), int(dialog->pages().size()));
    EXPECT_EQ(dialog->pages().size(), 3u);
    // The preview's window is embedded into the dialog and shown there.
    auto& shown = static_cast<ui::GtkUi&>(*gtk);
    const ui::WindowId preview = dialog->previewControl()->window()->id();
    EXPECT_TRUE(gtk->pumpUntil(
        [&] {
            GdkWindow* window = shown.gdkWindow(preview);
            return window != nullptr && gdk_window_is_viewable(window);
        },
        std::chrono::seconds(5)));

    // The user picks the Bands tab: its page is built and shows the starting choice.
    gtk_notebook_set_current_page(notebook, 2);
    EXPECT_EQ(dialog->sheet()->currentTab(), 2);
    const ui::SheetField* rgb = dialog->sheet()->field(ImagePropField::Rgb);
    ASSERT_NE(rgb, nullptr);
    EXPECT_TRUE(rgb->checked);
    GtkWidget* rgbButton = controlOfField(window, ImagePropField::Rgb);
    GtkWidget* grayCombo = controlOfField(window, ImagePropField::Gray);
    ASSERT_TRUE(GTK_IS_RADIO_BUTTON(rgbButton));
    ASSERT_TRUE(GTK_IS_COMBO_BOX(grayCombo));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(rgbButton)));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(grayCombo)), 0);

    // Choosing Gray entry 2 shows band 3 in grey and turns RGB off on the screen too.
    gtk_combo_box_set_active(GTK_COMBO_BOX(grayCombo), 2);
    EXPECT_EQ(controller->bandMap(), (std::array<std::uint16_t, 3>{2, 2, 2}));
    EXPECT_FALSE(controller->colorFlag());
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(rgbButton)));
    EXPECT_FALSE(dialog->sheet()->field(ImagePropField::Rgb)->checked);

    // The close box hides the dialog and leaves the viewer.
    gtk_window_close(GTK_WINDOW(window));
    EXPECT_TRUE(gtk->pumpUntil([&] { return !dialog->visible(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(gtk->pumpUntil([&] { return shownWindowTitled("Image Properties") == nullptr; },
                               std::chrono::seconds(5)));
    const auto observers = controller->viewer()->observers();
    EXPECT_EQ(
        std::count(observers.begin(), observers.end(), static_cast<PXIViewer::Observer*>(dialog)),
        0);
}

} // namespace
} // namespace Parvix
