#include "RecordingHandler.h"
#include "platform/ui/GtkUi.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GtkWidgetSearch.h"

#include <gtk/gtkx.h>

#include "support/fixtures/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Parvix::platform::ui {
namespace {

using namespace std::chrono_literals;

// Blits a BGR picture whose left half is one colour and right half another.
struct PictureHandler : WindowHandler {
    static constexpr int Width = 64;
    static constexpr int Height = 48;
    std::array<std::uint8_t, Width * 3 * Height> bits{};
    std::atomic<int> paints{0};
    bool show = false;

    PictureHandler() {
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                std::uint8_t* p = &bits[(y * Width + x) * 3];
                // Blue, green, red.
                p[0] = x < Width / 2 ? 0x10 : 0xC0;
                p[1] = x < Width / 2 ? 0x80 : 0x20;
                p[2] = x < Width / 2 ? 0xF0 : 0x40;
            }
        }
    }
    void onPaint(DrawContext& dc, Rect update) override {
        ++paints;
        if (show) {
            dc.blit({bits.data(), Width, Height, 3}, update, {update.left, update.top});
        } else {
            dc.fillRect(update, {});
        }
    }
};

// Reads the window's pixels back from the X server.
bool screenShows(GdkWindow* window, Point p, Colour expected) {
    if (window == nullptr) {
        return false;
    }
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_get_from_window(window, p.x, p.y, 1, 1), g_object_unref);
    if (!pixbuf) {
        return false;
    }
    const guchar* px = gdk_pixbuf_get_pixels(pixbuf.get());
    return Colour{px[0], px[1], px[2]} == expected;
}

TEST(GtkWindows, APostFromAWorkerPaintsAndTheServerShowsThePicture) {
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);
    PictureHandler handler;
    const auto window = ui->createWindow(WindowParent::topLevel(), {0, 0},
                                         {PictureHandler::Width, PictureHandler::Height}, handler);
    ASSERT_NE(window, nullptr);
    // Shown and painted black first.
    ASSERT_TRUE(ui->pumpUntil(
        [&] {
            return screenShows(gtk.gdkWindow(window->id()), {1, 1}, Colour{});
        },
        10s));
    EXPECT_EQ(window->size(), (Size{PictureHandler::Width, PictureHandler::Height}));

    const int before = handler.paints.load();
    std::atomic<bool> posted{false};
    std::jthread worker([&] {
        ui->post(window->id(), [&] {
            handler.show = true;
            window->invalidate();
            window->update();
        });
        posted = true;
    });
    ASSERT_TRUE(ui->pumpUntil(
        [&] {
            return posted && handler.paints.load() > before &&
                   screenShows(gtk.gdkWindow(window->id()), {5, 40}, {0xF0, 0x80, 0x10}) &&
                   screenShows(gtk.gdkWindow(window->id()), {60, 3}, {0x40, 0x20, 0xC0});
        },
        10s));
}

struct WidgetRelease {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// Fills its window with one colour.
struct FillHandler : WindowHandler {
    Colour colour;
    explicit FillHandler(Colour c) : colour(c) {}
    void onPaint(DrawContext& dc, Rect update) override { dc.fillRect(update, colour); }
};

TEST(GtkWindows, ChildAndEmbeddedWindowsShowOnTheirParents) {
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);

    // A child over a layer window: reading the parent back shows the child's pixels.
    FillHandler parentHandler({0x40, 0x40, 0x40});
    FillHandler childHandler({0x11, 0x22, 0x33});
    const auto parent = ui->createWindow(WindowParent::topLevel(), {0, 0}, {64, 48}, parentHandler);
    ASSERT_NE(parent, nullptr);
    const auto child =
        ui->createWindow(WindowParent::child(parent->id()), {40, 8}, {16, 16}, childHandler);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(ui->pumpUntil(
        [&] {
            GdkWindow* window = gtk.gdkWindow(parent->id());
            return screenShows(window, {45, 12}, childHandler.colour) &&
                   screenShows(window, {39, 12}, parentHandler.colour) &&
                   screenShows(window, {45, 24}, parentHandler.colour);
        },
        10s));

