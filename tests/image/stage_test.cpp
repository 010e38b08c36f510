/*
 * Drives the base stage read path through SyntheticStage, often wrapped in a RecordingStage whose
 * calls() lists the begin, strip and end hooks it ran. A read checks the request and calls
 * decodeBegin. It then decodes the scene strip by strip, reporting progress and asking the
 * interrupt delegate, and finally calls decodeEnd. The tests pin down each step: which
 * magnifications, edges, bands and sample types are refused, that non-finite scenes reach no hook,
 * how strips split and how progress is reported, that strip height never changes the pixels, and
 * that interrupts, failures and thrown errors still end the decode. Background pixel defaults and
 * fills close the file.
 */
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"
#include "support/fixtures/Delegates.h"
#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace Parvix {
namespace {

using fixtures::InterruptFrom;
using fixtures::ProgressLog;
using fixtures::RecordingStage;
using fixtures::SyntheticStage;

// Three 8-bit RGB bands, the default synthetic stage's layout.
PXIPixel rgb8() {
    return PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
}

TEST(StageReadRequest, Checks) {
    SyntheticStage::Options full;
    full.width = 100;
    full.height = 50;
    auto single = SyntheticStage::create(full);
    SyntheticStage::Options pyramid = full;
    pyramid.levels = 6;
    auto levels = SyntheticStage::create(pyramid);

    struct Case {
        SyntheticStage* stage;
        PXISceneRect scene;
        int status;
    };
    // The single-level stage reads only magnification 1. Six levels allow powers of two down to
    // 1/64, so 0.3 and 1/128 are refused. Edges round half up: x = −0.4 starts at column 0 but
    // −0.6 starts at −1, before the image. At 0.25 the 100×50 image is 25×13, because 12.5 rounds
    // up, so 26 columns run past it. Every out-of-image scene reports SceneBeforeImage.
    const Case cases[] = {
        {single.get(), {0, 0, 10, 10, 0.5}, Status::MagnificationNotReadable},
        {single.get(), {0, 0, 10, 10, 2.0}, Status::MagnificationNotReadable},
        {levels.get(), {0, 0, 10, 10, 0.3}, Status::MagnificationNotReadable},
        {levels.get(), {0, 0, 10, 10, 0.25}, Status::Ok},
        {levels.get(), {0, 0, 10, 10, 1.0 / 128}, Status::MagnificationNotReadable},
        {single.get(), {-0.4, 0, 10, 10, 1.0}, Status::Ok},
        {single.get(), {-0.6, 0, 10, 10, 1.0}, Status::SceneBeforeImage},
        {single.get(), {0, -0.6, 10, 10, 1.0}, Status::SceneBeforeImage},
        {single.get(), {90, 0, 10, 10, 1.0}, Status::Ok},
        {single.get(), {91, 0, 10, 10, 1.0}, Status::SceneBeforeImage},
        {single.get(), {0, 40, 10, 11, 1.0}, Status::SceneBeforeImage},
        {levels.get(), {0, 0, 25, 13, 0.25}, Status::Ok},
        {levels.get(), {0, 0, 26, 13, 0.25}, Status::SceneBeforeImage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.stage->checkReadRequest(rgb8(), c.scene), c.status)
            << c.scene.x() << "," << c.scene.y() << " " << c.scene.width() << "x"
            << c.scene.height() << " @" << c.scene.magnification();
    }

    const std::uint16_t picks[] = {2, 0};
    // A subset of the bands in any order passes.
    EXPECT_EQ(single->checkReadRequest(PXIPixel(rgb8(), picks, 2), {0, 0, 4, 4, 1}), 0);
    PXISample outside[] = {PXISample(3, PXChannelBand, PXSampleTypeUInt8, nullptr)};
    // Band 3 does not exist in three bands.
    EXPECT_EQ(single->checkReadRequest(PXIPixel(PXColorSchemeMultispectral, 1, 0, outside),
                                       {0, 0, 4, 4, 1}),
              Status::BandCountsDiffer);
    // 16-bit samples do not match the stage's 8-bit ones.
    EXPECT_EQ(single->checkReadRequest(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16),
                                       {0, 0, 4, 4, 1}),
              Status::SampleTypesDiffer);
}

