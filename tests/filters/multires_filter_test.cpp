#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "filters/resample/PXIResampler.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXModificationFlags.h"
#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace Parvix {
namespace {

using fixtures::RecordingStage;
using fixtures::SyntheticStage;

// Passes everything through but answers isSelective, and whether rows cost only themselves, as
// told, so one source can be read in bands of strips, of rows, and streamed.
class SelectivityFilter final : public PXIImageFilter {
public:
    explicit SelectivityFilter(bool selective, bool rowsAtTheirCost = false)
        : m_selective(selective), m_rowsAtTheirCost(rowsAtTheirCost) {}
    bool isSelective() const override { return m_selective; }
    bool supportsCapability(int capability) const override {
        if (capability == kCapabilityRowsAtTheirCost)
            return m_rowsAtTheirCost;
        return PXIImageFilter::supportsCapability(capability);
    }

private:
    bool m_selective;
    bool m_rowsAtTheirCost;
};

struct Upstream {
    StageRef<SyntheticStage> source;
    StageRef<SelectivityFilter> stage;
};

Upstream makeUpstream(SyntheticStage::Options options, bool selective = true) {
    Upstream upstream{SyntheticStage::create(options),
                      StageRef<SelectivityFilter>::adopt(new SelectivityFilter(selective))};
    EXPECT_EQ(upstream.stage->initialize(upstream.source.get()), Status::Ok);
    return upstream;
}

StageRef<PXIMultiResFilter> makeFilter(PXIImageStage* upstream, double xScale = 0,
                                       double yScale = 0) {
    auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
    filter->setScale(xScale, yScale);
    EXPECT_EQ(filter->initialize(upstream, 1.0, 1.0 / 64, 64.0), Status::Ok);
    return filter;
}

struct LevelCase {
    const char* name;
    int levels;          // upstream readable down to 2^-levels
    bool selective;      // upstream isSelective
    double scale;        // filter scale in x and y
    PXISceneRect scene;  // requested
    double source;       // expected source magnification
    int mode;            // expected mode
    PXISceneRect window; // expected source window
};

TEST(MultiResFilter, ChoosesLevelModeAndSourceWindow) {
    const LevelCase cases[] = {
        {"at a level", 2, true, 1.0, {8, 4, 16, 8, 1.0}, 1.0, 2, {8, 4, 16, 8, 1.0}},
        {"at a coarser level", 2, true, 1.0, {8, 4, 16, 8, 0.5}, 0.5, 2, {8, 4, 16, 8, 0.5}},
        {"0.7 reads level 1", 1, true, 1.0, {0, 0, 7, 7, 0.7}, 1.0, 1, {0, 0, 10, 10, 1.0}},
        {"1.3 reads level 1", 1, true, 1.0, {0, 0, 13, 13, 1.3}, 1.0, 1, {0, 0, 10, 10, 1.0}},
        {"0.66 reads level 0.5", 1, true, 1.0, {0, 0, 33, 33, 0.66}, 0.5, 1, {0, 0, 25, 20, 0.5}},
        {"scale 2 halves the source", 2, true, 2.0, {0, 0, 16, 16, 1.0}, 1.0, 1, {0, 0, 8, 8, 1.0}},
        {"shrunk 5 times, selective",
         0,
         true,
         1.0,
         {2, 2, 8, 6, 0.2},
         1.0,
         3,
         {10, 10, 40, 30, 1.0}},
        {"shrunk 5 times, not selective",
         0,
         false,
         1.0,
         {2, 2, 8, 6, 0.2},
         1.0,
         1,
         {10, 10, 40, 30, 1.0}},
        // Below the upstream's coarsest level it is as single-resolution as one without levels.
        {"below the coarsest level, selective",
         2,
         true,
         1.0,
         {0, 0, 2, 1, 1.0 / 32},
         0.25,
         3,
         {0, 0, 16, 8, 0.25}},
        {"below the coarsest level, not selective",
         2,
         false,
         1.0,
         {0, 0, 2, 1, 1.0 / 32},
         0.25,
         1,
         {0, 0, 16, 8, 0.25}},
        // Enlarged ten times, one output pixel rounds its far source edge before its near one.
        {"one enlarged pixel", 0, true, 1.0, {13, 13, 1, 1, 10.0}, 1.0, 2, {1, 1, 1, 1, 1.0}},
        {"scene past the image's end",
         0,
         true,
         1.0,
         {60, 30, 40, 40, 1.0},
         1.0,
         2,
         {60, 30, 4, 10, 1.0}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticStage::Options options;
        options.levels = c.levels;
        Upstream upstream = makeUpstream(options, c.selective);
        auto filter = makeFilter(upstream.stage.get(), c.scale, c.scale);
        int mode = 0;
        double xFactor = 0;
        double yFactor = 0;
        PXISceneRect window;
        ASSERT_TRUE(filter->mapSceneToSource(c.scene, mode, xFactor, yFactor, window));
        EXPECT_EQ(window.magnification(), c.source);
        EXPECT_DOUBLE_EQ(xFactor, c.source / (c.scale * c.scene.magnification()));
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(window, c.window);
        EXPECT_GE(window.numColumns(), 1);
        EXPECT_EQ(filter->sceneSizeKB(c.scene), upstream.stage->sceneSizeKB(window));
        const bool scaled = !(c.mode == 2 && c.source == 1.0);
        EXPECT_EQ((filter->modifications(c.scene) & PXModScaled) != 0, scaled);
    }
}

TEST(MultiResFilter, SceneOutsideTheImageMapsToNothing) {
    Upstream upstream = makeUpstream({});
    auto filter = makeFilter(upstream.stage.get());
    const PXISceneRect outside(100, 100, 10, 10, 1.0);
    EXPECT_EQ(filter->decodeBegin(*filter->pixelProps(), outside), Status::SceneMapsToNothing);
    EXPECT_EQ(filter->sceneSizeKB(outside), 0);
    PXISceneRect clipped;
    EXPECT_FALSE(filter->clipScene(outside, clipped));
}

TEST(MultiResFilter, Defaults) {
    struct SizeCase {
        std::uint32_t width, height;
        double expected;
    };
    for (const SizeCase& c : {SizeCase{10000, 6000, 1.0 / 256}, SizeCase{10, 20, 2.0},
                              SizeCase{32, 32, 1.0}, SizeCase{64, 33, 0.5}, SizeCase{65, 64, 0.5}})
        EXPECT_EQ(PXIMultiResFilter::minMagnificationForSize(c.width, c.height, 32), c.expected)
            << c.width << " x " << c.height;

    SyntheticStage::Options options;
    options.width = 10000;
    options.height = 6000;
    options.stripHeight = 24;
    Upstream upstream = makeUpstream(options);
    auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
    filter->setScale(2, 0); // one scale left unset: both take the default
    ASSERT_EQ(filter->initializeWithDefaults(upstream.stage.get()), Status::Ok);
    EXPECT_EQ(filter->xScale(), 1.0);
    EXPECT_EQ(filter->yScale(), 1.0);
    EXPECT_DOUBLE_EQ(filter->levelBias(), std::log2(4.0 / 3.0));
    EXPECT_EQ(filter->width(), 10000u);
    EXPECT_EQ(filter->height(), 6000u);
    EXPECT_EQ(filter->minMagnification(), 1.0 / 256);
    EXPECT_EQ(filter->maxMagnification(), 512.0);
    EXPECT_EQ(filter->stripHeight(), 24);
    EXPECT_TRUE(filter->supportsCapability(PXIImageStage::kCapabilityAnyMagnification));
    EXPECT_EQ(filter->setResampleKind(4), Status::FilterNoResamplerOrStage);
    EXPECT_EQ(filter->setResampleKind(PXIResampler::kBiCubic), Status::Ok);

    // A scaled filter is sized and ranged on the scaled upstream.
    auto scaled = makeFilter(upstream.stage.get(), 1.5, 0.5);
    EXPECT_EQ(scaled->width(), 15000u);
    EXPECT_EQ(scaled->height(), 3000u);
    EXPECT_EQ(scaled->maxMagnification(), 64.0);
}

std::vector<std::uint8_t> readScene(PXIImageStage& stage, const PXISceneRect& scene, int& status) {
    PXIBandBuffer buffer(*stage.pixelProps(), std::uint32_t(scene.numColumns()),
                         std::uint32_t(scene.numRows()));
    status = stage.read(scene, buffer);
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
        for (std::uint32_t r = 0; r < buffer.height(); ++r)
            bytes.insert(bytes.end(), buffer.rowData(b, r),
                         buffer.rowData(b, r) + buffer.width() * buffer.sampleBytes(b));
    return bytes;
}

// Each read mode buffers the source differently (whole window, two strips of any height, or a
// few rows per output row); none of that may change a sample.
TEST(MultiResFilter, ReadModesGiveIdenticalSamples) {
    const PXISceneRect scenes[] = {
        {3, 2, 30, 25, 0.2},      // shrunk 5 times: row by row when selective
        {0, 0, 46, 35, 0.23},     // shrunk 4.35 times, whole image
        {0, 0, 90, 68, 0.45},     // shrunk 2.2 times, whole image
        {5, 3, 50, 40, 0.3},      // factor 3.33: steps that do not add up exactly
        {100, 37, 200, 150, 2.7}, // enlarged
        {0, 300, 540, 105, 2.7},  // enlarged, up to the bottom edge
    };
    for (const PXSampleType type : {PXSampleTypeUInt8, PXSampleTypeFloat32}) {
        for (const int kind :
             {PXIResampler::kNearestNeighbor, PXIResampler::kBiLinear, PXIResampler::kBiCubic}) {
            std::set<int> modes;
            for (const PXISceneRect& scene : scenes) {
                SCOPED_TRACE(::testing::Message()
                             << "type " << int(type) << " kind " << kind << " magnification "
                             << scene.magnification() << " at " << scene.x() << ", " << scene.y());
                std::vector<std::uint8_t> reference;
                for (const bool selective : {true, false}) {
                    for (const int stripHeight : {64, 16, 2, 1}) {
                        SyntheticStage::Options options;
                        options.width = 200;
                        options.height = 150;
                        options.type = type;
                        options.stripHeight = stripHeight;
                        Upstream upstream = makeUpstream(options, selective);
                        auto filter = makeFilter(upstream.stage.get());
                        ASSERT_EQ(filter->setResampleKind(kind), Status::Ok);
                        int status = -1;
                        const auto samples = readScene(*filter, scene, status);
                        ASSERT_EQ(status, Status::Ok)
                            << "selective " << selective << " strips of " << stripHeight;
                        modes.insert(filter->mode());
                        if (reference.empty())
                            reference = samples;
                        else
                            ASSERT_TRUE(samples == reference)
                                << "selective " << selective << " strips of " << stripHeight
                                << " mode " << filter->mode();
                    }
                }
            }
            EXPECT_EQ(modes, (std::set<int>{1, 3, 4}));
        }
    }
}

struct BandCase {
    const char* name;
    double xScale, yScale; // the filter's scales
    PXISceneRect scene;    // at the filter's magnification
    int stripHeight;       // the source's
};

// Shrinks of a selective source without levels, the banded path's cases: several output rows to
// a band, one band per output row, kernels that share rows from one output row to the next, a
// band edge on the source's strip grid or not, scenes off the grid and at the image's edges.
const BandCase kBandCases[] = {
    {"shrunk 5", 1, 1, {3, 2, 50, 40, 0.2}, 16},
    {"shrunk 8, whole image", 1, 1, {0, 0, 40, 75, 0.125}, 8},
    {"shrunk 8, off the grid", 1, 1, {0.3, 0.45, 39, 74, 0.125}, 64},
    {"shrunk 30", 1, 1, {0, 0, 11, 20, 1.0 / 30}, 1},
    {"shrunk 64, one band a row", 1, 1, {0, 0, 5, 10, 1.0 / 64}, 1},
    {"x 20, y 1: rows shared", 0.05, 1, {1, 3, 15, 400, 1.0}, 16},
    {"x 25, y 1.43: rows shared", 0.04, 0.7, {0, 0.25, 12, 400, 1.0}, 5},
    {"x 25, y 1.43, up to the bottom", 0.04, 0.7, {0, 195, 12, 225, 1.0}, 64},
};

// A source of one resolution, 320 x 600, with the given bands and sample type.
SyntheticStage::Options bandSource(std::uint16_t bands, PXSampleType type, int stripHeight) {
    SyntheticStage::Options options;
    options.width = 320;
    options.height = 600;
    options.scheme = bands == 1   ? PXColorSchemeGray
                     : bands == 3 ? PXColorSchemeRGB
                                  : PXColorSchemeCMYK;
    options.bands = bands;
    options.type = type;
    options.stripHeight = stripHeight;
    return options;
}

// Save As writes a scene with the georeference forScene gives it, read through this filter (by
// nearest neighbour, its default): each pixel's centre must lie on the source pixel it holds.
// Shrunk by a whole factor, that is the centre of the source pixel at the pixel's corner (not the
// middle of the block it stands for); enlarged, each of the pixels a source pixel repeats over
// sits in its own part of that source pixel. Scenes start off the origin, as views do; enlarged
// ones end where a source pixel does, since the source window leaves out a last source pixel the
// scene reaches by less than half, whose first part then repeats its neighbour.
TEST(MultiResFilter, SceneGeoreferenceCentresEachPixelOnTheSourcePixelItHolds) {
    SyntheticStage::Options options = bandSource(1, PXSampleTypeUInt8, 16);
    Upstream upstream = makeUpstream(options);
    auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
    ASSERT_EQ(filter->initializeWithDefaults(upstream.stage.get()), Status::Ok);
    // 1 m pixels from a corner at 500000 / 5208000: pixel (0, 0) is centred half a metre in.
    const PXIGeoCoordinates image(500000.5, 5207999.5, 1, -1, 0, 0);
    const PXISceneRect scenes[] = {
        {3, 2, 17, 33, 1.0 / 16}, {1, 2, 30, 15, 1.0 / 8}, {11, 7, 40, 60, 0.25},
        {5, 9, 60, 80, 0.5},      {7, 3, 50, 40, 1.0},     {101, 77, 40, 30, 2.0},
        {203, 150, 40, 30, 4.0},
    };
    for (const PXISceneRect& scene : scenes) {
        SCOPED_TRACE(::testing::Message() << "magnification " << scene.magnification());
        PXIBandBuffer out(*filter->pixelProps(), std::uint32_t(scene.numColumns()),
                          std::uint32_t(scene.numRows()));
        ASSERT_EQ(filter->read(scene, out), Status::Ok);
        const PXIGeoCoordinates written = image.forScene(scene);
        for (std::uint32_t r = 0; r < out.height(); ++r) {
            for (std::uint32_t c = 0; c < out.width(); ++c) {
                double x = 0;
                double y = 0;
                (void)written.pixelToGeo(c, r, 1.0, x, y);
                const auto column = std::int64_t(std::floor(x - 500000));
                const auto row = std::int64_t(std::floor(5208000 - y));
                ASSERT_EQ(fixtures::bufferSample(out, 0, c, r),
                          SyntheticStage::value(column, row, 0, 0))
                    << "pixel " << c << ", " << r << " centred on source " << x - 500000 << ", "
                    << 5208000 - y;
            }
        }
    }
}

// The banded read of a selective source gives, byte for byte, what resampling the whole source
// window in one buffer gives (a source that is not selective, read as one strip).
TEST(MultiResFilter, BandedReadsMatchTheWholeWindow) {
    struct Pixel {
        std::uint16_t bands;
        PXSampleType type;
    };
    for (const Pixel pixel : {Pixel{1, PXSampleTypeUInt8}, Pixel{3, PXSampleTypeUInt8},
                              Pixel{4, PXSampleTypeUInt16}, Pixel{3, PXSampleTypeFloat32}}) {
        for (const int kind :
             {PXIResampler::kNearestNeighbor, PXIResampler::kBiLinear, PXIResampler::kBiCubic}) {
            for (const BandCase& c : kBandCases) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", kind " << kind << ", " << pixel.bands
                             << " bands of type " << int(pixel.type));
                // Not selective (the whole window), in bands of strips, in bands of rows.
                std::vector<std::uint8_t> samples[3];
                for (const int way : {0, 1, 2}) {
                    const bool selective = way > 0;
                    auto source = SyntheticStage::create(
                        bandSource(pixel.bands, pixel.type, selective ? c.stripHeight : 600));
                    auto upstream = StageRef<SelectivityFilter>::adopt(
                        new SelectivityFilter(selective, way == 2));
                    ASSERT_EQ(upstream->initialize(source.get()), Status::Ok);
                    auto filter = makeFilter(upstream.get(), c.xScale, c.yScale);
                    ASSERT_EQ(filter->setResampleKind(kind), Status::Ok);
                    int status = -1;
                    samples[way] = readScene(*filter, c.scene, status);
                    ASSERT_EQ(status, Status::Ok);
                    EXPECT_EQ(filter->mode(), selective ? PXIMultiResFilter::kModeRowByRow
                                                        : PXIMultiResFilter::kModeSingleStrip);
                }
                ASSERT_TRUE(samples[1] == samples[0]);
                ASSERT_TRUE(samples[2] == samples[0]);
            }
        }
    }
}

