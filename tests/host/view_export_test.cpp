#include "HostRun.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace Parvix {
namespace {

using fixtures::TempDir;

constexpr std::string_view kProgram = TELLURA_VIEW_PROGRAM;
constexpr std::string_view kSample = TELLURA_SAMPLE_TIFF;

// The sample followed by the words, one space apart (appended: g++ 12 misjudges chains of +).
std::string sampleWith(std::initializer_list<std::string_view> words) {
    std::string line(kSample);
    for (const std::string_view word : words)
        line.append(" ").append(word);
    return line;
}

// The sample's 10 m pixels at magnification 0.5 are 20 m, the centre of the first one on the
// centre of the sample's first (5 m in from its corner at 500000); each extension picks its row,
// and only the GeoTIFF row goes without a world file. GDAL reads a GIF as palette indices.
TEST(ViewExport, SaveAsWritesTheViewInTheTypeItsExtensionNames) {
    const struct {
        const char* name;
        int bands;
        std::size_t files;
    } cases[] = {{"view.tif", 3, 1}, {"view.tiff", 3, 2}, {"view.jpg", 3, 2},
                 {"view.png", 3, 2}, {"view.gif", 1, 2},  {"VIEW.BMP", 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file(c.name);
        const HostRun run = runProgram(
            kProgram,
            sampleWith({"--headless --save-as", out, "--view 0.25,0.5,0.5 --size 320x200"}));
        ASSERT_EQ(run.exitCode, 0) << run.printed;
        EXPECT_NE(run.printed.find(out), std::string::npos);
        const fixtures::GdalSamples got = fixtures::gdalRead(out);
        EXPECT_EQ(got.bands, c.bands);
        // The view's left part lies off the image: less than the window is written.
        EXPECT_GT(got.width, 0);
        EXPECT_LT(got.width, 320);
        const auto transform = fixtures::gdalGeoTransform(out);
        ASSERT_TRUE(transform.has_value());
        EXPECT_DOUBLE_EQ((*transform)[1], 20.0);
        EXPECT_DOUBLE_EQ((*transform)[0], 499995.0);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  std::ptrdiff_t(c.files));
    }
}

TEST(ViewExport, PrintPdfPrintsTheViewOnOnePage) {
    TempDir dir;
    const std::string pdf = dir.file("view.pdf");
    const HostRun run = runProgram(kProgram, sampleWith({"--headless --print-pdf", pdf}));
    ASSERT_EQ(run.exitCode, 0) << run.printed;
    const HostRun info = runProgram("pdfinfo", pdf);
    ASSERT_EQ(info.exitCode, 0);
    EXPECT_NE(info.printed.find("Pages:           1\n"), std::string::npos) << info.printed;
    EXPECT_NE(info.printed.find("Encrypted:       no\n"), std::string::npos);
}

TEST(ViewExport, RefusesWhatItCannotDo) {
    TempDir dir;
    const std::string png = dir.file("view.png");
    const std::string cases[] = {
        sampleWith({"--headless --save-as", dir.file("view.xyz")}),
        sampleWith({"--save-as", png}),
        sampleWith({"--headless --save-as", png, "--print-pdf", dir.file("a.pdf")}),
        sampleWith({"--headless --save-as", png, "--view 0.5,0.5,0"}),
        sampleWith({"--headless --save-as", png, "--view 0.5,0.5"}),
    };
    for (const std::string& arguments : cases) {
        const HostRun run = runProgram(kProgram, arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.printed;
    }
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()),
              std::filesystem::directory_iterator());
    // A folder that does not exist: the failure is told in words.
    const HostRun run =
        runProgram(kProgram, sampleWith({"--headless --save-as", dir.file("none/view.png")}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.printed.find("cannot write"), std::string::npos) << run.printed;
}

} // namespace
} // namespace Parvix
