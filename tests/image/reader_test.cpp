/*
 * Exercises the stage and reader base classes through a synthetic fixture stage:
 * magnification-to-size conversion with its range checks, the cropped and scaled flags of a scene,
 * size estimates, clipping, and band remapping when a reader decodes every band rather than only
 * the ones asked for. It also checks that a stage manager subclass answers stage and stageAt
 * through its createStage override. Finally, initFromMetadata and initFromImage must turn metadata
 * tags or another image's properties into reader properties and remove the tags they consumed.
 * EmptyReader gives those property passes a reader whose decode hooks do nothing.
 */
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/stage/PXIImageStageManager.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;

// Builds a w×h synthetic stage. levels sets how many halvings below magnification 1 are readable,
// and selects says whether the stage picks the requested bands itself or leaves that to the base
// class.
StageRef<SyntheticStage> reader(std::uint32_t w, std::uint32_t h, int levels, bool selects) {
    SyntheticStage::Options options;
    options.width = w;
    options.height = h;
    options.levels = levels;
    options.handlesBandSelection = selects;
    return SyntheticStage::create(options);
}

TEST(ImageReader, SizesFlagsAndClipping) {
    auto stage = reader(1000, 600, 3, true);
    std::uint32_t w = 0, h = 0;
    // 1000×600 at a quarter gives 250×150.
    ASSERT_EQ(stage->dimensionsAtMagnification(0.25, w, h), 0);
    EXPECT_EQ(w, 250u);
    EXPECT_EQ(h, 150u);
    // 2.0 lies above the stage's maximum, and 1/16 lies below the 1/8 that three levels reach.
    EXPECT_EQ(stage->dimensionsAtMagnification(2.0, w, h), Status::OutOfRange);
    EXPECT_EQ(stage->dimensionsAtMagnification(1.0 / 16, w, h), Status::OutOfRange);
    // NaN and both infinities fail the same range check rather than yielding a size.
    for (const double m : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_EQ(stage->dimensionsAtMagnification(m, w, h), Status::OutOfRange) << m;

    // The half-magnification scene of 500×300 is the whole image shrunk, so it is scaled but not
    // cropped. Starting it at x = 10 with width 100 makes it both.
    const std::pair<PXISceneRect, PXModificationFlags> flags[] = {
        {{0, 0, 1000, 600, 1.0}, PXModLossless},
        {{0, 0, 500, 300, 1.0}, PXModCropped},
        {{0, 0, 500, 300, 0.5}, PXModScaled},
        {{10, 0, 100, 300, 0.5}, PXModScaled | PXModCropped},
        {{0, 0, 1000, 600, 2.0}, PXModLossless}, // outside the range: neither flag
    };
    for (const auto& [scene, expected] : flags)
        EXPECT_EQ(stage->modifications(scene), expected) << scene.magnification();

    // 1000×1000 pixels of three 8-bit bands is 3,000,000 bytes, or 2929.7 KB, truncated to 2929.
    // The rows past the image's 600 are still counted, so the estimate is not clipped.
    EXPECT_EQ(stage->sceneSizeKB(PXISceneRect(0, 0, 1000, 1000, 1.0)), 2929);

    PXISceneRect clipped;
    // Columns 900 to 1100 are cut at the right edge to width 100. Rows −20 to 80 lose the 20 above
    // the top, leaving height 80.
    EXPECT_TRUE(stage->clipScene(PXISceneRect(900, -20, 200, 100, 1.0), clipped));
    EXPECT_EQ(clipped, PXISceneRect(900, 0, 100, 80, 1.0));
    // A scene wholly past the right edge returns false and leaves clipped holding the input
    // unchanged.
    EXPECT_FALSE(stage->clipScene(PXISceneRect(2000, 0, 10, 10, 1.0), clipped));
    EXPECT_EQ(clipped, PXISceneRect(2000, 0, 10, 10, 1.0));
}

// Runs once with the base class remapping bands and once with the stage selecting them; the caller
// must see the same pixels either way.
TEST(ImageReader, BaseRemapsBandsForReadersThatDecodeEverything) {
    for (bool selects : {false, true}) {
        SCOPED_TRACE(selects ? "reader selects bands" : "base selects bands");
        auto stage = reader(20, 10, 0, selects);
        const std::uint16_t reversed[] = {2, 1, 0};
        // The buffer asks for the three bands in reverse order.
        PXIBandBuffer buffer(PXIPixel(*stage->pixelProps(), reversed, 3), 20, 10);
        ASSERT_EQ(stage->read(PXISceneRect(0, 0, 20, 10, 1.0), buffer), 0);
        // A stage that selects is asked for 2, 1, 0 directly. One that does not decodes its own
        // order 0, 1, 2, and the base class reorders the bands into the buffer.
        EXPECT_EQ(stage->decodedBands(), selects ? (std::vector<std::uint16_t>{2, 1, 0})
                                                 : (std::vector<std::uint16_t>{0, 1, 2}));
        // Buffer band b holds source band 2 − b, so band 0 at column 5, row 7 must equal the
        // synthetic value of source band 2 there.
        for (std::uint16_t b = 0; b < 3; ++b)
            EXPECT_EQ(fixtures::bufferSample(buffer, b, 5, 7),
                      SyntheticStage::value(5, 7, 2 - b, 0));

        // Bands in their own order are decoded straight into the caller's buffer.
        PXIBandBuffer inOrder(*stage->pixelProps(), 20, 10);
        ASSERT_EQ(stage->read(PXISceneRect(0, 0, 20, 10, 1.0), inOrder), 0);
        // The stage records where it wrote the last strip, and that must be the buffer's own first
        // band plane.
        EXPECT_EQ(stage->lastStripData(), inOrder.bandData(0));
    }
}

TEST(ImageReader, RemapRefusesBandsTheReaderDoesNotHave) {
    // The stage has three bands and does not select them, so the request goes through the base
    // remapping.
    auto stage = reader(8, 8, 0, false);
    // Band index 5 does not exist in a three-band stage.
    PXISample bogus[] = {PXISample(5, PXChannelBand, PXSampleTypeUInt8, nullptr)};
    PXIPixel request(PXColorSchemeMultispectral, 1, PXSampleTypeUInt8, bogus);
    // Both entry points, readBegin and readStrip, refuse the missing band.
    EXPECT_EQ(stage->readBegin(request, PXISceneRect(0, 0, 8, 8, 1.0)), Status::BandCountsDiffer);
    PXIBandBuffer strip(request, 8, 8);
    EXPECT_EQ(stage->readStrip(strip, PXISceneRect(0, 0, 8, 8, 1.0)), Status::BandCountsDiffer);
}

// Answers createStage for indices below numStages with a fresh stage whose width is 4 + index. Any
// other index gets Failure and a null stage.
class CountingManager : public PXIImageStageManager {
public:
    int createStage(std::uint32_t index, PXIImageStage*& stage) override {
        if (index >= numStages()) {
            stage = nullptr;
            return Status::Failure;
        }
        // detach passes the stage's reference to the caller, so the manager keeps none.
        stage = reader(4 + index, 4, 0, true).detach();
        return Status::Ok;
    }
};

TEST(StageManager, SubclassAnswersThroughCreateStage) {
    auto manager = StageRef<CountingManager>::adopt(new CountingManager);
    manager->setNumStages(2);
    PXIImageStage* stage = nullptr;
    // stage goes through the override, so index 1 yields width 5.
    ASSERT_EQ(manager->stage(1, stage), 0);
    StageRef<PXIImageStage> held = StageRef<PXIImageStage>::adopt(stage);
    EXPECT_EQ(held->width(), 5u);
    // A count of one after adopting shows the manager kept no reference of its own.
    EXPECT_EQ(held->referenceCount(), 1);
    // Index 2 equals the stage count of 2, so it fails and clears the out pointer.
    EXPECT_EQ(manager->stage(2, stage), Status::Failure);
    EXPECT_EQ(stage, nullptr);
    // stageAt reaches the same override. The returned stage is adopted so that it gets released.
    auto first = StageRef<PXIImageStage>::adopt(manager->stageAt(0));
    EXPECT_EQ(first->width(), 4u);
    // createContentsStage succeeds here while giving no stage.
    EXPECT_EQ(manager->createContentsStage(stage), 0);
    EXPECT_EQ(stage, nullptr);

    // A manager that overrides nothing answers 1 and no stage, rather than recursing.
    auto bare = StageRef<PXIImageStageManager>::adopt(new PXIImageStageManager);
    EXPECT_EQ(bare->stage(0, stage), Status::Failure);
    EXPECT_EQ(bare->stageAt(0), nullptr);
}

// A reader with nothing set up, to be filled by the property passes.
class EmptyReader : public PXIImageReader {
public:
    // Every decode hook succeeds without writing pixels, so only the property passes are under
    // test.
    EmptyReader() : PXIImageReader(false) {}
    const char* sourceName() const override { return "empty"; }
    int decodeBegin(const PXIPixel&, const PXISceneRect&) override { return 0; }
    int decodeStrip(PXIBandBuffer&, const PXISceneRect&) override { return 0; }
    int decodeEnd() override { return 0; }
};

TEST(ReaderProperties, InitFromMetadataTakesEveryGroupAndRemovesTheTags) {
    PXIMetadataDatabase database;
    PXIMetadataEditor editor(database);
    // RGB with 16-bit samples of which 12 bits are used; the 12 must come back on the reader.
    PXIPixel layout(PXColorSchemeRGB, 3, PXSampleTypeUInt16);
    for (int b = 0; b < 3; ++b)
        layout.sample(b).setBits(12);
    ASSERT_EQ(editor.setPixelProperties(layout, true), 0);
    PXIPixel low(layout), high(layout);
    low.setAllValues(100);
    high.setAllValues(4000);
    // Dynamic range runs from 100 to 4000 in every band.
    ASSERT_EQ(editor.setDynamicRange(low, high), 0);
    PXIPixel background(layout);
    background.setAllValues(7);
    ASSERT_EQ(editor.setBackgroundPixel(background), 0);
    ASSERT_EQ(editor.setGeoCoordinates(PXIGeoCoordinates(500, 900, 2, -2, 0, 0, "WKT")), 0);
    ASSERT_EQ(editor.setInputFormat("WX3"), 0);

    auto reader = StageRef<EmptyReader>::adopt(new EmptyReader);
    // initFromMetadata below reads the tags from the reader's own metadata.
    ASSERT_EQ(reader->setMetadata(&database), 0);
    // The band count comes from the format; scheme, type and bits from the tags.
    PXIPixel found(PXColorSchemeMultispectral, 3, PXSampleTypeUInt8);
    // The caller's layout says multispectral 8-bit, but the checks below show that the tagged RGB,
    // 16-bit and 12-bit values win.
    ASSERT_EQ(reader->initFromMetadata(*reader->metadata(), found, true, true), 0);

    ASSERT_NE(reader->pixelProps(), nullptr);
    EXPECT_EQ(reader->pixelProps()->colorScheme(), PXColorSchemeRGB);
    EXPECT_EQ(reader->pixelProps()->sampleType(), PXSampleTypeUInt16);
    EXPECT_EQ(reader->pixelProps()->sample(2).bits(), 12u);
    EXPECT_EQ(reader->minDynamicRange()->sample(0).valueAsDouble(), 100);
    EXPECT_EQ(reader->maxDynamicRange()->sample(2).valueAsDouble(), 4000);
    ASSERT_NE(reader->backgroundPixel(), nullptr);
    EXPECT_EQ(reader->backgroundPixel()->sample(1).valueAsDouble(), 7);
    // No tags were written for no-data or a lookup table, so both stay null.
    EXPECT_EQ(reader->noDataPixel(), nullptr);
    EXPECT_EQ(reader->pixelLookupTable(), nullptr);
    ASSERT_NE(reader->geoCoordinates(), nullptr);
    EXPECT_EQ(*reader->geoCoordinates(), PXIGeoCoordinates(500, 900, 2, -2, 0, 0, "WKT"));
    // Coordinates taken from a tag are explicit, unlike the defaults derived from the dimensions
    // in the next test.
    EXPECT_FALSE(reader->isGeoCoordinatesImplicit());

    // The tags that became properties are gone from the reader's metadata; the rest stays.
    const PXIMetadataView view(*reader->metadata());
    PXIPixel probe(layout);
    // Looking up the background pixel now fails, because its tag was removed.
    EXPECT_NE(view.backgroundPixel(probe), 0);
    const char* format = nullptr;
    // The input format is not turned into a property, so the string set through setInputFormat is
    // still read back.
    EXPECT_EQ(view.stringByTag(100, format), 0);
    EXPECT_STREQ(format, "WX3");
}

TEST(ReaderProperties, InitFromMetadataWithoutTagsGivesFullRangeAndDefaults) {
    auto reader = StageRef<EmptyReader>::adopt(new EmptyReader);
    // The implicit geo coordinates are built from these dimensions.
    reader->setDimensions(10, 20);
    ASSERT_EQ(reader->setMetadata(nullptr), 0);
    PXIPixel layout(PXColorSchemeGray, 1, PXSampleTypeSInt16);
    // With no tags, the range spans the whole sample type, so a signed 16-bit minimum is −32768.
    ASSERT_EQ(reader->initFromMetadata(*reader->metadata(), layout, true, true), 0);
    EXPECT_TRUE(reader->isFullDynamicRange());
    EXPECT_EQ(reader->minDynamicRange()->sample(0).valueAsDouble(), -32768);
    EXPECT_EQ(reader->backgroundPixel(), nullptr);
    EXPECT_EQ(reader->noDataPixel(), nullptr);
    EXPECT_TRUE(reader->isGeoCoordinatesImplicit());
    // The implicit coordinates' y is height − 1, which is 19 for 20 rows.
    EXPECT_EQ(reader->geoCoordinates()->y(), 19);
}

TEST(ReaderProperties, InitFromImageCopiesAndDropsPropertyTags) {
    SyntheticStage::Options options;
    options.width = 33;
    options.height = 44;
    // Two levels make 0.25 the minimum magnification, which is checked on the reader below.
    options.levels = 2;
    auto source = SyntheticStage::create(options);
    // Default geo coordinates built from the stage's own size are implicit, with y = 44 − 1 = 43.
    ASSERT_EQ(source->setDefaultGeoCoordinates(*source), 0);
    PXIPixel noData(*source->pixelProps());
    noData.setAllValues(1);
    ASSERT_EQ(source->setNoDataPixel(&noData), 0);
    PXIMetadataDatabase tagged;
    PXIMetadataEditor editor(tagged);
    // The no-data pixel is set both as a property and as a tag, so the reader must keep the
    // property and drop the tag.
    ASSERT_EQ(editor.setNoDataPixel(noData), 0);
    ASSERT_EQ(source->setMetadata(&tagged), 0);

    auto reader = StageRef<EmptyReader>::adopt(new EmptyReader);
    // Copies size, magnification range, properties and metadata from the source.
    ASSERT_EQ(reader->initFromImage(source.get()), 0);
    EXPECT_EQ(reader->width(), 33u);
    EXPECT_EQ(reader->minMagnification(), 0.25);
    ASSERT_NE(reader->noDataPixel(), nullptr);
    EXPECT_EQ(reader->noDataPixel()->sample(0).valueAsDouble(), 1);
    EXPECT_TRUE(reader->isGeoCoordinatesImplicit());
    EXPECT_EQ(reader->geoCoordinates()->y(), 43);
    EXPECT_EQ(reader->metadata()->count(), 0); // the no-data tag became a property
    EXPECT_EQ(source->metadata()->count(), 1); // the source keeps its own

    auto empty = StageRef<EmptyReader>::adopt(new EmptyReader);
    // A null source still succeeds and leaves the reader with empty metadata rather than none.
    ASSERT_EQ(empty->initFromImage(nullptr), 0);
    ASSERT_NE(empty->metadata(), nullptr);
    EXPECT_EQ(empty->metadata()->count(), 0);
}

} // namespace
} // namespace Parvix
