/*
 * Runs three plug-in dialogs under real GTK on a display and plays their user. A DialogUser, made
 * before the dialog's blocking run(), adds a GLib timeout. While run() waits, each tick finds the
 * visible modal top-level and hands it to the test's step, which reads widgets and clicks a
 * button. The test then checks what the step saw and what run() returned. The fixture skips under
 * ThreadSanitizer builds or when no DISPLAY is set.
 */
#include "platform/ui/GtkUi.h"
#include "plugin/ui/AboutDlg.h"
#include "plugin/ui/CMeasurementPrefs.h"
#include "plugin/ui/WX3OptionsDlg.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GtkWidgetSearch.h"

#include <gtk/gtk.h>

#include "support/fixtures/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

using fixtures::findWidget;

// Finds the first button whose label equals label; g_strcmp0 tolerates a button with no label.
GtkWidget* buttonLabelled(GtkWidget* root, const char* label) {
    return findWidget(root, [&](GtkWidget* w) {
        return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label) == 0;
    });
}

// Plays the user of the one modal dialog shown: every few milliseconds it hands the dialog to
// `step`, until the step answers true. Past its time it closes the dialog, so a failing test ends.
class DialogUser {
public:
    explicit DialogUser(std::function<bool(GtkWindow*)> step)
        : m_step(std::move(step)), m_until(std::chrono::steady_clock::now() + 10s),
          m_source(g_timeout_add(10, tick, this)) {}
    DialogUser(const DialogUser&) = delete;
    DialogUser& operator=(const DialogUser&) = delete;
    // Removing the source keeps tick from running with a dangling pointer once the user is gone.
    ~DialogUser() { g_source_remove(m_source); }

    bool done() const { return m_done; }

private:
    // If several modal windows are visible, the last in the toplevel list is taken. The source
    // always continues: ticks with no dialog up, or after the step succeeded, do nothing, and the
    // source ends only in the destructor.
    static gboolean tick(gpointer data) {
        auto& user = *static_cast<DialogUser*>(data);
        GtkWindow* shown = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next)
            if (gtk_window_get_modal(GTK_WINDOW(it->data)) &&
                gtk_widget_get_visible(GTK_WIDGET(it->data)))
                shown = GTK_WINDOW(it->data);
        g_list_free(windows);
        if (!shown || user.m_done)
            return G_SOURCE_CONTINUE;
        // Past the 10-second deadline the dialog is closed instead of stepped, so run() returns
        // and done() stays false.
        if (std::chrono::steady_clock::now() > user.m_until)
            gtk_window_close(shown);
        else
            user.m_done = user.m_step(shown);
        return G_SOURCE_CONTINUE;
    }

    std::function<bool(GtkWindow*)> m_step;
    std::chrono::steady_clock::time_point m_until;
    guint m_source;
    bool m_done = false;
};

class PluginDialogsGtk : public testing::Test {
protected:
    void SetUp() override {
        TELLURA_SKIP_IN_THIS_BUILD(fixtures::kThreadSanitizer)
            << fixtures::kPangoUnderThreadSanitizer;
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display: run under xvfb-run";
        // The skips come before the UI is made. Auto must pick a real GTK UI here, not the
        // headless one.
        m_ui = ui::makeUi(ui::UiChoice::Auto);
        ASSERT_FALSE(m_ui->headless());
    }
    ui::Ui& gtk() { return *m_ui; }

private:
    std::unique_ptr<ui::Ui> m_ui;
};

TEST_F(PluginDialogsGtk, TheAboutBoxShowsTheStatusReadOnlyAndCloses) {
    std::string status;
    bool editable = true;
    const DialogUser user([&](GtkWindow* window) {
        GtkWidget* entry =
            findWidget(GTK_WIDGET(window), [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
        // The step answers false until the entry exists, so it is retried on later ticks.
        if (!entry)
            return false;
        status = gtk_entry_get_text(GTK_ENTRY(entry));
        editable = gtk_editable_get_editable(GTK_EDITABLE(entry));
        GtkWidget* ok = buttonLabelled(GTK_WIDGET(window), "OK");
        if (ok)
            gtk_button_clicked(GTK_BUTTON(ok));
        return ok != nullptr;
    });
    // 0x2a is the status passed in; the entry shows it in hex, read-only.
    AboutDlg(gtk(), ui::NoWindow, 0x2a).run();
    EXPECT_TRUE(user.done());
    EXPECT_EQ(status, "0x2a");
    EXPECT_FALSE(editable);
}

TEST_F(PluginDialogsGtk, TheServerOptionsSliderShowsAndTakesTheThreshold) {
    double shown = 0, lowest = 0, highest = 0;
    const DialogUser user([&](GtkWindow* window) {
        GtkWidget* scale =
            findWidget(GTK_WIDGET(window), [](GtkWidget* w) { return GTK_IS_SCALE(w); });
        GtkWidget* ok = buttonLabelled(GTK_WIDGET(window), "OK");
        if (!scale || !ok)
            return false;
        GtkAdjustment* range = gtk_range_get_adjustment(GTK_RANGE(scale));
        shown = gtk_adjustment_get_value(range);
        lowest = gtk_adjustment_get_lower(range);
        highest = gtk_adjustment_get_upper(range);
        gtk_range_set_value(GTK_RANGE(scale), 40);
        gtk_button_clicked(GTK_BUTTON(ok));
        return true;
    });
    ServerSettings settings;
    settings.qualityThreshold = 0.75f;
    const std::optional<ServerSettingsUpdate> update =
        WX3OptionsDlg(gtk(), ui::NoWindow, settings).run();
    EXPECT_TRUE(user.done());
    // A threshold of 0.75 shows as 75 on a 1 to 100 slider, and setting 40 comes back as 0.40.
    // Fields the dialog left alone stay empty in the update.
    EXPECT_EQ(shown, 75);
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, 100);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->qualityThreshold, 0.40f);
    EXPECT_FALSE(update->targetSize);
    EXPECT_FALSE(update->transport);
}

TEST_F(PluginDialogsGtk, CoordinateOptionsWithoutASystemDisableLatLonAndCancel) {
    bool latLonSensitive = true;
    const DialogUser user([&](GtkWindow* window) {
        GtkWidget* latLon = findWidget(GTK_WIDGET(window), [](GtkWidget* w) {
            return GTK_IS_CHECK_BUTTON(w) &&
                   g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "_Lat/Lon") == 0;
        });
        GtkWidget* cancel = buttonLabelled(GTK_WIDGET(window), "Cancel");
        if (!latLon || !cancel)
            return false;
        latLonSensitive = gtk_widget_get_sensitive(latLon);
        gtk_button_clicked(GTK_BUTTON(cancel));
        return true;
    });
    CMeasurementPrefs dialog(gtk(), ui::NoWindow);
    // With no coordinate system the Lat/Lon box is insensitive, and Cancel makes run() return a
    // false result.
    dialog.setCoordinateSystem(nullptr);
    EXPECT_FALSE(dialog.run());
    EXPECT_TRUE(user.done());
    EXPECT_FALSE(latLonSensitive);
}

} // namespace
} // namespace Parvix
