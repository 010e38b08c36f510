#include "HostRun.h"
#include "plugin/PluginIds.h"
#include "plugin/PluginSources.h"
#include "plugin/settings/PluginSettings.h"
#include "support/fixtures/FileSizeLimit.h"
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "testenc/ImageContainer.h"
#include "testserver/TestServer.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Parvix {
namespace {

// Smaller than any snapshot these tests make, larger than the settings the programs write.
constexpr std::uint64_t kFullDiskBytes = 1024;

HostRun runHost(const std::string& arguments) {
    return runProgram(TELLURA_HOST_PROGRAM, arguments);
}

class HostProgram : public testing::Test {
protected:
    fixtures::TempDir dir;
    // The host's settings and the desktop's files stay in the test's folder.
    fixtures::ScopedEnvironment registry{"TELLURA_REGISTRY_ROOT", dir.path().c_str()};
    fixtures::ScopedEnvironment data{"XDG_DATA_HOME", (dir.path() + "/data").c_str()};
    fixtures::ScopedEnvironment config{"XDG_CONFIG_HOME", (dir.path() + "/config").c_str()};
    fixtures::ScopedEnvironment cache{"XDG_CACHE_HOME", (dir.path() + "/cache").c_str()};

    // The snapshot of a run, and what the run printed when it failed.
    std::vector<std::uint32_t> snapshot(const std::string& arguments, const std::string& name) {
        const std::string out = dir.file(name);
        const HostRun run =
            runHost(arguments + " --headless --snapshot " + out + " --size 320x240");
        EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.printed;
        return pixelsOf(out);
    }
    std::string writePage(const std::string& name, const std::string& tag) {
        std::string html("<html><body>");
        html.append(tag).append("</body></html>");
        return dir.writeFile(name, std::vector<std::uint8_t>(html.begin(), html.end()));
    }
};

std::string objectTag(const std::string& src) {
    return "<object classid=\"CLSID:" + std::string(kControlClassId) +
           "\" width=\"320\" height=\"240\"><param name=\"src\" value=\"" + src + "\"></object>";
}

// One image, shown through both faces and through a page that names it relatively: the same
// picture every way.
TEST_F(HostProgram, BothFacesAndAPageShowTheSamePicture) {
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    const std::string locked = dir.writeFile(
        "locked.wx3", test::wavixContainer(testenc::kWX3Version, test::kWavixPassword, 280, 190));
    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(240, 180, 3, 8, false), jp2, "-n 3"));
    std::string answerText("dialog 1541 ok 1542=");
    answerText.append(test::kWavixPassword).append("\n");
    const std::string answers = dir.writeFile(
        "answers.txt", std::vector<std::uint8_t>(answerText.begin(), answerText.end()));
    struct Case {
        const char* name;
        std::string file;
        std::string extra;
    };
    const Case cases[] = {
        {"a.wx4", wx4, ""},
        {"locked.wx3", locked, "--answers " + answers},
        {"a.jp2", jp2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto activex = snapshot("--src " + c.file + " " + c.extra, "x.png");
        EXPECT_GT(colours(activex), 8u);
        EXPECT_EQ(snapshot("--face npapi --src " + c.file + " " + c.extra, "n.png"), activex);
        const std::string page = writePage("page.html", objectTag(c.name));
        EXPECT_EQ(snapshot(page + " " + c.extra, "p.png"), activex);
        EXPECT_EQ(snapshot("--face npapi " + page + " " + c.extra, "pn.png"), activex);
    }
}

// A page from the web naming a local file shows the logo and says why; the same page read from
// a file opens it.
TEST_F(HostProgram, OnlyALocalPageOpensALocalFile) {
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    const std::string tag = objectTag("file://" + wx4);
    fixtures::LoopbackHttpServer server;
    server.setReply("/page.html", {200, "<html><body>" + tag + "</body></html>", "text/html"});
    const HostRun web = runHost(server.url("/page.html") + " --headless --snapshot " +
                                dir.file("web.png") + " --size 320x240");
    EXPECT_EQ(web.exitCode, 1);
    EXPECT_NE(web.printed.find("(status 3)"), std::string::npos) << web.printed;
    EXPECT_GT(colours(snapshot(writePage("page.html", tag), "local.png")), 8u);
}

