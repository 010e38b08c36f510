/*
 * Tests the optimizer that decides which plane records a data request asks for, and the file
 * writer driver that makes a local copy from the same walk. The helpers work as a chain:
 * DescriptorStoreClient stands in for the plane store, handing the optimizer one subblock of
 * records at a time, with data or headers only. requestOf builds an algorithm from
 * WX3OptimizerSettings and runs its visitor in request mode into a request body. It then reads the
 * body's runs back into one wanted flag per descriptor and sums their bytes. CodedImage::psnrOf
 * decodes only the chosen records, so the run tests can rank choices by quality as well as by
 * size.
 */
#include "PlanesetFixture.h"

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIDelegates.h"
#include "support/fixtures/RecordingStream.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/SourceImages.h"
#include "wavix/decode/WX3FileSimpleDecoderTool.h"
#include "wavix/wx3/WX3ClientPlaneWriter.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3ProgressCounter.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3SubblockLocator.h"
#include "wavix/wx3/opt/MSEAdjuster.h"
#include "wavix/wx3/opt/WX3OptAlg.h"
#include "wavix/wx3/opt/WX3OptBand.h"
#include "wavix/wx3/opt/WX3OptBundleHeap.h"
#include "wavix/wx3/opt/WX3OptVisitor.h"
#include "wavix/wx3/opt/WX3OptimizerSettings.h"
#include "wavix/wx3/opt/WX3OptimizerWriterDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <utility>

namespace Parvix {
namespace {

using test::descriptorsOf;
using test::imageOf;

// Colour codes set into WX3ImageInfo::colorCode by the weighting and selection cases; cases that
// use code 1 get no colour weighting.
constexpr std::uint8_t kYIQ = 8;
constexpr std::uint8_t kYIQK = 9;
constexpr std::uint8_t kCMYK = 11;
constexpr std::uint8_t kRGBK = 12;

// Only these four coordinates are set; every other field keeps its default, which is all
// MSEAdjuster, uniformDistortion and isRelevant are given here.
WX3PlaneDesc descOf(std::uint8_t subband, std::uint32_t subblock, std::uint16_t band,
                    std::uint8_t plane) {
    WX3PlaneDesc desc;
    desc.subband = subband;
    desc.subblock = subblock;
    desc.band = band;
    desc.plane = plane;
    return desc;
}

// A plane store over one record per descriptor. Records hold their data when `withData` is set
// or their descriptor index is in `held`; otherwise only their headers are known, as after the
// header exchange of a stream.
class DescriptorStoreClient final : public WX3PlaneStoreClient {
public:
    // The walk for `kind` is taken in steps of bands × kPlanes descriptors, each step starting one
    // (subband, subblock); the index of that start is kept per subblock. So `records` must be
    // indexed in the same walk order, one entry per descriptor.
    DescriptorStoreClient(const WX3ImageInfo& info, const testenc::Descriptors& records,
                          bool withData, std::uint8_t kind = kOrderingSubband)
        : WX3PlaneStoreClient(info.bandCount, nullptr), m_records(records), m_withData(withData),
          m_perSubblock(std::size_t(info.bandCount) * WX3PlaneDesc::kPlanes) {
        const std::vector<WX3PlaneDesc> walk = descriptorsOf(info, kind);
        for (std::size_t i = 0; i < walk.size(); i += m_perSubblock)
            m_first[{walk[i].subband, walk[i].subblock}] = i;
    }

    // Reports data for every subblock, whatever is asked, so no subblock is passed over for want
    // of data.
    bool hasData(std::uint8_t, std::uint32_t, std::uint32_t) override { return true; }

