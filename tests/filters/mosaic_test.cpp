#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/FakeStageManager.h"
#include "support/fixtures/GatedStage.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::FakeStageManager;
using fixtures::SyntheticStage;

// A tile of the synthetic pattern: w x h pixels from pixel (x, y) of the whole image, placed by
// geo coordinates with the map's y axis pointing up from 1000.
FakeStageManager::Image tile(std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h,
                             int levels = 0, double resolution = 1.0) {
    FakeStageManager::Image image;
    image.options.width = w;
    image.options.height = h;
    image.options.levels = levels;
    image.options.xOrigin = x;
    image.options.yOrigin = y;
    image.geo = PXIGeoCoordinates(double(x) * resolution, 1000.0 - double(y) * resolution,
                                  resolution, -resolution, 0, 0);
    return image;
}

StageRef<PXIMosaicFilter> mosaicOf(FakeStageManager& manager, int* status = nullptr,
                                   bool allowDifferent = false) {
    auto mosaic = StageRef<PXIMosaicFilter>::adopt(PXIMosaicFilter::create());
    const int s = mosaic->initialize(&manager, nullptr, allowDifferent, true, 0);
    if (status)
        *status = s;
    else
        EXPECT_EQ(s, 0);
    return mosaic;
}

TEST(MosaicAssembly, CommonGridAndRange) {
    auto pair = FakeStageManager::create({tile(0, 0, 1000, 1000), tile(1000, 0, 1000, 1000)});
    auto mosaic = mosaicOf(*pair);
    EXPECT_EQ(mosaic->width(), 2000u);
    EXPECT_EQ(mosaic->height(), 1000u);
    EXPECT_EQ(*mosaic->geoCoordinates(), PXIGeoCoordinates(0, 1000, 1, -1, 0, 0));
    EXPECT_EQ(pair->live(), 0); // assembly holds no image open

    // 3000 x 2000 whose images reach down to 1/64: the whole mosaic fits 1024 pixels at 1/128.
    auto large = FakeStageManager::create({tile(0, 0, 3000, 2000, 6)});
    EXPECT_EQ(mosaicOf(*large)->minMagnification(), 1.0 / 128);

    // Resolutions 1 and 2: the mosaic takes the finer one.
    auto mixed = FakeStageManager::create({tile(0, 0, 100, 100), tile(50, 0, 50, 50, 0, 2.0)});
    auto fine = mosaicOf(*mixed, nullptr, true);
    EXPECT_EQ(fine->geoCoordinates()->xResolution(), 1.0);
    EXPECT_EQ(fine->width(), 200u); // image 1 covers map x 100 to 200

    // An image whose pixels have alpha gives the mosaic an alpha band, transparent background.
    FakeStageManager::Image rgba = tile(100, 0, 50, 50);
    rgba.options.scheme = PXColorSchemeRGB | PXColorSchemeAlpha;
    rgba.options.bands = 4;
    auto withAlpha = FakeStageManager::create({tile(0, 0, 100, 100), rgba});
    auto alpha = mosaicOf(*withAlpha);
    ASSERT_EQ(alpha->pixelProps()->numBands(), 4);
    EXPECT_EQ(alpha->backgroundPixel()->sample(3).valueAsDouble(), 0);
}

TEST(MosaicAssembly, CollectsTheImagesMetadata) {
    FakeStageManager::Image north = tile(0, 0, 10, 10), south = tile(0, 10, 10, 10);
    north.inputName = "north";
    north.inputFileSize = 100;
    south.inputName = "south";
    south.inputFileSize = 50;
    auto manager = FakeStageManager::create({north, south});
    auto mosaic = mosaicOf(*manager);
    const PXIMetadataView view(*mosaic->metadata());
    const char* name = nullptr;
    ASSERT_EQ(view.inputName(name), 0);
    EXPECT_STREQ(name, "north, south");
    double size = 0;
    ASSERT_EQ(view.inputFileSize(size), 0);
    EXPECT_EQ(size, 150);
}

