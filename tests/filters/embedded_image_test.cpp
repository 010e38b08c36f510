/*
 * Tests PXIEmbeddedImage, a stage that places a smaller content stage at an offset on a larger
 * canvas filled with a background pixel. Each canvas reads its content through a RecordingStage.
 * The tests can then compare the exact begin, strip and end calls made upstream with what the
 * canvas strips need. The checks cover placement and clipping at several magnifications, and
 * scenes in the margin that never touch the content. They also cover an added alpha band,
 * modification flags, and ending each content read that began, including after failures.
 */
#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/mosaic/PXIEmbeddedImage.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::RecordingStage;
using fixtures::SyntheticStage;

// Keeps the three stages of one setup alive together: the synthetic content, the recorder wrapping
// it, and the canvas reading through the recorder.
struct Canvas {
    StageRef<SyntheticStage> content;
    StageRef<RecordingStage> recorder;
    StageRef<PXIEmbeddedImage> canvas;
};

// A 100 x 100 canvas with a 50 x 50 RGB content at the offset, background 7.
Canvas makeCanvas(double xOffset, double yOffset, int alphaMode = 0, int levels = 1) {
    Canvas c;
    SyntheticStage::Options options;
    options.width = 50;
    options.height = 50;
    options.levels = levels;
    c.content = SyntheticStage::create(options);
    c.recorder = RecordingStage::create(c.content.get());
    c.canvas = StageRef<PXIEmbeddedImage>::adopt(PXIEmbeddedImage::create());
    PXIPixel background(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    background.setAllValues(7);
    // Status 0 means success. The canvas is 100 x 100 and background 7 fills every pixel the
    // content does not cover. alphaMode 2 adds an alpha band, as AddsAnAlphaBand shows.
    EXPECT_EQ(c.canvas->initialize(c.recorder.get(), 100, 100, xOffset, yOffset, &background,
                                   nullptr, alphaMode),
              0);
    return c;
}

// Renders one recorded call as "kind left,top columnsxrows" so whole call logs compare as string
// vectors; end calls print as just "end".
std::string describe(const RecordingStage::Call& call) {
    if (call.kind == "end")
        return "end";
    const PXISceneRect& s = call.scene;
    return call.kind + " " + std::to_string(s.leftColumn()) + "," + std::to_string(s.topRow()) +
           " " + std::to_string(s.numColumns()) + "x" + std::to_string(s.numRows());
}

std::vector<std::string> log(const RecordingStage& recorder) {
    std::vector<std::string> out;
    for (const auto& call : recorder.calls())
        out.push_back(describe(call));
    return out;
}

TEST(EmbeddedImage, ReadsTheContentInTheCanvasStrips) {
    Canvas c = makeCanvas(20, 30);
    PXIBandBuffer out(*c.canvas->pixelProps(), 100, 100);
    ASSERT_EQ(c.canvas->read(PXISceneRect(0, 0, 100, 100, 1.0), out), 0);
    // The content starts inside strip 1: two rows from a read of their own, then a read whose
    // strips coincide with the canvas's.
    const std::vector<std::string> expected = {
        "begin 0,0 50x2",   "strip 0,0 50x2",   "end", "begin 0,2 50x48", "strip 0,2 50x16",
        "strip 0,18 50x16", "strip 0,34 50x16", "end"};
    // The log implies canvas strips of 16 rows. Content row 0 is canvas row 30, inside strip 1
    // (rows 16 to 31), so content rows 0 and 1 get a read of their own. Content row 2 is canvas
    // row 32, after which content strips start at canvas rows 32, 48 and 64.
    EXPECT_EQ(log(*c.recorder), expected);
    // Band 1 of every canvas pixel is checked: the 50 x 50 content fills columns 20 to 69 and rows
    // 30 to 79, the rest is background 7.
    for (std::uint32_t r = 0; r < 100; ++r) {
        for (std::uint32_t col = 0; col < 100; ++col) {
            const bool inside = col >= 20 && col < 70 && r >= 30 && r < 80;
            const double want = inside ? SyntheticStage::value(col - 20, r - 30, 1, 0) : 7;
            ASSERT_EQ(bufferSample(out, 1, col, r), want) << col << "," << r;
        }
    }
}

TEST(EmbeddedImage, PlacesTheContentAtEveryMagnification) {
    // Each row gives offset, magnification, a canvas scene, whether it touches the content, and
    // the covered part in content coordinates at that magnification. At 0.5 the content is 25 x 25
    // at (10, 15). A scene from column 12 over rows 0 to 19 therefore covers content columns 2 to
    // 24 and rows 0 to 4: (2, 0, 23, 5).
    struct {
        double x, y, m;
        PXISceneRect scene;
        bool covers;
        PXISceneRect covered;
    } const cases[] = {
        {20, 30, 0.5, PXISceneRect(0, 0, 50, 50, 0.5), true, PXISceneRect(0, 0, 25, 25, 0.5)},
        {20, 30, 0.5, PXISceneRect(12, 0, 50, 20, 0.5), true, PXISceneRect(2, 0, 23, 5, 0.5)},
        // The content's first rows and columns lie before the canvas.
        {-10, -5, 1.0, PXISceneRect(0, 0, 100, 100, 1.0), true, PXISceneRect(10, 5, 40, 45, 1)},
        {20, 30, 1.0, PXISceneRect(0, 0, 100, 30, 1.0), false, PXISceneRect()},
        {20, 30, 1.0, PXISceneRect(70, 0, 30, 100, 1.0), false, PXISceneRect()},
    };
    for (const auto& t : cases) {
        Canvas c = makeCanvas(t.x, t.y);
        // The offset scales with magnification and is rounded to a pixel: 20 at 0.5 gives 10.
        EXPECT_EQ(c.canvas->xOffsetAtMagnification(t.m), roundToPixel(t.x * t.m));
        PXISceneRect covered;
        ASSERT_EQ(c.canvas->coveredPart(t.scene, covered), t.covers) << t.x << " " << t.m;
        if (t.covers)
            EXPECT_EQ(covered, t.covered);
        else
            EXPECT_EQ(c.canvas->sceneSizeKB(t.scene), 0);
    }

    // A scene wholly in the margin: background only, the content is never read.
    Canvas margin = makeCanvas(20, 30);
    PXIBandBuffer out(*margin.canvas->pixelProps(), 100, 30);
    ASSERT_EQ(margin.canvas->read(PXISceneRect(0, 0, 100, 30, 1.0), out), 0);
    // No recorded calls at all: not even a begin reached the content.
    EXPECT_TRUE(margin.recorder->calls().empty());
    EXPECT_EQ(bufferSample(out, 0, 50, 29), 7);
    PXISceneRect clipped;
    EXPECT_FALSE(margin.canvas->clipScene(PXISceneRect(0, 0, 100, 30, 1.0), clipped));

    // At magnification 1/2 the content is 25 x 25 at (10, 15).
    Canvas half = makeCanvas(20, 30);
    PXIBandBuffer small(*half.canvas->pixelProps(), 50, 50);
    ASSERT_EQ(half.canvas->read(PXISceneRect(0, 0, 50, 50, 0.5), small), 0);
    // Canvas (10, 15) is content pixel (0, 0) and canvas (34, 39) is content (24, 24). Both are
    // read with last argument 1 of value, where the full-size checks pass 0; one column past
    // either side of that square is background.
    EXPECT_EQ(bufferSample(small, 0, 10, 15), SyntheticStage::value(0, 0, 0, 1));
    EXPECT_EQ(bufferSample(small, 0, 34, 39), SyntheticStage::value(24, 24, 0, 1));
    EXPECT_EQ(bufferSample(small, 0, 35, 39), 7);
    EXPECT_EQ(bufferSample(small, 0, 9, 15), 7);
}

TEST(EmbeddedImage, AddsAnAlphaBand) {
    // alphaMode 2 asks for an alpha band on top of the three RGB bands.
    Canvas c = makeCanvas(20, 30, 2);
    ASSERT_EQ(c.canvas->pixelProps()->numBands(), 4);
    EXPECT_TRUE(c.canvas->pixelProps()->hasAlpha());
    PXIBandBuffer out(*c.canvas->pixelProps(), 100, 100);
    ASSERT_EQ(c.canvas->read(PXISceneRect(0, 0, 100, 100, 1.0), out), 0);
    // Alpha is 255 over the content square, columns 20 to 69 and rows 30 to 79, and 0 outside it.
    EXPECT_EQ(bufferSample(out, 3, 20, 30), 255);
    EXPECT_EQ(bufferSample(out, 3, 69, 79), 255);
    EXPECT_EQ(bufferSample(out, 3, 70, 79), 0); // the background's alpha
    EXPECT_EQ(bufferSample(out, 0, 20, 30), SyntheticStage::value(0, 0, 0, 0));

    // Content that has alpha of its own keeps its layout.
    SyntheticStage::Options rgba;
    rgba.scheme = PXColorSchemeRGB | PXColorSchemeAlpha;
    rgba.bands = 4;
    auto content = SyntheticStage::create(rgba);
    auto canvas = StageRef<PXIEmbeddedImage>::adopt(PXIEmbeddedImage::create());
    // Content that already has alpha: the requested mode 2 becomes 0 and no fifth band is added.
    ASSERT_EQ(canvas->initialize(content.get(), 100, 100, 0, 0, nullptr, nullptr, 2), 0);
    EXPECT_EQ(canvas->alphaMode(), 0);
    EXPECT_EQ(canvas->pixelProps()->numBands(), 4);
}

TEST(EmbeddedImage, EndsOnlyTheUpstreamReadsItBegan) {
    // Stopped after the first content strip: the read of the rest is ended.
    Canvas c = makeCanvas(20, 30);
    PXIBandBuffer strip(*c.canvas->pixelProps(), 100, 16);
    const PXISceneRect scene(0, 0, 100, 100, 1.0);
    ASSERT_EQ(c.canvas->readBegin(*c.canvas->pixelProps(), scene), 0);
    PXISceneRect s;
    // Canvas strips 0 and 1 cover rows 0 to 31, so only content rows 0 and 1 are consumed. A count
    // of 2 ends below means the read of the remaining content had begun too and readEnd closed it.
    for (int k = 0; k < 2; ++k) {
        c.canvas->stripScene(s, k);
        ASSERT_EQ(c.canvas->readStrip(strip, s), 0);
    }
    ASSERT_EQ(c.canvas->readEnd(), 0);
    EXPECT_EQ(log(*c.recorder).back(), "end");
    EXPECT_EQ(c.content->decodeEndCalls(), 2);

    // A content read that fails in its first strip has begun and is ended once; one that cannot
    // begin (the content alone refuses strip height 0) is never ended from here.
    struct {
        const char* name;
        void (*spoil)(Canvas&);
        int status;
        int contentEnds;
    } const failures[] = {
        {"strip fails", [](Canvas& f) { f.content->failStrip(0, Status::Failure); },
         Status::Failure, 1},
        {"begin fails", [](Canvas& f) { (void)f.content->setStripHeight(0); }, Status::OutOfRange,
         0},
    };
    for (const auto& t : failures) {
        Canvas f = makeCanvas(20, 30);
        ASSERT_EQ(f.canvas->readBegin(*f.canvas->pixelProps(), scene), 0) << t.name;
        // The spoil comes after the canvas's readBegin. The begin-fails case still fails at strip
        // 1, so the content's begin runs at the first strip that needs content, not in the
        // canvas's readBegin.
        t.spoil(f);
        // Canvas strip 0 is rows 0 to 15, all margin above row 30, so it succeeds whatever was
        // spoiled; strip 1 is the first to reach the content.
        f.canvas->stripScene(s, 0);
        ASSERT_EQ(f.canvas->readStrip(strip, s), 0) << t.name;
        f.canvas->stripScene(s, 1);
        EXPECT_EQ(f.canvas->readStrip(strip, s), t.status) << t.name;
        (void)f.canvas->readEnd();
        EXPECT_EQ(f.content->decodeEndCalls(), t.contentEnds) << t.name;
    }
}

TEST(EmbeddedImage, ModificationsOfTheCanvas) {
    Canvas c = makeCanvas(20, 30);
    // Canvas (25, 35) is content (5, 5), since the content sits at (20, 30).
    const PXModificationFlags inside = c.canvas->modifications(PXISceneRect(25, 35, 10, 10, 1.0));
    // The content's own flags for the same pixels, nothing added.
    EXPECT_EQ(inside, c.recorder->modifications(PXISceneRect(5, 5, 10, 10, 1.0)));
    // A scene crossing the content's edge into the margin is flagged as embedded.
    EXPECT_NE(c.canvas->modifications(PXISceneRect(0, 0, 40, 40, 1.0)) & PXModEmbedded, 0);
    // Content at column 80 runs to column 129, past the 100-wide canvas, so a scene over its right
    // part is flagged as cropped.
    Canvas beyond = makeCanvas(80, 0);
    EXPECT_NE(beyond.canvas->modifications(PXISceneRect(90, 0, 20, 10, 1.0)) & PXModCropped, 0);
}

} // namespace
} // namespace Parvix
