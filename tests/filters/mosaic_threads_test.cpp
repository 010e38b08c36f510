#include "core/StageRef.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/fixtures/FakeStageManager.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::FakeStageManager;
using fixtures::SyntheticStage;

FakeStageManager::Image tile(std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h) {
    FakeStageManager::Image image;
    image.options.width = w;
    image.options.height = h;
    image.options.xOrigin = x;
    image.options.yOrigin = y;
    image.geo = PXIGeoCoordinates(double(x), 1000.0 - double(y), 1, -1, 0, 0);
    return image;
}

// A tile loading job reads the mosaic while a download job visits its images, as a pixel cache
// over a streamed source does: every read stays exact and every image is closed at the end.
TEST(MosaicThreads, ReadingAndVisitingAtOnce) {
    auto manager = FakeStageManager::create(
        {tile(0, 0, 40, 32), tile(32, 0, 32, 32), tile(0, 24, 40, 24), tile(32, 24, 32, 24)});
    auto mosaic = StageRef<PXIMosaicFilter>::adopt(PXIMosaicFilter::create());
    ASSERT_EQ(mosaic->initialize(manager.get(), nullptr, false, false, 0), 0);
    ASSERT_EQ(mosaic->setStripHeight(8), 0);

    struct Visitor : PXIMosaicFilter::InSceneCallback {
        int visits = 0;
        int visit(const PXISceneRect& scene, int, PXIImageStage* placed, PXIImageStage*) override {
            PXISceneRect clipped;
            if (placed->clipScene(scene, clipped))
                ++visits;
            return 0;
        }
    } visitor;
    std::atomic<bool> reading{true};
    std::atomic<int> visitRounds{0};
    std::thread visiting([&] {
        for (; reading.load(); ++visitRounds) {
            EXPECT_EQ(mosaic->forEachStageInScene(PXISceneRect(20, 10, 30, 30, 1.0), visitor), 0);
            (void)mosaic->modifications(PXISceneRect(0, 0, 64, 48, 1.0));
        }
    });
    int mismatches = 0;
    // At least 20 reads, and on until the visitor has run 20 rounds, however the two threads are
    // scheduled.
    for (int round = 0; round < 20 || visitRounds.load() < 20; ++round) {
        PXIBandBuffer out(*mosaic->pixelProps(), 64, 48);
        ASSERT_EQ(mosaic->read(PXISceneRect(0, 0, 64, 48, 1.0), out), 0);
        for (std::uint32_t r = 0; r < 48; ++r) {
            for (std::uint32_t c = 0; c < 64; ++c)
                mismatches += bufferSample(out, 0, c, r) != SyntheticStage::value(c, r, 0, 0);
        }
    }
    reading = false;
    visiting.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(visitor.visits, 0);
    EXPECT_EQ(manager->live(), 0);
}

} // namespace
} // namespace Parvix
