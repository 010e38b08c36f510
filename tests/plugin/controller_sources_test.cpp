// Every kind of source opened through the controller as a page opens it, against a second viewer
// of the same make given the source's reader directly: both windows must show the same picture.
#include "PluginFixture.h"
#include "PluginSources.h"
#include "wavix/WX2Streaming.h"

#include "core/PXStatus.h"
#include "formats/imagelet/PXIImageServerDelegate.h"
#include "formats/imagelet/PXIImageletReader.h"
#include "platform/http/HttpSettings.h"
#include "plugin/settings/PluginSettings.h"
#include "support/download/SimpleDownloader.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "testserver/TestServer.h"
#include "testserver/WX2TestServer.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
using test::PluginInstance;

constexpr PXSize kWindow{160, 120};
// The plug-in's window holds the tool bar above and the status bar below the control: the
// control is kWindow.
const ui::Size kPluginWindow = test::pluginWindowFor({kWindow.width, kWindow.height});

void expectSamePicture(const std::vector<std::uint32_t>& got,
                       const std::vector<std::uint32_t>& want) {
    test::expectSamePicture(got, want, kWindow.width);
}

// The image server's rendering of a view: a JPEG picture of the size asked for, the same for
// every view of that size (each viewer asks for the same views).
class ImageletRenderer {
public:
    fixtures::LoopbackHttpServer::Reply render(const std::string& target) {
        const std::lock_guard lock(m_mutex);
        const std::pair<int, int> size{parameter(target, "wid="), parameter(target, "hei=")};
        if (size.first <= 0 || size.second <= 0)
            return {400, "no view size"};
        std::string& picture = m_pictures[size];
        if (picture.empty()) {
            fixtures::GdalPicture view;
            view.image = fixtures::syntheticSamples(size.first, size.second, 3, GDT_Byte);
            const std::string name =
                std::to_string(size.first) + "x" + std::to_string(size.second) + ".jpg";
            m_files.make(name, "JPEG", view);
            const std::vector<std::uint8_t> bytes = m_files.dir().readFile(name);
            picture.assign(bytes.begin(), bytes.end());
        }
        return {200, picture, "image/jpeg"};
    }

private:
    static int parameter(const std::string& target, const char* name) {
        const std::size_t at = target.find(name);
        int value = 0;
        if (at != std::string::npos)
            std::from_chars(target.data() + at + std::strlen(name), target.data() + target.size(),
                            value);
        return value;
    }

    // Guards the pictures and files: the server answers on its own threads.
    std::mutex m_mutex;
    fixtures::GdalFiles m_files;
    std::map<std::pair<int, int>, std::string> m_pictures;
};

