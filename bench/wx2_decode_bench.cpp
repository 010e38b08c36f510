// A 1024 x 1024 RGB scene at full resolution from the centre of a 4096 x 4096 WX2 file, cut in
// 256 x 256 tiles that one thread or every core decodes (each thread with a WX2 image reader of
// its own), beside OpenJPEG decoding the same region (opj_set_decode_area, one thread and every
// core) of an irreversible JP2 of the same picture coded to the WX2 file's PSNR, and
// libjpeg-turbo (one thread) the same region of a JPEG at the lowest quality that reaches that
// PSNR. Every decoder opens its file afresh for every read. The files are made once under the
// build tree; the PSNR of each over the scene is reported as a counter.
//
// The whole picture, at full resolution and at 1/8, through one WX2 reader in strips of 64 rows
// beside OpenJPEG decoding the whole JP2 (reduced by three resolutions for 1/8), one thread
// each. Before timing, the full-resolution picture must reach the PSNR of the scene, and the 1/8
// picture must be close to OpenJPEG's (both are the low-pass band of a 9/7 transform).
//
// Whole grey pictures of 2048, 4096 and 8192 a side the same way, for the processor time per
// pixel at each size.
#include "peers/BenchClock.h"
#include "peers/BenchFiles.h"
#include "peers/BenchSpread.h"
#include "peers/OpenJpegPeer.h"

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOFileStream.h"
#include "testenc/SourceImages.h"
#include "testenc/wx2/WX2FileWriter.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

constexpr int kSide = 4096;
constexpr int kScene = 1024;
constexpr int kSceneOrigin = (kSide - kScene) / 2;
constexpr int kTile = 256;
constexpr int kTilesPerRow = kScene / kTile;
constexpr int kBands = 3;
constexpr std::uint32_t kSeed = 20;
constexpr int kKeepStreamOpen = 2;
// The scene's 4096 file reaches 41.5 dB; its smaller and larger siblings are coded alike.
constexpr double kWindowMinPsnr = 40.0;
// What the grey files coded at step 8 reach at least.
constexpr double kGreyMinPsnr = 30.0;

using Samples = std::vector<std::uint8_t>; // the scene, band after band

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

testenc::SourceImage picture() {
    return testenc::generatedImage(kSide, kSide, kBands, kSeed, 0, 255);
}

testenc::SourceImage greyPicture(int side) {
    return testenc::generatedImage(std::uint32_t(side), std::uint32_t(side), 1, kSeed, 0, 255);
}

// The source's kScene x kScene square at (origin, origin), band after band.
Samples sourceScene(const testenc::SourceImage& source, int origin = kSceneOrigin) {
    Samples out;
    for (const testenc::Plane& band : source.bands)
        for (int y = origin; y < origin + kScene; ++y)
            for (int x = origin; x < origin + kScene; ++x)
                out.push_back(std::uint8_t(band.at(std::uint32_t(x), std::uint32_t(y))));
    return out;
}

// The source, coded with `options`, as the file at `path`.
bool writeWX2(const std::string& path, const testenc::SourceImage& source,
              const testenc::WX2EncodeOptions& options) {
    testenc::WX2Picture interleaved;
    interleaved.width = int(source.width);
    interleaved.height = int(source.height);
    const std::size_t bands = source.bands.size();
    interleaved.bands = int(bands);
    const std::size_t pixels = std::size_t(source.width) * source.height;
    interleaved.samples.resize(pixels * bands);
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t b = 0; b < bands; ++b)
            interleaved.samples[i * bands + b] = std::uint8_t(source.bands[b].samples[i]);
    return bench::writeBytes(path, testenc::wx2EncodeFile(interleaved, options));
}

// The source as a WX2 file of 5 levels, step 4 and 32 x 32 code blocks.
bool writeWX2(const std::string& path, const testenc::SourceImage& source) {
    testenc::WX2EncodeOptions options;
    options.levels = 5;
    options.step = 4.0f;
    options.codeBlockWidth = 32;
    options.codeBlockHeight = 32;
    return writeWX2(path, source, options);
}

