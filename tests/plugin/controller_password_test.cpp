// Locked Wavix images opened through the controller, the person answering the password dialog
// from a script: what opens, what shows, and that no secret reaches a dialog, a message or a
// file name.
#include "PluginFixture.h"
#include "PluginSources.h"
#include "wavix/WX2Streaming.h"

#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "plugin/settings/PluginSettings.h"
#include "plugin/ui/CPasswordDialog.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "testserver/WX2TestServer.h"
#include "viewer/view/PXIViewerProgressListener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using test::PluginInstance;

constexpr const char* kSentinel = "SENTINEL-pw-9137";

std::string repeated(const char* text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The answers to the password dialogs to come (a text typed and OK, or Cancel for none), then OK
// to the message box that tells the locked parts stay blank when `message`.
void scriptPasswords(ui::HeadlessUi& headless,
                     const std::vector<std::optional<std::string>>& answers, bool message) {
    for (const std::optional<std::string>& answer : answers) {
        if (answer) {
            headless.scriptDialog({CPasswordDialog::kDialogId,
                                   {ui::ScriptedValue{CPasswordDialog::kPasswordField, *answer}},
                                   ui::ButtonOk});
        } else {
            headless.scriptDialog({CPasswordDialog::kDialogId, {}, ui::ButtonCancel});
        }
    }
    if (message)
        headless.scriptMessage(ui::ButtonOk);
}

// The failed reads and downloads a host hears of, from the viewer's workers.
class HeardFailures final : public PXIViewerProgressListener {
public:
    void loadingActive(bool) override {}
    void downloadingActive(bool) override {}
    void loadFailed(int status) override { heard(status); }
    void downloadFailed(int status) override { heard(status); }
    std::vector<int> statuses() const {
        const std::lock_guard lock(m_mutex);
        return m_statuses;
    }

private:
    void heard(int status) {
        const std::lock_guard lock(m_mutex);
        m_statuses.push_back(status);
    }
    // Guards m_statuses; taken alone, by the workers and the test.
    mutable std::mutex m_mutex;
    std::vector<int> m_statuses;
};

// Opens the source in the instance, settles it and answers the window's picture. The host's
// listener, if any, hears of the viewer's loads.
std::vector<std::uint32_t> openAndShow(PluginInstance& instance, const std::string& url, int status,
                                       HeardFailures* listener = nullptr) {
    instance.makeController().setProgressListener(listener);
    EXPECT_EQ(instance.controller->createWindows(*instance.frame), Status::Ok);
    EXPECT_EQ(instance.controller->setParam("src", url), Status::Ok);
    EXPECT_EQ(test::openToEnd(instance.ui, *instance.controller), status);
    instance.settle();
    return test::pictureOf(instance.ui, *instance.controller->windowControl());
}

TEST(ControllerPassword, TheDialogUnlocksOrTheImageOpensLocked) {
    const std::string longPassword = repeated("\xC3\xA9", 999);
    struct Case {
        const char* name;
        std::string lock;
        std::vector<std::optional<std::string>> answers;
        int status;
        // A message box tells that the locked parts stay blank: whenever the image opens
        // locked, cancelled or not, and only then.
        bool message;
    };
    const Case cases[] = {
        {"right at once", test::kWavixPassword, {test::kWavixPassword}, Status::Ok, false},
        {"wrong, then right",
         test::kWavixPassword,
         {"sesame", test::kWavixPassword},
         Status::Ok,
         false},
        {"three wrong", test::kWavixPassword, {"a", "b", "c"}, Status::LockWrongPassword, true},
        {"cancel", test::kWavixPassword, {std::nullopt}, Status::LockNoKey, true},
        {"empty", test::kWavixPassword, {""}, Status::LockNoKey, true},
        {"wrong, then cancel",
         test::kWavixPassword,
         {"sesame", std::nullopt},
         Status::LockWrongPassword,
         true},
        {"999 non-ASCII characters", longPassword, {longPassword}, Status::Ok, false},
        // The entry takes 999 characters, not bytes: the thousandth is dropped.
        {"1000 non-ASCII characters typed",
         longPassword,
         {longPassword + "\xC3\xA9"},
         Status::Ok,
         false},
    };
    fixtures::TempDir dir;
    const std::string open = dir.writeFile("open.wx4", test::wavixContainer(testenc::kWX4Version));
    std::vector<std::uint32_t> unlocked;
    {
        PluginInstance instance;
        unlocked = openAndShow(instance, test::fileSource(open), Status::Ok);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string locked =
            dir.writeFile("locked.wx4", test::wavixContainer(testenc::kWX4Version, c.lock.c_str()));
        // Outlives the instance, whose workers tell it.
        HeardFailures heard;
        PluginInstance instance;
        scriptPasswords(instance.ui, c.answers, c.message);
        const std::vector<std::uint32_t> shown =
            openAndShow(instance, test::fileSource(locked), c.status, &heard);
        WinController& controller = *instance.controller;
        EXPECT_EQ(controller.lastStatus(), c.status);
        EXPECT_TRUE(controller.hasImage());
        EXPECT_FALSE(controller.logoVisible());
        EXPECT_EQ(shown == unlocked, c.status == Status::Ok);
        // The message told why parts stay blank; the host hears of no failed read on top.
        EXPECT_EQ(heard.statuses(), std::vector<int>{});
        EXPECT_EQ(instance.ui.unscriptedCount(), 0);
        const std::vector<ui::DialogRecord>& records = instance.ui.dialogRecords();
        ASSERT_EQ(records.size(), c.answers.size() + (c.message ? 1 : 0));
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_FALSE(records[i].message);
            EXPECT_EQ(records[i].id, CPasswordDialog::kDialogId);
            ASSERT_EQ(records[i].fields.size(), 1u);
            EXPECT_EQ(records[i].fields[0].id, CPasswordDialog::kPasswordField);
            EXPECT_TRUE(records[i].fields[0].masked);
            EXPECT_EQ(records[i].fields[0].text, "");
        }
        if (c.message) {
            EXPECT_TRUE(records.back().message);
        }
    }
}

