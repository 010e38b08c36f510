/*
 * Checks that the Wavix image readers opened through WavixImageStageManager give the same pixels
 * and properties as a decoder tool attached by hand to the same file. Each test writes a generated
 * image into a temporary container, opens it with OpenedImage, and compares readWhole and
 * readScene results against ToolOver's tool or against the source pixels. The cases cover
 * resolution levels with crops and level shifts, band selection under colour-transform codes,
 * per-band compression ratios, properties taken from the info header and metadata, memory options,
 * scene cuts at every offset, and the length-field widths of data-first planesets.
 */
#include "WavixReaderFiles.h"
#include "core/StageRef.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/stage/PXModificationFlags.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOFileStream.h"
#include "wavix/decode/WX3FileSimpleDecoderTool.h"
#include "wavix/reader/WX3SingleImageReader.h"
#include "wavix/reader/WX4SingleImageReader.h"
#include "wavix/reader/WavixImageStageManager.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace Parvix {
namespace {

using test::readScene;
using test::readWhole;
using test::ScenePixels;

// The decoder tool over image 1 of a container file, set up by hand: what the readers must equal.
struct ToolOver {
    // The members are declared in dependency order, so destruction runs in reverse: tool first,
    // then planes, image, container and finally the stream they all read from.
    PXIOFileStream stream;
    std::unique_ptr<WX3FileSimpleContainer> container;
    std::unique_ptr<WX3FileSimpleImageSource> image;
    std::unique_ptr<WX3FileSimplePlaneSource> planes;
    WX3FileSimpleDecoderTool tool;

    // Each source is opened before the next is built on it. EXPECT rather than ASSERT lets
    // construction continue after a failure, and the comparison in the test then fails.
    explicit ToolOver(const std::string& path) {
        EXPECT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
        container = std::make_unique<WX3FileSimpleContainer>(stream, false);
        EXPECT_EQ(container->open(), Status::Ok);
        // Image index 1 of the container, built over the opened container.
        image = std::make_unique<WX3FileSimpleImageSource>(*container, 1);
        EXPECT_EQ(image->open(), Status::Ok);
        // The reference always uses the full memory model, whatever option the reader under test
        // gets.
        planes = std::make_unique<WX3FileSimplePlaneSource>(*image, kWX3MemoryModelFull);
        EXPECT_EQ(planes->open(), Status::Ok);
        EXPECT_EQ(tool.attach(*planes), Status::Ok);
    }
};

// Image 0 of a file through the stage manager, as the viewer gets it.
struct OpenedImage {
    // Each instance owns its own manager, so every opened file is independent.
    StageRef<WavixImageStageManager> manager = WavixImageStageManager::create();
    StageRef<PXIImageStage> stage;
    int status = Status::Ok;

    // memoryOption defaults to 1, the option most tests use; the tests pass 1 to 5.
    explicit OpenedImage(const std::string& path, int memoryOption = 1) {
        status = manager->openFile(PXFilePath(path.c_str(), PXPathUtf8), memoryOption, 3);
        // On an open failure, stage stays empty and only status is meaningful; callers assert on
        // status before touching stage.
        if (status != Status::Ok)
            return;
        PXIImageStage* created = nullptr;
        status = manager->createStage(0, created);
        // status now holds createStage's result, and the stage pointer it filled in is taken over
        // by the StageRef.
        stage = StageRef<PXIImageStage>::adopt(created);
    }
    // The reference dynamic_cast throws std::bad_cast if the stage is not a WX3SingleImageReader;
    // the parameterised test calls this for WX4 files too.
    WX3SingleImageReader& reader() const { return dynamic_cast<WX3SingleImageReader&>(*stage); }
};

struct ReaderCase {
    const char* name;
    std::array<std::uint8_t, 4> version;
    std::size_t bands;
    int levels;
    std::uint16_t subblock;
    // When present, the crop's levelShift removes that many finest levels from what the reader
    // reports.
    std::optional<testenc::Crop> crop;
};

class ReaderEqualsToolTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderEqualsToolTest, EveryLevelAndSceneMatchesTheDecoderTool) {
    const ReaderCase& c = GetParam();
    // Odd width and height, so every level has odd-sized bands.
    const testenc::SourceImage source = testenc::generatedImage(53, 41, c.bands, 5, 0, 255);
    testenc::EncodeOptions options;
    options.levels = c.levels;
    options.subblock = c.subblock;
    options.crop = c.crop;
    fixtures::TempDir dir;
    const std::string path =
        dir.writeFile("image.wx4", test::oneImageContainer(c.version, source, options));
    OpenedImage opened(path);
    ASSERT_EQ(opened.status, Status::Ok);
    ToolOver reference(path);
    const bool wx4 = c.version == testenc::kWX4Version;
    // The manager must hand back a WX4SingleImageReader for exactly the WX4-version files.
    EXPECT_EQ(dynamic_cast<WX4SingleImageReader*>(opened.stage.get()) != nullptr, wx4);

