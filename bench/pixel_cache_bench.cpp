#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/ManualJobPool.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/cache/PXIPixelCacheFilterNotificationCallback.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Parvix {
namespace {

constexpr std::uint32_t kSceneWidth = 1920;
constexpr std::uint32_t kSceneHeight = 1080;
constexpr int kTileSizeExponent = 8;

// Counts what the load jobs decode, so that a run can show how much passed through the cache.
class DecodedBytes final : public PXIPixelCacheFilterNotificationCallback {
public:
    explicit DecodedBytes(std::uint32_t bytesPerPixel) : m_bytesPerPixel(bytesPerPixel) {}

    void tileLoadStarted(PXIPixelCacheFilter*, PXIImageStage*, const PXISceneRect&) override {}
    void tileLoadFinished(PXIPixelCacheFilter*, PXIImageStage*, const PXISceneRect& tileScene,
                          int status) override {
        if (status == Status::Ok)
            m_bytes += std::uint64_t(tileScene.numColumns()) * std::uint64_t(tileScene.numRows()) *
                       m_bytesPerPixel;
    }
    void downloadStarted(PXIPixelCacheFilter*, const PXISceneRect&) override {}
    void downloadFinished(PXIPixelCacheFilter*, const PXISceneRect&, int) override {}

    std::uint64_t bytes() const { return m_bytes; }

private:
    std::uint32_t m_bytesPerPixel;
    std::uint64_t m_bytes = 0;
};

// A pixel cache over a synthetic stage of 8-bit samples, grey or RGB (full resolution only), its
// jobs run by the caller through a hand-run pool.
struct CachedImage {
    CachedImage(std::uint32_t width, std::uint32_t height, bool rgb) : decoded(rgb ? 3 : 1) {
        fixtures::SyntheticStage::Options options;
        options.width = width;
        options.height = height;
        options.scheme = rgb ? PXColorSchemeRGB : PXColorSchemeGray;
        options.bands = rgb ? 3 : 1;
        source = fixtures::SyntheticStage::create(options);
        const std::uint16_t indexes[] = {0, 1, 2};
        bands = PXIPixel(*source->pixelProps(), indexes, options.bands);
        cache = StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
        status = cache
                     ? cache->initialize(source.get(), kTileSizeExponent, &pool, &decoded, nullptr)
                     : Status::NoMemory;
    }
    CachedImage(const CachedImage&) = delete;
    CachedImage& operator=(const CachedImage&) = delete;
    // No job may outlive the pool or the callback.
    ~CachedImage() {
        if (cache)
            (void)cache->cancelJobs();
    }

    // Requests the scene and runs the load jobs until every tile it needs is decoded.
    int load(const PXISceneRect& scene) {
        if (const int s = cache->setScene(bands, scene))
            return s;
        pool.runAll();
        return Status::Ok;
    }

    fixtures::ManualJobPool pool;
    DecodedBytes decoded;
    StageRef<fixtures::SyntheticStage> source;
    PXIPixel bands;
    StageRef<PXIPixelCacheFilter> cache;
    int status = Status::Ok;
};

std::uint64_t bufferBytes(const PXIBandBuffer& buffer) {
    std::uint64_t bytes = 0;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
        bytes += buffer.sampleCount() * buffer.sampleBytes(b);
    return bytes;
}

// Starts the process's peak resident set afresh from its current resident set, so that a peak read
// later belongs to what ran since. False where the kernel refuses; the peak is then the process's.
bool restartPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// The peak resident set (VmHWM) in bytes, 0 when it cannot be read.
double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            double kib = 0;
            fields >> kib;
            return kib * 1024.0;
        }
    }
    return 0;
}

benchmark::Counter bytesCounter(double bytes) {
    return benchmark::Counter(bytes, benchmark::Counter::kDefaults,
                              benchmark::Counter::OneK::kIs1024);
}