    // A window embedded through XEmbed into a foreign socket, as a browser hosts the plug-in:
    // reading the host's socket window back shows the embedded window's pixels.
    const std::unique_ptr<GtkWidget, WidgetRelease> host(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* socket = gtk_socket_new();
    gtk_widget_set_size_request(socket, 32, 32);
    gtk_container_add(GTK_CONTAINER(host.get()), socket);
    gtk_widget_show_all(host.get());
    FillHandler embeddedHandler({0xA0, 0x10, 0x70});
    const auto embedded =
        ui->createWindow(WindowParent::foreign(gtk_socket_get_id(GTK_SOCKET(socket))), {0, 0},
                         {32, 32}, embeddedHandler);
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(ui->pumpUntil(
        [&] {
            return screenShows(gtk_widget_get_window(socket), {16, 16}, embeddedHandler.colour);
        },
        10s));

    // A foreign id that names an empty window of this process: the window takes the embedded
    // one as its child, which has the keyboard focus there.
    const std::unique_ptr<GtkWidget, WidgetRelease> page(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show_all(page.get());
    FillHandler pageHandler({0x20, 0xB0, 0x50});
    const auto inPage = ui->createWindow(
        WindowParent::foreign(gdk_x11_window_get_xid(gtk_widget_get_window(page.get()))), {0, 0},
        {24, 24}, pageHandler);
    ASSERT_NE(inPage, nullptr);
    EXPECT_TRUE(ui->pumpUntil(
        [&] {
            return screenShows(gtk_widget_get_window(page.get()), {12, 12}, pageHandler.colour);
        },
        10s));
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(page.get())), gtk.areaOf(inPage->id()));

    // A foreign id that names no window is an error of the embedder, not a reason to stop.
    const auto stray =
        ui->createWindow(WindowParent::foreign(0x7FFFFF0), {0, 0}, {8, 8}, embeddedHandler);
    ui->pumpUntil([] { return false; }, 200ms);
}

// The window manager's close button: the window stays (its owner destroys it) and the owner
// hears of it on the UI thread.
TEST(GtkWindows, ACloseRequestReachesTheHandlerAndLeavesTheWindow) {
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);
    struct CloseHandler : FillHandler {
        CloseHandler() : FillHandler({1, 2, 3}) {}
        void onClose() override { ++closes; }
        int closes = 0;
    } handler;
    const auto window = ui->createWindow(WindowParent::topLevel(), {0, 0}, {32, 32}, handler);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui->pumpUntil([&] { return gtk.gdkWindow(window->id()) != nullptr; }, 10s));
    gpointer area = nullptr;
    gdk_window_get_user_data(gtk.gdkWindow(window->id()), &area);
    ASSERT_NE(area, nullptr);
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(area))));
    ASSERT_TRUE(ui->pumpUntil([&] { return handler.closes == 1; }, 10s));
    EXPECT_NE(gtk.gdkWindow(window->id()), nullptr);
}

// The GTK window a window of the layer shows in, found from the X side as a user's click would.
GtkWindow* topLevelShowing(GtkUi& gtk, WindowId window) {
    gpointer area = nullptr;
    gdk_window_get_user_data(gtk.gdkWindow(window), &area);
    return area != nullptr ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(area))) : nullptr;
}

// A top-level window's title is what the window manager's frame shows; a child keeps its own.
TEST(GtkWindows, ATopLevelWindowShowsItsTitle) {
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);
    FillHandler handler({1, 2, 3});
    const auto window = ui->createWindow(WindowParent::topLevel(), {0, 0}, {32, 32}, handler);
    ASSERT_NE(window, nullptr);
    const auto child = ui->createWindow(WindowParent::child(window->id()), {0, 0}, {8, 8}, handler);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(ui->pumpUntil([&] { return gtk.gdkWindow(window->id()) != nullptr; }, 10s));
    window->setTitle("terrain.wx4 - Tellura");
    child->setTitle("inside");
    EXPECT_EQ(window->title(), "terrain.wx4 - Tellura");
    EXPECT_EQ(child->title(), "inside");
    EXPECT_STREQ(gtk_window_get_title(topLevelShowing(gtk, window->id())), "terrain.wx4 - Tellura");
}

using fixtures::findWidget;

