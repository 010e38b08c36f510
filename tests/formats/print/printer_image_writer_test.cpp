#include "core/PXStatus.h"
#include "formats/print/PrinterImageWriter.h"
#include "platform/ui/RecordingPrintDevice.h"
#include "support/fixtures/Delegates.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;
using platform::ui::Point;
using platform::ui::RecordingPrintDevice;
using platform::ui::Size;
using Call = RecordingPrintDevice::Call;

// What the stage answers when it is made to fail.
constexpr int StageFailure = 4242;

struct Printing {
    StageRef<SyntheticStage> stage;
    RecordingPrintDevice* device = nullptr;
    std::unique_ptr<PrinterImageWriter> writer;
};

// A writer over a recording device, initialised with a stage of `bands` 8-bit bands, strip
// height `stripHeight` and the centring flag on.
Printing makePrinting(RecordingPrintDevice::Options options, std::uint32_t width,
                      std::uint32_t height, std::uint16_t bands = 3, int stripHeight = 7,
                      int* initStatus = nullptr) {
    SyntheticStage::Options stage;
    stage.width = width;
    stage.height = height;
    stage.bands = bands;
    stage.scheme = bands == 1 ? PXColorSchemeGray : PXColorSchemeRGB;
    stage.maxMagnification = 16;
    stage.levels = 2;
    Printing p;
    p.stage = SyntheticStage::create(stage);
    auto device = std::make_unique<RecordingPrintDevice>(options);
    p.device = device.get();
    p.writer = std::make_unique<PrinterImageWriter>(std::move(device));
    const int status = p.writer->initialize(p.stage.get(), "http://u:secret@host/a", true);
    if (initStatus) {
        *initStatus = status;
    } else {
        EXPECT_EQ(status, Status::Ok);
    }
    if (status == Status::Ok) {
        EXPECT_EQ(p.writer->setStripHeight(stripHeight), Status::Ok);
    }
    return p;
}

// The colour the printed page shows for the stage's pixel (x, y).
std::uint32_t stageColour(std::int64_t x, std::int64_t y, int bands) {
    const auto v = [&](int band) {
        return static_cast<std::uint32_t>(SyntheticStage::value(x, y, band, 0));
    };
    if (bands == 1)
        return v(0) * 0x010101u;
    return (v(0) << 16) | (v(1) << 8) | v(2);
}

// Checks that page `index` shows the stage's tile (x, y, columns, rows) at `at` on white paper.
void expectPage(const RecordingPrintDevice& device, int index, Size page, Point at, int x, int y,
                int columns, int rows, int bands) {
    const std::vector<std::uint32_t> pixels = device.pagePixels(index);
    int wrong = 0;
    for (int py = 0; py < page.height; ++py) {
        for (int px = 0; px < page.width; ++px) {
            const int c = px - at.x;
            const int r = py - at.y;
            const bool inside = c >= 0 && c < columns && r >= 0 && r < rows;
            const std::uint32_t expected = inside ? stageColour(x + c, y + r, bands) : 0xFFFFFF;
            if (pixels[std::size_t(py) * std::size_t(page.width) + std::size_t(px)] != expected &&
                ++wrong <= 3)
                ADD_FAILURE() << "page " << index << " pixel (" << px << ", " << py << ")";
        }
    }
    EXPECT_EQ(wrong, 0);
}

std::vector<RecordingPrintDevice::Entry> drawings(const RecordingPrintDevice& device) {
    std::vector<RecordingPrintDevice::Entry> out;
    for (const auto& entry : device.log())
        if (entry.call == Call::DrawImage)
            out.push_back(entry);
    return out;
}

TEST(PrinterImageWriter, ASceneSmallerThanThePagePrintsCentredInOneDrawing) {
    for (const std::uint16_t bands : {1, 3}) {
        for (const int stripHeight : {1, 7, 64}) {
            SCOPED_TRACE(testing::Message() << bands << " bands, strips of " << stripHeight);
            RecordingPrintDevice::Options options;
            options.page = {101, 80};
            Printing p = makePrinting(options, 64, 40, bands, stripHeight);
            ASSERT_EQ(p.writer->write(PXISceneRect(0, 0, 64, 40, 1)), Status::Ok);
            ASSERT_EQ(p.writer->endDocument(), Status::Ok);
            EXPECT_EQ(p.device->calls(),
                      (std::vector<Call>{Call::Dialog, Call::StartDocument, Call::StartPage,
                                         Call::DrawImage, Call::EndPage, Call::Finish}));
            const auto drawn = drawings(*p.device);
            ASSERT_EQ(drawn.size(), 1u);
            // (101 - 64) / 2 and (80 - 40) / 2.
            EXPECT_EQ(drawn[0].at, (Point{18, 20}));
            EXPECT_EQ(drawn[0].size, (Size{64, 40}));
            EXPECT_EQ(drawn[0].bands, bands);
            EXPECT_TRUE(p.device->sent());
            expectPage(*p.device, 0, options.page, {18, 20}, 0, 0, 64, 40, bands);
        }
    }
}