TEST(StageReadRequest, NonFiniteScenesAreRefusedBeforeAnyHook) {
    SyntheticStage::Options options;
    options.levels = 3;
    auto stage = SyntheticStage::create(options);
    // The recorder logs each hook it forwards to the stage.
    auto recorder = RecordingStage::create(stage.get());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One value of a readable scene (4, 4, 8, 8, 0.5) at a time replaced by a non-finite one.
    struct Case {
        int field; // x, y, width, height, magnification
        double value;
    };
    const Case cases[] = {{0, nan},  {1, nan},  {2, nan},  {3, nan},  {4, nan},
                          {0, inf},  {1, inf},  {2, inf},  {3, inf},  {4, inf},
                          {0, -inf}, {1, -inf}, {2, -inf}, {3, -inf}, {4, -inf}};
    PXIBandBuffer buffer(rgb8(), 64, 40);
    for (const Case& c : cases) {
        double values[] = {4, 4, 8, 8, 0.5};
        values[c.field] = c.value;
        const PXISceneRect scene(values[0], values[1], values[2], values[3], values[4]);
        EXPECT_EQ(recorder->checkReadRequest(rgb8(), scene), Status::SceneBeforeImage)
            << "field " << c.field << " = " << c.value;
        EXPECT_EQ(recorder->read(scene, buffer), Status::SceneBeforeImage)
            << "field " << c.field << " = " << c.value;
        EXPECT_EQ(recorder->readBegin(rgb8(), scene), Status::SceneBeforeImage)
            << "field " << c.field << " = " << c.value;
    }
    EXPECT_TRUE(recorder->calls().empty()); // decodeBegin never saw such a scene
    // None of the refused readBegin calls left a read open.
    EXPECT_FALSE(recorder->isReading());
}

TEST(StageRead, FortyRowsInStripsOfSixteen) {
    SyntheticStage::Options options;
    options.width = 30;
    options.height = 40;
    // One level leaves 0.5 readable for the second read below.
    options.levels = 1;
    auto stage = SyntheticStage::create(options);
    auto recorder = RecordingStage::create(stage.get());
    ProgressLog progress;
    stage->setProgressDelegate(&progress);

    PXIBandBuffer buffer(rgb8(), 30, 40);
    const PXISceneRect scene(0, 0, 30, 40, 1.0);
    ASSERT_EQ(recorder->read(scene, buffer), 0);

    std::vector<double> stripRows;
    for (const auto& call : recorder->calls()) {
        if (call.kind == "strip") {
            stripRows.push_back(call.scene.y());
            // Strips are 16 rows, so 40 rows split at 0, 16 and 32, and the last strip gets the
            // remaining 8.
            EXPECT_EQ(call.scene.numRows(), call.scene.y() < 32 ? 16 : 8);
        }
    }
    // Those strip starts give the fractions 16/40 = 0.4 and 32/40 = 0.8 in the progress log below.
    EXPECT_EQ(stripRows, (std::vector<double>{0, 16, 32}));
    // 0.0 at the start, the fraction above each strip, 1.0 at the end; the recorder has no
    // delegate of its own, so the stage's delegate hears every step from both stages.
    EXPECT_EQ(progress.values,
              (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 0.4f, 0.8f, 0.8f, 1.0f, 1.0f}));
    // Samples every 7th row and 5th column against the synthetic values at level 0.
    for (std::uint32_t r = 0; r < 40; r += 7)
        for (std::uint32_t c = 0; c < 30; c += 5)
            for (std::uint16_t b = 0; b < 3; ++b)
                ASSERT_EQ(fixtures::bufferSample(buffer, b, c, r),
                          SyntheticStage::value(c, r, b, 0));
    EXPECT_FALSE(stage->isReading());
    EXPECT_FALSE(recorder->isReading());

    // A level-1 scene offset into the image, with the bands picked in another order.
    const std::uint16_t picks[] = {2, 0};
    PXIBandBuffer picked(PXIPixel(rgb8(), picks, 2), 8, 5);
    // Buffer band 0 is source band 2 and band 1 is source band 0. Buffer pixel (1, 2) lies at
    // level-1 column 3 + 1 = 4, row 4 + 2 = 6, and pixel (7, 4) lies at column 10, row 8.
    ASSERT_EQ(recorder->read(PXISceneRect(3, 4, 8, 5, 0.5), picked), 0);
    EXPECT_EQ(fixtures::bufferSample(picked, 0, 1, 2), SyntheticStage::value(4, 6, 2, 1));
    EXPECT_EQ(fixtures::bufferSample(picked, 1, 7, 4), SyntheticStage::value(10, 8, 0, 1));
}