// jpip: and wvxlet: URLs go through the protocol handler the desktop names once the library is
// registered, and give the picture the NPAPI face shows straight from the URL.
TEST_F(HostProgram, StreamUrlsGoThroughTheRegisteredHandler) {
    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(240, 180, 3, 8, false), jp2,
                                      "-n 3 -SOP -EPH"));
    const std::vector<std::uint8_t> bytes = dir.readFile("a.jp2");
    fixtures::LoopbackHttpServer server;
    const fixtures::JpipResponder jpip(server, "/images/a.jp2",
                                       std::string(bytes.begin(), bytes.end()));
    testserver::TestServer wx3Server({streamtest::encoded(270, 180, 3, streamtest::options(3, 8))},
                                     {});
    wx3Server.attach(server, "/wx3/getimage");
    // Server images stream as Wvxlet packages only when the person chose that transport.
    ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const HostRun registered = runHost("--register");
    ASSERT_EQ(registered.exitCode, 0) << registered.printed;
    for (const std::string& url : {"jpip://" + authority + "/images/a.jp2",
                                   "wvxlet://" + authority + "/wx3/getimage?cat=c&img=i"}) {
        SCOPED_TRACE(url);
        const auto npapi = snapshot("--face npapi '" + url + "'", "n.png");
        EXPECT_GT(colours(npapi), 8u);
        EXPECT_EQ(snapshot("'" + url + "'", "x.png"), npapi);
    }
    EXPECT_EQ(runHost("--unregister").exitCode, 0);
}

// A snapshot that cannot be written whole (the disk fills up under it) leaves the file it was to
// replace byte for byte as it was, and nothing beside it; with room again it replaces it. The
// old file is larger than the limit, so a write over it in place would cut it short.
TEST_F(HostProgram, ASnapshotThatCannotBeWrittenKeepsTheOldFile) {
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    struct Case {
        const char* program;
        std::string arguments;
    };
    const Case cases[] = {
        {TELLURA_VIEW_PROGRAM, "--synthetic 320x240 --headless --size 320x240 --snapshot "},
        {TELLURA_HOST_PROGRAM, "--src " + wx4 + " --headless --size 320x240 --snapshot "},
        {TELLURA_HOST_PROGRAM,
         "--face npapi --src " + wx4 + " --headless --size 320x240 --snapshot "},
    };
    std::vector<std::uint8_t> old(20000);
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = std::uint8_t(i * 7 + i / 251);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const fixtures::TempDir out;
        const std::string target = out.writeFile("view.png", old);
        HostRun full;
        {
            const fixtures::FileSizeLimit limit(kFullDiskBytes);
            ASSERT_TRUE(limit.active());
            full = runProgram(c.program, c.arguments + target);
        }
        EXPECT_NE(full.exitCode, 0) << full.printed;
        EXPECT_EQ(out.readFile("view.png"), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                                std::filesystem::directory_iterator()),
                  1);
        const HostRun room = runProgram(c.program, c.arguments + target);
        EXPECT_EQ(room.exitCode, 0) << room.printed;
        EXPECT_GT(colours(pixelsOf(target)), 8u);
    }
}

// Files whose headers claim far more than they hold, as outside checks found them: each program
// gives a status or a picture, never a crash, and the host shows what it can.
TEST_F(HostProgram, HostileFilesGiveAStatusOrAPictureInBothPrograms) {
    struct Case {
        const char* file;
        // tellura-view's status, said in words; none when it shows a picture.
        const char* status;
    };
    const Case cases[] = {
        {"skipped-packet-past-data.j2k", "(status 50905)"},
        {"codeblock-grid-2gb.j2k", "(status 50905)"},
        {"tile-area-8gb.j2k", "(status 50905)"},
        {"large-subblock-redecoded.wx4", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(TELLURA_HOSTILE_DIR) + "/" + c.file;
        const std::string viewed = dir.file("view.png");
        const HostRun view =
            runProgram(TELLURA_VIEW_PROGRAM, path + " --headless --snapshot " + viewed);
        EXPECT_EQ(view.exitCode, c.status ? 1 : 0) << view.printed;
        if (c.status) {
            EXPECT_NE(view.printed.find(c.status), std::string::npos) << view.printed;
        } else {
            EXPECT_GT(colours(pixelsOf(viewed)), 1u);
        }
        EXPECT_FALSE(snapshot("--src " + path, std::string(c.file) + ".png").empty());
    }
}

TEST(HostProgramUsage, HelpAndBadCommandLines) {
    const HostRun help = runHost("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.printed.find("usage: tellura-host"), std::string::npos);
    EXPECT_EQ(runHost("").exitCode, 2);
    EXPECT_EQ(runHost("--face other --src x.wx4").exitCode, 2);
    EXPECT_EQ(runHost("--face npapi --call 'ShowFullImage()' --src x.wx4").exitCode, 2);
}

} // namespace
} // namespace Parvix