TEST(PrinterImageWriter, ALargerScenePrintsPageTilesFromTheirCornersAcrossThenDown) {
    RecordingPrintDevice::Options options;
    options.page = {30, 25};
    Printing p = makePrinting(options, 80, 60);
    // Columns 5..68 and rows 3..42: pages of 30, 30 and 4 columns, then 25 and 15 rows.
    ASSERT_EQ(p.writer->write(PXISceneRect(5, 3, 64, 40, 1)), Status::Ok);
    const std::vector<Size> sizes{{30, 25}, {30, 25}, {4, 25}, {30, 15}, {30, 15}, {4, 15}};
    const std::vector<Point> origins{{5, 3}, {35, 3}, {65, 3}, {5, 28}, {35, 28}, {65, 28}};
    const auto drawn = drawings(*p.device);
    ASSERT_EQ(drawn.size(), sizes.size());
    ASSERT_EQ(p.device->pageCount(), 6);
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(drawn[k].at, (Point{0, 0}));
        EXPECT_EQ(drawn[k].size, sizes[k]);
        expectPage(*p.device, int(k), options.page, {0, 0}, origins[k].x, origins[k].y,
                   sizes[k].width, sizes[k].height, 3);
    }
    // Centring was off for that write only: the next small scene is centred again.
    ASSERT_EQ(p.writer->write(PXISceneRect(0, 0, 10, 5, 1)), Status::Ok);
    EXPECT_EQ(drawings(*p.device).back().at, (Point{10, 10}));
    ASSERT_EQ(p.writer->endDocument(), Status::Ok);
    EXPECT_TRUE(p.device->sent());
}

