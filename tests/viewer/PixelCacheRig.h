#pragma once

#include "core/StageRef.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/CacheEventLog.h"
#include "support/fixtures/GatedStage.h"
#include "support/fixtures/ManualJobPool.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/jobs/PXIThreadPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Parvix::test {

// Runs the cache's jobs on the test thread, exactly when the test drains them.
struct ManualDriver {
    static constexpr bool kManual = true;
    fixtures::ManualJobPool pool;
    void drain(PXIPixelCacheFilter&) { pool.runAll(); }
};

// Runs them on two real workers; draining waits until the cache has no job queued or running.
struct ThreadDriver {
    static constexpr bool kManual = false;
    PXIThreadPool pool;
    ThreadDriver() { EXPECT_EQ(pool.start(2), 0); }
    ~ThreadDriver() { (void)pool.stop(true); }
    void drain(PXIPixelCacheFilter& cache) { cache.waitUntilIdle(); }
};

// A pixel cache (tiles of 256) over a gate over a synthetic RGB stage, with an event log.
template <class Driver>
class CacheRig {
public:
    explicit CacheRig(std::uint32_t width = 4000, std::uint32_t height = 3000, int levels = 3,
                      PXIImagelet* imagelet = nullptr) {
        fixtures::SyntheticStage::Options options;
        options.width = width;
        options.height = height;
        options.levels = levels;
        source = fixtures::SyntheticStage::create(options);
        gate = fixtures::GatedStage::create(source.get());
        cache = StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
        EXPECT_EQ(cache->initialize(gate.get(), 8, &driver.pool, &log, imagelet), 0);
    }
    CacheRig(const CacheRig&) = delete;
    CacheRig& operator=(const CacheRig&) = delete;
    // No job may outlive the log or the gate it reports to and reads through.
    ~CacheRig() {
        gate->open();
        (void)cache->cancelJobs();
    }

    PXIPixel bands(std::initializer_list<std::uint16_t> indexes) const {
        const std::vector<std::uint16_t> list(indexes);
        return PXIPixel(*source->pixelProps(), list.data(), std::uint16_t(list.size()));
    }
    PXIPixel allBands() const { return bands({0, 1, 2}); }

    int request(double x, double y, double w, double h, double m) {
        return cache->setScene(allBands(), PXISceneRect(x, y, w, h, m));
    }
    int request(double x, double y, double w, double h, double m, const PXIPixel& pixel) {
        return cache->setScene(pixel, PXISceneRect(x, y, w, h, m));
    }
    void drain() { driver.drain(*cache); }

    // Reads the scene through the cache (which also requests it).
    std::unique_ptr<PXIBandBuffer> read(const PXISceneRect& scene, const PXIPixel& pixel) {
        auto buffer = std::make_unique<PXIBandBuffer>(pixel, std::uint32_t(scene.numColumns()),
                                                      std::uint32_t(scene.numRows()));
        EXPECT_EQ(cache->read(scene, *buffer), 0);
        return buffer;
    }

    std::vector<IntRect> tileRects(double level) const {
        std::vector<IntRect> rects;
        for (const auto& tile : cache->tilesAt(level))
            rects.push_back(tile.rect);
        return rects;
    }

    Driver driver;
    fixtures::CacheEventLog log;
    StageRef<fixtures::SyntheticStage> source;
    StageRef<fixtures::GatedStage> gate;
    StageRef<PXIPixelCacheFilter> cache;
};

// How many samples of the buffer (read at `scene`) differ from the synthetic stage's pixels of
// `level`, each taken at (column x f, row x f) truncated, f the level's scale against the read.
inline int mismatches(const PXIBandBuffer& buffer, const PXISceneRect& scene, int level) {
    const double f = std::ldexp(1.0, -level) / scene.magnification();
    int wrong = 0;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        for (std::uint32_t r = 0; r < buffer.height(); ++r) {
            for (std::uint32_t c = 0; c < buffer.width(); ++c) {
                const auto x = std::int64_t((scene.leftColumn() + std::int64_t(c)) * f);
                const auto y = std::int64_t((scene.topRow() + std::int64_t(r)) * f);
                const double want =
                    fixtures::SyntheticStage::value(x, y, buffer.sourceBandIndex(b), level);
                if (fixtures::bufferSample(buffer, b, c, r) != want)
                    ++wrong;
            }
        }
    }
    return wrong;
}

inline int nonZero(const PXIBandBuffer& buffer) {
    int found = 0;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
        for (std::uint32_t r = 0; r < buffer.height(); ++r)
            for (std::uint32_t c = 0; c < buffer.width(); ++c)
                found += fixtures::bufferSample(buffer, b, c, r) != 0;
    return found;
}

} // namespace Parvix::test