TEST(MosaicAssembly, RefusesGridsThatCannotBeBuilt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FakeStageManager::Image skewed = tile(1000, 0, 1000, 1000);
    skewed.geo.setXResolution(1.001);
    FakeStageManager::Image flipped = tile(1000, 0, 1000, 1000);
    flipped.geo.setYResolution(1);
    FakeStageManager::Image zero = tile(0, 0, 10, 10);
    zero.geo.setXResolution(0);
    FakeStageManager::Image notANumber = tile(0, 0, 10, 10);
    notANumber.geo.setYResolution(nan);
    FakeStageManager::Image tiny = tile(0, 0, 10, 10);
    tiny.geo.setXResolution(1e-320);
    FakeStageManager::Image far = tile(0, 0, 10, 10);
    far.geo.setX(1e12);
    FakeStageManager::Image lost = tile(0, 0, 10, 10);
    lost.geo.setY(std::numeric_limits<double>::infinity());
    struct {
        const char* name;
        std::vector<FakeStageManager::Image> images;
        int status;
    } const cases[] = {
        {"no images", {}, Status::FilterNoResamplerOrStage},
        {"resolution off by one pixel",
         {tile(0, 0, 1000, 1000), skewed},
         Status::MosaicXResolutionDiffers},
        {"y resolution of another sign",
         {tile(0, 0, 1000, 1000), flipped},
         Status::MosaicYResolutionDiffers},
        {"zero resolution", {tile(0, 0, 10, 10), zero}, Status::MosaicGridInvalid},
        {"NaN resolution", {notANumber}, Status::MosaicGridInvalid},
        {"denormal resolution", {tiny}, Status::MosaicGridInvalid},
        {"origins 10^12 apart", {tile(0, 0, 10, 10), far}, Status::MosaicGridInvalid},
        {"infinite origin", {lost}, Status::MosaicGridInvalid},
    };
    for (const auto& t : cases) {
        auto manager = FakeStageManager::create(t.images);
        int status = 0;
        (void)mosaicOf(*manager, &status);
        EXPECT_EQ(status, t.status) << t.name;
    }
}

// The source pattern cut into tiles, abutting or overlapping, reads back exactly.
TEST(MosaicReading, SplitAndReassemble) {
    const std::vector<std::vector<FakeStageManager::Image>> layouts = {
        // Origins on multiples of 4, so that every level up to 1/4 places them on whole pixels.
        {tile(0, 0, 48, 40), tile(48, 0, 52, 40), tile(0, 40, 48, 40), tile(48, 40, 52, 40)},
        {tile(0, 0, 60, 48), tile(40, 0, 60, 48), tile(0, 32, 60, 48), tile(40, 32, 60, 48)},
    };
    SyntheticStage::Options whole;
    whole.width = 100;
    whole.height = 80;
    auto source = SyntheticStage::create(whole);
    for (std::size_t layout = 0; layout < layouts.size(); ++layout) {
        auto manager = FakeStageManager::create(layouts[layout]);
        auto mosaic = mosaicOf(*manager);
        ASSERT_EQ(mosaic->width(), 100u);
        ASSERT_EQ(mosaic->height(), 80u);
        for (const int stripHeight : {1, 16, 64}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " strips " << stripHeight);
            ASSERT_EQ(mosaic->setStripHeight(stripHeight), 0);
            PXIBandBuffer out(*mosaic->pixelProps(), 100, 80);
            const int opensBefore = manager->opens();
            ASSERT_EQ(mosaic->read(PXISceneRect(0, 0, 100, 80, 1.0), out), 0);
            // Each tile is opened once, kept open from its first strip to its last, then closed.
            EXPECT_EQ(manager->opens() - opensBefore, 4);
            for (std::uint32_t r = 0; r < 80; ++r) {
                for (std::uint32_t c = 0; c < 100; ++c) {
                    for (std::uint16_t b = 0; b < 3; ++b)
                        ASSERT_EQ(bufferSample(out, b, c, r), SyntheticStage::value(c, r, b, 0))
                            << c << "," << r;
                }
            }
            EXPECT_EQ(manager->live(), 0);
        }

        // Coarser: as the multi-resolution reading of the source.
        auto reference = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
        reference->setScale(1, 1);
        ASSERT_EQ(reference->initialize(source.get(), 1.0, mosaic->minMagnification(), 1.0), 0);
        ASSERT_EQ(reference->setLevelBias(0.4150374992788438), 0);
        ASSERT_EQ(reference->setResampleKind(1), 0);
        for (const double m : {0.5, 0.25}) {
            std::uint32_t w = 0, h = 0;
            ASSERT_EQ(mosaic->dimensionsAtMagnification(m, w, h), 0);
            PXIBandBuffer got(*mosaic->pixelProps(), w, h);
            PXIBandBuffer want(*mosaic->pixelProps(), w, h);
            ASSERT_EQ(mosaic->read(PXISceneRect(0, 0, w, h, m), got), 0);
            ASSERT_EQ(reference->read(PXISceneRect(0, 0, w, h, m), want), 0);
            for (std::uint32_t r = 0; r < h; ++r) {
                for (std::uint32_t c = 0; c < w; ++c)
                    ASSERT_EQ(bufferSample(got, 1, c, r), bufferSample(want, 1, c, r))
                        << m << " " << c << "," << r;
            }
        }
    }
}

