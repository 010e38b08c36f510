#include "core/PXStatus.h"
#include "formats/writers/PrinterImageWriter.h"
#include "platform/ui/FilePrintDevice.h"
#include "support/fixtures/FileSizeLimit.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::commandOutput;
using fixtures::GdalSamples;
using fixtures::shellQuoted;
using fixtures::SyntheticStage;
using fixtures::TempDir;
using platform::ui::FilePrintDevice;

// 2 x 2 inches of paper at 150 dpi: pages of 300 x 300 device pixels.
constexpr double Paper = 144;
constexpr int Page = 300;

StageRef<SyntheticStage> rgbStage(std::uint32_t width, std::uint32_t height) {
    SyntheticStage::Options options;
    options.width = width;
    options.height = height;
    return SyntheticStage::create(options);
}

std::unique_ptr<PrinterImageWriter>
pdfWriter(const std::string& path, PXIImageStage& stage,
          FilePrintDevice::Format format = FilePrintDevice::Format::Pdf) {
    FilePrintDevice::Options options;
    options.path = path;
    options.format = format;
    options.paperWidth = Paper;
    options.paperHeight = Paper;
    options.resolution = {150, 150};
    auto writer = std::make_unique<PrinterImageWriter>(std::make_unique<FilePrintDevice>(options));
    EXPECT_EQ(writer->initialize(&stage, "http://u:secret@host/a", true), Status::Ok);
    EXPECT_EQ(writer->setStripHeight(7), Status::Ok);
    return writer;
}

std::string run(const std::string& command) {
    const auto out = commandOutput(command);
    EXPECT_TRUE(out.has_value()) << command;
    return out.value_or("");
}

// The value of a "Key: value" line of pdfinfo.
std::string pdfInfo(const std::string& path, const std::string& key) {
    std::istringstream lines(run("pdfinfo " + shellQuoted(path)));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            const auto start = line.find_first_not_of(' ', key.size() + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "";
}

struct ListedImage {
    int page = 0;
    int width = 0;
    int height = 0;
    int xPpi = 0;
    int yPpi = 0;
};

// The images `pdfimages -list` finds, in its order.
std::vector<ListedImage> listedImages(const std::string& path) {
    std::istringstream lines(run("pdfimages -list " + shellQuoted(path)));
    std::vector<ListedImage> out;
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        std::istringstream fields(line);
        ListedImage image;
        std::string skip;
        fields >> image.page >> skip >> skip >> image.width >> image.height;
        for (int k = 0; k < 7; ++k)
            fields >> skip;
        fields >> image.xPpi >> image.yPpi;
        out.push_back(image);
    }
    return out;
}

// Expects `picture` (RGB, or grey when the picture's three bands agree) at (at.x, at.y) to show
// the stage's tile at (x, y); with `paper`, everything else white.
void expectTile(const GdalSamples& picture, int atX, int atY, int x, int y, int columns, int rows,
                bool paper) {
    ASSERT_TRUE(picture.bands == 3 || picture.bands == 4) << picture.bands;
    int wrong = 0;
    for (int py = 0; py < picture.height; ++py) {
        for (int px = 0; px < picture.width; ++px) {
            const int c = px - atX;
            const int r = py - atY;
            const bool inside = c >= 0 && c < columns && r >= 0 && r < rows;
            if (!inside && !paper)
                continue;
            for (int b = 0; b < 3; ++b) {
                const double expected = inside ? SyntheticStage::value(x + c, y + r, b, 0) : 255;
                if (picture.at(px, py, b) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "(" << px << ", " << py << ") band " << b << ": "
                                  << picture.at(px, py, b) << " for " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

class PrinterPdf : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"pdfinfo", "pdfimages", "pdftocairo"})
            ASSERT_TRUE(fixtures::haveCommand(tool)) << tool << " (poppler-utils) is missing";
    }
    TempDir dir;
};

TEST_F(PrinterPdf, ASmallSceneIsOneCentredPageAtTheDeviceResolution) {
    const auto stage = rgbStage(64, 40);
    const std::string pdf = dir.file("one.pdf");
    {
        const auto writer = pdfWriter(pdf, *stage);
        ASSERT_EQ(writer->write(PXISceneRect(0, 0, 64, 40, 1)), Status::Ok);
        ASSERT_EQ(writer->endDocument(), Status::Ok);
    }
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "1");
    EXPECT_EQ(pdfInfo(pdf, "Page size"), "144 x 144 pts");
    EXPECT_EQ(pdfInfo(pdf, "Title"), "http://host/a");
    EXPECT_EQ(run("grep -c secret " + shellQuoted(pdf) + " || true"), "0\n");

    const std::vector<ListedImage> images = listedImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 64);
    EXPECT_EQ(images[0].height, 40);
    EXPECT_EQ(images[0].xPpi, 150);
    EXPECT_EQ(images[0].yPpi, 150);

    run("pdfimages -png " + shellQuoted(pdf) + " " + shellQuoted(dir.file("image")));
    expectTile(fixtures::gdalRead(dir.file("image-000.png")), 0, 0, 0, 0, 64, 40, false);

    run("pdftocairo -r 150 -png " + shellQuoted(pdf) + " " + shellQuoted(dir.file("page")));
    const GdalSamples page = fixtures::gdalRead(dir.file("page-1.png"));
    ASSERT_EQ(page.width, Page);
    ASSERT_EQ(page.height, Page);
    // (300 - 64) / 2 and (300 - 40) / 2.
    expectTile(page, 118, 130, 0, 0, 64, 40, true);
}