    // Descriptor indices whose data counts as arrived even when `withData` is false; a test fills
    // it before the run.
    std::set<std::size_t> held;
    // Every call of readStoredRecords, the failing one included; the region test bounds it to show
    // subblocks outside the region are not read.
    int reads = 0;
    // The read of this number answers `failure`.
    int failAt = -1;
    int failure = Status::Ok;

protected:
    // Fills the slots of one subblock from the records at its first index. at() throws for a
    // subblock the walk never produced. Slots without a record are left as they were. Header-only
    // records get a null data pointer but keep their length, distortion and raw flag.
    int readStoredRecords(std::uint8_t subband, std::uint32_t subblock,
                          std::span<WX3PlaneRecord> records) override {
        // The count goes up before the comparison, so failAt = 2 fails the third read and no later
        // one.
        if (reads++ == failAt)
            return failure;
        const std::size_t first = m_first.at({subband, subblock});
        for (std::size_t slot = 0; slot < m_perSubblock; ++slot) {
            const auto& record = m_records[first + slot];
            if (!record)
                continue;
            // A record's data is present when the whole store holds data or its own index is held.
            const bool data = m_withData || held.count(first + slot) != 0;
            records[slot].set(data ? record->data.data() : nullptr,
                              std::uint32_t(record->data.size()), record->distortion, record->raw);
        }
        return Status::Ok;
    }

private:
    // Only a reference is kept: the descriptors must outlive the client.
    const testenc::Descriptors& m_records;
    bool m_withData;
    std::size_t m_perSubblock;
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::size_t> m_first;
};

// Which descriptors one data request asks for, and the record bytes that makes.
struct Request {
    // The run's status; on failure the other fields describe whatever the body held.
    int status = Status::Ok;
    // One flag per record, in walk order, true for each descriptor the request asks for.
    std::vector<bool> wanted;
    // Sum of the data sizes of the wanted records; the test compares it against the target size.
    std::uint64_t bytes = 0;
};

// Builds the region algorithm from the settings and points it at a client plane writer over a
// request body. It runs the subband-order visitor in request mode over the store, then decodes
// what the writer put in the body.
Request requestOf(const WX3OptimizerSettings& settings, WX3PlaneStoreClient& client,
                  const testenc::Descriptors& records) {
    Request out;
    WX3RequestBodyWriter body;
    EXPECT_EQ(body.init(kOrderingSubband, -1), Status::Ok);
    WX3ClientPlaneWriter writer(body);
    const std::unique_ptr<WX3OptAlg> algorithm = settings.createROIAlgorithm(writer);
    // No algorithm, as settings without image info give, is reported as WX3NoMemory and nothing is
    // run.
    if (algorithm == nullptr) {
        out.status = Status::WX3NoMemory;
        return out;
    }
    algorithm->setRequestMode(true);
    const std::unique_ptr<WX3OptVisitor> visitor =
        algorithm->makeVisitor(kOrderingSubband, client, nullptr);
    out.status = visitor->run();
    WX3RequestBody runs;
    test::readBack(body, runs);
    // The body is a sequence of runs, each a count of consecutive descriptors and whether they are
    // asked for; each run expands into that many flags.
    while (!runs.atEnd()) {
        std::uint64_t count = 0;
        bool requested = false;
        EXPECT_EQ(runs.readRun(count, requested), Status::Ok);
        out.wanted.insert(out.wanted.end(), count, requested);
    }
    // The body may stop before the last descriptor: those it never reaches count as not asked for.
    // More flags than records would fail the test.
    EXPECT_LE(out.wanted.size(), records.size());
    out.wanted.resize(records.size(), false);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (out.wanted[i]) {
            // Asking for a descriptor with no record fails the test; such a descriptor adds no
            // bytes.
            EXPECT_TRUE(records[i].has_value()) << "descriptor " << i << " has no record";
            out.bytes += records[i] ? records[i]->data.size() : 0;
        }
    }
    return out;
}

// The size of every record together.
std::uint64_t totalBytes(const testenc::Descriptors& records) {
    // Empty entries count as zero bytes.
    std::uint64_t total = 0;
    for (const auto& record : records)
        total += record ? record->data.size() : 0;
    return total;
}

// --- Distortion weighting -------------------------------------------------------------------

TEST(MSEAdjusterTest, WeightsByColourBandAndLevel) {
    // The factor the cases expect for the second and third bands under kYIQ is the square of this
    // number.
    const float chroma = 0.5091170f * 0.5091170f;
    struct Case {
        std::uint8_t colour;
        std::uint16_t band;
        std::uint8_t subband;
        float factor;
    } const cases[] = {
        {kYIQ, 0, 3, 2.0f},       {kYIQ, 1, 3, chroma},  {kYIQ, 2, 0, chroma}, {kYIQ, 3, 3, 1.0f},
        {kYIQK, 0, 1, 2.0f},      {kYIQK, 3, 1, -1.0f},  {kCMYK, 3, 3, -1.0f}, {kCMYK, 0, 3, 1.0f},
        {kRGBK, 3, 2, -1.0f},     {kRGBK, 0, 2, 1.0f},   {1, 0, 0, 1.0f},      {1, 0, 4, 1.0f},
        {1, 0, 5, 0.5f},          {1, 0, 8, 0.5f},       {1, 2, 9, 0.25f},     {1, 0, 12, 0.25f},
        {kYIQ, 1, 5, chroma / 2}, {kCMYK, 3, 9, -0.25f},
    };
    // Each case weights 3.0 and expects 3.0 times its factor. First band gets 2 and fourth band -1
    // where the colour code weights them. Subbands 5 to 8 halve it and 9 to 12 quarter it, as {1,
    // 0, 5, 0.5} and {1, 2, 9, 0.25} show. Weights combine: {kYIQ, 1, 5} gives chroma / 2 and
    // {kCMYK, 3, 9} gives -0.25.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << int(c.colour) << " band " << c.band
                                        << " subband " << int(c.subband));
        // Three levels, subblocks of 8, four bands, so that band 3 and subband 12 both exist.
        WX3ImageInfo info = imageOf(64, 64, 3, 8, 4);
        info.colorCode = c.colour;
        MSEAdjuster adjuster(info);
        // Weights 2, 2 and -1 and a blend of 0, the values WX3OptimizerSettings starts with; with
        // blend 0 the stored value is weighted as it is.
        ASSERT_EQ(adjuster.init(2.0f, 2.0f, -1.0f, 0.0f), Status::Ok);
        EXPECT_FLOAT_EQ(adjuster.adjust(3.0f, descOf(c.subband, 0, c.band, 0)), 3.0f * c.factor);
    }
}

TEST(MSEAdjusterTest, UniformEstimateFollowsAreaSubbandGainAndBitPlane) {
    const WX3ImageInfo info = imageOf(64, 64, 3, 8, 1);
    // The expected estimate for a full 8 × 8 subblock at plane 31 in subbands 0 and 1 is 64 times
    // this per-sample constant; the other cases scale it.
    const float full = 64 * 0.0416666679f;
    // 20 x 12 at one level: the low-pass subband is 10 x 6, its second subblock 2 x 6.
    const WX3ImageInfo narrow = imageOf(20, 12, 1, 8, 1);
    struct Case {
        const WX3ImageInfo* info;
        std::uint8_t subband;
        std::uint32_t subblock;
        std::uint8_t plane;
        // Each less significant plane multiplies the estimate by four: plane 30 gives 4 times, 29
        // gives 16, and plane 0 of subband 4 gives 0.0625 times 2^62. The narrow image's two
        // subblocks of 2 × 6 and 8 × 6 give 12 and 48 samples.
        float expected;
    } const cases[] = {
        {&info, 0, 0, 31, full},
        {&info, 1, 0, 31, full},
        {&info, 2, 0, 31, full * 0.25f},
        {&info, 3, 0, 31, full * 0.25f},
        {&info, 4, 0, 31, full * 0.0625f},
        {&info, 5, 0, 31, full * 0.25f},
        {&info, 8, 0, 31, full * 0.015625f},
        {&info, 12, 0, 31, full * 0.25f * 0.25f * 0.0625f},
        {&info, 0, 0, 30, full * 4},
        {&info, 0, 0, 29, full * 16},
        {&info, 4, 0, 0, full * 0.0625f * std::ldexp(1.0f, 62)},
        {&narrow, 0, 1, 31, 12 * 0.0416666679f},
        {&narrow, 0, 0, 31, 48 * 0.0416666679f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subband " << int(c.subband) << " subblock "
                                        << c.subblock << " plane " << int(c.plane));
        EXPECT_FLOAT_EQ(uniformDistortion(descOf(c.subband, c.subblock, 0, c.plane), *c.info),
                        c.expected);
    }
}