TEST(MosaicReading, ImagesMidReadAreReadWhetherListedOrNot) {
    // Image 1 is one pixel at (10, 10): at magnification 1/4 its footprint spans rows 2.5 to
    // 2.75, but it is placed on row 3, which the footprint search does not list.
    auto manager = FakeStageManager::create({tile(0, 0, 40, 40, 2), tile(10, 10, 1, 1, 2)});
    auto mosaic = mosaicOf(*manager);
    ASSERT_EQ(mosaic->setStripHeight(1), 0);
    PXIBandBuffer out(*mosaic->pixelProps(), 10, 10);
    ASSERT_EQ(mosaic->read(PXISceneRect(0, 0, 10, 10, 0.25), out), 0);
    // Level 2 of the one-pixel tile is its own pattern's (0, 0), not image 0's (3, 3).
    EXPECT_EQ(bufferSample(out, 0, 3, 3), SyntheticStage::value(0, 0, 0, 2));
    EXPECT_NE(bufferSample(out, 0, 3, 3), SyntheticStage::value(3, 3, 0, 2));
    EXPECT_EQ(manager->live(), 0);
}

TEST(MosaicReading, OverviewWithoutAlphaUnderMembersWithAlpha) {
    FakeStageManager::Image rgba = tile(0, 0, 64, 64);
    rgba.options.scheme = PXColorSchemeRGB | PXColorSchemeAlpha;
    rgba.options.bands = 4;
    auto manager = FakeStageManager::create({rgba, tile(64, 0, 64, 64)});
    // A contents image at a quarter of the resolution.
    manager->setContents(tile(0, 0, 32, 16, 0, 4.0));
    auto mosaic = mosaicOf(*manager);
    ASSERT_TRUE(mosaic->hasOverview());
    EXPECT_EQ(mosaic->overviewThreshold(), 0.25);
    const int opensBefore = manager->opens();
    PXIBandBuffer out(*mosaic->pixelProps(), 32, 16);
    ASSERT_EQ(mosaic->read(PXISceneRect(0, 0, 32, 16, 0.25), out), 0);
    EXPECT_EQ(manager->opens(), opensBefore); // only the overview was read
    EXPECT_EQ(bufferSample(out, 0, 5, 6), SyntheticStage::value(5, 6, 0, 0));
    EXPECT_EQ(bufferSample(out, 3, 5, 6), 255); // content is opaque
}

TEST(MosaicReading, OverlapsAndEarlyStops) {
    // Image 1 shows another part of the pattern over the right half of image 0.
    FakeStageManager::Image other = tile(25, 0, 25, 40);
    other.options.xOrigin = 500;
    auto manager = FakeStageManager::create({tile(0, 0, 50, 40), other});
    auto mosaic = mosaicOf(*manager);
    PXIBandBuffer out(*mosaic->pixelProps(), 50, 40);
    ASSERT_EQ(mosaic->read(PXISceneRect(0, 0, 50, 40, 1.0), out), 0);
    EXPECT_EQ(bufferSample(out, 0, 24, 7), SyntheticStage::value(24, 7, 0, 0));
    EXPECT_EQ(bufferSample(out, 0, 25, 7), SyntheticStage::value(500, 7, 0, 0));

    // A read stopped after two strips: its end closes every image read still open.
    const PXISceneRect scene(0, 0, 50, 40, 1.0);
    ASSERT_EQ(mosaic->readBegin(*mosaic->pixelProps(), scene), 0);
    PXIBandBuffer strip(*mosaic->pixelProps(), 50, 16);
    for (int k = 0; k < 2; ++k) {
        PXISceneRect s;
        mosaic->stripScene(s, k);
        ASSERT_EQ(mosaic->readStrip(strip, s), 0);
    }
    EXPECT_EQ(manager->live(), 2);
    ASSERT_EQ(mosaic->readEnd(), 0);
    EXPECT_EQ(manager->live(), 0);
}