// The control a user reaches through the label that names it.
GtkWidget* controlLabelled(GtkWidget* root, const char* label) {
    GtkWidget* found = findWidget(root, [&](GtkWidget* w) {
        return GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_label(GTK_LABEL(w)), label) == 0;
    });
    return found != nullptr ? gtk_label_get_mnemonic_widget(GTK_LABEL(found)) : nullptr;
}

bool click(GtkWidget* root, const char* label) {
    GtkWidget* button = findWidget(root, [&](GtkWidget* w) {
        return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label) == 0;
    });
    if (button != nullptr) {
        gtk_button_clicked(GTK_BUTTON(button));
    }
    return button != nullptr;
}

// Plays the user: every few milliseconds the modal window on top gets the next step, which
// answers false while it is not ready yet. Past its time it closes every modal window, so a
// failing test ends instead of waiting for a user.
class ScriptedUser {
public:
    using Step = std::function<bool(GtkWindow*)>;
    explicit ScriptedUser(std::deque<Step> steps)
        : m_steps(std::move(steps)), m_until(std::chrono::steady_clock::now() + 10s),
          m_source(g_timeout_add(10, tick, this)) {}
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;
    ~ScriptedUser() { g_source_remove(m_source); }

    bool done() const { return m_steps.empty(); }

private:
    static gboolean tick(gpointer data) {
        auto& user = *static_cast<ScriptedUser*>(data);
        std::vector<GtkWindow*> modal;
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr; it = it->next) {
            auto* window = GTK_WINDOW(it->data);
            if (gtk_window_get_modal(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
                modal.push_back(window);
            }
        }
        g_list_free(windows);
        if (std::chrono::steady_clock::now() > user.m_until) {
            for (GtkWindow* window : modal) {
                gtk_window_close(window);
            }
            return G_SOURCE_CONTINUE;
        }
        // A box over a dialog is transient for it.
        GtkWindow* top = nullptr;
        for (GtkWindow* window : modal) {
            if (top == nullptr || gtk_window_get_transient_for(window) == top) {
                top = window;
            }
        }
        if (top != nullptr && !user.m_steps.empty() && user.m_steps.front()(top)) {
            user.m_steps.pop_front();
        }
        return G_SOURCE_CONTINUE;
    }

    std::deque<Step> m_steps;
    std::chrono::steady_clock::time_point m_until;
    guint m_source;
};

struct BufferRelease {
    void operator()(GtkEntryBuffer* buffer) const { g_object_unref(buffer); }
};

// A user fills a dialog over a window while posted work and the window's timer go on running,
// is told off for an empty password, and fills it in.
// The dialogs start no thread of ours, so a thread-sanitized run leaves them out.
using fixtures::kThreadSanitizer;

