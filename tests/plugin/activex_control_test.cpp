#include "PluginSources.h"
#include "core/PXStatus.h"
#include "platform/com/Moniker.h"
#include "platform/com/OleControl.h"
#include "platform/com/Text.h"
#include "platform/com/UrlClientSite.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/HeadlessUi.h"
#include "plugin/PluginIds.h"
#include "plugin/activex/CNimbraPlugin.h"
#include "plugin/face/PluginModule.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "support/util/PXText.h"
#include "viewer/window/PXIHWNDControl.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <set>

namespace Parvix {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;

// Every test of the program runs on the library's one UI layer, headless: the first control's site
// asks for it.
class ControlTest : public testing::Test {
protected:
    fixtures::TempDir dir;
    fixtures::ScopedEnvironment registry{"TELLURA_REGISTRY_ROOT", dir.path().c_str()};

    // A control with its site and the tag's parameters, in a window of its own. The site asks for
    // the headless UI layer, its dialogs answered from `answers` when it names a file.
    com::ComPtr<CNimbraPlugin>
    embed(const std::string& page,
          std::initializer_list<std::pair<const char16_t*, std::string>> params,
          const std::string& answers = {}) {
        auto control = com::makeObject<CNimbraPlugin>();
        com::UrlClientSite::Ambient ambient{{kAmbientHeadless, com::VARIANT::boolean(true)}};
        if (!answers.empty())
            ambient.emplace_back(kAmbientDialogAnswers, com::VARIANT::bstr(com::toUtf16(answers)));
        EXPECT_EQ(control->SetClientSite(
                      com::makeObject<com::UrlClientSite>(page, std::move(ambient)).get()),
                  com::S_OK);
        auto bag = com::makeObject<com::MemoryPropertyBag>();
        for (const auto& [name, value] : params)
            EXPECT_EQ(bag->Write(name, com::VARIANT::bstr(com::toUtf16(value))), com::S_OK);
        (void)control->Load(bag.get());
        EXPECT_EQ(control->CreateControlWindow(0, {0, 0, 320, 240}), com::S_OK);
        return control;
    }

    // The control's picture through Draw, as a printer or snapshot gets it.
    std::set<std::uint32_t> drawnColours(CNimbraPlugin& control) {
        const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 240), &cairo_surface_destroy);
        {
            ui::DrawContext dc(surface.get(), {0, 0, 320, 240});
            EXPECT_EQ(control.Draw(&dc, {0, 0, 320, 240}), com::S_OK);
        }
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        std::set<std::uint32_t> colours;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                colours.insert(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] &
                               0xFFFFFF);
        return colours;
    }
};

TEST_F(ControlTest, TheTagsParametersReachTheController) {
    const std::string page = "file://" + dir.path() + "/page.html";
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char16_t*, std::string>> params;
        std::string source;
        std::string type;
    };
    const Case cases[] = {
        {"helpURL and src",
         {{u"helpURL", "help.html"}, {u"src", "a.wx4"}},
         "file://" + dir.path() + "/a.wx4",
         ""},
        {"ContentURL before imgSource",
         {{u"imgSource", "b.wx4"}, {u"ContentURL", "sub/c.wx4"}},
         "file://" + dir.path() + "/sub/c.wx4",
         ""},
        {"a relative src climbing",
         {{u"src", "../x/image.wx4"}},
         "file://" + std::filesystem::path(dir.path()).parent_path().string() + "/x/image.wx4",
         ""},
        {"codetype replaces type",
         {{u"type", "image/jpeg2000"}, {u"codetype", "image/x-wavix-image"}, {u"src", "d"}},
         "file://" + dir.path() + "/d",
         "image/x-wavix-image"},
        {"an absolute src",
         {{u"src", "http://example.invalid/e.wx4"}},
         "http://example.invalid/e.wx4",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto control = embed(page, c.params);
        EXPECT_EQ(control->controller().sourceUrl().toString(), c.source);
        EXPECT_EQ(control->controller().mimeType(), c.type);
    }
}