// The planes of a buffer as bytes, row by row over its whole stride.
std::vector<std::uint8_t> planeBytes(const PXIBandBuffer& buffer) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        const std::uint8_t* plane = buffer.bandData(b);
        bytes.insert(bytes.end(), plane,
                     plane +
                         std::size_t(buffer.rowStride()) * buffer.height() * buffer.sampleBytes(b));
    }
    return bytes;
}

// Each scene is read with strip heights 1, 7 and 64, both directly and through the recorder. The
// first read is checked pixel by pixel, and every later read must match it byte for byte.
TEST(StageRead, StripHeightDoesNotChangeThePixels) {
    SyntheticStage::Options options;
    options.width = 100;
    options.height = 70;
    options.levels = 3;
    options.type = PXSampleTypeUInt16;
    auto stage = SyntheticStage::create(options);
    auto recorder = RecordingStage::create(stage.get());
    const PXIPixel layout(PXColorSchemeRGB, 3, PXSampleTypeUInt16);
    const PXISceneRect scenes[] = {
        {0, 0, 100, 70, 1.0},
        {3.4, 2.6, 30.3, 21.7, 1.0}, // fractional edges: rows 3 to 23, columns 3 to 33
        {1.3, 0.6, 40.5, 33.2, 0.5},
        {0.7, 1.5, 11.6, 15.4, 0.25},
    };
    for (const PXISceneRect& scene : scenes) {
        std::vector<std::uint8_t> first;
        for (int height : {1, 7, 64}) {
            for (PXIImageStage* reader : {static_cast<PXIImageStage*>(stage.get()),
                                          static_cast<PXIImageStage*>(recorder.get())}) {
                // Set on the wrapped stage before each read, so both paths use the same height.
                ASSERT_EQ(stage->setStripHeight(height), 0);
                // Larger than the scene, with a marker the read must leave beyond it.
                PXIBandBuffer buffer(layout, 105, 75);
                for (std::uint16_t b = 0; b < 3; ++b)
                    std::memset(buffer.bandData(b), 0xEE, std::size_t(105) * 75 * 2);
                ASSERT_EQ(reader->read(scene, buffer), 0) << "strip height " << height;
                const std::vector<std::uint8_t> bytes = planeBytes(buffer);
                if (first.empty()) {
                    first = bytes;
                    // The level picks which synthetic values are expected at this magnification.
                    const int level = levelOfMagnification(scene.magnification());
                    for (std::uint32_t r = 0; r < std::uint32_t(scene.numRows()); ++r)
                        for (std::uint32_t c = 0; c < std::uint32_t(scene.numColumns()); ++c)
                            for (std::uint16_t b = 0; b < 3; ++b)
                                ASSERT_EQ(fixtures::bufferSample(buffer, b, c, r),
                                          SyntheticStage::value(scene.leftColumn() + c,
                                                                scene.topRow() + r, b, level))
                                    << "column " << c << " row " << r;
                    // The column just right of the scene and the row just below it still hold the
                    // marker.
                    EXPECT_EQ(fixtures::bufferSample(buffer, 0, scene.numColumns(), 0), 0xEEEE);
                    EXPECT_EQ(fixtures::bufferSample(buffer, 0, 0, scene.numRows()), 0xEEEE);
                } else {
                    EXPECT_TRUE(bytes == first)
                        << "strip height " << height << " scene at " << scene.x() << ","
                        << scene.y() << " @" << scene.magnification();
                }
            }
        }
    }
}

