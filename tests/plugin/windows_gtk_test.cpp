/*
 * Drives the plug-in's GTK front end on a real display. SetUp builds a PluginScene, shows a
 * 600x400 synthetic stage, and pumps the loop for 200 ms so the widgets are laid out before any
 * check runs. The context-menu test arms a GLib timeout first, so the popup is found and answered
 * from the loop while showContextMenu is still running. The status-bar test compares the StatusBar
 * model with the GTK labels as allocated. The full-screen test follows the control's widget into
 * the full-screen top-level window and back. The whole suite is skipped under ThreadSanitizer.
 */
#include "PluginFixture.h"
#include "core/PXStatus.h"
#include "platform/ui/GtkUi.h"
#include "viewer/view/PXMouseFlags.h"

#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Chooses an entry of the popup menu that is up, as a user's click would, once the loop runs;
// command 0 dismisses the menu, as Esc would.
struct MenuPicker {
    int command = 0;
    bool picked = false;

    // Runs as a GLib timeout callback. While no visible menu is found it returns G_SOURCE_CONTINUE
    // and so polls again, until the popup shows up and it has acted once.
    static gboolean pick(gpointer data) {
        auto* picker = static_cast<MenuPicker*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr && !picker->picked; w = w->next) {
            // A popup menu sits alone inside its own top-level window. So each top-level's single
            // child is tested for a visible GtkMenu, and every other window is skipped.
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
            if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_visible(child))
                continue;
            if (picker->command == 0) {
                gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
                picker->picked = true;
                break;
            }
            // Entries are matched by the integer stored under "parvix-command". An item with no
            // such data reads as 0, which cannot match here because command 0 took the cancel
            // branch above.
            GList* items = gtk_container_get_children(GTK_CONTAINER(child));
            for (GList* i = items; i != nullptr; i = i->next)
                if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(i->data), "parvix-command")) ==
                    picker->command) {
                    // Passing TRUE as force_deactivate closes the menu after the activation, as a
                    // real click would.
                    gtk_menu_shell_activate_item(GTK_MENU_SHELL(child), GTK_WIDGET(i->data), TRUE);
                    picker->picked = true;
                    break;
                }
            g_list_free(items);
        }
        // The inner break only leaves the item loop; the outer loop's !picked test then ends the
        // scan.
        g_list_free(windows);
        return picker->picked ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};

class GtkPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer)
            << fixtures::kPangoUnderThreadSanitizer;
        m_ui = ui::makeUi(ui::UiChoice::Auto);
        // With no display, makeUi's Auto choice is headless, and this stops the test before any
        // GTK call is made.
        ASSERT_FALSE(m_ui->headless()) << "no display: run under xvfb-run";
        m_plugin = std::make_unique<test::PluginScene>(*m_ui);
        ASSERT_NE(m_plugin->frame, nullptr);
        ASSERT_EQ(m_plugin->create(), Status::Ok);
        ASSERT_EQ(m_plugin->show(test::syntheticStage(600, 400, 4)), Status::Ok);
        (void)m_ui->pumpUntil([] { return false; }, 200ms);
    }
    void TearDown() override { m_plugin.reset(); }
    ui::GtkUi& gtk() { return static_cast<ui::GtkUi&>(*m_ui); }
    WinController& controller() { return *m_plugin->controller; }
    ui::WindowId controlWindow() { return controller().windowControl()->window()->id(); }

    std::unique_ptr<ui::Ui> m_ui;
    std::unique_ptr<test::PluginScene> m_plugin;
};

TEST_F(GtkPlugin, TheContextMenuRunsTheEntryChosenAndNothingWhenDismissed) {
    struct Case {
        int command;
        int mode;
    };
    const Case cases[] = {{PluginCommand::Pan, PXMouseModePan},
                          {0, PXMouseModePan},
                          {PluginCommand::Measure, PXMouseModeMeasure}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        MenuPicker picker{c.command};
        // The source holds a pointer to picker, which lives only for this iteration of the loop.
        const guint source = g_timeout_add(50, MenuPicker::pick, &picker);
        controller().showContextMenu(controller().windowControl()->window()->screenOrigin());
        // If showContextMenu returned without the picker acting, the source is removed here, so it
        // cannot fire later on a picker that no longer exists.
        if (!picker.picked)
            g_source_remove(source);
        EXPECT_TRUE(picker.picked);
        // The dismissed case expects Pan, the mode left by the case before it, so cancelling the
        // menu changes nothing.
        EXPECT_EQ(controller().viewer()->mouseMode(), c.mode);
    }
}