// A reader of the file, opened afresh, that decodes in strips of 64 rows.
int openReader(const std::string& path, StageRef<WX2ImageReader>& reader) {
    auto stream = std::make_shared<PXIOFileStream>();
    if (const int status = stream->setUp(PXFilePath(path.c_str(), PXPathUtf8), "rb"))
        return status;
    reader = WX2ImageReader::create();
    if (!reader)
        return Status::NoMemory;
    if (const int status = reader->open(nullptr, stream, true, nullptr, 1, kKeepStreamOpen))
        return status;
    (void)reader->setStripHeight(64);
    return Status::Ok;
}

// The tiles from `next` on, until none is left, through one reader of the file.
int decodeTiles(const std::string& path, std::atomic<int>& next, Samples& scene) {
    StageRef<WX2ImageReader> reader;
    if (const int status = openReader(path, reader))
        return status;
    PXIBandBuffer buffer(*reader->pixelProps(), kTile, kTile);
    for (int tile = next++; tile < kTilesPerRow * kTilesPerRow; tile = next++) {
        const int tx = tile % kTilesPerRow * kTile;
        const int ty = tile / kTilesPerRow * kTile;
        if (const int status = reader->read(
                PXISceneRect(kSceneOrigin + tx, kSceneOrigin + ty, kTile, kTile, 1.0), buffer))
            return status;
        for (std::uint16_t b = 0; b < kBands; ++b)
            for (int y = 0; y < kTile; ++y)
                std::copy_n(
                    buffer.rowData(b, std::uint32_t(y)), kTile,
                    scene.begin() +
                        std::ptrdiff_t((std::size_t(b) * kScene + std::size_t(ty + y)) * kScene +
                                       std::size_t(tx)));
    }
    return Status::Ok;
}

int wx2Scene(const std::string& path, int threads, Samples& scene) {
    scene.resize(std::size_t(kBands) * kScene * kScene);
    std::atomic<int> next{0};
    std::vector<int> statuses(std::size_t(threads), Status::Ok);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(
                [&, t] { statuses[std::size_t(t)] = decodeTiles(path, next, scene); });
    }
    for (const int status : statuses)
        if (status != Status::Ok)
            return status;
    return Status::Ok;
}

// The side x side square at (origin, origin) of the picture at 1 / 2^level into `buffer`.
int readSquare(WX2ImageReader& reader, int origin, int side, int level, PXIBandBuffer& buffer) {
    if (const int status =
            reader.read(PXISceneRect(origin, origin, side, side, std::ldexp(1.0, -level)), buffer))
        return status;
    benchmark::DoNotOptimize(buffer.rowData(0, 0));
    return Status::Ok;
}

// The square through one reader opened afresh, into `buffer` (side x side, the file's bands).
int wx2SquareInto(const std::string& path, int origin, int side, int level, PXIBandBuffer& buffer) {
    StageRef<WX2ImageReader> reader;
    if (const int status = openReader(path, reader))
        return status;
    return readSquare(*reader, origin, side, level, buffer);
}

// The same into a buffer of its own, copied band after band into `picture` when one is given.
int wx2Square(const std::string& path, int origin, int side, int level, Samples* picture) {
    StageRef<WX2ImageReader> reader;
    if (const int status = openReader(path, reader))
        return status;
    PXIBandBuffer buffer(*reader->pixelProps(), std::uint32_t(side), std::uint32_t(side));
    if (const int status = readSquare(*reader, origin, side, level, buffer))
        return status;
    if (!picture)
        return Status::Ok;
    const std::uint16_t bands = reader->pixelProps()->numBands();
    picture->resize(std::size_t(bands) * std::size_t(side) * std::size_t(side));
    for (std::uint16_t b = 0; b < bands; ++b)
        for (int y = 0; y < side; ++y)
            std::copy_n(buffer.rowData(b, std::uint32_t(y)), side,
                        picture->begin() +
                            std::ptrdiff_t((std::size_t(b) * std::size_t(side) + std::size_t(y)) *
                                           std::size_t(side)));
    return Status::Ok;
}

// The whole picture at 1 / 2^level.
int wx2Whole(const std::string& path, int level, Samples* picture) {
    return wx2Square(path, 0, kSide >> level, level, picture);
}

Samples opjSamples(const bench::OpjImage& image) {
    Samples out;
    if (!image || image->numcomps != kBands)
        return out;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        for (std::size_t i = 0; i < std::size_t(image->comps[c].w) * image->comps[c].h; ++i)
            out.push_back(std::uint8_t(std::clamp(image->comps[c].data[i], 0, 255)));
    return out;
}

