// The NPAPI face driven as a browser drives it: through the table it fills, with a browser table
// whose geturl records its calls, over the library's headless UI layer.
#include "PluginFixture.h"
#include "PluginSources.h"

#include "core/PXStatus.h"
#include "platform/com/Unknown.h"
#include "platform/npapi/NpapiFunctions.h"
#include "plugin/face/PluginModule.h"
#include "plugin/npapi/NpapiEntryPoints.h"
#include "plugin/npapi/PXNSPluginBase.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

namespace np = platform::npapi;
namespace ui = platform::ui;

// The library's UI layer is made on first use and kept for the process: it must be the headless
// one, with settings of its own, before any instance exists.
class LibraryEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        m_registry.emplace("TELLURA_REGISTRY_ROOT", m_dir.path().c_str());
        (void)pluginUi(PluginUiRequest{.headless = true, .answersFile = {}});
    }

private:
    fixtures::TempDir m_dir;
    std::optional<fixtures::ScopedEnvironment> m_registry;
};
// GoogleTest owns registered environments.
[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

ui::HeadlessUi& libraryUi() {
    return dynamic_cast<ui::HeadlessUi&>(pluginUi());
}

struct GetUrlCall {
    np::NPP instance;
    std::string url;
    bool targeted;
};

// The browser: its table, the plug-in's table as the library filled it, and one instance.
// The page holding the instance is a local one unless a test says otherwise; none means a
// browser that does not answer the page's URL.
class Browser {
public:
    // `answers`: the file the browser names to answer the plug-in's dialogs; none when empty.
    explicit Browser(np::NPError getUrlAnswer = np::kNoError,
                     std::optional<std::string> page = "file:///pages/page.html",
                     std::string answers = {})
        : m_getUrlAnswer(getUrlAnswer), m_page(std::move(page)), m_answers(std::move(answers)) {
        s_current = this;
        m_browserFuncs.version = 0x001B;
        m_browserFuncs.geturl = recordGetUrl;
        if (m_page || !m_answers.empty())
            m_browserFuncs.getvalue = answerValue;
        plugin.size = sizeof plugin;
        EXPECT_EQ(npGetEntryPoints(&plugin), np::kNoError);
        EXPECT_EQ(npInitialize(&m_browserFuncs), np::kNoError);
    }
    ~Browser() {
        EXPECT_EQ(plugin.destroy(&instance, nullptr), np::kNoError);
        EXPECT_EQ(npShutdown(), np::kNoError);
        s_current = nullptr;
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    np::NPError embed(const std::vector<std::pair<const char*, const char*>>& attributes) {
        std::vector<const char*> names;
        std::vector<const char*> values;
        for (const auto& [name, value] : attributes) {
            names.push_back(name);
            values.push_back(value);
        }
        return plugin.newp("image/x-wavix", &instance, np::kModeEmbed,
                           static_cast<std::int16_t>(names.size()), names.data(), values.data(),
                           nullptr);
    }
    np::NPError deliver(const char* url) {
        np::NPStream stream;
        stream.url = url;
        std::uint16_t type = np::kStreamNormal;
        return plugin.newstream(&instance, "image/x-wavix", &stream, false, &type);
    }

    PXNSPluginBase& shell() const { return *static_cast<PXNSPluginBase*>(instance.pluginData); }
    WinController& controller() const { return shell().control()->controller(); }
    // The paints, the first draw's fit and the view's tiles done.
    void settle() const {
        libraryUi().pumpUntilIdle();
        if (PXISingleImageStageViewer* viewer = controller().viewer())
            test::settleViewer(libraryUi(), *viewer);
    }
    std::vector<std::uint32_t> shown() const {
        return test::pictureOf(libraryUi(), *controller().windowControl());
    }

    np::NPPluginFuncs plugin;
    np::NPInstance instance;
    std::vector<GetUrlCall> getUrlCalls;

private:
    static np::NPError recordGetUrl(np::NPP instance, const char* url, const char* target) {
        s_current->getUrlCalls.push_back({instance, url ? url : "", target != nullptr});
        return s_current->m_getUrlAnswer;
    }

    static np::NPError answerValue(np::NPP, int variable, void* value) {
        if (variable == np::kDocumentUrl && s_current->m_page)
            *static_cast<const char**>(value) = s_current->m_page->c_str();
        else if (variable == np::kHostDialogAnswers && !s_current->m_answers.empty())
            *static_cast<const char**>(value) = s_current->m_answers.c_str();
        else
            return np::kGenericError;
        return np::kNoError;
    }

    static inline Browser* s_current = nullptr;
    np::NPNetscapeFuncs m_browserFuncs;
    np::NPError m_getUrlAnswer;
    std::optional<std::string> m_page;
    std::string m_answers;
};

// A headless host's window handle: any value but 0.
np::NPWindow windowOf(int width, int height) {
    np::NPWindow window;
    window.window = 7;
    window.width = static_cast<std::uint32_t>(width);
    window.height = static_cast<std::uint32_t>(height);
    return window;
}

class NpapiShell : public ::testing::Test {
protected:
    NpapiShell()
        : m_file(m_dir.writeFile("page image.wx4",
                                 test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200))),
          m_source("file://" + m_dir.path() + "/page%20image.wx4") {}

    fixtures::TempDir m_dir;
    const std::string m_file;
    // As a browser resolves the page's relative "page%20image.wx4".
    const std::string m_source;
};

TEST(NpapiEntryPoints, FillsTheTableAndAnswersTheBrowsersVersion) {
    EXPECT_EQ(npGetEntryPoints(nullptr), np::kInvalidFunctionTable);
    EXPECT_EQ(npInitialize(nullptr), np::kInvalidFunctionTable);

    np::NPPluginFuncs table;
    table.size = 123;
    ASSERT_EQ(npGetEntryPoints(&table), np::kNoError);
    EXPECT_EQ(table.size, 123);
    EXPECT_EQ(table.version, 9);
    for (const auto* entry :
         {reinterpret_cast<const void*>(table.newp), reinterpret_cast<const void*>(table.destroy),
          reinterpret_cast<const void*>(table.setwindow),
          reinterpret_cast<const void*>(table.newstream),
          reinterpret_cast<const void*>(table.asfile), reinterpret_cast<const void*>(table.print)})
        EXPECT_NE(entry, nullptr);
    EXPECT_EQ(table.event, nullptr);
    np::NPInstance instance;
    np::NPStream stream;
    char data[100] = {};
    EXPECT_EQ(table.destroystream(&instance, &stream, np::kReasonDone), np::kNoError);
    EXPECT_EQ(table.writeready(&instance, &stream), 0x0FFFFFFF);
    EXPECT_EQ(table.write(&instance, &stream, 0, 100, data), 100);

    struct Case {
        std::uint16_t version;
        np::NPError result;
        bool newerEntries;
    };
    const Case cases[] = {
        {0x0109, np::kIncompatibleVersion, true},
        {0x0108, np::kIncompatibleVersion, false},
        {0x0209, np::kIncompatibleVersion, true},
        {0x001B, np::kNoError, true},
        {0x0009, np::kNoError, true},
        {0x0008, np::kNoError, false},
        {0x0000, np::kNoError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        np::NPPluginFuncs plugin;
        plugin.size = sizeof plugin;
        int javaClass = 0;
        plugin.javaClass = &javaClass;
        ASSERT_EQ(npGetEntryPoints(&plugin), np::kNoError);
        np::NPNetscapeFuncs browser;
        browser.version = c.version;
        const std::uint32_t comBefore = platform::com::coInitializeCount();
        EXPECT_EQ(npInitialize(&browser), c.result);
        EXPECT_EQ(plugin.urlnotify != nullptr, c.newerEntries);
        EXPECT_EQ(plugin.javaClass == nullptr, c.newerEntries);
        if (plugin.urlnotify)
            plugin.urlnotify(&instance, "file:///a", np::kReasonDone, nullptr);
        EXPECT_EQ(platform::com::coInitializeCount(),
                  comBefore + (c.result == np::kNoError ? 1 : 0));
        EXPECT_EQ(npShutdown(), np::kNoError);
        EXPECT_EQ(platform::com::coInitializeCount(), comBefore);
    }
}

// A browser's table may be shorter than ours and end where its memory does: the table below ends
// at a page that may not be touched, so a write past the size the browser gives faults.
TEST(NpapiEntryPoints, NothingIsWrittenPastTheSizeTheBrowserGives) {
    const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* const pages =
        ::mmap(nullptr, 2 * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(
        pages, [&](void* p) { ::munmap(p, 2 * pageBytes); });
    std::byte* const guard = static_cast<std::byte*>(pages) + pageBytes;
    ASSERT_EQ(::mprotect(guard, pageBytes, PROT_NONE), 0);

    const std::size_t throughPrint = offsetof(np::NPPluginFuncs, event);
    struct Case {
        std::size_t size;
        np::NPError result;
    };
    const Case cases[] = {
        {0, np::kInvalidFunctionTable},
        {throughPrint - 1, np::kInvalidFunctionTable},
        {throughPrint, np::kNoError},
        {offsetof(np::NPPluginFuncs, javaClass), np::kNoError},
        {sizeof(np::NPPluginFuncs), np::kNoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The table ends at the guard page, rounded up to its alignment; its size field is there
        // whatever size it declares.
        std::byte* const start = guard - std::max<std::size_t>(8, (c.size + 7) / 8 * 8);
        auto* table = reinterpret_cast<np::NPPluginFuncs*>(start);
        std::memset(start, 0, static_cast<std::size_t>(guard - start));
        table->size = static_cast<std::uint16_t>(c.size);
        EXPECT_EQ(npGetEntryPoints(table), c.result);
        if (c.result != np::kNoError) {
            EXPECT_EQ(table->version, 0);
            continue;
        }
        EXPECT_EQ(table->version, np::kPluginTableVersion);
        EXPECT_NE(table->print, nullptr);
        // A browser of minor version 9 or later is given urlnotify where the table holds it.
        np::NPNetscapeFuncs browser;
        browser.version = 0x001B;
        EXPECT_EQ(npInitialize(&browser), np::kNoError);
        if (c.size >= offsetof(np::NPPluginFuncs, javaClass)) {
            EXPECT_NE(table->urlnotify, nullptr);
        }
        EXPECT_EQ(npShutdown(), np::kNoError);
    }
}

TEST(NpapiEntryPoints, RefuseANullInstanceAndPassOverOneWithoutData) {
    np::NPPluginFuncs table;
    table.size = sizeof table;
    ASSERT_EQ(npGetEntryPoints(&table), np::kNoError);
    np::NPWindow window = windowOf(10, 10);
    np::NPStream stream;
    stream.url = "file:///a.wx4";
    np::NPPrint print;
    np::NPInstance empty;
    for (np::NPP instance : {static_cast<np::NPP>(nullptr), &empty}) {
        const np::NPError expected = instance ? np::kNoError : np::kInvalidInstance;
        SCOPED_TRACE(instance ? "without data" : "null");
        EXPECT_EQ(table.destroy(instance, nullptr), expected);
        EXPECT_EQ(table.setwindow(instance, &window), expected);
        EXPECT_EQ(table.newstream(instance, "image/x-wavix", &stream, false, nullptr), expected);
        table.print(instance, &print);
        table.print(instance, nullptr);
    }
    EXPECT_EQ(table.newp("image/x-wavix", nullptr, np::kModeEmbed, 0, nullptr, nullptr, nullptr),
              np::kInvalidInstance);
    EXPECT_EQ(empty.pluginData, nullptr);
}

TEST_F(NpapiShell, AnAbsoluteSourceOpensAtTheFirstWindowWithoutTheBrowser) {
    // Windows without a handle come first in some browsers: the real one after them is the first.
    struct Case {
        const char* name;
        bool emptyWindowsFirst;
    };
    for (const Case& c : {Case{"at once", false}, Case{"after empty windows", true}}) {
        SCOPED_TRACE(c.name);
        Browser browser;
        ASSERT_EQ(browser.embed({{"src", m_source.c_str()}, {"width", "160"}}), np::kNoError);
        np::NPWindow empty = windowOf(160, 120);
        empty.window = 0;
        if (c.emptyWindowsFirst) {
            EXPECT_EQ(browser.plugin.setwindow(&browser.instance, nullptr), np::kNoError);
            EXPECT_EQ(browser.plugin.setwindow(&browser.instance, &empty), np::kNoError);
            EXPECT_FALSE(browser.controller().hasImage());
        }
        np::NPWindow window = windowOf(160, 120);
        ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
        browser.settle();
        EXPECT_TRUE(browser.getUrlCalls.empty());
        EXPECT_TRUE(browser.controller().hasImage());
        EXPECT_FALSE(browser.controller().logoVisible());
        EXPECT_GT(test::colours(browser.shown()), 8u);
    }
}

// The answers file the browser names answers a locked image's password prompt; without one, or
// with a FIFO in its place (which is not waited on), the prompt is cancelled and the image opens
// with its locked parts blank.
TEST_F(NpapiShell, TheAnswersFileTheBrowserNamesAnswersThePasswordPrompt) {
    test::LockedImageAnswers made;
    ASSERT_NO_FATAL_FAILURE(test::makeLockedImageAnswers(m_dir, made));
    const std::string source = "file://" + made.locked;
    for (const test::AnsweredOpen& c : made.cases) {
        SCOPED_TRACE(c.name);
        Browser browser(np::kNoError, "file:///pages/page.html", c.answers);
        ASSERT_EQ(browser.embed({{"src", source.c_str()}}), np::kNoError);
        np::NPWindow window = windowOf(160, 120);
        ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
        browser.settle();
        EXPECT_TRUE(browser.controller().hasImage());
        EXPECT_EQ(browser.controller().openStatus(), c.status);
    }
}

TEST_F(NpapiShell, ARelativeSourceOpensOnceFromTheStreamItsFetchBrings) {
    Browser browser;
    ASSERT_EQ(browser.embed({{"src", "page%20image.wx4"}}), np::kNoError);
    np::NPWindow window = windowOf(160, 120);
    ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
    ASSERT_EQ(browser.getUrlCalls.size(), 1u);
    EXPECT_EQ(browser.getUrlCalls[0].instance, &browser.instance);
    // As the page wrote it: the stream's URL comes back encoded, and its file is named by
    // decoding it once.
    EXPECT_EQ(browser.getUrlCalls[0].url, "page%20image.wx4");
    EXPECT_FALSE(browser.getUrlCalls[0].targeted);
    browser.settle();
    EXPECT_FALSE(browser.controller().hasImage());
    EXPECT_TRUE(browser.controller().logoVisible());

    EXPECT_EQ(browser.deliver(m_source.c_str()), np::kGenericError);
    browser.settle();
    EXPECT_EQ(browser.controller().sourceUrl().toString(), m_source);
    ASSERT_TRUE(browser.controller().hasImage());
    EXPECT_EQ(browser.controller().lastStatus(), Status::Ok);
    EXPECT_FALSE(browser.controller().logoVisible());

    // A later stream is recorded, not opened: the image shown stays.
    const ImageFormatContext* opened = browser.controller().context();
    const std::vector<std::uint32_t> before = browser.shown();
    EXPECT_EQ(browser.deliver("file:///elsewhere/other.wx4"), np::kGenericError);
    browser.settle();
    EXPECT_EQ(browser.controller().sourceUrl().toString(), "file:///elsewhere/other.wx4");
    EXPECT_EQ(browser.controller().context(), opened);
    EXPECT_EQ(browser.shown(), before);
    EXPECT_EQ(browser.getUrlCalls.size(), 1u);
}

TEST_F(NpapiShell, AFetchTheBrowserRefusesLeavesTheLogo) {
    Browser browser(np::kGenericError);
    ASSERT_EQ(browser.embed({{"src", "page.wx4"}}), np::kNoError);
    np::NPWindow window = windowOf(160, 120);
    ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
    browser.settle();
    EXPECT_EQ(browser.getUrlCalls.size(), 1u);
    EXPECT_EQ(browser.controller().lastStatus(), Status::PluginBadSource);
    EXPECT_TRUE(browser.controller().logoVisible());
    EXPECT_FALSE(browser.controller().hasImage());
}

// Whatever the spelling, once decoded a local file is shown to a local page only: a page from the
// web, or one the browser does not name, gets the logo and the source's status. A spelling whose
// ':' or '/' is escaped names no scheme: it is a name relative to the page, which the browser
// is asked for.
TEST_F(NpapiShell, OnlyALocalPageOpensALocalFileHoweverItIsSpelt) {
    std::string fullyEncoded;
    for (const char c : "file://" + m_file) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        fullyEncoded += hex;
    }
    for (const std::string& relative :
         {"file%3A//" + m_file, "file%3a%2f%2f" + m_file, fullyEncoded}) {
        SCOPED_TRACE(relative);
        Browser browser(np::kNoError, "file:///pages/page.html");
        ASSERT_EQ(browser.embed({{"src", relative.c_str()}}), np::kNoError);
        np::NPWindow window = windowOf(160, 120);
        ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
        browser.settle();
        ASSERT_EQ(browser.getUrlCalls.size(), 1u);
        EXPECT_EQ(browser.getUrlCalls[0].url, relative);
        EXPECT_FALSE(browser.controller().hasImage());
    }
    // A scheme is read in any case and with its escapes decoded: each spelling is a local file.
    const std::string spellings[] = {"file://" + m_file, "fil%65://" + m_file, "FILE://" + m_file};
    struct Page {
        const char* what;
        std::optional<std::string> url;
        bool opens;
    };
    const Page pages[] = {
        {"a web page", "http://127.0.0.1:9/page.html", false},
        {"an unnamed page", std::nullopt, false},
        {"a local page", "file:///pages/page.html", true},
    };
    for (const Page& page : pages) {
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(std::string(page.what) + ": " + spelling);
            Browser browser(np::kNoError, page.url);
            ASSERT_EQ(browser.embed({{"src", spelling.c_str()}}), np::kNoError);
            np::NPWindow window = windowOf(160, 120);
            ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
            browser.settle();
            EXPECT_TRUE(browser.getUrlCalls.empty());
            EXPECT_EQ(browser.controller().hasImage(), page.opens);
            EXPECT_EQ(browser.controller().logoVisible(), !page.opens);
            EXPECT_EQ(browser.controller().lastStatus(),
                      page.opens ? Status::Ok : Status::PluginBadSource);
        }
    }
}

// The controller decodes a source once; the stream's URL reaches it as the browser wrote it.
TEST_F(NpapiShell, AStreamUrlIsDecodedOnce) {
    Browser browser;
    ASSERT_EQ(browser.embed({{"src", "a.wx4"}}), np::kNoError);
    EXPECT_EQ(browser.deliver("file:///images/a%2520b.wx4"), np::kGenericError);
    PXFilePath file;
    ASSERT_EQ(browser.controller().sourceUrl().toDecodedFilePath(file), Status::Ok);
    EXPECT_STREQ(file.utf8Path(), "\\images\\a%20b.wx4");
}

TEST_F(NpapiShell, TheFirstWindowIsResizedAndAnotherRefused) {
    Browser browser;
    ASSERT_EQ(browser.embed({{"src", m_source.c_str()}}), np::kNoError);
    np::NPWindow window = windowOf(160, 120);
    ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
    browser.settle();
    // The image area: the window less the tool bar and the status bar.
    const PXIHWNDControl& control = *browser.controller().windowControl();
    EXPECT_EQ(control.size(), (PXSize{160, 120 - kToolBarThickness - kStatusBarHeight}));

    np::NPWindow other = windowOf(100, 90);
    EXPECT_EQ(browser.plugin.setwindow(&browser.instance, &other), np::kGenericError);
    browser.settle();
    EXPECT_EQ(control.size(), (PXSize{160, 120 - kToolBarThickness - kStatusBarHeight}));

    window.width = 200;
    window.height = 150;
    EXPECT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);
    browser.settle();
    EXPECT_EQ(control.size(), (PXSize{200, 150 - kToolBarThickness - kStatusBarHeight}));
    EXPECT_TRUE(browser.controller().hasImage());
}

TEST_F(NpapiShell, PrintsThePictureAPlainViewerShows) {
    constexpr ui::Size kWindow{160, 120};
    constexpr ui::Point kAt{17, 9};
    Browser browser;
    ASSERT_EQ(browser.embed({{"src", m_source.c_str()}}), np::kNoError);
    // The control is kWindow less the tool bar, above the status bar.
    np::NPWindow window = windowOf(kWindow.width, kWindow.height + kStatusBarHeight);
    ASSERT_EQ(browser.plugin.setwindow(&browser.instance, &window), np::kNoError);

    // Printed at once: the print itself waits for the view.
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 150), cairo_surface_destroy);
    ui::DrawContext page(surface.get(), {0, 0, 200, 150});
    page.fillRect({0, 0, 200, 150}, {0, 0, 0});
    np::NPPrint print;
    print.target = &page;
    print.x = kAt.x;
    print.y = kAt.y;
    print.width = kWindow.width;
    print.height = kWindow.height;
    browser.plugin.print(&browser.instance, &print);

    // The image area's picture is printed: the window less the tool bar.
    constexpr ui::Size kImageArea{kWindow.width, kWindow.height - kToolBarThickness};
    std::vector<std::uint32_t> printed;
    for (int y = 0; y < kImageArea.height; ++y)
        for (int x = 0; x < kWindow.width; ++x)
            printed.push_back(page.pixel({kAt.x + x, kAt.y + y}).rgb());
    EXPECT_GT(test::colours(printed), 8u);
    EXPECT_EQ(page.pixel({kAt.x - 1, kAt.y - 1}), (ui::Colour{0, 0, 0}));
    EXPECT_EQ(page.pixel({kAt.x + kWindow.width, kAt.y + kWindow.height}), (ui::Colour{0, 0, 0}));
    // Below the image area, inside the bounds: the background, not what the page held.
    EXPECT_EQ(page.pixel({kAt.x, kAt.y + kWindow.height - 1}), (ui::Colour{255, 255, 255}));

    const StageRef<WavixImageReader> reader = test::openWavixFile(m_file);
    test::DirectView direct(libraryUi(), kImageArea);
    test::expectSamePicture(printed, direct.show(*reader), kWindow.width);
}

} // namespace
} // namespace Parvix