TEST(MSEAdjusterTest, BlendMovesFromStoredToUniform) {
    const WX3ImageInfo info = imageOf(64, 64, 3, 8, 1);
    const WX3PlaneDesc desc = descOf(0, 0, 0, 30);
    const float uniform = uniformDistortion(desc, info);
    // The blend mixes linearly: 0 keeps the stored 7.0, 1 gives the estimate alone, and 0.5 the
    // average of the two.
    for (const auto& [blend, expected] :
         {std::pair{0.0f, 7.0f}, {1.0f, uniform}, {0.5f, 0.5f * uniform + 0.5f * 7.0f}}) {
        MSEAdjuster adjuster(info);
        ASSERT_EQ(adjuster.init(2.0f, 2.0f, -1.0f, blend), Status::Ok);
        EXPECT_FLOAT_EQ(adjuster.adjust(7.0f, desc), expected) << "blend " << blend;
    }
}

// --- Settings and region ----------------------------------------------------------------------

TEST(WX3OptimizerSettingsTest, StartsWithTheInitialValuesAndChoosesByTargetSize) {
    const WX3ImageInfo info = imageOf(64, 64, 3, 8, 1);
    WX3OptimizerSettings settings(info);
    EXPECT_EQ(settings.targetSize(), 0u);
    EXPECT_EQ(settings.firstBandWeight(), 2.0f);
    EXPECT_EQ(settings.fourthBandWeight(), -1.0f);
    EXPECT_EQ(settings.levelWeightBase(), 2.0f);
    EXPECT_EQ(settings.distortionBlend(), 0.0f);
    EXPECT_EQ(settings.regionRect(), info.cropRect());
    EXPECT_EQ(settings.locator(), nullptr);
    // Target 0 chooses the lossless walk; any other target, down to 1 and up to the largest value,
    // chooses the one-pass algorithm.
    for (const auto& [target, kind] :
         {std::pair<std::uint64_t, int>{0, WX3OptimizerSettings::kLossless},
          {1, WX3OptimizerSettings::kOnePass},
          {~std::uint64_t(0), WX3OptimizerSettings::kOnePass}}) {
        settings.setTargetSize(target);
        EXPECT_EQ(settings.chooseAlgorithm(), kind) << "target " << target;
    }
    WX3RequestBodyWriter body;
    WX3ClientPlaneWriter writer(body);
    // Kind 2 is not an algorithm and gives null. Settings built without image info give null even
    // for a known kind.
    EXPECT_EQ(settings.createAlgorithm(2, writer), nullptr);
    EXPECT_NE(settings.createAlgorithm(WX3OptimizerSettings::kOnePass, writer), nullptr);
    EXPECT_NE(settings.createAlgorithm(WX3OptimizerSettings::kLossless, writer), nullptr);
    EXPECT_EQ(WX3OptimizerSettings().createAlgorithm(WX3OptimizerSettings::kLossless, writer),
              nullptr);
}