TEST_F(PrinterPdf, ALargeSceneIsSixPagesAcrossThenDown) {
    const auto stage = rgbStage(800, 600);
    const std::string pdf = dir.file("six.pdf");
    // Columns 20..719 and rows 10..509: pages of 300, 300 and 100 columns by 300 and 200 rows.
    {
        const auto writer = pdfWriter(pdf, *stage);
        ASSERT_EQ(writer->write(PXISceneRect(20, 10, 700, 500, 1)), Status::Ok);
    }
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "6");
    const int widths[] = {300, 300, 100, 300, 300, 100};
    const int heights[] = {300, 300, 300, 200, 200, 200};
    const int lefts[] = {20, 320, 620, 20, 320, 620};
    const int tops[] = {10, 10, 10, 310, 310, 310};

    const std::vector<ListedImage> images = listedImages(pdf);
    ASSERT_EQ(images.size(), 6u);
    run("pdfimages -png " + shellQuoted(pdf) + " " + shellQuoted(dir.file("image")));
    run("pdftocairo -r 150 -png " + shellQuoted(pdf) + " " + shellQuoted(dir.file("page")));
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(images[k].page, k + 1);
        EXPECT_EQ(images[k].width, widths[k]);
        EXPECT_EQ(images[k].height, heights[k]);
        EXPECT_EQ(images[k].xPpi, 150);
        EXPECT_EQ(images[k].yPpi, 150);
        const std::string index = std::to_string(k);
        expectTile(fixtures::gdalRead(dir.file("image-00" + index + ".png")), 0, 0, lefts[k],
                   tops[k], widths[k], heights[k], false);
        expectTile(fixtures::gdalRead(dir.file("page-" + std::to_string(k + 1) + ".png")), 0, 0,
                   lefts[k], tops[k], widths[k], heights[k], true);
    }
}

TEST_F(PrinterPdf, APostScriptJobIsOneFileWithItsPages) {
    const auto stage = rgbStage(400, 100);
    const std::string ps = dir.file("two.ps");
    {
        const auto writer = pdfWriter(ps, *stage, FilePrintDevice::Format::PostScript);
        ASSERT_EQ(writer->write(PXISceneRect(0, 0, 400, 100, 1)), Status::Ok);
    }
    const std::string text = run("head -c 4 " + shellQuoted(ps));
    EXPECT_EQ(text, "%!PS");
    EXPECT_EQ(run("grep -a -c '^%%Page: ' " + shellQuoted(ps)), "2\n");
    EXPECT_EQ(run("grep -a -c 'secret' " + shellQuoted(ps) + " || true"), "0\n");
}

// A job that fails leaves the file that was there as it was and no temporary file.
TEST_F(PrinterPdf, AFailedJobKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    enum class Fault { StageFails, DiskFull, NoPage };
    for (const Fault fault : {Fault::StageFails, Fault::DiskFull, Fault::NoPage}) {
        SCOPED_TRACE(int(fault));
        const auto stage = rgbStage(800, 600);
        const std::string pdf = dir.writeFile("old.pdf", old);
        {
            const auto writer = pdfWriter(pdf, *stage);
            if (fault == Fault::StageFails) {
                // On the third page: two pages are done already.
                stage->failStrip(3, 4242);
                EXPECT_EQ(writer->write(PXISceneRect(0, 0, 700, 500, 1)), 4242);
            } else if (fault == Fault::DiskFull) {
                fixtures::FileSizeLimit limit(4096);
                ASSERT_TRUE(limit.active());
                // Pages go out as they end: the disk fills up in a page or at the end.
                const int status = writer->write(PXISceneRect(0, 0, 700, 500, 1));
                EXPECT_EQ(status == Status::Ok ? writer->endDocument() : status,
                          Status::PrintFailed);
            }
        }
        EXPECT_EQ(dir.readFile("old.pdf"), old);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"old.pdf"});
    }
}

} // namespace
} // namespace Parvix
