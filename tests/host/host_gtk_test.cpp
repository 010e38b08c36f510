#include "HostRun.h"
#include "plugin/PluginSources.h"
#include "plugin/controller/WinController.h"
#include "plugin/ui/CNimbraToolBar.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "testenc/ImageContainer.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

HostRun runHost(const std::string& arguments) {
    return runProgram(TELLURA_HOST_PROGRAM, arguments);
}

// With a display the control's window lives in the host's window (XEmbed): the screen shows what
// a headless run draws, through either face.
TEST(HostWindow, TheScreenShowsTheHeadlessPicture) {
    fixtures::TempDir dir;
    const fixtures::ScopedEnvironment registry("TELLURA_REGISTRY_ROOT", dir.path().c_str());
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    for (const char* face : {"activex", "npapi"}) {
        SCOPED_TRACE(face);
        const std::string base =
            std::string("--face ") + face + " --src " + wx4 + " --size 320x240 --snapshot ";
        const HostRun headless = runHost(base + dir.file("headless.png") + " --headless");
        ASSERT_EQ(headless.exitCode, 0) << headless.printed;
        const HostRun shown = runHost(base + dir.file("screen.png"));
        ASSERT_EQ(shown.exitCode, 0) << shown.printed;
        // The headless run draws the image area from the top; the screen shows it between the
        // tool bar and the status bar (GTK's own drawing, not compared).
        constexpr std::size_t kRow = 320;
        constexpr std::size_t kImageRows = 240 - kToolBarThickness - kStatusBarHeight;
        const std::vector<std::uint32_t> headlessPixels = pixelsOf(dir.file("headless.png"));
        const std::vector<std::uint32_t> screenPixels = pixelsOf(dir.file("screen.png"));
        ASSERT_EQ(headlessPixels.size(), 240 * kRow);
        ASSERT_EQ(screenPixels.size(), 240 * kRow);
        const std::vector<std::uint32_t> expected(headlessPixels.begin(),
                                                  headlessPixels.begin() + kImageRows * kRow);
        EXPECT_GT(colours(expected), 8u);
        const auto imageTop = screenPixels.begin() + kToolBarThickness * kRow;
        EXPECT_EQ(std::vector<std::uint32_t>(imageTop, imageTop + kImageRows * kRow), expected);
    }
}

// Headless with a display there: the plug-in takes the headless UI layer the host asks for
// through either face, and its password prompt is answered from --answers, never shown on the
// screen (where no one would answer it, and the run would not end).
TEST(HostWindow, AHeadlessRunAsksThePlugInForNoDisplay) {
    fixtures::TempDir dir;
    const fixtures::ScopedEnvironment registry("TELLURA_REGISTRY_ROOT", dir.path().c_str());
    const std::string locked = dir.writeFile(
        "locked.wx3", test::wavixContainer(testenc::kWX3Version, test::kWavixPassword, 300, 200));
    const std::string answers = dir.writeFile("answers.txt", test::passwordAnswers());
    for (const char* face : {"activex", "npapi"}) {
        SCOPED_TRACE(face);
        // A prompt on the screen would wait for ever: the time-out ends it.
        const HostRun run = runProgram("timeout 120 " + std::string(TELLURA_HOST_PROGRAM),
                                       std::string("--face ") + face + " --src " + locked +
                                           " --size 320x240 --headless --snapshot " +
                                           dir.file("locked.png") + " --answers " + answers);
        EXPECT_EQ(run.exitCode, 0) << run.printed;
        EXPECT_GT(colours(pixelsOf(dir.file("locked.png"))), 8u);
    }
}

} // namespace
} // namespace Parvix