// Whether the text appears in a name or in the contents of any file or folder below `folder`.
std::vector<std::string> pathsHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder))
        return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        bool holds = path.find(text, folder.size()) != std::string::npos;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content{std::istreambuf_iterator<char>(in), {}};
            holds = holds || content.find(text) != std::string::npos;
        }
        if (holds)
            out.push_back(path);
    }
    return out;
}

// A password typed into the dialog and the password of a source URL's user information reach no
// dialog, no message, and no file or folder of the cache or the settings.
TEST(ControllerPassword, SecretsReachNoRecordAndNoFile) {
    const fixtures::HttpTestEnvironment environment;
    fixtures::LoopbackHttpServer server;
    const std::vector<std::uint8_t> locked =
        test::wavixContainer(testenc::kWX4Version, test::kWavixPassword);
    fixtures::LoopbackHttpServer::Reply reply{200, std::string(locked.begin(), locked.end())};
    reply.requiredCredentials = fixtures::LoopbackHttpServer::Credentials{"user", kSentinel};
    server.setReply("/x.wx4", reply);
    test::Fixture streamed = test::makeFixture({"wx2", 3, 60, 40, 2, 8, false, false});
    testserver::WX2TestServer wx2Server({streamed.served});
    wx2Server.attach(server, "/getimage");
    const std::string authority =
        std::string("user:") + kSentinel + "@127.0.0.1:" + std::to_string(server.port());

    struct Case {
        const char* name;
        std::string url;
        std::vector<std::optional<std::string>> answers;
        int status;
        bool message;
        bool shown = true;
    };
    const Case cases[] = {
        {"a download of a locked file, the secret typed three times",
         "http://" + authority + "/x.wx4",
         {kSentinel, kSentinel, kSentinel},
         Status::LockWrongPassword,
         true},
        {"a Wvxlet stream kept on disk",
         "wvxlet://" + authority + "/getimage?cat=c&img=i",
         {},
         Status::Ok,
         false},
        {"a download that fails",
         "http://" + authority + "/missing.wx4",
         {},
         Status::fromHttpStatus(404),
         false,
         false},
    };
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(cacheHome, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance instance;
        ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
        scriptPasswords(instance.ui, c.answers, c.message);
        (void)openAndShow(instance, c.url, c.status);
        EXPECT_EQ(instance.controller->hasImage(), c.shown);
        // The stream's local copy is written as its controller goes.
        instance.controller.reset();
        EXPECT_EQ(instance.ui.unscriptedCount(), 0);
        EXPECT_EQ(instance.ui.dialogRecords().size(), c.answers.size() + (c.message ? 1 : 0));
        for (const ui::DialogRecord& record : instance.ui.dialogRecords()) {
            EXPECT_EQ(record.title.find(kSentinel), std::string::npos) << record.title;
            for (const std::string& text : record.texts) {
                EXPECT_EQ(text.find(kSentinel), std::string::npos) << text;
            }
            for (const ui::DialogField& field : record.fields) {
                EXPECT_EQ(field.text.find(kSentinel), std::string::npos) << field.text;
            }
        }
        EXPECT_EQ(pathsHolding(cacheHome, kSentinel), std::vector<std::string>{});
        EXPECT_EQ(pathsHolding(instance.dir.path(), kSentinel), std::vector<std::string>{});
    }
    EXPECT_FALSE(test::filesBelow(environment.cacheFolder() + "/wvxlets").empty());
}

} // namespace
} // namespace Parvix