TEST(GtkDialogs, AUserFillsTheDialogWhileTheLoopKeepsRunning) {
    TELLURA_SKIP_IN_THIS_BUILD(kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
    const auto ui = makeUi(UiChoice::Auto);
    ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
    auto& gtk = static_cast<GtkUi&>(*ui);
    RecordingHandler handler;
    const auto owner = ui->createWindow(WindowParent::topLevel(), {0, 0}, {64, 48}, handler);
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(ui->pumpUntil([&] { return gtk.gdkWindow(owner->id()) != nullptr; }, 10s));
    // A child window: its dialogs go over the top-level window that holds it.
    const auto child =
        ui->createWindow(WindowParent::child(owner->id()), {4, 4}, {16, 16}, handler);
    ASSERT_NE(child, nullptr);

    DialogDescription dialog;
    dialog.id = 140;
    dialog.title = "Sign in";
    dialog.texts = {"The server asks who you are."};
    dialog.fields = {
        {.id = 1, .label = "&Server", .text = "tiles.example"},
        {.id = 2, .label = "Pass&word", .masked = true, .maxLength = 8},
        {.id = 3,
         .kind = DialogField::Kind::Combo,
         .label = "&Level",
         .items = {"low", "mid", "high"},
         .selected = 0},
        {.id = 4, .kind = DialogField::Kind::Check, .label = "&Remember && reuse"},
    };
    dialog.buttons = {{ButtonOk, "&OK"}, {ButtonCancel, "&Cancel"}};
    const std::string complaint = "Type a password.";
    dialog.validate = [&](const std::vector<DialogField>& fields) -> std::optional<std::string> {
        return fields[1].text.empty() ? std::optional(complaint) : std::nullopt;
    };

    // The dialog is gone once runModal returns: what it was is noted while it is shown.
    GtkWindow* shown = nullptr;
    GtkWindow* shownOver = nullptr;
    GtkEntry* password = nullptr;
    bool passwordVisible = true;
    std::unique_ptr<GtkEntryBuffer, BufferRelease> passwordBuffer;
    std::atomic<bool> posted{false};
    std::jthread poster;
    std::size_t timersBefore = 0;
    owner->setTimer(5, 5);
    std::deque<ScriptedUser::Step> steps;
    steps.emplace_back([&](GtkWindow* window) {
        shown = window;
        password = GTK_ENTRY(controlLabelled(GTK_WIDGET(window), "Pass_word"));
        if (password == nullptr) {
            return false;
        }
        shownOver = gtk_window_get_transient_for(window);
        passwordVisible = gtk_entry_get_visibility(password);
        passwordBuffer.reset(GTK_ENTRY_BUFFER(g_object_ref(gtk_entry_get_buffer(password))));
        timersBefore = handler.timers.size();
        poster = std::jthread([&] { ui->post(owner->id(), [&] { posted = true; }); });
        return true;
    });
    steps.emplace_back([&](GtkWindow* window) {
        if (!posted || handler.timers.size() < timersBefore + 2) {
            return false;
        }
        return click(GTK_WIDGET(window), "_OK");
    });
    std::string told;
    GtkWindow* toldOver = nullptr;
    steps.emplace_back([&](GtkWindow* window) {
        if (window == shown || !GTK_IS_MESSAGE_DIALOG(window)) {
            return false;
        }
        gchar* text = nullptr;
        g_object_get(window, "text", &text, nullptr);
        told = text != nullptr ? text : "";
        g_free(text);
        toldOver = gtk_window_get_transient_for(window);
        return click(GTK_WIDGET(window), "_OK");
    });
    steps.emplace_back([&](GtkWindow* window) {
        if (window != shown) {
            return false;
        }
        // More than the entry takes.
        gtk_entry_set_text(password, "0123456789");
        gtk_combo_box_set_active(GTK_COMBO_BOX(controlLabelled(GTK_WIDGET(window), "_Level")), 2);
        GtkWidget* check = findWidget(GTK_WIDGET(window), [](GtkWidget* w) {
            return GTK_IS_CHECK_BUTTON(w) &&
                   g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "_Remember & reuse") == 0;
        });
        if (check == nullptr) {
            return false;
        }
        gtk_button_clicked(GTK_BUTTON(check));
        // Enter in the entry answers the default button.
        gtk_widget_activate(GTK_WIDGET(password));
        return true;
    });
    const ScriptedUser user(std::move(steps));

    std::optional<DialogResult> result;
    ui->post(child->id(), [&] { result = ui->runModal(dialog, child->id()); });
    ASSERT_TRUE(ui->pumpUntil([&] { return result.has_value(); }, 20s));
    EXPECT_TRUE(user.done());
    EXPECT_EQ(result->button, ButtonOk);
    EXPECT_EQ(result->field(1)->text, "tiles.example");
    EXPECT_EQ(result->field(2)->text, "01234567");
    EXPECT_EQ(result->field(3)->selected, 2);
    EXPECT_EQ(result->field(3)->text, "high");
    EXPECT_TRUE(result->field(4)->checked);
    EXPECT_EQ(told, complaint);
    EXPECT_EQ(toldOver, shown);
    EXPECT_EQ(shownOver, topLevelShowing(gtk, owner->id()));
    EXPECT_FALSE(passwordVisible);
    ASSERT_NE(passwordBuffer, nullptr);
    EXPECT_EQ(gtk_entry_buffer_get_max_length(passwordBuffer.get()), 8);
    EXPECT_STREQ(gtk_entry_buffer_get_text(passwordBuffer.get()), "");
}