TEST(StageRead, EmptyScenesAndSmallBuffers) {
    auto stage = SyntheticStage::create({});
    auto recorder = RecordingStage::create(stage.get());
    PXIBandBuffer buffer(rgb8(), 10, 10);

    // A scene with no rows succeeds with no strip, but the end hook still runs.
    ASSERT_EQ(recorder->read(PXISceneRect(0, 0, 10, 0, 1.0), buffer), 0);
    ASSERT_EQ(recorder->calls().size(), 2u); // begin and end, no strip
    EXPECT_EQ(recorder->calls()[1].kind, "end");

    recorder->clear();
    // A scene with no columns fails as an empty strip window, yet the read still ends with the end
    // hook.
    EXPECT_EQ(recorder->read(PXISceneRect(0, 0, 0, 5, 1.0), buffer), Status::EmptyStripWindow);
    EXPECT_EQ(recorder->calls().back().kind, "end");

    recorder->clear();
    // A buffer one row or one column short of the 10×10 scene is refused before any hook.
    PXIBandBuffer small(rgb8(), 10, 9);
    EXPECT_EQ(recorder->read(PXISceneRect(0, 0, 10, 10, 1.0), small), Status::BufferTooSmall);
    PXIBandBuffer narrow(rgb8(), 9, 10);
    EXPECT_EQ(recorder->read(PXISceneRect(0, 0, 10, 10, 1.0), narrow), Status::BufferTooSmall);
    EXPECT_TRUE(recorder->calls().empty()); // no hook ran
}

TEST(StageRead, InterruptAndFailedStripStillEndTheRead) {
    auto stage = SyntheticStage::create({});
    ProgressLog progress;
    stage->setProgressDelegate(&progress);
    // Asked after decodeBegin (1), after strip 0 (2), after strip 1 (3): stops at strip 1.
    InterruptFrom interrupt(3, 51501);
    stage->setInterruptDelegate(&interrupt);
    PXIBandBuffer buffer(rgb8(), 64, 40);
    // The read returns the interrupt delegate's code as its status.
    EXPECT_EQ(stage->read(PXISceneRect(0, 0, 64, 40, 1.0), buffer), 51501);
    // decodeEnd still ran once, and the stage is no longer reading.
    EXPECT_EQ(stage->decodeEndCalls(), 1);
    EXPECT_FALSE(stage->isReading());
    EXPECT_EQ(progress.values, (std::vector<float>{0.0f, 0.0f})); // never 1.0

    stage->setInterruptDelegate(nullptr);
    progress.values.clear();
    // Strip 1 fails with 7003. The read returns that code, and decodeEnd runs a second time.
    stage->failStrip(1, 7003);
    EXPECT_EQ(stage->read(PXISceneRect(0, 0, 64, 40, 1.0), buffer), 7003);
    EXPECT_EQ(stage->decodeEndCalls(), 2);
    EXPECT_FALSE(stage->isReading());

    // A decoder that runs out of memory deep inside a strip throws; the read answers the code.
    stage->failStrip(2, Status::RowTableNoMemory, true);
    // The thrown failure is caught and its code returned, and decodeEnd runs a third time.
    EXPECT_EQ(stage->read(PXISceneRect(0, 0, 64, 40, 1.0), buffer), Status::RowTableNoMemory);
    EXPECT_EQ(stage->decodeEndCalls(), 3);
    EXPECT_FALSE(stage->isReading());
}

TEST(StageRead, InterruptRightAfterDecodeBeginEndsTheDecode) {
    // A decoder that took a resource in decodeBegin (a shared database's lock) must be told the
    // read is over even when the first interrupt question already stops it.
    auto stage = SyntheticStage::create({});
    InterruptFrom interrupt(1, 51501);
    stage->setInterruptDelegate(&interrupt);
    // The first interrupt question already stops the read. readBegin returns the delegate's code,
    // and decodeEnd still ran.
    EXPECT_EQ(stage->readBegin(rgb8(), PXISceneRect(0, 0, 64, 40, 1.0)), 51501);
    EXPECT_EQ(stage->decodeEndCalls(), 1);
    EXPECT_FALSE(stage->isReading());
}