Samples opjScene(const std::string& path, int threads) {
    return opjSamples(bench::decodeJp2Region(
        path, kSceneOrigin, kSceneOrigin, kSceneOrigin + kScene, kSceneOrigin + kScene, threads));
}

// libjpeg's own error handler ends the process: these files are ours, so a failure is a broken
// benchmark, never input to survive.
bool writeJpeg(const testenc::SourceImage& source, int quality, const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = kBands;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // No chroma subsampling: the synthetic picture's colour detail would cap the PSNR far below
    // the other two files'.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(kSide) * kBands);
    while (info.next_scanline < info.image_height) {
        const std::uint32_t y = info.next_scanline;
        for (int x = 0; x < kSide; ++x)
            for (int b = 0; b < kBands; ++b)
                row[std::size_t(x) * kBands + std::size_t(b)] =
                    JSAMPLE(source.bands[std::size_t(b)].at(std::uint32_t(x), y));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fflush(file.get()) == 0;
}

// The scene of a JPEG file through libjpeg-turbo's cropped and skipped scan lines.
Samples jpegScene(const std::string& path) {
    Samples out;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return out;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    JDIMENSION left = kSceneOrigin;
    JDIMENSION width = kScene;
    jpeg_crop_scanline(&info, &left, &width);
    jpeg_skip_scanlines(&info, kSceneOrigin);
    out.resize(std::size_t(kBands) * kScene * kScene);
    std::vector<JSAMPLE> row(std::size_t(width) * kBands);
    const std::size_t skip = std::size_t(kSceneOrigin) - left;
    for (int y = 0; y < kScene; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < kScene; ++x)
            for (int b = 0; b < kBands; ++b)
                out[(std::size_t(b) * kScene + std::size_t(y)) * kScene + std::size_t(x)] =
                    row[(skip + std::size_t(x)) * kBands + std::size_t(b)];
    }
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

struct Files {
    std::string wx2;
    std::string jp2;
    std::string jpeg;
    double wx2Psnr = 0.0;
    double jp2Psnr = 0.0;
    double jpegPsnr = 0.0;
    int jpegQuality = 0;
};

const Files& files() {
    static const Files result = [] {
        Files out;
        const testenc::SourceImage source = picture();
        const Samples reference = sourceScene(source);
        out.wx2 = bench::cachedFile(
            "wx2_4096_rgb.wx2", [&](const std::string& path) { return writeWX2(path, source); });
        Samples scene;
        if (out.wx2.empty() || wx2Scene(out.wx2, 1, scene) != Status::Ok)
            return Files{};
        out.wx2Psnr = bench::psnr8(reference, scene);

        out.jp2 = bench::cachedFile("wx2_4096_rgb_irreversible.jp2", [&](const std::string& path) {
            std::vector<std::vector<std::int32_t>> planes;
            for (const testenc::Plane& band : source.bands)
                planes.push_back(band.samples);
            bench::Jp2Options options;
            options.irreversible = true;
            options.psnr = float(out.wx2Psnr);
            options.threads = int(std::thread::hardware_concurrency());
            return bench::writeJp2(planes, kSide, kSide, path, options);
        });
        out.jp2Psnr = bench::psnr8(reference, opjScene(out.jp2, 1));

        // The lowest quality whose PSNR over the scene reaches the WX2 file's.
        int low = 1;
        int high = 100;
        while (low < high) {
            const int middle = (low + high) / 2;
            const std::string trial = bench::cachedFile(
                "wx2_4096_rgb_q" + std::to_string(middle) + ".jpg",
                [&](const std::string& path) { return writeJpeg(source, middle, path); });
            if (bench::psnr8(reference, jpegScene(trial)) < out.wx2Psnr)
                low = middle + 1;
            else
                high = middle;
        }
        out.jpegQuality = low;
        out.jpeg = bench::cachedFile(
            "wx2_4096_rgb_q" + std::to_string(low) + ".jpg",
            [&](const std::string& path) { return writeJpeg(source, low, path); });
        out.jpegPsnr = bench::psnr8(reference, jpegScene(out.jpeg));
        return out;
    }();
    return result;
}

bool ready(benchmark::State& state) {
    if (files().wx2.empty() || files().jp2.empty() || files().jpeg.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return false;
    }
    return true;
}

// The scene decoded on one thread, which every thread count must give sample for sample.
const Samples& oneThreadScene() {
    static const Samples scene = [] {
        Samples out;
        if (wx2Scene(files().wx2, 1, out) != Status::Ok)
            out.clear();
        return out;
    }();
    return scene;
}

void BM_WX2Scene(benchmark::State& state) {
    if (!ready(state))
        return;
    const int threads = bench::benchThreads(state);
    Samples scene;
    if (wx2Scene(files().wx2, threads, scene) != Status::Ok || oneThreadScene().empty() ||
        scene != oneThreadScene()) {
        state.SkipWithError("the scene differs from the one-thread decode");
        return;
    }
    for (auto _ : state) {
        if (wx2Scene(files().wx2, threads, scene) != Status::Ok) {
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(scene.data());
    }
    state.counters["threads"] = threads;
    state.counters["psnr"] = files().wx2Psnr;
}

void BM_OpenJpegScene(benchmark::State& state) {
    if (!ready(state))
        return;
    static const Samples oneThread = opjScene(files().jp2, 1);
    if (oneThread.empty() || opjScene(files().jp2, bench::benchThreads(state)) != oneThread) {
        state.SkipWithError("OpenJPEG's scene differs from its one-thread decode");
        return;
    }
    bench::timeJp2Region(state, files().jp2, kSceneOrigin, kSceneOrigin, kScene);
    state.counters["psnr"] = files().jp2Psnr;
}

void BM_JpegScene(benchmark::State& state) {
    if (!ready(state))
        return;
    for (auto _ : state) {
        const Samples scene = jpegScene(files().jpeg);
        if (scene.empty()) {
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(scene.data());
    }
    state.counters["threads"] = 1;
    state.counters["psnr"] = files().jpegPsnr;
    state.counters["quality"] = files().jpegQuality;
}

// The whole-picture decodes are checked once: the WX2 picture at full resolution against the
// source, at 1/8 against OpenJPEG's.
struct WholeCheck {
    bool passed = false;
    double psnr = 0.0;
};

const WholeCheck& wholeCheck(int level) {
    static const auto check = [](int l) {
        WholeCheck out;
        Samples decoded;
        if (wx2Whole(files().wx2, l, &decoded) != Status::Ok)
            return out;
        if (l == 0) {
            Samples source;
            for (const testenc::Plane& band : picture().bands)
                for (const std::int32_t v : band.samples)
                    source.push_back(std::uint8_t(v));
            out.psnr = bench::psnr8(source, decoded);
            out.passed = out.psnr >= files().wx2Psnr - 1.0;
        } else {
            out.psnr =
                bench::psnr8(opjSamples(bench::decodeJp2Reduced(files().jp2, l, 1)), decoded);
            out.passed = out.psnr >= 30.0;
        }
        return out;
    };
    static const WholeCheck full = check(0);
    static const WholeCheck eighth = check(3);
    return level == 0 ? full : eighth;
}

// Argument: the level (0 whole, 3 for 1/8).
void BM_WX2Whole(benchmark::State& state) {
    if (!ready(state))
        return;
    const int level = int(state.range(0));
    if (!wholeCheck(level).passed) {
        state.SkipWithError("the whole WX2 picture failed its check");
        return;
    }
    for (auto _ : state) {
        if (wx2Whole(files().wx2, level, nullptr) != Status::Ok) {
            state.SkipWithError("the decode failed");
            break;
        }
    }
    state.counters["threads"] = 1;
    state.counters["psnr"] = wholeCheck(level).psnr;
}

void BM_OpenJpegWhole(benchmark::State& state) {
    if (!ready(state))
        return;
    const int reduce = int(state.range(0));
    for (auto _ : state) {
        const bench::OpjImage image = bench::decodeJp2Reduced(files().jp2, reduce, 1);
        if (!image) {
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->comps[0].data);
    }
    state.counters["threads"] = 1;
}

// A WX2 file of side x side coded as the scene's file, and the picture's centre window (band
// after band), made together from one picture when either is missing.
struct WindowFiles {
    std::string wx2;
    std::string centre;
};

const WindowFiles& windowFiles(int side) {
    static std::mutex guard;
    static std::map<int, WindowFiles> made;
    const std::lock_guard lock(guard);
    if (const auto found = made.find(side); found != made.end())
        return found->second;
    std::unique_ptr<testenc::SourceImage> source;
    const auto sidePicture = [&]() -> const testenc::SourceImage& {
        if (!source)
            source = std::make_unique<testenc::SourceImage>(testenc::generatedImage(
                std::uint32_t(side), std::uint32_t(side), kBands, kSeed, 0, 255));
        return *source;
    };
    const std::string stem = "wx2_" + std::to_string(side) + "_rgb";
    WindowFiles out;
    out.wx2 = bench::cachedFile(
        stem + ".wx2", [&](const std::string& path) { return writeWX2(path, sidePicture()); });
    out.centre = bench::cachedFile(stem + "_centre.rgb", [&](const std::string& path) {
        return bench::writeBytes(path, sourceScene(sidePicture(), (side - kScene) / 2));
    });
    return made.emplace(side, out).first->second;
}

// The 1024 x 1024 centre window of a WX2 file of side x side at full resolution, through a
// reader opened afresh for every read as a viewer opens one, decoding in strips of 64 rows: a
// window should cost the window, not the file. Checked against the picture's own centre before
// timing (the coding is lossy: it must reach the PSNR the scene's file reaches, less a margin).
// Argument: side.
void BM_WX2Window(benchmark::State& state) {
    const int side = int(state.range(0));
    const WindowFiles& window = windowFiles(side);
    if (window.wx2.empty() || window.centre.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    const int origin = (side - kScene) / 2;
    Samples decoded;
    const double psnr = wx2Square(window.wx2, origin, kScene, 0, &decoded) == Status::Ok
                            ? bench::psnr8(bench::readBytes(window.centre), decoded)
                            : 0.0;
    if (!(psnr >= kWindowMinPsnr)) {
        state.SkipWithError("the WX2 window differs from the picture");
        return;
    }
    for (auto _ : state) {
        if (wx2Square(window.wx2, origin, kScene, 0, nullptr) != Status::Ok) {
            state.SkipWithError("the decode failed");
            break;
        }
    }
    state.counters["threads"] = 1;
    state.counters["psnr"] = psnr;
    state.counters["file_mb"] = double(std::filesystem::file_size(window.wx2)) / 1e6;
}

// A grey picture of side x side as `wx2_encode --levels 5 --step 8` codes it (blocks of 64,
// code blocks of 16), made once.
std::string greyFile(int side) {
    return bench::cachedFile("wx2_" + std::to_string(side) + "_grey_l5_s8.wx2",
                             [&](const std::string& path) {
                                 testenc::WX2EncodeOptions options;
                                 options.levels = 5;
                                 options.step = 8.0f;
                                 return writeWX2(path, greyPicture(side), options);
                             });
}

// An output buffer of side x side for the file's bands; null when the file cannot be opened.
std::unique_ptr<PXIBandBuffer> bufferFor(const std::string& path, int side) {
    StageRef<WX2ImageReader> reader;
    if (path.empty() || openReader(path, reader) != Status::Ok)
        return nullptr;
    return std::make_unique<PXIBandBuffer>(*reader->pixelProps(), std::uint32_t(side),
                                           std::uint32_t(side));
}

// The PSNR of the whole grey picture of side x side decoded into `buffer` against its source;
// 0 when the decode fails.
double wholeGreyPsnr(const std::string& path, int side, PXIBandBuffer& buffer) {
    if (wx2SquareInto(path, 0, side, 0, buffer) != Status::Ok)
        return 0.0;
    Samples decoded;
    for (int y = 0; y < side; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(buffer.rowData(0, std::uint32_t(y)));
        decoded.insert(decoded.end(), row, row + side);
    }
    const testenc::SourceImage source = greyPicture(side);
    const Samples samples(source.bands[0].samples.begin(), source.bands[0].samples.end());
    return bench::psnr8(samples, decoded);
}

// The whole grey picture at full resolution through one reader in strips of 64 rows, on one
// thread: the processor time per pixel (`cpu_per_pixel`, in seconds) should not grow with the
// picture, though every strip leaves a row of code blocks across the whole width to resume.
// The output buffer is made once, as a viewer keeps the buffers it draws from: made afresh for
// every decode, a large one would come straight from the system (a fault per page and zeroing)
// while a small one is reused by the allocator, which is the benchmark's doing, not the
// decoder's. Checked against the source before timing. Argument: side.
void BM_WX2WholeGrey(benchmark::State& state) {
    const int side = int(state.range(0));
    const std::string path = greyFile(side);
    const std::unique_ptr<PXIBandBuffer> buffer = bufferFor(path, side);
    if (!buffer) {
        state.SkipWithError("the benchmark file could not be made");
        return;
    }
    const double psnr = wholeGreyPsnr(path, side, *buffer);
    if (!(psnr >= kGreyMinPsnr)) {
        state.SkipWithError("the whole grey picture differs from the source");
        return;
    }
    for (auto _ : state) {
        if (wx2SquareInto(path, 0, side, 0, *buffer) != Status::Ok) {
            state.SkipWithError("the decode failed");
            break;
        }
    }
    state.counters["threads"] = 1;
    state.counters["psnr"] = psnr;
    state.counters["cpu_per_pixel"] =
        benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// The whole grey picture of side x side beside the 2048 one, decoded as BM_WX2WholeGrey decodes
// them, in turns on this thread: each iteration decodes the 2048 picture as many times as the
// larger one holds its pixels, half before and half after the larger one, so that both meet the
// same load. `per_pixel_ratio` is the ratio of the processor times per pixel (larger over 2048),
// `faults_per_pixel` and `small_faults_per_pixel` the minor page faults per pixel. Both pictures
// are checked against their sources first. Argument: side.
void BM_WX2WholeGreyBySize(benchmark::State& state) {
    constexpr int kSmall = 2048;
    const int side = int(state.range(0));
    const std::string small = greyFile(kSmall);
    const std::string large = greyFile(side);
    const std::unique_ptr<PXIBandBuffer> smallBuffer = bufferFor(small, kSmall);
    const std::unique_ptr<PXIBandBuffer> largeBuffer = bufferFor(large, side);
    if (!smallBuffer || !largeBuffer ||
        !(wholeGreyPsnr(small, kSmall, *smallBuffer) >= kGreyMinPsnr) ||
        !(wholeGreyPsnr(large, side, *largeBuffer) >= kGreyMinPsnr)) {
        state.SkipWithError("a whole grey picture differs from its source");
        return;
    }
    const int smallReads = (side / kSmall) * (side / kSmall);
    bench::Clock smallClock, largeClock;
    const auto readSmall = [&](int count) {
        for (int i = 0; i < count; ++i)
            if (smallClock.time([&] { return wx2SquareInto(small, 0, kSmall, 0, *smallBuffer); }) !=
                Status::Ok)
                return false;
        return true;
    };
    for (auto _ : state) {
        const double before = largeClock.cpu;
        const bool read = readSmall(smallReads / 2) && largeClock.time([&] {
            return wx2SquareInto(large, 0, side, 0, *largeBuffer);
        }) == Status::Ok &&
                          readSmall(smallReads - smallReads / 2);
        state.SetIterationTime(largeClock.cpu - before);
        if (!read) {
            state.SkipWithError("the decode failed");
            break;
        }
    }
    const double largePixels = double(side) * side * double(state.iterations());
    const double smallPixels = double(kSmall) * kSmall * smallReads * double(state.iterations());
    state.counters["cpu_per_pixel_ns"] = 1e9 * largeClock.cpu / largePixels;
    state.counters["small_cpu_per_pixel_ns"] = 1e9 * smallClock.cpu / smallPixels;
    state.counters["per_pixel_ratio"] =
        (largeClock.cpu / largePixels) / (smallClock.cpu / smallPixels);
    state.counters["faults_per_pixel"] = largeClock.faults / largePixels;
    state.counters["small_faults_per_pixel"] = smallClock.faults / smallPixels;
}

// Argument: threads, 0 for every core.
BENCHMARK(BM_WX2Scene)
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
BENCHMARK(BM_JpegScene)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WX2Whole)
    ->Arg(3)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WX2Window)
    ->Arg(2048)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OpenJpegWhole)
    ->Arg(3)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The rate counters divide by processor time, as the time column shows it.
BENCHMARK(BM_WX2WholeGrey)
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
// The time column is the larger picture's processor time.
BENCHMARK(BM_WX2WholeGreyBySize)
    ->Arg(4096)
    ->Arg(8192)
    ->Apply(bench::withSpread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