// Source rows delivered by the reads of a recording stage, each as often as it came.
std::vector<int> rowsRead(const RecordingStage& stage, std::size_t height, int& reads,
                          int& strips) {
    std::vector<int> times(height, 0);
    reads = 0;
    strips = 0;
    for (const RecordingStage::Call& call : stage.calls()) {
        if (call.kind == "begin")
            ++reads;
        if (call.kind != "strip")
            continue;
        ++strips;
        for (std::int64_t r = call.scene.topRow(); r <= call.scene.bottomRow(); ++r)
            ++times.at(std::size_t(r));
    }
    return times;
}

// A whole read at a reduced magnification reads each source row at most once, and each band of
// rows in one upstream read: a handful of reads where the rows of several output rows fit in a
// band, one per output row only where the shrink leaves more rows between them than a band
// holds, and then only the rows the kernel reaches. A source whose rows cost only themselves
// is asked for no row that no kernel reaches.
TEST(MultiResFilter, BandedReadsReadEachSourceRowOnce) {
    for (const int kind :
         {PXIResampler::kNearestNeighbor, PXIResampler::kBiLinear, PXIResampler::kBiCubic}) {
        for (const BandCase& c : kBandCases) {
            for (const bool rowsAtTheirCost : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", kind " << kind
                                                  << ", rows at their cost " << rowsAtTheirCost);
                auto source =
                    SyntheticStage::create(bandSource(3, PXSampleTypeUInt8, c.stripHeight));
                auto recording = RecordingStage::create(source.get());
                auto upstream = StageRef<SelectivityFilter>::adopt(
                    new SelectivityFilter(true, rowsAtTheirCost));
                ASSERT_EQ(upstream->initialize(recording.get()), Status::Ok);
                auto filter = makeFilter(upstream.get(), c.xScale, c.yScale);
                ASSERT_EQ(filter->setResampleKind(kind), Status::Ok);
                int status = -1;
                (void)readScene(*filter, c.scene, status);
                ASSERT_EQ(status, Status::Ok);
                ASSERT_EQ(filter->mode(), PXIMultiResFilter::kModeRowByRow);

                int reads = 0;
                int strips = 0;
                const std::vector<int> times = rowsRead(*recording, 600, reads, strips);
                EXPECT_LE(*std::max_element(times.begin(), times.end()), 1);
                const auto rows = std::count(times.begin(), times.end(), 1);
                const PXISceneRect& window = filter->sourceScene();
                const std::int64_t outputRows = c.scene.numRows();
                const std::int64_t kernelRows = kind == PXIResampler::kNearestNeighbor ? 1
                                                : kind == PXIResampler::kBiLinear      ? 2
                                                                                       : 4;
                // A band of 64 rows or more, ending on the source's strip grid, takes in several
                // output rows when no whole strip lies between their source rows; otherwise each
                // output row reads the rows its kernel reaches, and no others.
                const double yFactor = window.numRows() / double(outputRows);
                if (rowsAtTheirCost) {
                    EXPECT_LE(rows, outputRows * kernelRows);
                    EXPECT_LE(reads, outputRows);
                } else if (yFactor <= c.stripHeight) {
                    EXPECT_LE(reads, (window.numRows() + 4) / 32 + 1);
                } else {
                    ASSERT_GT(yFactor, c.stripHeight + kernelRows);
                    EXPECT_EQ(reads, outputRows);
                    EXPECT_LE(rows, outputRows * kernelRows);
                }
                EXPECT_LE(strips, reads + (rows + c.stripHeight - 1) / c.stripHeight);
            }
        }
    }
}

} // namespace
} // namespace Parvix