TEST(ControllerSources, EveryKindOfSourceShowsAsItsReaderShownDirectly) {
    const fixtures::HttpTestEnvironment environment;
    // The servers here render and encode each reply when asked, which under a sanitizer and a
    // loaded machine can take longer than the quick settings' second: the product's own
    // time-outs (the environment puts the quick ones back at the end).
    platform::http::setHttpSettings(platform::http::HttpSettings{});
    fixtures::LoopbackHttpServer server;
    fixtures::TempDir dir;

    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    const std::vector<std::uint8_t> wx3 =
        test::wavixContainer(testenc::kWX3Version, nullptr, 260, 170);
    const std::string wx3File = dir.writeFile("a.wx3", wx3);
    server.setReply("/files/a.wx3", {200, std::string(wx3.begin(), wx3.end())});
    const std::string wx2 =
        dir.writeFile("a.wx2", test::makeFixture({"wx2", 1, 230, 150, 3, 8, false, false}).file);

    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(240, 180, 3, 8, false), jp2,
                                      "-n 3 -SOP -EPH"));
    const std::vector<std::uint8_t> jp2Bytes = dir.readFile("a.jp2");
    const fixtures::JpipResponder jpip(server, "/images/a.jp2",
                                       std::string(jp2Bytes.begin(), jp2Bytes.end()));

    test::Fixture streamedWx2 = test::makeFixture({"wx2", 3, 250, 160, 3, 8, false, false});
    const std::string streamedWx2File = dir.writeFile("streamed.wx2", streamedWx2.file);
    testserver::WX2TestServer wx2Server({streamedWx2.served});
    wx2Server.attach(server, "/wx2/getimage");
    testserver::TestServer wx3Server({streamtest::encoded(270, 180, 1, streamtest::options(3, 8))},
                                     {});
    wx3Server.attach(server, "/wx3/getimage");
    const std::string streamedWx3File = dir.writeFile("streamed.wx3", wx3Server.containerFile());

    // A server that renders views as JPEG pictures but does not stream Wvxlet packages.
    server.setReply("/is/browse", {200,
                                   "<?xml version=\"1.0\"?>\n<Browse><Catalog name=\"c1\"/><Image "
                                   "width=\"48\" height=\"32\" colorspace=\"rgb\"/></Browse>\n",
                                   "text/xml"});
    ImageletRenderer renderer;
    server.setHandler("/is/getimage", [&renderer](const fixtures::LoopbackHttpServer::Request& r) {
        return renderer.render(r.target);
    });
    const PXUrl imageletUrl(server.url("/is/getimage?cat=c1&item=i7"));
    SimpleDownloader imageletDownloader;
    const StageRef<PXIImageServerDelegate> delegate = PXIImageServerDelegate::create();
    ASSERT_EQ(delegate->initialize(imageletUrl, imageletDownloader), Status::Ok);
    const StageRef<PXIImageletReader> imagelets = PXIImageletReader::create();
    ASSERT_EQ(imagelets->initialize(delegate.get(), &imageletDownloader, ImageletFormat::Jpeg),
              Status::Ok);

    const std::string loopback = "127.0.0.1:" + std::to_string(server.port());
    const test::Jp2File jp2Direct = test::openJp2File(jp2);
    const StageRef<WavixImageReader> wx4Direct = test::openWavixFile(wx4);
    const StageRef<WavixImageReader> wx3Direct = test::openWavixFile(wx3File);
    const StageRef<WavixImageReader> wx2Direct = test::openWavixFile(wx2);
    const StageRef<WavixImageReader> streamedWx2Direct = test::openWavixFile(streamedWx2File);
    const StageRef<WavixImageReader> streamedWx3Direct = test::openWavixFile(streamedWx3File);
    struct Case {
        const char* name;
        std::string url;
        // Wvxlet URLs open as imagelets unless the person chose the native transport.
        bool nativeTransport;
        PXIImageStage* direct;
        bool colour;
    };
    const Case cases[] = {
        {"WX4 file", test::fileSource(wx4), false, wx4Direct.get(), true},
        {"WX3 download", server.url("/files/a.wx3"), false, wx3Direct.get(), true},
        {"grey WX2 file", test::fileSource(wx2), false, wx2Direct.get(), false},
        {"JPEG 2000 file", test::fileSource(jp2), false, jp2Direct.stage.get(), true},
        {"Wvxlet WX2 stream", "wvxlet://" + loopback + "/wx2/getimage?cat=c&img=i", true,
         streamedWx2Direct.get(), true},
        {"grey Wvxlet WX3 stream", "wvxlet://" + loopback + "/wx3/getimage?cat=c&img=i", true,
         streamedWx3Direct.get(), false},
        {"JPIP", "jpip://" + loopback + "/images/a.jp2", false, jp2Direct.stage.get(), true},
        {"imagelets", imageletUrl.toString(), false, imagelets.get(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.direct, nullptr);
        PluginInstance instance(kPluginWindow);
        if (c.nativeTransport) {
            ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
        }
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        ASSERT_EQ(controller.setParam("src", c.url), Status::Ok);
        ASSERT_EQ(test::openToEnd(instance.ui, controller), Status::Ok);
        instance.settle();
        EXPECT_EQ(controller.lastStatus(), Status::Ok);
        EXPECT_TRUE(controller.hasImage());
        EXPECT_FALSE(controller.logoVisible());
        EXPECT_TRUE(instance.ui.dialogRecords().empty());
        EXPECT_EQ(controller.colorFlag(), c.colour);
        EXPECT_EQ(controller.bandMap(), (c.colour ? std::array<std::uint16_t, 3>{0, 1, 2}
                                                  : std::array<std::uint16_t, 3>{0, 0, 0}));
        const std::vector<std::uint32_t> shown =
            test::pictureOf(instance.ui, *controller.windowControl());
        // An image, not a window left blank by both.
        EXPECT_GT(test::colours(shown), 8u);
        test::DirectView direct(instance.ui, {kWindow.width, kWindow.height});
        expectSamePicture(shown, direct.show(*c.direct));
    }
}

// A streamed WX2 image shown, closed with its controller and opened by another: the second
// shows it whole from its local copy, asking the server for the schema only.
TEST(ControllerSources, AStreamedWX2ImageReopensFromItsLocalCopy) {
    const fixtures::HttpTestEnvironment environment;
    fixtures::LoopbackHttpServer server;
    fixtures::TempDir dir;
    test::Fixture fixture = test::makeFixture({"wx2", 3, 250, 160, 3, 8, false, false});
    const std::string file = dir.writeFile("streamed.wx2", fixture.file);
    testserver::WX2TestServer wx2Server({fixture.served});
    wx2Server.attach(server, "/getimage");
    const std::string url =
        "wvxlet://127.0.0.1:" + std::to_string(server.port()) + "/getimage?cat=c&img=i";

    std::vector<std::uint32_t> first;
    std::size_t exchanges = 0;
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        PluginInstance instance(kPluginWindow);
        ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
        ASSERT_EQ(instance.create(), Status::Ok);
        ASSERT_EQ(instance.controller->setParam("src", url), Status::Ok);
        ASSERT_EQ(test::openToEnd(instance.ui, *instance.controller), Status::Ok);
        instance.settle();
        const std::vector<std::uint32_t> shown =
            test::pictureOf(instance.ui, *instance.controller->windowControl());
        if (session == 0) {
            test::DirectView direct(instance.ui, {kWindow.width, kWindow.height});
            const StageRef<WavixImageReader> reader = test::openWavixFile(file);
            expectSamePicture(shown, direct.show(*reader));
            first = shown;
        } else {
            expectSamePicture(shown, first);
            // The schema only: every block came from the copy.
            EXPECT_EQ(wx2Server.exchanges().size(), exchanges + 1);
        }
        exchanges = wx2Server.exchanges().size();
    }
}

} // namespace
} // namespace Parvix
