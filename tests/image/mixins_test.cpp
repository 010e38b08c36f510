/*
 * Tests the override mixins and the image filter. BareStage stacks every mixin over an image stage
 * and records the height of each strip it decodes, so a test can see how read() splits rows.
 * ImageOnly stacks the single mixins over a plain image, to check that they compile there and
 * answer getters. The tests set each property group, then read it back through the base interface,
 * including self-assignment and null input. The filter tests check that a filter over a synthetic
 * reader forwards getters, setters and reads, and that an uninitialised filter fails instead of
 * crashing.
 */
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/stage/PXIImageFilter.h"
#include "image/stage/PXIOverrideMixins.h"
#include "support/fixtures/Delegates.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <vector>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;

// A reader-shaped stage with nothing set up: what every reader starts from.
class BareStage : public PXIOverrideAll<PXIImageStage> {
public:
    using PXIOverrideAll<PXIImageStage>::setPixelProps;
    // Ignores the magnification and always reports the full stored width and height, so every
    // magnification the range allows maps to the same size.
    [[nodiscard]] int dimensionsAtMagnification(double, std::uint32_t& w,
                                                std::uint32_t& h) const override {
        w = width();
        h = height();
        return 0;
    }
    // Always reports PXModCropped, whatever rectangle is asked about.
    PXModificationFlags modifications(const PXISceneRect&) const override { return PXModCropped; }
    std::int64_t sceneSizeKB(const PXISceneRect&) const override { return 0; }
    bool clipScene(const PXISceneRect&, PXISceneRect&) const override { return false; }
    PXIMaskSource* maskSource() const override { return nullptr; }
    bool supportsCapability(int) const override { return false; }
    int decodeBegin(const PXIPixel&, const PXISceneRect&) override { return 0; }
    // Decodes nothing; it only logs the strip height so the tests can check how a read was cut
    // into strips.
    int decodeStrip(PXIBandBuffer& strip, const PXISceneRect&) override {
        stripRows.push_back(strip.height());
        return 0;
    }
    int decodeEnd() override { return 0; }

    // One entry per decodeStrip call, in call order; tests clear it between reads.
    std::vector<std::uint32_t> stripRows; // rows of each strip decoded
};

// The mixins over a plain image supply getters only; this must compile and answer them.
class ImageOnly : public PXIOverrideDimensions<PXIOverridePixelProps<PXIOverrideBackgroundPixel<
                      PXIOverrideGeoCoord<PXIOverrideMagnification<PXIOverrideIsSelective<
                          PXIOverridePixelLookupTables<PXIOverrideMetadata<PXIImage>>>>>>>> {
public:
    // Returns success without touching w or h; the class only has to satisfy the pure virtuals.
    [[nodiscard]] int dimensionsAtMagnification(double, std::uint32_t&,
                                                std::uint32_t&) const override {
        return 0;
    }
    PXModificationFlags modifications(const PXISceneRect&) const override { return 0; }
};