TEST(PrinterImageWriter, ScalingToTheScreenAndToThePage) {
    struct Case {
        const char* what;
        platform::ui::PrintResolution printer;
        PXISceneRect scene;
        bool fit;
        PXISceneRect expected;
    };
    // Stage 400 x 300; page 100 x 80.
    const Case cases[] = {
        {"600 dpi over 96 dpi is 6.25",
         {600, 600},
         {0, 0, 64, 40, 1},
         false,
         {0, 0, 400, 250, 6.25}},
        // floor(10 x 6.25) = 62, floor(5 x 6.25) = 31, floor(30 x 6.25) = 187, floor(15 x 6.25)
        // = 93.
        {"edges scale apart", {600, 600}, {10, 5, 20, 10, 1}, false, {62, 31, 125, 62, 6.25}},
        // sqrt(192 x 48 / 96^2) = 1.
        {"unequal resolutions take the mean",
         {192, 48},
         {3, 4, 20, 10, 1},
         false,
         {3, 4, 20, 10, 1}},
        {"clipped to the image", {192, 192}, {0, 0, 420, 310, 1}, false, {0, 0, 800, 600, 2}},
        {"a scene that fits is unchanged",
         {600, 600},
         {7, 9, 100, 80, 1},
         true,
         {7, 9, 100, 80, 1}},
        // min(100 / 200, 80 / 100) = 0.5.
        {"a larger scene is shrunk",
         {600, 600},
         {10, 20, 200, 100, 1},
         true,
         {5, 10, 100, 50, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPrintDevice::Options options;
        options.page = {100, 80};
        options.resolution = c.printer;
        Printing p = makePrinting(options, 400, 300);
        PXISceneRect out;
        const int status =
            c.fit ? p.writer->fitToPage(out, c.scene) : p.writer->scaleToScreenSize(out, c.scene);
        ASSERT_EQ(status, Status::Ok);
        EXPECT_EQ(out, c.expected);
    }
}

// A cancelled dialog answers its own status, one that fails 5; neither prints anything.
TEST(PrinterImageWriter, ACancelledOrFailedDialogPrintsNothing) {
    const struct {
        bool answer;
        std::optional<Call> failing;
        int status;
    } cases[] = {{false, std::nullopt, Status::PrintCancelled},
                 {true, Call::Dialog, Status::PrintFailed}};
    for (const auto& c : cases) {
        RecordingPrintDevice::Options options;
        options.dialogAnswer = c.answer;
        options.failing = c.failing;
        int status = 0;
        Printing p = makePrinting(options, 64, 40, 3, 7, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(p.writer->write(PXISceneRect(0, 0, 64, 40, 1)), Status::PrintFailed);
        EXPECT_EQ(p.device->calls(), std::vector<Call>{Call::Dialog});
    }
}

// Whatever fails, the job is cancelled as a whole and nothing of it is sent, also the pages
// that were done before the failure.
TEST(PrinterImageWriter, AFailedOrInterruptedWriteCancelsTheWholeJob) {
    struct Case {
        const char* what;
        std::optional<Call> failing;
        int failStrip;     // of the stage, counted per page read; -1 for none
        int interruptFrom; // 0 for no interrupt delegate
        int expected;
        bool lacksMemory = false;
    };
    const Case cases[] = {
        {"the job cannot start", Call::StartDocument, -1, 0, Status::PrintFailed},
        {"a page cannot start", Call::StartPage, -1, 0, Status::PrintFailed},
        {"the picture cannot be drawn", Call::DrawImage, -1, 0, Status::PrintFailed},
        {"a page cannot end", Call::EndPage, -1, 0, Status::PrintFailed},
        // Memory that runs out is no fault of the printer's.
        {"the job cannot start for want of memory", Call::StartDocument, -1, 0, Status::NoMemory,
         true},
        {"the picture cannot be drawn for want of memory", Call::DrawImage, -1, 0, Status::NoMemory,
         true},
        {"a page cannot end for want of memory", Call::EndPage, -1, 0, Status::NoMemory, true},
        {"the stage fails on a later page", std::nullopt, 2, 0, StageFailure},
        // Two questions per page and one per strip of 7 rows: the fifth is on page 2.
        {"interrupted on page 2", std::nullopt, -1, 5, 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPrintDevice::Options options;
        options.page = {40, 30};
        options.failing = c.failing;
        options.lacksMemory = c.lacksMemory;
        int status = 0;
        Printing p = makePrinting(options, 80, 60, 3, 7, &status);
        fixtures::InterruptFrom interrupt(c.interruptFrom, 9999);
        if (c.interruptFrom > 0)
            p.writer->setInterruptDelegate(&interrupt);
        if (c.failStrip >= 0)
            p.stage->failStrip(c.failStrip, StageFailure);
        if (status == Status::Ok)
            status = p.writer->write(PXISceneRect(0, 0, 80, 60, 1));
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(p.writer->endDocument(), Status::PrintFailed);
        const std::vector<Call> calls = p.device->calls();
        EXPECT_FALSE(p.device->sent());
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::Finish), 0);
        if (c.failing != Call::StartDocument) {
            EXPECT_EQ(calls.back(), Call::Abort);
        }
    }
}

TEST(PrinterImageWriter, ALaterWriteAfterACancelledJobPrintsNothing) {
    RecordingPrintDevice::Options options;
    options.page = {40, 30};
    Printing p = makePrinting(options, 80, 60);
    p.stage->failStrip(0, StageFailure);
    EXPECT_EQ(p.writer->write(PXISceneRect(0, 0, 20, 20, 1)), StageFailure);
    const std::size_t logged = p.device->log().size();
    EXPECT_EQ(p.writer->write(PXISceneRect(0, 0, 20, 20, 1)), Status::PrintFailed);
    EXPECT_EQ(p.device->log().size(), logged);
}

TEST(PrinterImageWriter, OnlyEightBitGreyOrRgbIsPrinted) {
    SyntheticStage::Options stage;
    stage.type = PXSampleTypeUInt16;
    const auto sixteen = SyntheticStage::create(stage);
    auto device = std::make_unique<RecordingPrintDevice>(RecordingPrintDevice::Options{});
    RecordingPrintDevice& log = *device;
    PrinterImageWriter writer(std::move(device));
    ASSERT_EQ(writer.initialize(sixteen.get(), "a", true), Status::Ok);
    EXPECT_EQ(writer.write(PXISceneRect(0, 0, 10, 10, 1)), Status::Failure);
    EXPECT_FALSE(log.sent());
}

TEST(PrinterImageWriter, ADocumentNameLosesAUrlsUserAndPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://u:secret@host/a", "http://host/a"},
        {"https://user@host:8080/a?b=c", "https://host:8080/a?b=c"},
        {"http://a:b@c:d@host/x", "http://host/x"},
        // An '@' after the host belongs to the path or query.
        {"http://host/a@b?c=d@e", "http://host/a@b?c=d@e"},
        {"file:///home/me/a@b.tif", "file:///home/me/a@b.tif"},
        {"/home/me/a@b.tif", "/home/me/a@b.tif"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(printDocumentName(name), expected) << name;

    RecordingPrintDevice::Options options;
    Printing p = makePrinting(options, 64, 40);
    ASSERT_GE(p.device->log().size(), 2u);
    EXPECT_EQ(p.device->log()[1].name, "http://host/a");
}

} // namespace
} // namespace Parvix
