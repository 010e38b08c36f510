// A 2048 x 2048 scene from the middle of a 16000 x 16000 RGB TIFF in 256 x 256 Deflate tiles,
// read by our reader and, in the same run, by GDALRasterIO over the same window. Each iteration
// opens the file afresh, so that neither side reads from a block cache filled by the iteration
// before. The file is made once per run in a temporary folder.
#include "core/StageRef.h"
#include "formats/tiff/TIFFImageReader.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/GdalReference.h"
#include "support/path/PXFilePath.h"

#include <benchmark/benchmark.h>

#include <gdal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

constexpr int kSide = 16000;
constexpr int kScene = 2048;
constexpr int kLeft = 6977; // not on a tile boundary
constexpr int kTop = 7013;
constexpr int kBands = 3;

struct SceneFile {
    fixtures::GdalFiles files;
    std::string path;

    SceneFile() {
        // Noise smoothed up to the full size: varied enough that Deflate has work to do.
        const fixtures::GdalPicture seed{
            fixtures::syntheticSamples(500, 500, kBands, GDT_Byte), {}, {}};
        files.make("seed.tif", "GTiff", seed);
        path = files.run("gdal_translate -q -r bilinear -outsize 16000 16000 -co TILED=YES "
                         "-co BLOCKXSIZE=256 -co BLOCKYSIZE=256 -co COMPRESS=DEFLATE "
                         "-co NUM_THREADS=2 seed.tif scene.tif",
                         "scene.tif");
    }
};

const SceneFile& sceneFile() {
    static const SceneFile file;
    return file;
}

void TiffReaderScene(benchmark::State& state) {
    const std::string& path = sceneFile().path;
    const PXFilePath file(path.c_str(), PXPathUtf8);
    // One buffer for every iteration, as GDAL's side has: making it is not the read.
    auto first = TIFFImageReader::create();
    if (!first || first->initialize(file, false) != 0) {
        state.SkipWithError("the TIFF cannot be opened");
        return;
    }
    PXIBandBuffer buffer(*first->pixelProps(), kScene, kScene);
    for (auto _ : state) {
        auto reader = TIFFImageReader::create();
        if (!reader || reader->initialize(file, false) != 0) {
            state.SkipWithError("the TIFF cannot be opened");
            return;
        }
        if (reader->read(PXISceneRect(kLeft, kTop, kScene, kScene, 1.0), buffer) != 0) {
            state.SkipWithError("the scene cannot be read");
            return;
        }
        benchmark::DoNotOptimize(buffer.bandData(0));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kScene * kScene * kBands);
}

void GdalRasterIOScene(benchmark::State& state) {
    const std::string& path = sceneFile().path;
    GDALAllRegister();
    std::vector<std::uint8_t> planes(std::size_t(kScene) * kScene * kBands);
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
        if (!dataset) {
            state.SkipWithError("GDAL cannot open the TIFF");
            return;
        }
        const CPLErr error =
            GDALDatasetRasterIO(dataset, GF_Read, kLeft, kTop, kScene, kScene, planes.data(),
                                kScene, kScene, GDT_Byte, kBands, nullptr, 0, 0, 0);
        GDALClose(dataset);
        if (error != CE_None) {
            state.SkipWithError("GDAL cannot read the scene");
            return;
        }
        benchmark::DoNotOptimize(planes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kScene * kScene * kBands);
}

BENCHMARK(TiffReaderScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GdalRasterIOScene)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