// The status bar's labels, in pane order: what the plug-in's frame holds in a fixed box.
std::vector<GtkWidget*> statusLabels(GtkWidget* overlay) {
    std::vector<GtkWidget*> labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    // Only fixed boxes directly under the overlay are searched, one level deep, keeping their
    // labels in container order.
    for (GList* child = children; child != nullptr; child = child->next)
        if (GTK_IS_FIXED(child->data)) {
            GList* inner = gtk_container_get_children(GTK_CONTAINER(child->data));
            for (GList* label = inner; label != nullptr; label = label->next)
                if (GTK_IS_LABEL(label->data))
                    labels.push_back(GTK_WIDGET(label->data));
            g_list_free(inner);
        }
    g_list_free(children);
    return labels;
}

TEST_F(GtkPlugin, TheStatusBarLabelsAreSizedAndShowTheReadout) {
    const ui::StatusBar& bar = *controller().statusBar();
    for (std::size_t pane = 0; pane < bar.paneCount(); ++pane)
        EXPECT_GT(bar.paneWidth(pane), 20) << pane;
    EXPECT_EQ(ui::Rect::of(bar.position(), bar.size()), (ui::Rect{0, 284, 400, 300}));
    controller().updateReadout({PXPoint{3, 4}, PXPointD{548916.123, 6251933.0}, "", "", -1.0, 0});
    // Pane 2 shows the pixel position taken from PXPoint{3, 4}.
    EXPECT_EQ(bar.text(2), "Pixels 3 4");

    // As drawn: the labels side by side, and the length's whole in the 400 px of the bar.
    const std::vector<GtkWidget*> labels = statusLabels(gtk().overlayOf(m_plugin->frame->id()));
    ASSERT_EQ(labels.size(), bar.paneCount());
    (void)m_ui->pumpUntil([] { return false; }, 200ms);
    // end holds the right edge of the last non-empty label, so each later label must start at or
    // after it. Empty panes are still compared by text but take no part in the layout check.
    int end = 0;
    for (std::size_t pane = 0; pane < labels.size(); ++pane) {
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels[pane])),
                     std::string(bar.text(pane)).c_str());
        if (bar.text(pane).empty())
            continue;
        GtkAllocation at{};
        gtk_widget_get_allocation(labels[pane], &at);
        EXPECT_GE(at.x, end) << pane;
        EXPECT_LE(at.x + at.width, 400) << pane;
        end = at.x + at.width;
    }
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(labels[4]))));
}

TEST_F(GtkPlugin, PaneAndFullScreenOpenAndClose) {
    ASSERT_EQ(controller().showCoordinateInfo(), Status::Ok);
    EXPECT_TRUE(controller().feedbackPane()->visible());
    ASSERT_EQ(controller().toggleFullScreen(), Status::Ok);
    ASSERT_TRUE(controller().fullScreen());
    const ui::Window* frame = controller().fullScreenWindow()->window();
    ASSERT_NE(frame, nullptr);
    // The control's widget now lives in the frame's top-level window.
    GtkWidget* top = gtk_widget_get_toplevel(gtk().areaOf(controlWindow()));
    EXPECT_EQ(top, gtk_widget_get_toplevel(gtk().areaOf(frame->id())));
    const ui::Size screen = frame->size();
    // The control only reaches the screen's size once the loop has handled the resize, so the
    // check pumps for up to 5 s.
    EXPECT_TRUE(m_ui->pumpUntil(
        [&] {
            return controller().windowControl()->size() == PXSize{screen.width, screen.height};
        },
        5s));
    EXPECT_TRUE(controller().feedbackPane()->visible());
    EXPECT_EQ(controller().feedbackPane()->owner(), frame->id());

    ASSERT_EQ(controller().toggleFullScreen(), Status::Ok);
    EXPECT_FALSE(controller().fullScreen());
    EXPECT_EQ(gtk_widget_get_toplevel(gtk().areaOf(controlWindow())),
              gtk_widget_get_toplevel(gtk().areaOf(m_plugin->frame->id())));
    EXPECT_TRUE(m_ui->pumpUntil(
        [&] {
            return controller().windowControl()->size() == PXSize{400, 260};
        },
        5s));
    EXPECT_TRUE(controller().feedbackPane()->visible());
    // Confirms that no step of the round trip left a failure behind in the controller.
    EXPECT_EQ(controller().lastStatus(), Status::Ok);
}

} // namespace
} // namespace Parvix
