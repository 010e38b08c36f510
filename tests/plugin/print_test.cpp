#include "ExportFixture.h"

#include "platform/ui/FilePrintDevice.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace Parvix::test {
namespace {

namespace ui = platform::ui;
using fixtures::GdalFiles;
using fixtures::GdalSamples;
using fixtures::TempDir;

// What a command printed on standard output; none when it failed.
std::optional<std::string> outputOf(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[512];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// The value of one "Key: value" line of pdfinfo, trimmed; empty when there is none.
std::string pdfField(const std::string& info, const std::string& key) {
    const std::size_t at = info.find("\n" + key + ":");
    const std::size_t start =
        at == std::string::npos && info.starts_with(key + ":")
            ? key.size() + 1
            : (at == std::string::npos ? std::string::npos : at + key.size() + 2);
    if (start == std::string::npos)
        return {};
    std::string value = info.substr(start, info.find('\n', start) - start);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

// The scene as the printer writer scales it to its size on the screen.
PXISceneRect onPaper(const PXISceneRect& scene, double factor) {
    const double left = std::floor(scene.leftColumn() * factor);
    const double top = std::floor(scene.topRow() * factor);
    return PXISceneRect(left, top, std::floor((scene.rightColumn() + 1.0) * factor) - left,
                        std::floor((scene.bottomRow() + 1.0) * factor) - top,
                        scene.magnification() * factor);
}

struct Printing : testing::Test {
    explicit Printing(int width = 120, int height = 80)
        : shown(files.make("source.tif", "GTiff", exportRgbPicture(width, height))) {}
    ui::HeadlessUi& headless() { return shown.plugin.ui; }

    GdalFiles files;
    ShownExportFile shown;
    TempDir out;
};

// A view smaller than the page: one page with the image centred at its size on the screen, a
// title, no password, and the wait cursor shown while it printed.
TEST_F(Printing, ASmallViewPrintsCentredOnOnePage) {
    WinController& controller = shown.controller();
    controller.navigateTo(0.5, 0.5, 1.0);
    PXISceneRect scene;
    ASSERT_EQ(controller.outputScene(scene), Status::Ok);
    ASSERT_EQ(scene, PXISceneRect(0, 0, 120, 80, 1.0));
    const std::string pdf = out.file("view.pdf");
    headless().scriptPrint(pdf);
    EXPECT_EQ(controller.printScene(), Status::Ok);
    EXPECT_EQ(controller.lastStatus(), Status::Ok);
    EXPECT_TRUE(headless().dialogRecords().empty());
    EXPECT_EQ(headless().waitCursorLog(), (std::vector<bool>{true, false}));

    const std::optional<std::string> info = outputOf("pdfinfo " + pdf);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(pdfField(*info, "Pages"), "1");
    EXPECT_EQ(pdfField(*info, "Encrypted"), "no");
    EXPECT_FALSE(pdfField(*info, "Title").empty());

    // The file device's page: A4 at 300 dpi, the screen at 96.
    const ui::FilePrintDevice device({});
    const ui::Size page = device.pageSize();
    const PXISceneRect printed = onPaper(scene, 300.0 / 96.0);
    const int x = (page.width - printed.numColumns()) / 2;
    const int y = (page.height - printed.numRows()) / 2;
    const std::string png = out.file("page");
    ASSERT_TRUE(outputOf("pdftoppm -r 300 -singlefile -png -x " + std::to_string(x) + " -y " +
                         std::to_string(y) + " -W " + std::to_string(printed.numColumns()) +
                         " -H " + std::to_string(printed.numRows()) + " " + pdf + " " + png)
                    .has_value());
    GdalSamples got = fixtures::gdalRead(png + ".png");
    ASSERT_GE(got.bands, 3);
    got.bands = 3;
    got.samples.resize(std::size_t(got.width) * std::size_t(got.height) * 3);
    EXPECT_GT(exportPsnr(got, exportSamples(controller, printed)), 35.0);
}

struct PrintingLarge : Printing {
    PrintingLarge() : Printing(1000, 700) {}
};

// A scene larger than the page takes several pages unless it is fitted to one.
TEST_F(PrintingLarge, ALargeSceneTakesSeveralPagesUnlessFitted) {
    WinController& controller = shown.controller();
    PXIPixel target;
    chooseOutputPixel(*controller.imageStage(), target, controller.colorFlag());
    StageRef<PXIImageStage> stage;
    ASSERT_EQ(controller.buildOutputPipeline(target, stage), Status::Ok);
    const PXISceneRect scene(0, 0, 1000, 700, 1.0);
    for (const auto& [fit, pages] : {std::pair{false, "2"}, std::pair{true, "1"}}) {
        const std::string pdf = out.file(fit ? "fitted.pdf" : "pages.pdf");
        headless().scriptPrint(pdf);
        EXPECT_EQ(controller.print(*stage, scene, fit), Status::Ok);
        const std::optional<std::string> info = outputOf("pdfinfo " + pdf);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(pdfField(*info, "Pages"), pages) << fit;
    }
}

// A cancelled print dialog is kept as its own status and shows nothing; a printer that fails
// shows a message in words and keeps its status.
TEST_F(Printing, ACancelIsSilentAndAFailureIsShown) {
    WinController& controller = shown.controller();
    headless().scriptPrint(std::nullopt);
    EXPECT_EQ(controller.printScene(), Status::PrintCancelled);
    EXPECT_EQ(controller.lastStatus(), Status::PrintCancelled);
    EXPECT_TRUE(headless().dialogRecords().empty());
    EXPECT_TRUE(headless().waitCursorLog().empty());

    headless().scriptPrint(out.file("no such folder/view.pdf"));
    EXPECT_EQ(controller.printScene(), Status::PrintFailed);
    EXPECT_EQ(controller.lastStatus(), Status::PrintFailed);
    const auto& records = headless().dialogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, "Couldn't print image");
    ASSERT_EQ(records[0].texts.size(), 1u);
    EXPECT_NE(records[0].texts[0].find("the printer did not take the job (status 5)"),
              std::string::npos);
    EXPECT_TRUE(filesBelow(out.path()).empty());
}

} // namespace
} // namespace Parvix::test