// A manager whose images (and contents image) are read through gates, so that a test can act
// from inside an image's strip and count the strips the images were read.
class GatedManager final : public PXIImageStageManager {
public:
    static StageRef<GatedManager> create(std::vector<FakeStageManager::Image> images,
                                         std::function<void()> onStrip, int ownStatus) {
        auto manager = StageRef<GatedManager>::adopt(new GatedManager);
        manager->setNumStages(std::uint32_t(images.size()));
        manager->m_fake = FakeStageManager::create(std::move(images));
        manager->m_onStrip = std::move(onStrip);
        manager->m_ownStatus = ownStatus;
        return manager;
    }
    void setContents(const FakeStageManager::Image& contents) { m_fake->setContents(contents); }

    [[nodiscard]] int createStage(std::uint32_t index, PXIImageStage*& stage) override {
        PXIImageStage* raw = nullptr;
        if (const int status = m_fake->createStage(index, raw))
            return status;
        stage = gate(raw);
        return 0;
    }
    [[nodiscard]] int createContentsStage(PXIImageStage*& stage) override {
        PXIImageStage* raw = nullptr;
        (void)m_fake->createContentsStage(raw);
        stage = raw ? gate(raw) : nullptr;
        return 0;
    }
    int strips() {
        int total = 0;
        for (const auto& g : m_gates)
            total += g->strips();
        return total;
    }

private:
    GatedManager() = default;
    PXIImageStage* gate(PXIImageStage* raw) {
        const auto image = StageRef<PXIImageStage>::adopt(raw);
        StageRef<fixtures::GatedStage> g = fixtures::GatedStage::create(image.get());
        g->onStrip = m_onStrip;
        g->ownInterruptionStatus = m_ownStatus;
        m_gates.push_back(g);
        return g.detach();
    }

    StageRef<FakeStageManager> m_fake;
    std::function<void()> m_onStrip;
    int m_ownStatus = 0;
    std::vector<StageRef<fixtures::GatedStage>> m_gates;
};