    // With L levels and shift s, the reader reports L - s levels and a minimum magnification of
    // 2^(s - L). For wx3_cropped_shift1, L = 3 and s = 1 give 2 levels and 0.25.
    const int shift = c.crop ? c.crop->levelShift : 0;
    EXPECT_EQ(opened.reader().resolutionLevels(), c.levels - shift);
    EXPECT_DOUBLE_EQ(opened.stage->minMagnification(), std::ldexp(1.0, shift - c.levels));
    // Walks every level inclusively at magnification 2^-level (1, 0.5, 0.25, ...), comparing the
    // whole image with the tool at each one.
    for (int level = 0; level <= c.levels - shift; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const double m = std::ldexp(1.0, -level);
        const ScenePixels whole = readWhole(*opened.stage, m);
        ASSERT_EQ(whole.status, Status::Ok);
        EXPECT_EQ(whole, readWhole(reference.tool, m));
        // Only the uncropped full-resolution read can be compared with the generated source
        // itself; a crop makes the image differ from it.
        if (level == 0 && !c.crop) {
            EXPECT_EQ(whole, test::sourcePixels(source));
        }
    }
    // A scene at an odd corner, in strips that split the subblocks.
    const PXISceneRect scene(3, 5, 17, 11, 1.0);
    // The stage reads the scene in strips of 4 rows, while the tool reads it in one call.
    EXPECT_EQ(readScene(*opened.stage, scene, nullptr, 4), readScene(reference.tool, scene));
}

