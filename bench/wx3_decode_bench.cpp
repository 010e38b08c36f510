// A 1024 x 1024 scene at full resolution from the centre of an 8192 x 8192 lossless RGB WX3
// image (subblocks of 64, 6 levels) through the container's decoder tools, on one thread and on
// every core (one band of scene rows per thread, each on its own decoder of the one container),
// beside OpenJPEG decoding the same region (opj_set_decode_area) of a lossless JP2 of the same
// picture coded as `opj_compress -n 7 -b 64,64` codes it, on one thread and on every core, and
// of the same coded in 512 x 512 tiles (`-t 512,512`), which decodes only the tiles it meets; and
// beside GDAL reading the same window of a lossless GeoTIFF of the same picture in 256 x 256
// Deflate tiles (gdal_translate's). All open their file afresh for every read. The files are made
// once under the build tree.
// The decoder's colour transform is an OpenMP loop: OMP_NUM_THREADS=1 keeps a decoder on its
// own thread.
//
// Beside them, the 1024 x 1024 centre window of lossless RGB WX4 images of 2048, 8192 and 16384
// pixels a side, and of WX3 images of 2048 and 8192 (same coding, same kind of picture), from a
// container opened once and warmed up, each window read by fresh decoders of it (WX4 on 1 and 4
// threads, WX3 on 1): a window should cost the window, not the file. Opening the image (its index
// walk) is timed apart, and BM_WX4WindowBySize sets each larger WX4 window beside the 2048 one in
// turns within every iteration, for their ratio. The decoded window is checked against the
// picture's own centre, kept beside each file, before anything is timed. On the tile grid, the 8192
// WX4 window and OpenJPEG's decode of the same window from the 512-tiled JP2 take turns on one
// thread (`BM_WX4GridBesideOpenJpeg`).
#include "peers/BenchClock.h"
#include "peers/BenchFiles.h"
#include "peers/BenchSpread.h"
#include "peers/OpenJpegPeer.h"
#include "peers/WavixFiles.h"

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/stream/PXIOFileStream.h"
#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"
#include "wavix/decode/WX3FileSimpleDecoderTool.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using bench::Generation;
using bench::LazyPicture;
using bench::windowFiles;
using bench::WindowFiles;

constexpr std::uint32_t kSide = 8192;
constexpr std::uint32_t kScene = bench::kWindow;
constexpr std::uint32_t kSceneOrigin = (kSide - kScene) / 2;

struct Files {
    std::string wx3;
    std::string jp2;
    std::string jp2Tiled;
    std::string tiff;
};

// The picture as a lossless JP2, in square tiles of side `tile` (0: one tile).
bool writePictureJp2(const std::string& path, const testenc::SourceImage& picture, int tile) {
    std::vector<std::vector<std::int32_t>> planes;
    for (const testenc::Plane& band : picture.bands)
        planes.push_back(band.samples);
    bench::Jp2Options options;
    options.threads = int(std::thread::hardware_concurrency());
    options.tile = tile;
    return bench::writeJp2(planes, int(picture.width), int(picture.height), path, options);
}

// The picture in 512 x 512 tiles (`-t 512,512`), whose tile grid the centre scene lies on.
std::string tiledJp2(LazyPicture& picture) {
    return bench::cachedFile("wx3_8192_rgb_lossless_t512.jp2", [&](const std::string& path) {
        return writePictureJp2(path, picture(), 512);
    });
}

// Every file from one synthetic picture; the picture is made only when a file is missing.
const Files& files() {
    static const Files result = [] {
        LazyPicture picture(kSide);
        Files out;
        out.wx3 = bench::cachedFile("wx3_8192_rgb_lossless.wx3", [&](const std::string& path) {
            return bench::writeLosslessContainer(path, picture(), testenc::kWX3Version);
        });
        out.jp2 = bench::cachedFile("wx3_8192_rgb_lossless.jp2", [&](const std::string& path) {
            return writePictureJp2(path, picture(), 0);
        });
        out.jp2Tiled = tiledJp2(picture);
        out.tiff = bench::cachedFile(
            "wx3_8192_rgb_lossless_t256_deflate.tif",
            [&](const std::string& path) { return bench::writeTiledTiff(path, picture()); });
        return out;
    }();
    return result;
}

