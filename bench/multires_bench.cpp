#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "filters/resample/PXIResampler.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageReader.h"
#include "support/fixtures/SyntheticStage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Parvix {
namespace {

constexpr std::uint32_t kSourceSide = 4096;
constexpr std::uint32_t kOutputSide = kSourceSide / 2;
constexpr std::uint16_t kBands = 3;
constexpr int kStripHeight = 64;

// A full-resolution-only RGB uint8 source that copies its strips out of planes filled once, so
// that the time measured is the filter's and not the making of the source's pixels. The planes
// hold the synthetic stage's values, so its reads match what the tests see.
class BufferedStage final : public PXIImageReader {
public:
    static StageRef<BufferedStage> create() {
        return StageRef<BufferedStage>::adopt(new BufferedStage());
    }

    const char* sourceName() const override { return "buffered"; }

    [[nodiscard]] int decodeBegin(const PXIPixel&, const PXISceneRect&) override {
        return Status::Ok;
    }
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override {
        const std::size_t left = std::size_t(stripScene.leftColumn());
        const std::size_t top = std::size_t(stripScene.topRow());
        for (std::uint16_t b = 0; b < strip.bandCount(); ++b) {
            const std::vector<std::uint8_t>& plane = m_planes[strip.sourceBandIndex(b)];
            for (std::uint32_t r = 0; r < strip.height(); ++r)
                std::memcpy(strip.rowData(b, r), plane.data() + (top + r) * kSourceSide + left,
                            strip.width());
        }
        return Status::Ok;
    }
    int decodeEnd() override { return Status::Ok; }

private:
    BufferedStage() : PXIImageReader(true), m_planes(kBands) {
        setDimensions(kSourceSide, kSourceSide);
        (void)setPixelProps(PXIPixel(PXColorSchemeRGB, kBands, PXSampleTypeUInt8));
        setMagnificationRange(1.0, 1.0);
        m_stripHeight = kStripHeight;
        (void)setMetadata(nullptr);
        for (std::uint16_t b = 0; b < kBands; ++b) {
            m_planes[b].resize(std::size_t(kSourceSide) * kSourceSide);
            for (std::uint32_t y = 0; y < kSourceSide; ++y)
                for (std::uint32_t x = 0; x < kSourceSide; ++x)
                    m_planes[b][std::size_t(y) * kSourceSide + x] =
                        std::uint8_t(fixtures::SyntheticStage::value(x, y, b, 0));
        }
    }

    std::vector<std::vector<std::uint8_t>> m_planes;
};

// The whole 4096 x 4096 image read at magnification 0.5 through the filter with the resampler
// kind given as the first argument. The second moves the scene a quarter of an output pixel off
// the grid, so that every output sample lies halfway between source samples and the kernels do
// all their arithmetic (on the grid, integer samples at whole positions are copies). Each
// iteration also copies the 2048 x 2048 x 3 output bytes with
// memcpy, timed apart, so that the ratio of the two holds on a machine whose speed varies from
// run to run. The reported time is the filter's read alone.
void MultiResHalve(benchmark::State& state) {
    const int kind = int(state.range(0));
    auto source = BufferedStage::create();
    auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
    if (!filter || filter->initialize(source.get(), 1.0, 1.0 / 64, 64.0) != Status::Ok ||
        filter->setResampleKind(kind) != Status::Ok) {
        state.SkipWithError("the filter could not be set up");
        return;
    }
    const double offset = state.range(1) ? 0.25 : 0.0;
    const PXISceneRect scene(offset, offset, kOutputSide, kOutputSide, 0.5);
    PXIBandBuffer buffer(*filter->pixelProps(), kOutputSide, kOutputSide);
    const std::size_t bytes = std::size_t(kOutputSide) * kOutputSide * kBands;
    std::vector<std::uint8_t> from(bytes, 1);
    std::vector<std::uint8_t> to(bytes, 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration filterTime{};
    Clock::duration copyTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const int status = filter->read(scene, buffer);
        benchmark::DoNotOptimize(buffer.bandData(0));
        benchmark::ClobberMemory();
        const auto read = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto copied = Clock::now();
        if (status != Status::Ok) {
            state.SkipWithError("the filter read failed");
            break;
        }
        filterTime += read - start;
        copyTime += copied - read;
        state.SetIterationTime(std::chrono::duration<double>(read - start).count());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["mode"] = filter->mode();
    state.counters["memcpy_us"] =
        benchmark::Counter(std::chrono::duration<double, std::micro>(copyTime).count(),
                           benchmark::Counter::kAvgIterations);
    state.counters["ratio_to_copy"] =
        copyTime.count() > 0 ? double(filterTime.count()) / double(copyTime.count()) : 0.0;
}
BENCHMARK(MultiResHalve)
    ->ArgNames({"kind", "off_grid"})
    ->ArgsProduct({{PXIResampler::kBiLinear, PXIResampler::kBiCubic}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