TEST(Mixins, NewStageReadsWithItsDefaultsAndAnswersThroughTheStageInterface) {
    // The ref takes over the newly allocated stage and releases it when the test ends.
    auto bare = StageRef<BareStage>::adopt(new BareStage);
    // Width 10, height 40: the second argument is the row count that the strip checks below depend
    // on.
    bare->setDimensions(10, 40);
    ASSERT_EQ(bare->setPixelProps(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8)), 0);
    PXIImageStage& stage = *bare; // every property below through the stage's own operations

    // Strips of 16 rows and a magnification range of 1.0 to 1.0 until set otherwise.
    PXIBandBuffer buffer(*stage.pixelProps(), 10, 40);
    // With the default strip height of 16, 40 rows are cut into 16 + 16 + 8.
    ASSERT_EQ(stage.read(PXISceneRect(0, 0, 10, 40, 1.0), buffer), 0);
    EXPECT_EQ(bare->stripRows, (std::vector<std::uint32_t>{16, 16, 8}));
    // Magnification 0.5 lies outside the default range of 1.0 to 1.0, so read refuses it before
    // any decoding.
    EXPECT_EQ(stage.read(PXISceneRect(0, 0, 5, 20, 0.5), buffer), Status::MagnificationNotReadable);
    EXPECT_TRUE(stage.isSelective());

    // Each setter lands in its own group, where the matching getter finds it.
    bare->stripRows.clear();
    // Setting 25 changes the split of the same 40 rows to 25 + 15.
    EXPECT_EQ(stage.setStripHeight(25), 0);
    ASSERT_EQ(stage.read(PXISceneRect(0, 0, 10, 40, 1.0), buffer), 0);
    EXPECT_EQ(bare->stripRows, (std::vector<std::uint32_t>{25, 15}));

    fixtures::ProgressLog progress;
    fixtures::InterruptFrom interrupt(1, 0);
    stage.setProgressDelegate(&progress);
    stage.setInterruptDelegate(&interrupt);
    // The delegates are stored as given, so the getters return the very same pointers.
    EXPECT_EQ(stage.progressDelegate(), &progress);
    EXPECT_EQ(stage.interruptDelegate(), &interrupt);

    PXIPixel background(*stage.pixelProps()), noData(*stage.pixelProps());
    background.setAllValues(3);
    noData.setAllValues(9);
    ASSERT_EQ(stage.setBackgroundPixel(&background), 0);
    ASSERT_EQ(stage.setNoDataPixel(&noData), 0);
    // The stage keeps its own copy, so the caller's pixel can go out of scope afterwards.
    ASSERT_NE(stage.backgroundPixel(), &background); // kept as copies
    EXPECT_EQ(stage.backgroundPixel()->sample(0).valueAsDouble(), 3);
    EXPECT_EQ(stage.noDataPixel()->sample(0).valueAsDouble(), 9);

    EXPECT_EQ(stage.geoCoordinates(), nullptr);
    ASSERT_EQ(stage.setGeoCoordinates(PXIGeoCoordinates(1, 2, 3, -3, 0, 0)), 0);
    EXPECT_EQ(*stage.geoCoordinates(), PXIGeoCoordinates(1, 2, 3, -3, 0, 0));
    // Coordinates set explicitly count as not implicit; only setDefaultGeoCoordinates sets the
    // implicit flag.
    EXPECT_FALSE(stage.isGeoCoordinatesImplicit());

    EXPECT_EQ(stage.metadata(), nullptr);
    // Null input does not clear metadata; it installs an empty database, so metadata() is non-null
    // with zero entries afterwards.
    ASSERT_EQ(stage.setMetadata(nullptr), 0);
    ASSERT_NE(stage.metadata(), nullptr); // an empty database rather than none
    EXPECT_EQ(stage.metadata()->count(), 0);

    // Over a plain image the mixins supply the getters.
    auto image = StageRef<ImageOnly>::adopt(new ImageOnly);
    image->setDimensions(5, 6);
    // Turns off the default true that the first stage reported, showing the mixin's setter reaches
    // the base getter.
    image->setIsSelective(false);
    const PXIImage& asImage = *image;
    EXPECT_EQ(asImage.height(), 6u);
    EXPECT_FALSE(asImage.isSelective());
}

TEST(Mixins, GeoPixelPropsBitsAndBackground) {
    auto stage = StageRef<BareStage>::adopt(new BareStage);
    stage->setDimensions(30, 100);
    // The defaults come from the stage's size: with 100 rows the expected second value is 99, one
    // less than the height, and the pixel sizes are 1 and -1.
    ASSERT_EQ(stage->setDefaultGeoCoordinates(*stage), 0);
    EXPECT_EQ(*stage->geoCoordinates(), PXIGeoCoordinates(0, 99, 1.0, -1.0, 0, 0));
    EXPECT_TRUE(stage->isGeoCoordinatesImplicit());
    ASSERT_EQ(stage->setGeoCoordinates(PXIGeoCoordinates(5, 6, 2, -2, 0, 0, "WKT")), 0);
    EXPECT_FALSE(stage->isGeoCoordinatesImplicit());
    // Passing back a pointer into the stage's own storage must not free it before copying; the WKT
    // text surviving proves it.
    ASSERT_EQ(stage->setGeoCoordinates(*stage->geoCoordinates()), 0); // its own value back
    EXPECT_STREQ(stage->geoCoordinates()->wkt(), "WKT");

    // For unsigned 16-bit samples the default dynamic range is the full 0 to 65535 on each of the
    // three bands.
    ASSERT_EQ(stage->setPixelProps(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16)), 0);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(stage->minDynamicRange()->sample(b).valueAsDouble(), 0);
        EXPECT_EQ(stage->maxDynamicRange()->sample(b).valueAsDouble(), 65535);
    }
    PXIPixel low(*stage->pixelProps()), high(*stage->pixelProps());
    low.setAllValues(100);
    high.setAllValues(4095);
    ASSERT_EQ(stage->setDynamicRange(low, high), 0);
    EXPECT_EQ(stage->maxDynamicRange()->sample(2).valueAsDouble(), 4095);
    // Both arguments refer to the stage's own range pixels; the expected results, min 4095 and max
    // 100, show each was read before being overwritten.
    ASSERT_EQ(stage->setDynamicRange(*stage->maxDynamicRange(), *stage->minDynamicRange()), 0);
    EXPECT_EQ(stage->minDynamicRange()->sample(0).valueAsDouble(), 4095); // swapped safely
    EXPECT_EQ(stage->maxDynamicRange()->sample(0).valueAsDouble(), 100);

    // Zero leaves the bit count at the sample type's 16 bits.
    ASSERT_EQ(stage->setSampleBits(0), 0);
    EXPECT_EQ(stage->pixelProps()->sample(1).bits(), 16u);
    ASSERT_EQ(stage->setSampleBits(12), 0);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(stage->pixelProps()->sample(b).bits(), 12u);
    // Bits set on the pixel properties are not copied into the dynamic range pixels.
    EXPECT_EQ(stage->maxDynamicRange()->sample(0).bits(), 16u);

    ASSERT_EQ(stage->setBackgroundPixel(&low), 0);
    ASSERT_EQ(stage->setBackgroundPixel(stage->backgroundPixel()), 0);
    ASSERT_NE(stage->backgroundPixel(), nullptr);
    // Null clears the background pixel, unlike setMetadata, which turns null into an empty
    // database.
    EXPECT_EQ(stage->setBackgroundPixel(nullptr), 0);
    EXPECT_EQ(stage->backgroundPixel(), nullptr);
}