// A page from the web may not show the user's files; a page that is a file may, and so may the
// host's own command line (a file page of the working folder).
TEST_F(ControlTest, OnlyALocalPageOpensALocalFile) {
    const std::string image =
        dir.writeFile("image.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 96, 64));
    struct Case {
        std::string page;
        bool opens;
    };
    const Case cases[] = {
        {"file://" + dir.path() + "/page.html", true},
        {"http://127.0.0.1:9/page.html", false},
        {"jpip://127.0.0.1:9/page", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        auto control = embed(c.page, {{u"src", "file://" + image}});
        const std::set<std::uint32_t> colours = drawnColours(*control);
        EXPECT_EQ(control->controller().hasImage(), c.opens);
        EXPECT_EQ(control->controller().logoVisible(), !c.opens);
        EXPECT_EQ(control->controller().lastStatus(), c.opens ? 0 : Status::PluginBadSource);
        EXPECT_EQ(colours.size() > 8, c.opens);
    }
    // Other spellings resolve against a web page to a URL of the web, or decode to a local file
    // that is refused: none shows the file.
    for (const std::string& spelling :
         {"FILE://" + image, "fil%65://" + image, "file%3A//" + image, "file%3a%2f%2f" + image}) {
        SCOPED_TRACE(spelling);
        auto control = embed("http://127.0.0.1:9/page.html", {{u"ContentURL", spelling}});
        (void)drawnColours(*control);
        EXPECT_FALSE(control->controller().hasImage());
        EXPECT_TRUE(control->controller().logoVisible());
        if (equalsIgnoringCase(control->controller().sourceUrl().scheme(), "file")) {
            EXPECT_EQ(control->controller().lastStatus(), Status::PluginBadSource);
        }
    }
}

// The site's ambient properties choose the headless UI layer, and the answers file they name
// answers a locked image's password prompt; without one, or with a FIFO in its place (which is
// not waited on), the prompt is cancelled and the image opens with its locked parts blank.
TEST_F(ControlTest, TheSitesAmbientPropertiesChooseTheUiLayerAndItsAnswers) {
    test::LockedImageAnswers made;
    ASSERT_NO_FATAL_FAILURE(test::makeLockedImageAnswers(dir, made));
    for (const test::AnsweredOpen& c : made.cases) {
        SCOPED_TRACE(c.name);
        auto control = embed("file://" + dir.path() + "/page.html",
                             {{u"src", "file://" + made.locked}}, c.answers);
        (void)drawnColours(*control);
        EXPECT_TRUE(pluginUi().headless());
        EXPECT_TRUE(control->controller().hasImage());
        EXPECT_EQ(control->controller().openStatus(), c.status);
    }
}

TEST_F(ControlTest, ScriptingAnswersOkBeforeAndAfterTheOpen) {
    const std::string image =
        dir.writeFile("image.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 96, 64));
    auto control = embed("file://" + dir.path() + "/page.html", {{u"src", "file://" + image}});
    com::DISPID id = 0;
    ASSERT_EQ(control->GetIDsOfNames(u"showfullimage", id), com::S_OK);
    EXPECT_EQ(control->Invoke(id, {}, nullptr), com::S_OK);
    EXPECT_EQ(control->GetIDsOfNames(u"Open", id), com::DISP_E_UNKNOWNNAME);
    (void)drawnColours(*control);
    ASSERT_TRUE(control->controller().hasImage());
    ASSERT_EQ(control->GetIDsOfNames(u"NavigateTo", id), com::S_OK);
    const com::VARIANT args[] = {com::VARIANT::r8(0.25), com::VARIANT::bstr(u"0.75"),
                                 com::VARIANT::i4(2)};
    EXPECT_EQ(control->Invoke(id, args, nullptr), com::S_OK);
    EXPECT_DOUBLE_EQ(control->controller().viewer()->magnification(), 2.0);
    EXPECT_DOUBLE_EQ(control->controller().viewer()->centre().y, 0.75);
    ASSERT_EQ(control->GetIDsOfNames(u"SetMode", id), com::S_OK);
    const com::VARIANT pan[] = {com::VARIANT::i4(0)};
    EXPECT_EQ(control->Invoke(id, pan, nullptr), com::S_OK);
    EXPECT_EQ(control->controller().viewer()->mouseMode(), 1);
}

} // namespace
} // namespace Parvix
