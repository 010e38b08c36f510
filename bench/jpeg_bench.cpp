// A 2048 x 2048 RGB scene from the middle of an 8000 x 8000 JPEG, through our reader and, beside
// it, through GDAL's JPEG driver reading the same window (GDALRasterIO). Both
// open the file afresh for every read, so neither is helped by a cache of decoded rows. The file
// is made once per run in a temporary folder.
#include "core/PXStatus.h"
#include "formats/jpeg/JpegImageReader.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"

#include <benchmark/benchmark.h>

#include <gdal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

constexpr int kFileSide = 8000;
constexpr int kSceneSide = 2048;
constexpr int kSceneX = 2976;
constexpr int kSceneY = 2976;
constexpr int kBands = 3;

struct Closer {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, Closer>;

// Smooth gradients with some texture, so the file compresses like a photograph rather than a
// flat field.
const std::string& jpegFile() {
    static fixtures::TempDir dir;
    static const std::string path = [] {
        GDALAllRegister();
        const std::string file = dir.file("scene.jpg");
        Dataset memory(GDALCreate(GDALGetDriverByName("MEM"), "", kFileSide, kFileSide, kBands,
                                  GDT_Byte, nullptr));
        std::vector<std::uint8_t> row(kFileSide);
        for (int b = 0; b < kBands; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(memory.get(), b + 1);
            for (int y = 0; y < kFileSide; ++y) {
                for (int x = 0; x < kFileSide; ++x)
                    row[x] = std::uint8_t((x / 31 + y / 17 + b * 40 + ((x * y) >> 7)) & 0xFF);
                if (GDALRasterIO(band, GF_Write, 0, y, kFileSide, 1, row.data(), kFileSide, 1,
                                 GDT_Byte, 0, 0) != CE_None)
                    return std::string();
            }
        }
        Dataset jpeg(GDALCreateCopy(GDALGetDriverByName("JPEG"), file.c_str(), memory.get(), FALSE,
                                    nullptr, nullptr, nullptr));
        return jpeg ? file : std::string();
    }();
    return path;
}

void BM_TelluraJpegScene(benchmark::State& state) {
    const std::string& file = jpegFile();
    if (file.empty()) {
        state.SkipWithError("GDAL could not make the JPEG file");
        return;
    }
    const PXISceneRect scene(kSceneX, kSceneY, kSceneSide, kSceneSide, 1.0);
    for (auto _ : state) {
        auto reader = JpegImageReader::create();
        if (reader->initialize(PXFilePath(file.c_str(), PXPathUtf8), false) != Status::Ok) {
            state.SkipWithError("the reader cannot open the file");
            return;
        }
        (void)reader->setStripHeight(64);
        PXIBandBuffer buffer(*reader->pixelProps(), kSceneSide, kSceneSide);
        if (reader->read(scene, buffer) != Status::Ok) {
            state.SkipWithError("the read failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.bandData(0));
    }
    state.SetItemsProcessed(state.iterations() * kSceneSide * kSceneSide);
}

// interleaved: GDAL fills one pixel-interleaved block, the layout its JPEG driver decodes into;
// otherwise band after band, the layout our reader delivers.
void gdalScene(benchmark::State& state, bool interleaved) {
    const std::string& file = jpegFile();
    if (file.empty()) {
        state.SkipWithError("GDAL could not make the JPEG file");
        return;
    }
    std::vector<std::uint8_t> samples(std::size_t(kSceneSide) * kSceneSide * kBands);
    const GSpacing pixel = interleaved ? kBands : 1;
    const GSpacing line = pixel * kSceneSide;
    const GSpacing band = interleaved ? 1 : GSpacing(kSceneSide) * kSceneSide;
    for (auto _ : state) {
        Dataset dataset(GDALOpen(file.c_str(), GA_ReadOnly));
        if (!dataset ||
            GDALDatasetRasterIOEx(dataset.get(), GF_Read, kSceneX, kSceneY, kSceneSide, kSceneSide,
                                  samples.data(), kSceneSide, kSceneSide, GDT_Byte, kBands, nullptr,
                                  pixel, line, band, nullptr) != CE_None) {
            state.SkipWithError("GDAL could not read the window");
            return;
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * kSceneSide * kSceneSide);
}

void BM_GdalRasterIOScene(benchmark::State& state) {
    gdalScene(state, false);
}

void BM_GdalRasterIOSceneInterleaved(benchmark::State& state) {
    gdalScene(state, true);
}

BENCHMARK(BM_TelluraJpegScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalRasterIOScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalRasterIOSceneInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