TEST(Mixins, MetadataReplacedAndSelfAssigned) {
    auto stage = StageRef<BareStage>::adopt(new BareStage);
    PXIMetadataDatabase database;
    const char* format = "WX3";
    // The entry takes the address of the string pointer as its value.
    ASSERT_EQ(database.add(PXIMetadataEntry("IMAGE::INPUT_FORMAT", PXMetadataAscii, &format)), 0);
    ASSERT_EQ(stage->setMetadata(&database), 0);
    EXPECT_EQ(stage->metadata()->count(), 1);
    // Self-assignment keeps the one entry instead of emptying the database.
    ASSERT_EQ(stage->setMetadata(stage->metadata()), 0);
    EXPECT_EQ(stage->metadata()->count(), 1);
    ASSERT_EQ(stage->setMetadata(nullptr), 0);
    ASSERT_NE(stage->metadata(), nullptr);
    EXPECT_EQ(stage->metadata()->count(), 0);
}

TEST(Filter, ForwardsEverythingAndTearsDownTheChain) {
    int destroyed = 0;
    SyntheticStage::Options options;
    options.width = 77;
    options.levels = 3;
    auto reader = SyntheticStage::create(options, &destroyed);
    auto filter = StageRef<PXIImageFilter>::adopt(new PXIImageFilter);
    ASSERT_EQ(filter->initialize(reader.get()), 0);

    EXPECT_EQ(filter->width(), 77u);
    // The filter hands back the reader's own props pointer rather than a copy.
    EXPECT_EQ(filter->pixelProps(), reader->pixelProps());
    EXPECT_EQ(filter->minMagnification(), 0.125);
    EXPECT_EQ(filter->stripHeight(), 16);
    EXPECT_EQ(filter->modifications(PXISceneRect(0, 0, 77, 40, 1)), PXModUnknown);
    // A rect smaller than the 77-pixel image adds PXModCropped to the Unknown that the full rect
    // reports.
    EXPECT_EQ(filter->modifications(PXISceneRect(0, 0, 1, 1, 1)), PXModUnknown | PXModCropped);

    PXIPixel background(*reader->pixelProps());
    background.setAllValues(3);
    // Setters pass through the filter and change the reader's state.
    ASSERT_EQ(filter->setBackgroundPixel(&background), 0); // lands on the reader
    ASSERT_NE(reader->backgroundPixel(), nullptr);
    EXPECT_EQ(reader->backgroundPixel()->sample(0).valueAsDouble(), 3);
    (void)filter->setStripHeight(8);
    EXPECT_EQ(reader->stripHeight(), 8);

    PXIBandBuffer buffer(*reader->pixelProps(), 10, 18);
    ASSERT_EQ(filter->read(PXISceneRect(4, 2, 10, 18, 0.5), buffer), 0);
    // The expected source position 13, 19 is the rect origin 4, 2 plus the buffer offsets 9, 17.
    EXPECT_EQ(fixtures::bufferSample(buffer, 1, 9, 17), SyntheticStage::value(13, 19, 1, 1));

    // The reader's handle is dropped first; the filter's reference alone must keep the reader
    // alive.
    reader.reset();
    EXPECT_EQ(destroyed, 0); // the filter still holds the reader
    filter.reset();
    EXPECT_EQ(destroyed, 1); // releasing the last stage destroys the chain
}

// With no reader, getters return zero or null and operations return errors.
TEST(Filter, UninitialisedFilterAnswersEmptyInsteadOfCrashing) {
    auto filter = StageRef<PXIImageFilter>::adopt(new PXIImageFilter);
    EXPECT_EQ(filter->width(), 0u);
    EXPECT_EQ(filter->pixelProps(), nullptr);
    EXPECT_EQ(filter->setBackgroundPixel(nullptr), Status::Failure);
    EXPECT_NE(filter->readBegin(PXIPixel(), PXISceneRect(0, 0, 1, 1, 1)), 0);
}

} // namespace
} // namespace Parvix