// A shown top-level window that messages are shown over.
struct GtkMessages : testing::Test {
    void SetUp() override {
        TELLURA_SKIP_IN_THIS_BUILD(kThreadSanitizer) << fixtures::kPangoUnderThreadSanitizer;
        ASSERT_FALSE(ui->headless()) << "no display: run under xvfb-run";
        owner = ui->createWindow(WindowParent::topLevel(), {0, 0}, {32, 32}, handler);
        ASSERT_NE(owner, nullptr);
        auto& gtk = static_cast<GtkUi&>(*ui);
        ASSERT_TRUE(ui->pumpUntil([&] { return gtk.gdkWindow(owner->id()) != nullptr; }, 10s));
    }
    const std::unique_ptr<Ui> ui = makeUi(UiChoice::Auto);
    FillHandler handler{{1, 2, 3}};
    std::unique_ptr<Window> owner;
};

TEST_F(GtkMessages, AMessageBoxAnswersTheButtonPressed) {
    auto& gtk = static_cast<GtkUi&>(*ui);

    struct Case {
        MessageButtons buttons;
        // A button's label, or null for the window's close button (as Escape).
        const char* press;
        int answer;
    };
    for (const Case& c : {Case{MessageButtons::YesNo, "_Yes", ButtonYes},
                          Case{MessageButtons::YesNo, nullptr, ButtonNo},
                          Case{MessageButtons::OkCancel, nullptr, ButtonCancel},
                          Case{MessageButtons::Ok, "_OK", ButtonOk}}) {
        SCOPED_TRACE(c.press != nullptr ? c.press : "closed");
        GtkWindow* over = nullptr;
        std::string title;
        const ScriptedUser user({[&](GtkWindow* window) {
            over = gtk_window_get_transient_for(window);
            title = gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : "";
            if (c.press == nullptr) {
                gtk_window_close(window);
                return true;
            }
            return click(GTK_WIDGET(window), c.press);
        }});
        EXPECT_EQ(ui->messageBox(owner->id(), "Tellura", "Replace the file?", c.buttons), c.answer);
        EXPECT_TRUE(user.done());
        EXPECT_EQ(title, "Tellura");
        EXPECT_EQ(over, topLevelShowing(gtk, owner->id()));
    }
}

// A message naming a source of any length stays within the screen, its button in reach: a long
// word is shortened in its middle and wraps, and so does a long text of many words.
TEST_F(GtkMessages, AMessageOfAnyLengthStaysWithinTheScreen) {

    std::string manyWords;
    while (manyWords.size() < 100000) {
        manyWords += "word ";
    }
    std::string url = "http://images.example/";
    url.append(270, 'u').append("/end.wx4: the server did not answer");
    std::string longWord(100000, 'n');
    longWord.append(": the file is damaged");
    // Wide characters: a word of as many as a message keeps, wider than the screen unbroken.
    std::string wideWord;
    for (int i = 0; i < 200; ++i) {
        wideWord += i % 2 == 0 ? "W" : "\xE6\x96\x87";
    }
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"a short message", "a.wx4: the file is damaged"}, {"a 300-character URL", url},
        {"a word of 100 000 characters", longWord},        {"a word of wide characters", wideWord},
        {"100 000 characters of words", manyWords},
    };
    for (const auto& [what, text] : texts) {
        SCOPED_TRACE(what);
        GdkRectangle screen{};
        int width = 0;
        int height = 0;
        bool okShown = false;
        const ScriptedUser user({[&](GtkWindow* window) {
            if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
                return false;
            }
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            gdk_monitor_get_workarea(gdk_display_get_monitor(display, 0), &screen);
            gtk_window_get_size(window, &width, &height);
            GtkWidget* ok = findWidget(GTK_WIDGET(window), [](GtkWidget* w) {
                return GTK_IS_BUTTON(w) &&
                       g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "_OK") == 0;
            });
            okShown = ok != nullptr && gtk_widget_get_mapped(ok);
            return click(GTK_WIDGET(window), "_OK");
        }});
        EXPECT_EQ(ui->messageBox(owner->id(), "Tellura", text, MessageButtons::Ok), ButtonOk);
        EXPECT_TRUE(user.done());
        EXPECT_GT(screen.width, 0);
        EXPECT_LE(width, screen.width);
        EXPECT_LE(height, screen.height);
        EXPECT_TRUE(okShown);
    }
}

} // namespace
} // namespace Parvix::platform::ui
