// Pipelined 5/3 synthesis of a 2048 x 2048 grey image of 6 levels to 8-bit rows, beside a plain
// copy of the same coefficient bytes: the copy is the floor any decoder of these bands pays, so
// the ratio is the cost of the lifting itself. Both count the bytes of every band, the zero
// correction bands included. The band source hands out pointers into whole
// subband planes, as a source whose subblocks are already decoded would.
#include "core/PXStatus.h"
#include "testenc/Wavelet53.h"
#include "wavix/wavelet/PipelinedWaveletDecoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace Parvix {
namespace {

using testenc::Plane;

constexpr std::uint32_t kSide = 2048;
constexpr int kLevels = 6;

class PlanesSource : public BandLineSource {
public:
    explicit PlanesSource(const std::vector<Plane>& bands) : m_bands(bands) {}
    int bandLines(int band, std::int64_t line, std::int64_t first, std::int64_t,
                  const std::int32_t** pointers) override {
        if (std::size_t(band) >= m_bands.size())
            return Status::Ok;
        const Plane& p = m_bands[std::size_t(band)];
        pointers[0] = p.samples.data() + std::size_t(line) * p.width + std::size_t(first);
        return Status::Ok;
    }

private:
    const std::vector<Plane>& m_bands;
};

// A smooth picture with noise, transformed once.
const std::vector<Plane>& bands() {
    static const std::vector<Plane> result = [] {
        Plane image(kSide, kSide);
        std::mt19937 rng(53);
        std::uniform_int_distribution<int> noise(-8, 8);
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < kSide; ++x)
                image.at(x, y) =
                    std::int32_t((x * 255 / kSide + y * 97 / kSide) % 256) + noise(rng);
        return testenc::forward53(image, kLevels);
    }();
    return result;
}

void BM_Synthesis(benchmark::State& state) {
    const auto& b = bands();
    std::vector<std::uint8_t> out(std::size_t(kSide) * kSide);
    std::byte* start = reinterpret_cast<std::byte*>(out.data());
    const int strip = 64;
    for (auto _ : state) {
        PlanesSource source(b);
        PipelinedWaveletDecoder::Scene scene{
            {0, 0, kSide - 1, kSide - 1}, kLevels, 0, kSide, kSide, {WaveletOutput{}}};
        std::unique_ptr<PipelinedWaveletDecoder> decoder;
        if (PipelinedWaveletDecoder::create(scene, source, decoder) != Status::Ok ||
            decoder->setUp(strip, 0, 255) != Status::Ok) {
            state.SkipWithError("set-up failed");
            break;
        }
        for (std::int32_t y = 0; y < std::int32_t(kSide); y += strip) {
            std::byte* rows = start + std::ptrdiff_t(y) * kSide;
            if (decoder->produceRows({0, y, kSide - 1, y + strip - 1}, {&rows, kSide, 1}) !=
                Status::Ok) {
                state.SkipWithError("strip failed");
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    std::int64_t total = 0;
    for (const Plane& p : b)
        total += std::int64_t(p.samples.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * total * 4);
}
BENCHMARK(BM_Synthesis)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state) {
    const auto& b = bands();
    std::size_t total = 0;
    for (const Plane& p : b)
        total += p.samples.size();
    std::vector<std::int32_t> out(total);
    for (auto _ : state) {
        std::int32_t* dst = out.data();
        for (const Plane& p : b) {
            std::memcpy(dst, p.samples.data(), p.samples.size() * sizeof(std::int32_t));
            dst += p.samples.size();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(total) * 4);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