// A stop set on the mosaic (as the pixel cache lends itself for a tile's read) reaches the
// images it reads, those opened during the read and those already open, and the overview; a
// cleared stop leaves them too. An interrupted read leaves no image read open.
TEST(MosaicReading, StopReachesTheImagesBeingRead) {
    // Answers the stop once `countdown` image strips have begun.
    struct Stop final : PXIInterruptDelegate {
        int countdown = 0;
        int answer = 0;
        int interruptStatus() override { return answer; }
    } stop;
    // A decoder that meets the stop answers a code of its own.
    constexpr int kDecoderStop = 77;
    struct {
        const char* name;
        bool overview;
        int ownStatus;
        bool keepOpen;
        int stripHeight; // 0: the whole tile in one strip, as the pixel cache reads it
        int stopAt;      // the image strip inside which the stop comes
        int status;
        int strips; // of the images, in the interrupted read
    } const cases[] = {
        {"images opened during the read", false, 0, false, 0, 1, Status::CacheShuttingDown, 1},
        {"decoder's own code", false, kDecoderStop, false, 0, 1, kDecoderStop, 0},
        {"images already open", false, 0, true, 0, 1, Status::CacheShuttingDown, 1},
        {"already open, decoder's own code", false, kDecoderStop, true, 0, 1, kDecoderStop, 0},
        {"both images mid-read", false, 0, false, 20, 3, Status::CacheShuttingDown, 3},
        {"both images mid-read, kept open", false, 0, true, 20, 3, Status::CacheShuttingDown, 3},
        {"overview", true, kDecoderStop, false, 0, 1, kDecoderStop, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        stop = Stop();
        auto manager = GatedManager::create(
            {tile(0, 0, 64, 40), tile(64, 0, 64, 40)},
            [&] {
                if (stop.countdown > 0 && --stop.countdown == 0)
                    stop.answer = Status::CacheShuttingDown;
            },
            t.ownStatus);
        if (t.overview)
            manager->setContents(tile(0, 0, 32, 10, 0, 4.0));
        auto mosaic = StageRef<PXIMosaicFilter>::adopt(PXIMosaicFilter::create());
        ASSERT_EQ(mosaic->initialize(manager.get(), nullptr, false, false, 0), 0);
        ASSERT_EQ(mosaic->hasOverview(), t.overview);
        mosaic->setReleaseTilesAfterUse(!t.keepOpen);
        const PXISceneRect scene =
            t.overview ? PXISceneRect(0, 0, 32, 10, 0.25) : PXISceneRect(0, 0, 128, 40, 1.0);
        ASSERT_EQ(mosaic->setStripHeight(t.stripHeight ? t.stripHeight : scene.numRows()), 0);
        PXIBandBuffer out(*mosaic->pixelProps(), scene.numColumns(), scene.numRows());

        int before = manager->strips();
        ASSERT_EQ(mosaic->read(scene, out), 0);
        const int whole = manager->strips() - before;
        ASSERT_GT(whole, t.strips);

        mosaic->setInterruptDelegate(&stop);
        stop.countdown = t.stopAt;
        before = manager->strips();
        EXPECT_EQ(mosaic->read(scene, out), t.status);
        EXPECT_EQ(manager->strips() - before, t.strips);
        for (int i = 0; i < 2; ++i) {
            if (!t.keepOpen) {
                EXPECT_FALSE(mosaic->isOpen(i)) << i;
                continue;
            }
            PXIImageStage* placed = nullptr;
            PXIImageStage* image = nullptr;
            ASSERT_EQ(mosaic->placedStage(i, placed, image), 0);
            EXPECT_EQ(placed->numStrips(), 0) << i; // its read was ended
        }

        // Lent back: the stop still answers, but no image asks it any more.
        mosaic->setInterruptDelegate(nullptr);
        before = manager->strips();
        EXPECT_EQ(mosaic->read(scene, out), 0);
        EXPECT_EQ(manager->strips() - before, whole);
    }
}

TEST(MosaicQueries, ModificationsSizesAndVisits) {
    auto manager = FakeStageManager::create({tile(0, 0, 50, 40), tile(50, 0, 50, 40)});
    auto mosaic = mosaicOf(*manager);
    EXPECT_EQ(mosaic->modifications(PXISceneRect(5, 5, 10, 10, 1.0)) & PXModMosaicked, 0);
    EXPECT_NE(mosaic->modifications(PXISceneRect(40, 5, 20, 10, 1.0)) & PXModMosaicked, 0);
    // The smaller of the mosaic's own size and the sum over its images.
    EXPECT_EQ(mosaic->sceneSizeKB(PXISceneRect(0, 0, 100, 40, 1.0)), 2 * (50 * 40 * 3 / 1024));
    EXPECT_EQ(mosaic->sceneSizeKB(PXISceneRect(0, 0, 100, 1, 1.0)), 0);
    EXPECT_EQ(manager->live(), 0);

    struct Visitor : PXIMosaicFilter::InSceneCallback {
        std::vector<int> seen;
        int answer = 0;
        int visit(const PXISceneRect&, int index, PXIImageStage* placed,
                  PXIImageStage* stage) override {
            EXPECT_NE(placed, nullptr);
            EXPECT_NE(stage, nullptr);
            seen.push_back(index);
            return answer;
        }
    } visitor;
    // Touching image 1 only at its edge does not list it.
    ASSERT_EQ(mosaic->forEachStageInScene(PXISceneRect(0, 0, 50, 40, 1.0), visitor), 0);
    EXPECT_EQ(visitor.seen, std::vector<int>{0});
    visitor.answer = 77;
    visitor.seen.clear();
    EXPECT_EQ(mosaic->forEachStageInScene(PXISceneRect(0, 0, 100, 40, 1.0), visitor), 77);
    EXPECT_EQ(visitor.seen.size(), 1u);
    EXPECT_EQ(manager->live(), 1); // the visited image is not released after a refusal
}

// Images that cannot be opened for want of memory make the flags unknown, never lossless.
TEST(MosaicQueries, ModificationsWithoutMemory) {
    auto manager = FakeStageManager::create({tile(0, 0, 50, 40), tile(50, 0, 50, 40)});
    auto mosaic = mosaicOf(*manager);
    const PXISceneRect scene(40, 5, 20, 10, 1.0);
    const PXModificationFlags full = mosaic->modifications(scene);
    bool complete = false;
    for (long grants = 0; grants < 5000 && !complete; ++grants) {
        fixtures::failAllocationsAfter(grants);
        const PXModificationFlags flags = mosaic->modifications(scene);
        fixtures::stopFailingAllocations();
        complete = flags == full;
        if (!complete) {
            EXPECT_NE(flags & PXModUnknown, 0) << grants;
        }
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(manager->live(), 0);
}

} // namespace
} // namespace Parvix