TEST(StageRead, FailedCheckInReadBeginChangesNothing) {
    auto stage = SyntheticStage::create({});
    // Leaves a 64×40 read open; 40 rows in strips of 16 make 3 strips.
    ASSERT_EQ(stage->readBegin(rgb8(), PXISceneRect(0, 0, 64, 40, 1.0)), 0);
    EXPECT_EQ(stage->numStrips(), 3);
    // 0.5 is not readable on a single-level stage.
    EXPECT_EQ(stage->readBegin(rgb8(), PXISceneRect(0, 0, 64, 40, 0.5)),
              Status::MagnificationNotReadable);
    EXPECT_EQ(stage->numStrips(), 3); // the read in progress is untouched
    PXISceneRect last;
    stage->stripScene(last, 2);
    // The last strip covers rows 32 to 39, which is 8 rows.
    EXPECT_EQ(last, PXISceneRect(0, 32, 64, 8, 1.0));
    EXPECT_EQ(stage->readEnd(), 0);
    // readEnd closes the read and drops its strips.
    EXPECT_EQ(stage->numStrips(), 0);

    (void)stage->setStripHeight(0);
    // A strip height of 0 fails readBegin with OutOfRange and opens no read.
    EXPECT_EQ(stage->readBegin(rgb8(), PXISceneRect(0, 0, 8, 8, 1.0)), Status::OutOfRange);
    EXPECT_FALSE(stage->isReading());
}

TEST(StageProperties, BackgroundPixelsAndFills) {
    SyntheticStage::Options cmyk;
    cmyk.scheme = PXColorSchemeCMYK;
    cmyk.bands = 4;
    auto paper = SyntheticStage::create(cmyk);
    // With no background set, a CMYK stage's default background has every sample at maximum.
    auto background = paper->createBackgroundPixel();
    ASSERT_TRUE(background);
    EXPECT_TRUE(background->isMaximum());

    SyntheticStage::Options rgba;
    rgba.scheme = PXColorSchemeRGB | PXColorSchemeAlpha;
    rgba.bands = 4;
    auto alpha = SyntheticStage::create(rgba);
    background = alpha->createBackgroundPixel();
    ASSERT_TRUE(background);
    // For RGB with alpha, the colour bands are at minimum and the alpha band is at maximum.
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE(background->sample(b).isMinimum());
    EXPECT_TRUE(background->sample(3).isMaximum());

    PXIPixel grey = rgb8();
    grey.setAllValues(128);
    auto stage = SyntheticStage::create({});
    // An explicit background replaces the default.
    ASSERT_EQ(stage->setBackgroundPixel(&grey), 0);
    EXPECT_EQ(stage->createBackgroundPixel()->sample(1).valueAsDouble(), 128);
    PXIBandBuffer buffer(rgb8(), 6, 6);
    // Only the 4×3 scene is filled: columns 0 to 3 and rows 0 to 2 take 128, while column 4 and
    // row 3 stay 0.
    ASSERT_EQ(stage->fillBackground(PXISceneRect(0, 0, 4, 3, 1.0), buffer), 0);
    EXPECT_EQ(fixtures::bufferSample(buffer, 2, 3, 2), 128);
    EXPECT_EQ(fixtures::bufferSample(buffer, 2, 4, 2), 0);
    EXPECT_EQ(fixtures::bufferSample(buffer, 2, 3, 3), 0);
    // Without a set range, the stage spans its full sample type.
    EXPECT_TRUE(stage->isFullDynamicRange());
    // The default stage is 64×40 with three 8-bit bands.
    EXPECT_EQ(stage->rawSizeBytes(), 64 * 40 * 3);
}

} // namespace
} // namespace Parvix
