// The view keys as a person types them: key presses that the X server makes (xdotool's XTEST
// input) reach the plug-in's key handling in a fresh window, and still do after the image or the
// status bar was clicked.
#include "core/PXStatus.h"
#include "host/ViewerSession.h"
#include "platform/ui/GtkUi.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

class ViewKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xdotool > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is missing";
        m_ui = ui::makeUi(ui::UiChoice::Auto);
        ASSERT_FALSE(m_ui->headless()) << "no display: run under xvfb-run";
        m_session = std::make_unique<host::ViewerSession>(*m_ui, PXSize{640, 480});
        ASSERT_EQ(m_session->start(), Status::Ok);
        fixtures::SyntheticStage::Options options;
        options.width = 4000;
        options.height = 3000;
        options.levels = 6;
        options.stripHeight = 64;
        m_stage = fixtures::SyntheticStage::create(options);
        ASSERT_EQ(m_session->showStage(*m_stage), Status::Ok);
        GtkWidget* top = gtk_widget_get_toplevel(gtk().areaOf(controlWindow().id()));
        ASSERT_TRUE(GTK_IS_WINDOW(top));
        ASSERT_TRUE(m_ui->pumpUntil([&] { return gtk_widget_get_mapped(top) != FALSE; }, 10s));
        ASSERT_TRUE(settled());
        // Without a window manager GDK gives the window the X server's keyboard focus itself.
        gtk_window_present(GTK_WINDOW(top));
        ASSERT_TRUE(
            m_ui->pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(top)) != FALSE; }, 10s));
    }
    void TearDown() override {
        m_session.reset();
        m_stage.reset();
    }

    // The view's wait, within ten seconds of each.
    bool settled() {
        m_session->setDeadline(std::chrono::steady_clock::now() + 10s);
        return m_session->settle();
    }
    ui::GtkUi& gtk() { return static_cast<ui::GtkUi&>(*m_ui); }
    WinController& controller() { return m_session->controller(); }
    PXISingleImageStageViewer& viewer() { return *controller().viewer(); }
    ui::Window& controlWindow() { return *controller().windowControl()->window(); }

    void run(const std::string& arguments) {
        ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
    }
    // A left click at a point of the screen, held down a moment as a hand does, and the loop run
    // until it was handled.
    void clickAt(ui::Point screen) {
        run("mousemove --sync " + std::to_string(screen.x) + " " + std::to_string(screen.y) +
            " mousedown 1");
        (void)m_ui->pumpUntil([] { return false; }, 200ms);
        run("mouseup 1");
        (void)m_ui->pumpUntil([] { return false; }, 200ms);
        ASSERT_TRUE(settled());
    }
    // The point `at` of window `window`'s parent, on the screen; `origin` is where `window` lies
    // in that parent.
    static ui::Point onScreen(const ui::Window& window, ui::Point origin, ui::Point at) {
        const ui::Point screen = window.screenOrigin();
        return {screen.x - origin.x + at.x, screen.y - origin.y + at.y};
    }

    // Keypad plus zooms in by 2, keypad minus out, Right pans a screen pixel: the keys went to
    // the view, not to a widget that reads them otherwise. The second plus shows that Right
    // left the keyboard where it was.
    void expectTheViewKeysWork() {
        ASSERT_LE(viewer().magnification() * 2, viewer().maxMagnification()) << "no room to zoom";
        const double magnification = viewer().magnification();
        const PXPointD centre = viewer().centre();
        const auto pressed = [&](const char* key, auto reached) {
            run(std::string("key ") + key);
            return m_ui->pumpUntil(reached, 5s);
        };
        EXPECT_TRUE(
            pressed("KP_Add", [&] { return viewer().magnification() == magnification * 2; }))
            << "keypad plus: " << viewer().magnification() << " from " << magnification;
        EXPECT_TRUE(
            pressed("KP_Subtract", [&] { return viewer().magnification() == magnification; }))
            << "keypad minus: " << viewer().magnification() << " from " << magnification;
        EXPECT_TRUE(pressed("Right", [&] { return viewer().centre().x > centre.x; }))
            << "Right: " << viewer().centre().x << " from " << centre.x;
        EXPECT_EQ(viewer().magnification(), magnification);
        EXPECT_TRUE(
            pressed("KP_Add", [&] { return viewer().magnification() == magnification * 2; }))
            << "keypad plus after Right: " << viewer().magnification() << " from " << magnification;
        ASSERT_TRUE(settled());
    }

    std::unique_ptr<ui::Ui> m_ui;
    StageRef<fixtures::SyntheticStage> m_stage;
    std::unique_ptr<host::ViewerSession> m_session;
};

TEST_F(ViewKeys, ReachTheViewInAFreshWindowAndAfterClicksOnTheImageAndStatusBar) {
    {
        SCOPED_TRACE("a fresh window");
        expectTheViewKeysWork();
    }
    {
        SCOPED_TRACE("after a click on the image in Pan mode");
        controller().navigateTo(0.5, 0.5, 0.25);
        ASSERT_TRUE(settled());
        ASSERT_EQ(controller().runCommand(PluginCommand::Pan), Status::Ok);
        const ui::Size size = controlWindow().size();
        clickAt(onScreen(controlWindow(), {}, {size.width / 2, size.height / 2}));
        expectTheViewKeysWork();
    }
    {
        SCOPED_TRACE("after a click on the status bar");
        controller().navigateTo(0.5, 0.5, 0.25);
        ASSERT_TRUE(settled());
        const ui::StatusBar& status = *controller().statusBar();
        const PXPoint control = controller().windowControl()->position();
        clickAt(onScreen(controlWindow(), {control.x, control.y},
                         {status.position().x + 20, status.position().y + 8}));
        expectTheViewKeysWork();
    }
}

} // namespace
} // namespace Parvix