// A full-HD scene answered from tiles that are all decoded already: the cost of drawing from the
// cache. Each iteration also copies a buffer of the same size with memcpy, timed apart, so that
// the ratio of the two holds on a machine whose speed varies from run to run. The reported time
// is the cache read's alone.
void SceneFromCachedTiles(benchmark::State& state) {
    CachedImage image(8000, 6000, true);
    // Off the tile grid, as a view usually is: the scene spans parts of 9 x 5 tiles.
    const PXISceneRect scene(1000, 700, kSceneWidth, kSceneHeight, 1.0);
    if (image.status != Status::Ok || image.load(scene) != Status::Ok) {
        state.SkipWithError("the cache could not be set up");
        return;
    }
    PXIBandBuffer buffer(image.bands, kSceneWidth, kSceneHeight);
    const std::uint64_t bytes = bufferBytes(buffer);
    std::vector<std::uint8_t> from(bytes, 1);
    std::vector<std::uint8_t> to(bytes, 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration cacheTime{};
    Clock::duration copyTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const int status = image.cache->read(scene, buffer);
        benchmark::DoNotOptimize(buffer.bandData(0));
        benchmark::ClobberMemory();
        const auto read = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto copied = Clock::now();
        if (status != Status::Ok) {
            state.SkipWithError("the cache read failed");
            break;
        }
        cacheTime += read - start;
        copyTime += copied - read;
        state.SetIterationTime(std::chrono::duration<double>(read - start).count());
    }
    if (image.pool.pending() != 0 || image.decoded.bytes() == 0)
        state.SkipWithError("the reads did not come from decoded tiles alone");
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["memcpy_us"] =
        benchmark::Counter(std::chrono::duration<double, std::micro>(copyTime).count(),
                           benchmark::Counter::kAvgIterations);
    state.counters["ratio_to_memcpy"] =
        copyTime.count() > 0 ? double(cacheTime.count()) / double(copyTime.count()) : 0.0;
}
BENCHMARK(SceneFromCachedTiles)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// A full-HD view panned at 1:1 along the middle of a 100000 x 100000 grey image, a few hundred
// pixels a step, each step's tiles decoded before the view is read. The image's plane would need
// about 9.3 GiB and the pan decodes several times the cache's budget, yet the cache never holds
// more than the budget and the view, and the peak resident set grows by no more than that. Grey
// rather than RGB because decoding the synthetic tiles is nearly all the time taken.
void PanAcrossLargeImage(benchmark::State& state) {
    constexpr std::uint32_t kSide = 100000;
    constexpr double kStep = 384;
    constexpr std::uint64_t kBudget = std::uint64_t(32) << 20;
    for (auto _ : state) {
        state.PauseTiming();
        CachedImage image(kSide, kSide, false);
        if (image.status != Status::Ok) {
            state.SkipWithError("the cache could not be set up");
            break;
        }
        image.cache->setMemoryBudget(kBudget);
        PXIBandBuffer buffer(image.bands, kSceneWidth, kSceneHeight);
        // Memory that the benchmarks before freed goes back to the system first, so that the
        // starting figure is this run's own.
        malloc_trim(0);
        const bool restarted = restartPeakResident();
        const double peakBefore = peakResidentBytes();
        state.ResumeTiming();

        const double y = (kSide - kSceneHeight) / 2;
        std::uint64_t mostHeld = 0;
        int steps = 0;
        for (double x = 0; x + kSceneWidth <= kSide; x += kStep, ++steps) {
            const PXISceneRect scene(x, y, kSceneWidth, kSceneHeight, 1.0);
            if (image.load(scene) != Status::Ok || image.cache->read(scene, buffer) != Status::Ok) {
                state.SkipWithError("a step of the pan failed");
                break;
            }
            benchmark::DoNotOptimize(buffer.bandData(0));
            mostHeld = std::max(mostHeld, image.cache->bytesHeld());
        }

        state.PauseTiming();
        state.counters["steps"] = steps;
        state.counters["decoded"] = bytesCounter(double(image.decoded.bytes()));
        state.counters["budget"] = bytesCounter(double(image.cache->memoryBudget()));
        state.counters["held_max"] = bytesCounter(double(mostHeld));
        state.counters["peak_rss_start"] = bytesCounter(peakBefore);
        state.counters["peak_rss_end"] = bytesCounter(peakResidentBytes());
        // 0 when the peak could not be restarted: both peaks are then the whole process's.
        state.counters["peak_restarted"] = restarted ? 1 : 0;
        state.ResumeTiming();
    }
}
BENCHMARK(PanAcrossLargeImage)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