// The container of one file, its stream kept open for the decoders that share it.
struct Container {
    PXIOFileStream stream;
    std::unique_ptr<WX3FileSimpleContainer> container;

    int open(const std::string& path) {
        if (const int status = stream.setUpFromAnsiPath(path.c_str(), "rb"))
            return status;
        container = std::make_unique<WX3FileSimpleContainer>(stream, true);
        return container->open();
    }
};

// One decoder of image 1 of a container: its own image source, plane source and tool.
struct Decoder {
    std::unique_ptr<WX3FileSimpleImageSource> image;
    std::unique_ptr<WX3FileSimplePlaneSource> planes;
    WX3FileSimpleDecoderTool tool;

    int open(WX3FileSimpleContainer& container) {
        image = std::make_unique<WX3FileSimpleImageSource>(container, 1);
        if (const int status = image->open())
            return status;
        planes = std::make_unique<WX3FileSimplePlaneSource>(*image, kWX3MemoryModelDefault);
        if (const int status = planes->open())
            return status;
        if (const int status = tool.attach(*planes))
            return status;
        (void)tool.setStripHeight(64);
        return Status::Ok;
    }
};

// Rows [y0, y1) of the scene at (origin, origin) into `rgb` (the whole scene's, band after
// band), through a decoder of its own.
int decodeRows(WX3FileSimpleContainer& container, std::uint32_t origin, std::uint32_t y0,
               std::uint32_t y1, std::vector<std::uint8_t>& rgb) {
    Decoder decoder;
    if (const int status = decoder.open(container))
        return status;
    const PXIPixel& pixel = *decoder.tool.pixelProps();
    PXIBandBuffer buffer(pixel, kScene, y1 - y0);
    if (const int status =
            decoder.tool.read(PXISceneRect(origin, origin + y0, kScene, y1 - y0, 1.0), buffer))
        return status;
    for (std::uint16_t b = 0; b < pixel.numBands(); ++b)
        for (std::uint32_t y = y0; y < y1; ++y)
            std::copy_n(buffer.rowData(b, y - y0), kScene,
                        rgb.begin() + std::ptrdiff_t((std::size_t(b) * kScene + y) * kScene));
    return Status::Ok;
}

// The scene at (origin, origin), band after band, decoded by `threads` decoders of one open
// container.
int decodeScene(WX3FileSimpleContainer& container, std::uint32_t origin, int threads,
                std::vector<std::uint8_t>& rgb) {
    rgb.resize(std::size_t(3) * kScene * kScene);
    std::vector<int> statuses(std::size_t(threads), Status::Ok);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const std::uint32_t y0 = kScene * std::uint32_t(t) / std::uint32_t(threads);
                const std::uint32_t y1 = kScene * std::uint32_t(t + 1) / std::uint32_t(threads);
                statuses[std::size_t(t)] = decodeRows(container, origin, y0, y1, rgb);
            });
    }
    for (const int status : statuses)
        if (status != Status::Ok)
            return status;
    return Status::Ok;
}

// The centre scene of the 8192 x 8192 file, its container opened afresh.
int decodeScene(const std::string& path, int threads, std::vector<std::uint8_t>& rgb) {
    Container file;
    if (const int status = file.open(path))
        return status;
    return decodeScene(*file.container, kSceneOrigin, threads, rgb);
}

// The OpenJPEG decode of the scene from a JP2 file, band after band, as bytes.
std::vector<std::uint8_t> opjScene(const std::string& path, int threads) {
    const bench::OpjImage image = bench::decodeJp2Region(
        path, kSceneOrigin, kSceneOrigin, kSceneOrigin + kScene, kSceneOrigin + kScene, threads);
    std::vector<std::uint8_t> rgb;
    if (!image || image->numcomps != 3)
        return rgb;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        for (std::size_t i = 0; i < std::size_t(kScene) * kScene; ++i)
            rgb.push_back(std::uint8_t(image->comps[c].data[i]));
    return rgb;
}