// Six cases cover both versions, 1, 3 and 4 bands, two subblock sizes and two crops, one with a
// level shift. The lambda turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderEqualsToolTest,
                         testing::Values(ReaderCase{"wx3_grey", testenc::kWX3Version, 1, 2, 16, {}},
                                         ReaderCase{"wx3_rgb", testenc::kWX3Version, 3, 3, 32, {}},
                                         ReaderCase{"wx4_rgb", testenc::kWX4Version, 3, 3, 16, {}},
                                         ReaderCase{
                                             "wx4_four_bands", testenc::kWX4Version, 4, 2, 32, {}},
                                         ReaderCase{"wx4_cropped", testenc::kWX4Version, 3, 3, 16,
                                                    testenc::Crop{5, 3, 40, 30, 0}},
                                         ReaderCase{"wx3_cropped_shift1", testenc::kWX3Version, 1,
                                                    3, 16, testenc::Crop{2, 1, 20, 17, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each open() rewrites bands.wx4 as a 37 x 29, four-band WX4 image with the given colour-transform
// code.
class WX4BandSelectionTest : public testing::Test {
protected:
    testenc::SourceImage source = testenc::generatedImage(37, 29, 4, 9, 0, 255);
    fixtures::TempDir dir;

    OpenedImage open(std::uint8_t colourTransform) {
        testenc::EncodeOptions options;
        options.subblock = 16;
        options.colourTransform = colourTransform;
        return OpenedImage(dir.writeFile(
            "bands.wx4", test::oneImageContainer(testenc::kWX4Version, source, options)));
    }
};

TEST_F(WX4BandSelectionTest, RequestedBandsArriveInPlaceInTheCallersOrder) {
    struct Case {
        const char* name;
        std::uint8_t p2;
        std::vector<std::uint16_t> bands;
    };
    // Each case pairs a colour-transform code with the band indices requested, including a repeat
    // and a decreasing order.
    const Case cases[] = {
        {"green alone needs its companions", 10, {1}},
        {"out of order", 4, {2, 0}},
        {"named twice", 4, {1, 3, 1}},
        {"alpha alone", 4, {3}},
        {"increasing", 4, {0, 1, 2}},
        {"no transform", 254, {2}},
    };
    const ScenePixels all = test::sourcePixels(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedImage opened = open(c.p2);
        ASSERT_EQ(opened.status, Status::Ok);
        // A pixel format built from the stage's own properties, selecting only the listed bands in
        // the listed order.
        const PXIPixel requested(*opened.stage->pixelProps(), c.bands.data(),
                                 std::uint16_t(c.bands.size()));
        const ScenePixels got =
            readScene(*opened.stage, PXISceneRect(0, 0, 37, 29, 1.0), &requested, 5);
        ASSERT_EQ(got.status, Status::Ok);
        // One output band per request, repeats included. For {1, 3, 1}, positions 0 and 2 must
        // both equal source band 1.
        ASSERT_EQ(got.bands.size(), c.bands.size());
        for (std::size_t i = 0; i < c.bands.size(); ++i)
            EXPECT_EQ(got.bands[i], all.bands[c.bands[i]]) << "position " << i;
    }
}

TEST_F(WX4BandSelectionTest, BandsBeyondTheImageAreRefusedAndTwoBandImagesTakeNoCompanions) {
    OpenedImage opened = open(4);
    ASSERT_EQ(opened.status, Status::Ok);
    // Band 7 does not exist in the four-band image, so decodeBegin must refuse the request before
    // any decoding.
    const PXISample beyond(7, PXChannelBand, PXSampleTypeUInt8);
    const PXIPixel requested(PXColorSchemeGray, 1, PXSampleTypeUInt8, &beyond);
    EXPECT_EQ(opened.stage->decodeBegin(requested, PXISceneRect(0, 0, 8, 8, 1.0)),
              Status::BandCountsDiffer);

    // A colour-transform code on an image of two bands names companions it does not have.
    const testenc::SourceImage two = testenc::generatedImage(21, 13, 2, 4, 0, 255);
    testenc::EncodeOptions options;
    options.subblock = 16;
    options.colourTransform = 254;
    // The image is encoded with code 254, then its record's p2 is overwritten with 4, the code
    // used on four-band images elsewhere, so the two-band file carries a code meant for more
    // bands.
    testenc::EncodedImage image = testenc::encodeImage(two, options);
    image.record.p2 = 4;
    OpenedImage twoBands(dir.writeFile(
        "two.wx4", testenc::writeContainer(testenc::kWX4Version, {{image, {}, {}}}, false)));
    ASSERT_EQ(twoBands.status, Status::Ok);
    const std::uint16_t second = 1;
    const PXIPixel band1(*twoBands.stage->pixelProps(), &second, 1);
    // Reading band 1 alone must still succeed and give the source's band 1, with no companion
    // bands pulled in.
    const ScenePixels got = readScene(*twoBands.stage, PXISceneRect(0, 0, 21, 13, 1.0), &band1);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.bands[0], test::sourcePixels(two).bands[1]);
}

TEST_F(WX4BandSelectionTest, CombinedRatiosShareOneValueAcrossTheColourBands) {
    OpenedImage opened = open(4);
    ASSERT_EQ(opened.status, Status::Ok);
    auto& reader = dynamic_cast<WX4SingleImageReader&>(*opened.stage);
    std::vector<double> separate, combined;
    // false asks for one ratio per band; true asks for the colour bands to share one ratio.
    ASSERT_EQ(reader.perBandCompressionRatios(false, separate), Status::Ok);
    ASSERT_EQ(reader.perBandCompressionRatios(true, combined), Status::Ok);
    ASSERT_EQ(separate.size(), 4u);
    ASSERT_EQ(combined.size(), 4u);
    EXPECT_GT(separate[0], 0.0);
    EXPECT_NE(separate[0], separate[1]);
    EXPECT_EQ(combined[0], combined[1]);
    EXPECT_EQ(combined[1], combined[2]);
    // Bands 0 to 2 share one value, and band 3 keeps its separate ratio.
    EXPECT_EQ(combined[3], separate[3]);
    // The shared ratio is total raw samples over total compressed size: 3N / Σ(N / r_i), with N =
    // 37 × 29 = 1073. For ratios 2, 4 and 4, the sizes sum to 536.5 + 268.25 + 268.25 = 1073,
    // which gives 3.
    const double sizes =
        37.0 * 29.0 / separate[0] + 37.0 * 29.0 / separate[1] + 37.0 * 29.0 / separate[2];
    EXPECT_DOUBLE_EQ(combined[0], 3 * 37.0 * 29.0 / sizes);
}

class ReaderPropertiesTest : public testing::Test {
protected:
    // A single-band 40 x 24 image, so each property has one sample to check.
    testenc::SourceImage source = testenc::generatedImage(40, 24, 1, 3, 10, 200);
    fixtures::TempDir dir;
};

TEST_F(ReaderPropertiesTest, WithoutMetadataTheImageRecordAndInfoHeaderGiveTheProperties) {
    testenc::EncodeOptions options;
    options.subblock = 16;
    options.range = std::pair{10, 200};
    testenc::InfoHeader info;
    // The geo array's first two entries become the origin and its last two the resolutions; the y
    // resolution comes back negated.
    info.geo = std::array<double, 6>{500.0, 900.0, 0.0, 0.0, 2.5, 2.5};
    info.background = testenc::InfoPixel{5, {77}};
    OpenedImage opened(dir.writeFile(
        "props.wx4", test::oneImageContainer(testenc::kWX3Version, source, options, info)));
    ASSERT_EQ(opened.status, Status::Ok);
    const PXIImageStage& stage = *opened.stage;
    EXPECT_EQ(stage.width(), 40u);
    EXPECT_EQ(stage.height(), 24u);
    EXPECT_EQ(stage.minDynamicRange()->sample(0).valueAsDouble(), 10.0);
    EXPECT_EQ(stage.maxDynamicRange()->sample(0).valueAsDouble(), 200.0);
    ASSERT_NE(stage.backgroundPixel(), nullptr);
    EXPECT_EQ(stage.backgroundPixel()->sample(0).valueAsDouble(), 77.0);
    EXPECT_EQ(stage.noDataPixel(), nullptr);
    const PXIGeoCoordinates& geo = *stage.geoCoordinates();
    EXPECT_EQ(geo.x(), 500.0);
    EXPECT_EQ(geo.y(), 900.0);
    EXPECT_EQ(geo.xResolution(), 2.5);
    EXPECT_EQ(geo.yResolution(), -2.5);
    // The maximum magnification reported here is 2^20.
    EXPECT_EQ(stage.maxMagnification(), 1048576.0);

    // No metadata records modifications: UNKNOWN, plus SCALED away from magnification 1.
    EXPECT_EQ(stage.modifications(PXISceneRect(0, 0, 10, 10, 1.0)), PXModUnknown);
    EXPECT_EQ(stage.modifications(PXISceneRect(0, 0, 10, 10, 0.5)), PXModUnknown | PXModScaled);
}

TEST_F(ReaderPropertiesTest, TheImagesMetadataPacketIsReadIntoTheReader) {
    testenc::EncodeOptions options;
    options.subblock = 16;
    // A metadata packet holding only IMAGE::TITLE, so its presence can be told apart from no
    // packet at all.
    const testenc::Bytes metadata = testenc::classicalMetadata({{"IMAGE::TITLE", "terrain"}});
    struct Case {
        const char* name;
        std::optional<testenc::Bytes> metadata;
        bool titled;
    };
    const Case cases[] = {{"with", metadata, true}, {"without", std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedImage opened(
            dir.writeFile("titled.wx4", test::oneImageContainer(testenc::kWX4Version, source,
                                                                options, {}, c.metadata)));
        ASSERT_EQ(opened.status, Status::Ok);
        // The stage's metadata object exists even when the file has no packet; only its content
        // differs.
        ASSERT_NE(opened.stage->metadata(), nullptr);
        EXPECT_EQ(opened.stage->metadata()->hasName("IMAGE::TITLE"), c.titled);
        EXPECT_EQ(readWhole(*opened.stage), test::sourcePixels(source));
    }
}

TEST_F(ReaderPropertiesTest, MemoryOptionsGiveTheSamePixelsAndAnUnknownOneFailsTheFirstRead) {
    testenc::EncodeOptions options;
    options.subblock = 16;
    // Pipe ordering and the data-first layout are the settings the memory options must handle
    // alike.
    options.ordering = testenc::kPipeOrder;
    options.layout = testenc::kLayoutDataFirst;
    const std::string path =
        dir.writeFile("memory.wx4", test::oneImageContainer(testenc::kWX4Version, source, options));
    for (const int option : {1, 2, 3, 4}) {
        SCOPED_TRACE(option);
        OpenedImage opened(path, option);
        ASSERT_EQ(opened.status, Status::Ok);
        EXPECT_EQ(readWhole(*opened.stage), test::sourcePixels(source));
    }
    // An unknown option still opens successfully; the fault surfaces only as WavixBadMemoryOption
    // on the first read.
    OpenedImage opened(path, 5);
    ASSERT_EQ(opened.status, Status::Ok);
    EXPECT_EQ(readWhole(*opened.stage).status, Status::WavixBadMemoryOption);
}

// The rectangle `rect` of a read of width x height samples, band by band.
ScenePixels cutOf(const ScenePixels& whole, std::uint32_t width, std::uint32_t height,
                  const IntRect& rect) {
    ScenePixels out;
    for (const std::vector<std::uint8_t>& band : whole.bands) {
        // Bytes per sample come from the band's size. A 16-bit 12 x 10 band of 240 bytes gives 2.
        const std::size_t sampleBytes = band.size() / (std::size_t(width) * height);
        std::vector<std::uint8_t>& cut = out.bands.emplace_back();
        // Rows y0 through y1 inclusive; each copies rect.width() samples starting at column x0.
        for (std::int32_t y = rect.y0; y <= rect.y1; ++y) {
            const auto from =
                band.begin() +
                std::ptrdiff_t((std::size_t(y) * width + std::size_t(rect.x0)) * sampleBytes);
            cut.insert(cut.end(), from,
                       from + std::ptrdiff_t(std::size_t(rect.width()) * sampleBytes));
        }
    }
    return out;
}

// Every scene equals the same rectangle of the whole level, whatever layout and order carry the
// planes, whatever the parity of the scene's first row and column (the last even row of an
// odd-height band among them, at the scene's level or a coarser one) and however the strips cut
// it.
TEST(WX3SceneCuts, EverySceneIsTheCropOfItsWholeLevel) {
    struct Layout {
        const char* name;
        std::uint8_t layout;
        std::uint8_t ordering;
    };
    // Six combinations of the three layouts with the two plane orders.
    const Layout layouts[] = {
        {"interleaved, subband order", testenc::kLayoutInterleaved, testenc::kSubbandOrder},
        {"interleaved, pipe order", testenc::kLayoutInterleaved, testenc::kPipeOrder},
        {"data-first, subband order", testenc::kLayoutDataFirst, testenc::kSubbandOrder},
        {"data-first, pipe order", testenc::kLayoutDataFirst, testenc::kPipeOrder},
        {"raster-block, subband order", testenc::kLayoutRasterBlock, testenc::kSubbandOrder},
        {"raster-block, pipe order", testenc::kLayoutRasterBlock, testenc::kPipeOrder},
    };
    struct Shape {
        std::uint32_t width, height;
        bool sixteenBits;
    };
    // 9 x 9 has odd bands at every level; 12 x 10 has even bands above an odd level of 6 x 5.
    // Each layout takes both sizes and both sample widths, the pairing swapped every other one.
    const Shape shapes[2][2] = {{{9, 9, false}, {12, 10, true}}, {{9, 9, true}, {12, 10, false}}};
    fixtures::TempDir dir;
    for (std::size_t i = 0; i < std::size(layouts); ++i) {
        const Layout& layout = layouts[i];
        for (const Shape& shape : shapes[i % 2]) {
            const testenc::SourceImage source =
                testenc::generatedImage(shape.width, shape.height, 1, shape.width + shape.height, 0,
                                        shape.sixteenBits ? 65535 : 255);
            testenc::EncodeOptions options;
            options.levels = 2;
            // Subblocks of 4 make even small scenes cross several subblocks.
            options.subblock = 4;
            // The sample code is chosen to match the sample width.
            options.sampleCode = shape.sixteenBits ? 7 : 5;
            options.layout = layout.layout;
            options.ordering = layout.ordering;
            OpenedImage opened(dir.writeFile(
                "scenes.wx4", test::oneImageContainer(testenc::kWX4Version, source, options)));
            ASSERT_EQ(opened.status, Status::Ok);
            for (int level = 0; level <= options.levels; ++level) {
                const double m = std::ldexp(1.0, -level);
                std::uint32_t w = 0, h = 0;
                ASSERT_EQ(opened.stage->dimensionsAtMagnification(m, w, h), Status::Ok);
                const ScenePixels whole = readWhole(*opened.stage, m);
                ASSERT_EQ(whole.status, Status::Ok);
                for (std::int32_t y0 = 0; y0 < std::int32_t(h); ++y0) {
                    for (std::int32_t x0 = 0; x0 < std::int32_t(w); ++x0) {
                        // The rectangle starts at each sample and spans up to 5 columns and 7
                        // rows, clipped to the level's last column and row. On a 9 x 9 level at x0
                        // = 7, x1 = min(11, 8) = 8, so the scene is 2 wide.
                        const IntRect rect{x0, y0, std::min(x0 + 4, std::int32_t(w) - 1),
                                           std::min(y0 + 6, std::int32_t(h) - 1)};
                        const ScenePixels expected = cutOf(whole, w, h, rect);
                        const PXISceneRect scene(x0, y0, rect.width(), rect.height(), m);
                        // Strips of 1 and 3 cut the scene between rows; 64 exceeds every height
                        // here, so the scene comes in one strip.
                        for (const int strip : {1, 3, 64}) {
                            const ScenePixels got = readScene(*opened.stage, scene, nullptr, strip);
                            ASSERT_EQ(got.status, Status::Ok);
                            EXPECT_EQ(got, expected)
                                << layout.name << ", " << shape.width << " x " << shape.height
                                << (shape.sixteenBits ? ", 16 bits" : ", 8 bits") << ", level "
                                << level << ", scene at " << x0 << "," << y0 << ", strips of "
                                << strip;
                        }
                    }
                }
            }
        }
    }
}

// The planeset's length field may be 1, 2, 4 or 8 bytes wide: the header area of a data-first
// planeset is found the same way, whichever the older offset form counts past.
TEST(WX3SceneCuts, DataFirstPlanesetsDecodeAlikeWithEveryLengthFieldWidth) {
    // Small enough for a planeset of at most 255 bytes.
    const testenc::SourceImage source = testenc::generatedImage(5, 5, 1, 8, 0, 15);
    // One level gives a half-magnification read to compare each variant against.
    testenc::EncodeOptions options;
    options.levels = 1;
    options.layout = testenc::kLayoutDataFirst;
    options.ordering = testenc::kPipeOrder;
    fixtures::TempDir dir;
    const auto write = [&](const testenc::EncodeOptions& o) {
        return dir.writeFile("lengths.wx4",
                             test::oneImageContainer(testenc::kWX4Version, source, o));
    };
    // The reference half read comes from the default minor version and length width, before the
    // loop changes them.
    const ScenePixels half = readWhole(*OpenedImage(write(options)).stage, 0.5);
    ASSERT_EQ(half.status, Status::Ok);
    // Two minor versions times four length widths give eight files, each overwriting lengths.wx4.
    for (const std::uint8_t minor : {0, 1}) {
        for (const int lengthWidth : {1, 2, 4, 8}) {
            options.minor = minor;
            options.lengthWidth = lengthWidth;
            const std::string path = write(options);
            // The partial memory model finds records through the header area too.
            for (const int memoryOption : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "minor " << int(minor) << ", length field of "
                                                << lengthWidth << ", memory " << memoryOption);
                OpenedImage opened(path, memoryOption);
                ASSERT_EQ(opened.status, Status::Ok);
                const ScenePixels whole = readWhole(*opened.stage);
                ASSERT_EQ(whole.status, Status::Ok);
                EXPECT_EQ(whole, test::sourcePixels(source));
                EXPECT_EQ(readWhole(*opened.stage, 0.5), half);
            }
        }
    }
}

} // namespace
} // namespace Parvix