TEST(WX3OptimizerSettingsTest, RegionDecidesWhichDescriptorsAreRelevant) {
    const WX3ImageInfo info = imageOf(64, 64, 3, 8, 1);
    WX3RequestBodyWriter body;
    WX3ClientPlaneWriter writer(body);
    // Rectangles hold inclusive corners in the coordinates of their level: {0, 0, 63, 63} is the
    // whole 64 × 64 image at level 0, {0, 0, 31, 31} the whole image at level 1.
    struct Case {
        const char* name;
        IntRect rect;
        std::uint8_t level;
        bool locator;
        // Subband, subblock, relevant.
        std::vector<std::tuple<std::uint8_t, std::uint32_t, bool>> expect;
    } const cases[] = {
        {"whole image", {0, 0, 63, 63}, 0, false, {{0, 0, true}, {12, 15, true}, {9, 0, true}}},
        // Subbands 9-12 hold the finest level's details, which a level-1 scene does without.
        {"whole image a level coarser",
         {0, 0, 31, 31},
         1,
         true,
         {{0, 0, true}, {5, 3, true}, {9, 0, true}, {10, 0, false}, {12, 15, false}}},
        {"top left corner",
         {0, 0, 7, 7},
         0,
         true,
         {{12, 0, true}, {12, 15, false}, {9, 3, false}, {0, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX3OptimizerSettings settings(info);
        ASSERT_EQ(settings.setRegion(c.rect, c.level, 3), Status::Ok);
        // The whole image at level 0 needs no locator; every other region, even the whole image at
        // a coarser level, gets one.
        EXPECT_EQ(settings.locator() != nullptr, c.locator);
        const auto algorithm = settings.createROIAlgorithm(writer);
        ASSERT_NE(algorithm, nullptr);
        // With 8 × 8 subblocks, subband 12 at the finest level is 32 × 32 and has 16 subblocks: a
        // top-left 8 × 8 region reaches only its first, and subblock 3 of subband 9 lies outside.
        for (const auto& [subband, subblock, relevant] : c.expect)
            EXPECT_EQ(algorithm->isRelevant(descOf(subband, subblock, 0, 0)), relevant)
                << "subband " << int(subband) << " subblock " << subblock;
    }
}

TEST(WX3OptimizerSettingsTest, FailedRegionKeepsTheOneBefore) {
    const WX3ImageInfo info = imageOf(64, 64, 3, 8, 1);
    WX3OptimizerSettings settings(info);
    ASSERT_EQ(settings.setRegion({8, 8, 15, 15}, 0, 3), Status::Ok);
    const WX3SubblockRectLocator* first = settings.locator();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(settings.regionRectDiffers());
    EXPECT_FALSE(settings.regionLevelDiffers());
    // Each case is out of range in one value: a right edge past 63, level 4 of a three-level
    // image, a negative left edge, and a limit of 4.
    for (const auto& [rect, level, limit] : {std::tuple{IntRect{0, 0, 64, 63}, 0, 3},
                                             {IntRect{0, 0, 31, 31}, 4, 3},
                                             {IntRect{-1, 0, 3, 3}, 0, 3},
                                             {IntRect{0, 0, 3, 3}, 0, 4}}) {
        // A rejected region returns WX3NotFound and leaves the locator object and rectangle of the
        // region before it in place.
        EXPECT_EQ(settings.setRegion(rect, std::uint8_t(level), std::uint8_t(limit)),
                  Status::WX3NotFound);
        EXPECT_EQ(settings.locator(), first);
        EXPECT_EQ(settings.regionRect(), (IntRect{8, 8, 15, 15}));
    }
}

// --- Selection pieces -------------------------------------------------------------------------

TEST(WX3OptimizerPiecesTest, RunVarintSizeHasFiveBitsThenSevenPerByte) {
    // The first byte holds 5 bits and each further byte 7. Values to 31 take one byte, to 4095 (12
    // bits) two, below 2^19 three, and below 2^54 at most eight. All larger values, up to the
    // largest 64-bit one, take nine.
    for (const auto& [n, size] : {std::pair<std::uint64_t, int>{0, 1},
                                  {31, 1},
                                  {32, 2},
                                  {4095, 2},
                                  {4096, 3},
                                  {(1u << 19) - 1, 3},
                                  {1u << 19, 4},
                                  {(std::uint64_t(1) << 54) - 1, 8},
                                  {std::uint64_t(1) << 54, 9},
                                  {~std::uint64_t(0), 9}})
        EXPECT_EQ(runVarintSize(n), size) << n;
}

// Equal keys come out by precedence, whatever order they went in: coarser resolution, lower
// component, more significant plane, earlier slot.
TEST(WX3OptimizerPiecesTest, HeapGivesTheSmallestKeyFirstAndEqualKeysByPrecedence) {
    // A fixed seed keeps the entries the same on every run. Keys from -25 to 24 and small
    // precedence ranges make many ties.
    std::mt19937 random(7);
    std::vector<std::pair<double, WX3OptPrecedence>> entries(200);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {double(random() % 50) - 25.0,
                      {std::uint8_t(random() % 3), std::uint16_t(random() % 2),
                       std::uint8_t(random() % 4), random() % 1000}};
    WX3OptBundleHeap heap(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        heap.push(entries[i].first,
                  WX3OptBundle{nullptr, -entries[i].first, 0, i, entries[i].second});
    std::vector<std::pair<double, WX3OptPrecedence>> popped;
    while (!heap.isEmpty()) {
        const WX3OptBundle bundle = heap.pop();
        popped.emplace_back(-bundle.slope, bundle.precedence);
    }
    // Sorting pairs orders by key and then by precedence, the order the heap must give.
    std::sort(entries.begin(), entries.end());
    EXPECT_TRUE(popped == entries);
}

TEST(WX3OptimizerPiecesTest, BudgetChargesNeverEmptyIt) {
    const WX3ImageInfo info = imageOf(16, 16, 1, 8, 1);
    WX3RequestBodyWriter body;
    WX3ClientPlaneWriter writer(body);
    WX3OptimizerSettings settings(info);
    // Target 0 leaves a one-pass algorithm with an unlimited budget. A target within 5 of the
    // largest value is treated as unlimited too.
    EXPECT_EQ(settings.createAlgorithm(WX3OptimizerSettings::kOnePass, writer)->remainingBudget(),
              WX3OptAlg::kUnlimited);
    settings.setTargetSize(~std::uint64_t(0) - 5);
    EXPECT_EQ(settings.createROIAlgorithm(writer)->remainingBudget(), WX3OptAlg::kUnlimited);
    settings.setTargetSize(100);
    const auto algorithm = settings.createROIAlgorithm(writer);
    algorithm->consumeBudget(30);
    EXPECT_EQ(algorithm->remainingBudget(), 70u);
    // With charging off, consuming changes nothing; turning it back on resumes from 70.
    algorithm->setBudgetCharging(false);
    algorithm->consumeBudget(30);
    EXPECT_EQ(algorithm->remainingBudget(), 70u);
    algorithm->setBudgetCharging(true);
    algorithm->consumeBudget(70);
    // The budget never drops below 1: spending all 70 left, or more than is left, leaves 1.
    EXPECT_EQ(algorithm->remainingBudget(), 1u);
    algorithm->consumeBudget(1000);
    EXPECT_EQ(algorithm->remainingBudget(), 1u);
}

// --- Runs over a coded image ------------------------------------------------------------------

constexpr std::uint32_t kWidth = 48;
constexpr std::uint32_t kHeight = 40;

// An RGB image whose records carry their distortion values, in the request's subband order.
struct CodedImage {
    // Three bands of generated samples from 0 to 255, the peak psnrOf takes.
    testenc::SourceImage source = testenc::generatedImage(kWidth, kHeight, 3, 5, 0, 255);
    testenc::EncodedImage image = encode(source);
    // Must match `encode`: two levels, subblocks of 16, three bands, distortion values stored.
    WX3ImageInfo info = imageOf(kWidth, kHeight, 2, 16, 3, true);

    static testenc::EncodedImage encode(const testenc::SourceImage& source) {
        testenc::EncodeOptions options;
        options.levels = 2;
        options.subblock = 16;
        options.distortion = true;
        options.ordering = kOrderingSubband;
        return testenc::encodeImage(source, options);
    }

    const testenc::Descriptors& records() const { return image.descriptors; }

    // The container of only the chosen records, decoded whole: the PSNR against the source,
    // infinite when equal.
    double psnrOf(const std::vector<bool>& wanted) const {
        testenc::EncodedImage chosen = image;
        testenc::Descriptors kept = image.descriptors;
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (!wanted[i])
                kept[i].reset();
        testenc::PlanesetLayout layout;
        layout.orderingKind = kOrderingSubband;
        layout.distortion = true;
        chosen.planeset = testenc::planesetPayload(kept, 0, layout);
        auto stream = fixtures::memoryStreamWith(
            testenc::writeContainer(testenc::kWX4Version, {{chosen, {}, {}}}, false));
        WX3FileSimpleContainer container(*stream, true);
        EXPECT_EQ(container.open(), Status::Ok);
        WX3FileSimpleImageSource imageSource(container, 1);
        EXPECT_EQ(imageSource.open(), Status::Ok);
        WX3FileSimplePlaneSource planes(imageSource, kWX3MemoryModelDefault);
        EXPECT_EQ(planes.open(), Status::Ok);
        WX3FileSimpleDecoderTool tool;
        EXPECT_EQ(tool.attach(planes), Status::Ok);
        const PXIPixel& pixel = *tool.pixelProps();
        PXIBandBuffer buffer(pixel, kWidth, kHeight);
        EXPECT_EQ(tool.read(PXISceneRect(0, 0, kWidth, kHeight, 1.0), buffer), Status::Ok);
        double squares = 0.0;
        for (std::uint16_t b = 0; b < 3; ++b)
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const double e = double(buffer.rowData(b, y)[x]) -
                                     double(source.bands[b].samples[y * kWidth + x]);
                    squares += e * e;
                }
        // Mean over all samples of the three bands; PSNR is taken against a peak of 255.
        const double mse = squares / (3.0 * kWidth * kHeight);
        return mse == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
};

class WX3OptimizerRunTest : public testing::Test {
protected:
    // Every helper indexes records by descriptor number, so there must be exactly one entry per
    // descriptor of the image.
    void SetUp() override { ASSERT_EQ(coded.records().size(), planeDescCount(coded.info)); }

    // Target 0 asks for the lossless walk; `withData` makes every record held, as after a full
    // download.
    Request requestWith(std::uint64_t target, bool withData = false) {
        DescriptorStoreClient client(coded.info, coded.records(), withData);
        WX3OptimizerSettings settings(coded.info);
        settings.setTargetSize(target);
        return requestOf(settings, client, coded.records());
    }

    CodedImage coded;
};

TEST_F(WX3OptimizerRunTest, LosslessWalkAsksForEveryKnownHeaderNotHeld) {
    // The lossless request asks for exactly the descriptors that have a record, all their bytes,
    // and decodes to the source exactly.
    const Request all = requestWith(0);
    ASSERT_EQ(all.status, Status::Ok);
    for (std::size_t i = 0; i < all.wanted.size(); ++i)
        ASSERT_EQ(all.wanted[i], coded.records()[i].has_value()) << "descriptor " << i;
    EXPECT_EQ(all.bytes, totalBytes(coded.records()));
    EXPECT_EQ(coded.psnrOf(all.wanted), INFINITY);

    // With every record held there is nothing left to ask for.
    const Request none = requestWith(0, true);
    ASSERT_EQ(none.status, Status::Ok);
    EXPECT_EQ(std::count(none.wanted.begin(), none.wanted.end(), true), 0);
}

TEST_F(WX3OptimizerRunTest, BudgetAboveEverythingChoosesTheLosslessPlanes) {
    const Request lossless = requestWith(0);
    // Budgets above twice the total, up to 2^40, must choose the same set as target 0.
    for (const std::uint64_t target :
         {2 * totalBytes(coded.records()) + 1000, std::uint64_t(1) << 40}) {
        const Request chosen = requestWith(target);
        ASSERT_EQ(chosen.status, Status::Ok);
        EXPECT_EQ(chosen.wanted, lossless.wanted) << "target " << target;
    }
}

TEST_F(WX3OptimizerRunTest, RequestedBytesStayWithinTargetAndPsnrNeverFalls) {
    const std::uint64_t total = totalBytes(coded.records());
    double last = -INFINITY;
    std::uint64_t lastBytes = 0;
    // Fractions of the whole, in thousandths.
    for (const std::uint64_t share : {0, 1, 5, 20, 60, 150, 300, 500, 750, 990, 1010}) {
        const std::uint64_t target = std::max<std::uint64_t>(1, total * share / 1000);
        SCOPED_TRACE(testing::Message() << "target " << target << " of " << total);
        const Request chosen = requestWith(target);
        ASSERT_EQ(chosen.status, Status::Ok);
        // Each larger target must ask for no fewer bytes and decode no worse; the last, 101% of
        // the total, must be lossless.
        EXPECT_LE(chosen.bytes, target);
        EXPECT_GE(chosen.bytes, lastBytes);
        const double psnr = coded.psnrOf(chosen.wanted);
        EXPECT_GE(psnr, last);
        last = psnr;
        lastBytes = chosen.bytes;
    }
    EXPECT_EQ(last, INFINITY);
}

TEST_F(WX3OptimizerRunTest, OnlySubblocksOfTheRegionAreRequested) {
    const Request lossless = requestWith(0);
    const std::vector<WX3PlaneDesc> walk = descriptorsOf(coded.info);
    for (const std::uint64_t target : {std::uint64_t(0), std::uint64_t(1) << 40}) {
        SCOPED_TRACE(testing::Message() << "target " << target);
        WX3OptimizerSettings settings(coded.info);
        settings.setTargetSize(target);
        // A region inside the image at level 0 with a limit of 2, the image's level count.
        ASSERT_EQ(settings.setRegion({30, 20, 40, 30}, 0, 2), Status::Ok);
        const WX3SubblockRectLocator& region = *settings.locator();
        DescriptorStoreClient client(coded.info, coded.records(), false);
        const Request chosen = requestOf(settings, client, coded.records());
        ASSERT_EQ(chosen.status, Status::Ok);
        std::size_t inside = 0;
        for (std::size_t i = 0; i < walk.size(); ++i) {
            const bool needed = region.isNeeded(walk[i].subband, walk[i].subblock);
            inside += needed && lossless.wanted[i] ? 1 : 0;
            // A descriptor is asked for exactly when its subblock is needed by the region and the
            // lossless walk asks for it.
            ASSERT_EQ(chosen.wanted[i], needed && lossless.wanted[i]) << "descriptor " << i;
        }
        EXPECT_GT(inside, 0u);
        EXPECT_LT(inside,
                  std::size_t(std::count(lossless.wanted.begin(), lossless.wanted.end(), true)));
        // Subblocks outside are skipped without being read.
        EXPECT_LT(client.reads, int(walk.size() / (3 * 32)));
    }
}

// --- Small fixtures of hand-made records ------------------------------------------------------

testenc::Record recordOf(std::size_t length, std::uint16_t distortion) {
    // Fills `length` bytes with one repeated value, so only the length matters to the optimizer;
    // `distortion` is the record's stored 16-bit value.
    testenc::Record record;
    record.data.assign(length, 0x5A);
    record.distortion = distortion;
    return record;
}

// 0x4000 is 2.0 as a float.
constexpr std::uint16_t kTwo = 0x4000;

// Each image is one 8 × 8 subblock at no level, so descriptor b × 32 + p is plane p of band b:
// {32} is band 1's first plane, {256} band 8's.
TEST(WX3OptimizerSelectionTest, ChoosesWithinBudgetBySlope) {
    struct Case {
        const char* name;
        std::uint8_t colour;
        std::uint16_t bands;
        // Per band, per plane from 0: length and distortion.
        std::vector<std::vector<std::pair<std::size_t, std::uint16_t>>> planes;
        std::set<std::size_t> held;
        std::uint64_t target;
        std::set<std::size_t> wanted;
    } const cases[] = {
        {"nothing fits", 1, 1, {{{10, kTwo}, {10, kTwo}}}, {}, 9, {}},
        // The run entries the bundle saves make its cost 0, yet its 2 bytes exceed the budget.
        {"credit for saved runs", 1, 1, {{{2, kTwo}, {10, kTwo}}}, {}, 1, {}},
        // The two planes make one bundle of 20 bytes; one byte short of its cost, a retry one
        // byte below its size still takes the first plane.
        {"shorter run retried", 1, 1, {{{10, kTwo}, {10, kTwo}}}, {}, 19, {0}},
        {"whole run", 1, 1, {{{10, kTwo}, {10, kTwo}}}, {}, 21, {0, 1}},
        {"worse plane alone left out", 1, 1, {{{10, 0x4400}, {30, 0x3C00}}}, {}, 35, {0}},
        // A held plane costs nothing and is not asked for again.
        {"held plane not counted", 1, 1, {{{1000, kTwo}, {10, kTwo}}}, {0}, 20, {1}},
        {"best band first", 1, 2, {{{10, 0x3F80}}, {{10, 0x4100}}}, {}, 14, {32}},
        // A fourth ink band only adds error with its weight of -1: it goes last, whole.
        {"fourth band last, budget for three",
         kCMYK,
         4,
         {{{10, kTwo}}, {{10, kTwo}}, {{10, kTwo}}, {{4, kTwo}, {4, kTwo}}},
         {},
         34,
         {0, 32, 64}},
        {"fourth band last, budget for all",
         kCMYK,
         4,
         {{{10, kTwo}}, {{10, kTwo}}, {{10, kTwo}}, {{4, kTwo}, {4, kTwo}}},
         {},
         60,
         {0, 32, 64, 96, 97}},
        {"nine bands, the last the best",
         1,
         9,
         {{{10, kTwo}},
          {{10, kTwo}},
          {{10, kTwo}},
          {{10, kTwo}},
          {{10, kTwo}},
          {{10, kTwo}},
          {{10, kTwo}},
          {{10, kTwo}},
          {{10, 0x4100}}},
         {},
         14,
         {256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX3ImageInfo info = imageOf(8, 8, 0, 8, c.bands, true);
        info.colorCode = c.colour;
        testenc::Descriptors records(std::size_t(c.bands) * 32);
        for (std::size_t b = 0; b < c.planes.size(); ++b)
            for (std::size_t p = 0; p < c.planes[b].size(); ++p)
                records[b * 32 + p] = recordOf(c.planes[b][p].first, c.planes[b][p].second);
        // No record is held but those listed, so every other one is a candidate for the budget.
        DescriptorStoreClient client(info, records, false);
        client.held = c.held;
        WX3OptimizerSettings settings(info);
        settings.setTargetSize(c.target);
        const Request chosen = requestOf(settings, client, records);
        ASSERT_EQ(chosen.status, Status::Ok);
        std::set<std::size_t> wanted;
        for (std::size_t i = 0; i < chosen.wanted.size(); ++i)
            if (chosen.wanted[i])
                wanted.insert(i);
        EXPECT_EQ(wanted, c.wanted);
        // Whatever is chosen, its bytes never exceed the target.
        EXPECT_LE(chosen.bytes, c.target);
    }
}

// Records without distortion values are all worth the same: the coarsest resolution goes first,
// in it one component after another, and in each the most significant plane of every subblock
// before the next plane of any. Unless an estimate is blended in, which gives them a worth.
TEST(WX3OptimizerSelectionTest, WithoutDistortionValuesTheCoarsestGoesFirst) {
    // Subband, subblock, band, plane.
    using Plane = std::tuple<std::uint8_t, std::uint32_t, std::uint16_t, std::uint8_t>;
    // 16 x 8 at one level in subblocks of 4: subband 0 and subbands 1 to 4 (resolution 1) of
    // two subblocks each.
    const auto twoPlanesEverywhere = [](std::uint16_t bands) {
        std::vector<Plane> out;
        for (std::uint8_t subband = 0; subband <= 4; ++subband)
            for (std::uint32_t subblock = 0; subblock < 2; ++subblock)
                for (std::uint16_t band = 0; band < bands; ++band)
                    for (std::uint8_t plane = 0; plane < 2; ++plane)
                        out.emplace_back(subband, subblock, band, plane);
        return out;
    };
    struct Case {
        const char* name;
        std::uint16_t bands;
        float blend;
        // Of 100 bytes each, but those of `large` of 1000.
        std::vector<Plane> records;
        std::set<Plane> held;
        std::set<Plane> large;
        // The target holds this many records of 100 bytes, and what their runs cost.
        std::uint64_t fits;
        std::set<Plane> wanted;
    } const cases[] = {
        {"the top plane of every subblock first",
         1,
         0.0f,
         twoPlanesEverywhere(1),
         {},
         {},
         2,
         {{0, 0, 0, 0}, {0, 1, 0, 0}}},
        {"then the next resolution, top planes first",
         1,
         0.0f,
         twoPlanesEverywhere(1),
         {},
         {},
         6,
         {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 0}, {1, 1, 0, 0}}},
        {"one component after another",
         3,
         0.0f,
         twoPlanesEverywhere(3),
         {},
         {},
         5,
         {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}}},
        {"held planes are not asked for again",
         1,
         0.0f,
         twoPlanesEverywhere(1),
         {{0, 0, 0, 0}, {0, 1, 0, 0}},
         {},
         2,
         {{0, 0, 0, 1}, {0, 1, 0, 1}}},
        // Its band stops there; the other bands go on.
        {"a plane too large is passed over",
         1,
         0.0f,
         twoPlanesEverywhere(1),
         {},
         {{0, 0, 0, 0}},
         2,
         {{0, 1, 0, 0}, {0, 1, 0, 1}}},
        {"a lower plane of the coarsest subband",
         1,
         0.0f,
         {{0, 0, 0, 5}, {4, 0, 0, 0}},
         {},
         {},
         1,
         {{0, 0, 0, 5}}},
        // The estimate grows fourfold with each more significant plane.
        {"an estimate blended in ranks by it",
         1,
         1.0f,
         {{0, 0, 0, 5}, {4, 0, 0, 0}},
         {},
         {},
         1,
         {{4, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without distortion values, asserted next, so every record's stored value is 0 and
        // only order or a blended estimate ranks them.
        const WX3ImageInfo info = imageOf(16, 8, 1, 4, c.bands);
        ASSERT_EQ(info.distortion, 0);
        const std::vector<WX3PlaneDesc> walk = descriptorsOf(info);
        std::map<Plane, std::size_t> indexOf;
        // Maps each plane tuple to its descriptor index in the walk, the order records and
        // requests use.
        for (std::size_t i = 0; i < walk.size(); ++i)
            indexOf[{walk[i].subband, walk[i].subblock, walk[i].band, walk[i].plane}] = i;
        testenc::Descriptors records(walk.size());
        for (const Plane& plane : c.records)
            records[indexOf.at(plane)] = recordOf(c.large.count(plane) != 0 ? 1000 : 100, 0);
        DescriptorStoreClient client(info, records, false);
        for (const Plane& plane : c.held)
            client.held.insert(indexOf.at(plane));
        WX3OptimizerSettings settings(info);
        // Sixty bytes above the records' own leave room for the runs that frame them; the run
        // entries cost bytes of the budget too.
        settings.setTargetSize(100 * c.fits + 60);
        // Blend 0 leaves the stored zeros; blend 1 ranks by the uniform estimate alone.
        settings.setDistortionBlend(c.blend);
        const Request chosen = requestOf(settings, client, records);
        ASSERT_EQ(chosen.status, Status::Ok);
        std::set<Plane> wanted;
        for (std::size_t i = 0; i < chosen.wanted.size(); ++i)
            if (chosen.wanted[i])
                wanted.insert({walk[i].subband, walk[i].subblock, walk[i].band, walk[i].plane});
        EXPECT_EQ(wanted, c.wanted);
    }
}

// --- Failures ---------------------------------------------------------------------------------

// Counts calls and answers `failure` from the one numbered `failAt`.
class FailingWriter final : public WX3PlaneWriter {
public:
    // begin and finish always succeed; only writeRecord, skip and skipMany count, so failAt = 40
    // fails the forty-first of those.
    FailingWriter() : WX3PlaneWriter(kOrderingSubband, kLayoutInterleaved) {}
    int begin() override { return Status::Ok; }
    int writeRecord(const WX3PlaneDesc&, WX3PlaneRecord&) override { return call(); }
    int skip() override { return call(); }
    int skipMany(std::uint64_t) override { return call(); }
    int finish() override { return Status::Ok; }

    int calls = 0;
    int failAt = -1;

private:
    // The count goes up on every call, so only the numbered call fails.
    int call() { return calls++ == failAt ? Status::WX3ShortWrite : Status::Ok; }
};

class StopAfter final : public PXIInterruptDelegate {
public:
    explicit StopAfter(int steps) : m_steps(steps) {}
    // Answers Ok three times and WX3BadState on the fourth call; after that the count is below
    // zero and every call answers Ok again.
    int interruptStatus() override { return m_steps-- == 0 ? Status::WX3BadState : Status::Ok; }

private:
    int m_steps;
};

TEST_F(WX3OptimizerRunTest, FailuresEndTheRunWithTheirStatus) {
    enum class Fault { None, Store, Writer, Interrupt, Order };
    struct Case {
        const char* name;
        Fault fault;
        int status;
    } const cases[] = {
        {"none", Fault::None, Status::Ok},
        {"store read", Fault::Store, Status::WX3ShortRead},
        {"writer", Fault::Writer, Status::WX3ShortWrite},
        {"interrupted", Fault::Interrupt, Status::WX3BadState},
        {"unknown order", Fault::Order, Status::WX3NoMemory},
    };
    // Each fault is tried under the lossless walk and under a 500-byte budget, so both algorithms
    // must pass the status through.
    for (const std::uint64_t target : {std::uint64_t(0), std::uint64_t(500)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", target " << target);
            DescriptorStoreClient client(coded.info, coded.records(), false);
            FailingWriter writer;
            StopAfter stop(3);
            WX3ProgressCounter progress;
            // The progress counter gets the interrupting delegate only in the interrupt case;
            // otherwise it has none.
            progress.init(nullptr, c.fault == Fault::Interrupt ? &stop : nullptr);
            if (c.fault == Fault::Store) {
                // The third store read fails with WX3ShortRead; the run must end with that status.
                client.failAt = 2;
                client.failure = Status::WX3ShortRead;
            }
            if (c.fault == Fault::Writer)
                writer.failAt = 40;
            WX3OptimizerSettings settings(coded.info);
            settings.setTargetSize(target);
            const auto algorithm = settings.createROIAlgorithm(writer);
            algorithm->setRequestMode(true);
            // An ordering of 2 is expected to end the run with WX3NoMemory rather than walk the
            // store.
            const auto visitor = algorithm->makeVisitor(
                c.fault == Fault::Order ? std::uint8_t(2) : kOrderingSubband, client, &progress);
            EXPECT_EQ(visitor->run(), c.status);
            // A run that succeeds must have written something.
            if (c.status == Status::Ok) {
                EXPECT_GT(writer.calls, 0);
            }
        }
    }
}

// --- Local copies -----------------------------------------------------------------------------

// A stream that cannot tell where it is.
class PositionlessStream final : public fixtures::RecordingStream {
public:
    using RecordingStream::RecordingStream;
    // Reports no position, so writePayload cannot tell where the payload starts.
    std::int64_t tell() override { return -1; }
};

// A local copy holds the records whose data has arrived: after a full download the encoder's
// whole planeset, after a partial one the planeset of only those records.
TEST(WX3OptimizerWriterDriverTest, LocalCopyWritesThePlanesetOfTheHeldRecords) {
    const testenc::SourceImage source = testenc::generatedImage(40, 24, 1, 9, 0, 255);
    testenc::EncodeOptions options;
    options.levels = 2;
    options.subblock = 8;
    options.ordering = kOrderingPipe;
    // Pipe order with data first, unlike the subband order of the other tests; the client, writer,
    // visitor and layout below must all use the same.
    options.layout = kLayoutDataFirst;
    options.distortion = true;
    const testenc::EncodedImage image = testenc::encodeImage(source, options);
    // Matches the encode options: two levels, subblocks of 8, one band, distortion stored.
    const WX3ImageInfo info = imageOf(40, 24, 2, 8, 1, true);
    testenc::PlanesetLayout layout;
    layout.orderingKind = kOrderingPipe;
    layout.layout = kLayoutDataFirst;
    layout.distortion = true;

    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full download" : "partial download");
        DescriptorStoreClient client(info, image.descriptors, full, kOrderingPipe);
        testenc::Bytes expected = image.planeset;
        if (!full) {
            testenc::Descriptors kept(image.descriptors.size());
            // Every third descriptor with non-empty data is held, and the expected planeset is
            // built from those alone.
            for (std::size_t i = 0; i < kept.size(); i += 3) {
                if (image.descriptors[i] && !image.descriptors[i]->data.empty()) {
                    kept[i] = image.descriptors[i];
                    client.held.insert(i);
                }
            }
            ASSERT_FALSE(client.held.empty());
            expected = testenc::planesetPayload(kept, 0, layout);
        }
        WX3OptimizerSettings settings(info);
        auto out = fixtures::memoryStreamWith({});
        // A file writer in pipe order with data first, writing to `out`.
        const auto writer =
            createFilePlaneWriter(kOrderingPipe, kLayoutDataFirst, *out, nullptr, true, 0);
        ASSERT_NE(writer, nullptr);
        auto algorithm = settings.createROIAlgorithm(*writer);
        ASSERT_NE(algorithm, nullptr);
        auto visitor = algorithm->makeVisitor(kOrderingPipe, client, nullptr);
        WX3OptimizerWriterDriver driver(*writer, std::move(visitor), std::move(algorithm));
        // The driver is written through its stream delegate interface, the way its user calls it.
        DBIndirectStreamDelegate& delegate = driver;
        ASSERT_EQ(delegate.write(*out), Status::Ok);
        EXPECT_EQ(fixtures::contentOf(*out), expected);

        PositionlessStream positionless(*out);
        // With a stream whose tell() returns -1 the payload write fails with WX3PositionFailed.
        EXPECT_EQ(driver.writePayload(positionless), Status::WX3PositionFailed);
    }
}

} // namespace
} // namespace Parvix