void BM_WX3Scene(benchmark::State& state) {
    if (files().wx3.empty() || files().jp2.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    const int threads = bench::benchThreads(state);
    std::vector<std::uint8_t> rgb;
    // Both files are lossless: a decoder that differs from OpenJPEG measures nothing.
    if (decodeScene(files().wx3, threads, rgb) != Status::Ok ||
        rgb != opjScene(files().jp2, threads)) {
        state.SkipWithError("the WX3 scene differs from OpenJPEG's");
        return;
    }
    for (auto _ : state) {
        if (decodeScene(files().wx3, threads, rgb) != Status::Ok) {
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(rgb.data());
    }
    state.counters["threads"] = threads;
}

void BM_OpenJpegScene(benchmark::State& state) {
    if (files().jp2.empty()) {
        state.SkipWithError("the JP2 file could not be made");
        return;
    }
    bench::timeJp2Region(state, files().jp2, kSceneOrigin, kSceneOrigin, kScene);
}

void BM_OpenJpegTiledScene(benchmark::State& state) {
    if (files().jp2.empty() || files().jp2Tiled.empty()) {
        state.SkipWithError("the JP2 files could not be made");
        return;
    }
    if (opjScene(files().jp2Tiled, 1) != opjScene(files().jp2, 1)) {
        state.SkipWithError("the tiled JP2's scene differs from the other's");
        return;
    }
    bench::timeJp2Region(state, files().jp2Tiled, kSceneOrigin, kSceneOrigin, kScene);
}

// GDAL's read of the scene, band after band, from a dataset opened afresh; false when it fails.
bool gdalScene(const std::string& path, std::vector<std::uint8_t>& rgb) {
    rgb.resize(std::size_t(3) * kScene * kScene);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset)
        return false;
    const CPLErr error = GDALDatasetRasterIO(dataset, GF_Read, int(kSceneOrigin), int(kSceneOrigin),
                                             int(kScene), int(kScene), rgb.data(), int(kScene),
                                             int(kScene), GDT_Byte, 3, nullptr, 0, 0, 0);
    GDALClose(dataset);
    return error == CE_None;
}

// One thread: GDAL decodes a read's tiles on the calling thread unless told otherwise.
void BM_GdalTiffScene(benchmark::State& state) {
    if (files().jp2.empty() || files().tiff.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    GDALAllRegister();
    std::vector<std::uint8_t> rgb;
    if (!gdalScene(files().tiff, rgb) || rgb != opjScene(files().jp2, 1)) {
        state.SkipWithError("GDAL's scene differs from OpenJPEG's");
        return;
    }
    for (auto _ : state) {
        if (!gdalScene(files().tiff, rgb)) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(rgb.data());
    }
}

// Opening the image: container, image source and plane source (whose open builds the index).
void BM_WX4Open(benchmark::State& state) {
    const WindowFiles& files = windowFiles(Generation::WX4, std::uint32_t(state.range(0)));
    if (files.container.empty()) {
        state.SkipWithError("the benchmark file could not be made");
        return;
    }
    for (auto _ : state) {
        Container file;
        Decoder decoder;
        if (file.open(files.container) != Status::Ok ||
            decoder.open(*file.container) != Status::Ok) {
            state.SkipWithError("the open failed");
            break;
        }
    }
}

// The centre window through fresh decoders of a container opened once and warmed up.
// Arguments: side, threads.
void timeWindow(benchmark::State& state, Generation generation) {
    const std::uint32_t side = std::uint32_t(state.range(0));
    const WindowFiles& files = windowFiles(generation, side);
    if (files.container.empty() || files.centre.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    const int threads = int(state.range(1));
    const std::uint32_t origin = (side - kScene) / 2;
    Container file;
    std::vector<std::uint8_t> rgb;
    // Lossless: a window that differs from the picture measures nothing.
    if (file.open(files.container) != Status::Ok ||
        decodeScene(*file.container, origin, threads, rgb) != Status::Ok ||
        rgb != bench::readBytes(files.centre)) {
        state.SkipWithError("the window differs from the picture");
        return;
    }
    for (auto _ : state) {
        if (decodeScene(*file.container, origin, threads, rgb) != Status::Ok) {
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(rgb.data());
    }
    state.counters["threads"] = threads;
}

void BM_WX3Window(benchmark::State& state) {
    timeWindow(state, Generation::WX3);
}

void BM_WX4Window(benchmark::State& state) {
    timeWindow(state, Generation::WX4);
}

// The centre window of the WX4 image of side x side beside the 2048 one, each on one thread through
// a fresh decoder of its container, opened once and warmed up, in turns in every iteration (see
// timeInTurns) so that both meet the same load: a window should cost the window, not the file.
// `cpu_ratio` is the larger image's CPU time over the 2048 one's, `faults` and `small_faults` the
// page faults of each. Both windows are checked against their pictures first. Argument: side.
void BM_WX4WindowBySize(benchmark::State& state) {
    constexpr std::uint32_t kSmall = 2048;
    const std::uint32_t side = std::uint32_t(state.range(0));
    const WindowFiles& small = windowFiles(Generation::WX4, kSmall);
    const WindowFiles& large = windowFiles(Generation::WX4, side);
    Container smallFile, largeFile;
    std::vector<std::uint8_t> rgb(std::size_t(3) * kScene * kScene);
    const auto read = [&](Container& file, std::uint32_t s) {
        return decodeRows(*file.container, (s - kScene) / 2, 0, kScene, rgb);
    };
    if (small.container.empty() || large.container.empty() ||
        smallFile.open(small.container) != Status::Ok ||
        largeFile.open(large.container) != Status::Ok || read(smallFile, kSmall) != Status::Ok ||
        rgb != bench::readBytes(small.centre) || read(largeFile, side) != Status::Ok ||
        rgb != bench::readBytes(large.centre)) {
        state.SkipWithError("a window differs from its picture");
        return;
    }
    bench::Clock smallClock, largeClock;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        if (!bench::timeInTurns(
                state, iteration++, largeClock, [&] { return read(largeFile, side) == Status::Ok; },
                smallClock, [&] { return read(smallFile, kSmall) == Status::Ok; })) {
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(rgb.data());
    }
    bench::setPeerCounters(state, largeClock, smallClock, "small");
}

// The tile grid: each iteration reads the 8192 WX4 image's centre window on one thread through a
// fresh decoder of a container opened once and warmed up, then OpenJPEG alone decodes the same
// window of the 512-tiled JP2 (its four tiles exactly) on the same thread, so both meet the same
// load. The iteration's time is the WX4 read's; the counters give OpenJPEG's times and the ratios
// of the totals. Both are checked against the picture's own centre first.
void BM_WX4GridBesideOpenJpeg(benchmark::State& state) {
    const WindowFiles& wx4 = windowFiles(Generation::WX4, kSide);
    LazyPicture picture(kSide);
    const std::string jp2 = tiledJp2(picture);
    if (wx4.container.empty() || wx4.centre.empty() || jp2.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    Container file;
    std::vector<std::uint8_t> rgb(std::size_t(3) * kScene * kScene);
    const std::vector<std::uint8_t> centre = bench::readBytes(wx4.centre);
    if (file.open(wx4.container) != Status::Ok ||
        decodeRows(*file.container, kSceneOrigin, 0, kScene, rgb) != Status::Ok || rgb != centre ||
        opjScene(jp2, 1) != centre) {
        state.SkipWithError("a window differs from the picture");
        return;
    }
    bench::Clock ours, peer;
    for (auto _ : state) {
        const double before = ours.wall;
        // On this thread, which the thread CPU clock measures.
        if (ours.time([&] { return decodeRows(*file.container, kSceneOrigin, 0, kScene, rgb); }) !=
            Status::Ok) {
            state.SkipWithError("the decode failed");
            break;
        }
        state.SetIterationTime(ours.wall - before);
        benchmark::DoNotOptimize(rgb.data());
        // No thread count: OpenJPEG decodes on the calling thread, where a pool of one would
        // hand each code block to a worker that this thread's clock does not see.
        const bench::OpjImage image = peer.time([&] {
            return bench::decodeJp2Region(jp2, kSceneOrigin, kSceneOrigin, kSceneOrigin + kScene,
                                          kSceneOrigin + kScene, 0);
        });
        if (!image) {
            state.SkipWithError("OpenJPEG failed");
            break;
        }
        benchmark::DoNotOptimize(image->comps[0].data);
    }
    bench::setPeerCounters(state, ours, peer);
}

// Argument: threads, 0 for every core.
BENCHMARK(BM_WX3Scene)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OpenJpegScene)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OpenJpegTiledScene)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_GdalTiffScene)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WX4Open)
    ->Arg(2048)
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WX3Window)
    ->ArgsProduct({{2048, 8192}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WX4GridBesideOpenJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_WX4WindowBySize)
    ->Arg(8192)
    ->Arg(16384)
    ->Apply(bench::withSpread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WX4Window)
    ->ArgsProduct({{2048, 8192, 16384}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
