// RGB images coded with the 9/7 filter (made once under build/bench-data): 4096 x 4096 in
// 512 x 512 tiles and as one tile, and 2048 x 2048 in the same tiles. A 1024 x 1024 window in the
// middle at full resolution and the whole image at level 2, read through JPCReader in 64-row
// strips, each iteration followed by OpenJPEG alone decoding the same area on the same thread;
// every pair is checked sample for sample before it is timed. The ratio of the two is the cost of
// the reader, the source and the stripe decompressor. The window of both tiled sizes shows whether
// a window's cost follows the file; the peak rows measure four readers of one file at once in a
// child process.
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "peers/BenchClock.h"
#include "peers/BenchFiles.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/PeakResident.h"
#include "support/path/PXFilePath.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// A file of the build tree's benchmark data, coded by opj_compress from the pattern image of
// that side unless it exists already; empty when the encoder failed.
std::string codedFile(const std::string& name, int side, const std::string& options) {
    return bench::cachedFile(name, [&](const std::string& partial) {
        // The encoder tells the format by the name's extension.
        const std::string coded = partial + ".j2k";
        return fixtures::opjCompress(fixtures::patternImage(side, side, 3, 8, false), coded,
                                     options) &&
               std::rename(coded.c_str(), partial.c_str()) == 0;
    });
}

// The files, made once; `tiled` is empty when one of them could not be made.
struct Files {
    Files()
        : tiled(codedFile("jpc_tiled_4096.j2k", 4096, "-I -t 512,512 -n 6 -r 20")),
          oneTile(codedFile("jpc_one_tile_4096.j2k", 4096, "-I -n 6 -r 20")),
          smallTiled(codedFile("jpc_tiled_2048.j2k", 2048, "-I -t 512,512 -n 6 -r 20")) {
        if (oneTile.empty() || smallTiled.empty())
            tiled.clear();
    }
    std::string tiled;
    std::string oneTile;
    std::string smallTiled;
};

const Files& files() {
    static const Files result;
    return result;
}

// Layout 0: 4096 x 4096 as one tile; 1: 4096 x 4096 tiled; 2: 2048 x 2048 tiled.
const std::string& pathOf(std::int64_t layout) {
    return layout == 0 ? files().oneTile : layout == 1 ? files().tiled : files().smallTiled;
}

int sideOf(std::int64_t layout) {
    return layout == 2 ? 2048 : 4096;
}

// An area of the image at a level, in that level's samples.
struct Area {
    int level;
    int x, y, side;
};

// Scene 0: the 1024 x 1024 window in the middle at level 0; scene 1: the whole image at level 2.
Area areaOf(std::int64_t layout, std::int64_t scene) {
    const int side = sideOf(layout);
    return scene == 0 ? Area{0, side / 2 - 512, side / 2 - 512, 1024} : Area{2, 0, 0, side / 4};
}

// A reader over its own source, as each viewer of a file has.
struct OpenedReader {
    std::unique_ptr<Jpeg2000ReaderStreamSource> source;
    StageRef<JPCReader> reader;
};

int openReader(const std::string& path, OpenedReader& opened) {
    opened.source = std::make_unique<Jpeg2000ReaderStreamSource>();
    if (const int status = opened.source->openFile(PXFilePath(path.c_str(), PXPathUtf8), false))
        return status;
    opened.reader = JPCReader::create();
    if (!opened.reader)
        return Status::NoMemory;
    if (const int status =
            opened.reader->initialize(nullptr, *opened.source, 0, true, -1.0f, nullptr))
        return status;
    return opened.reader->setStripHeight(64);
}

PXISceneRect sceneOf(const Area& a) {
    return PXISceneRect(a.x, a.y, a.side, a.side, 1.0 / double(1 << a.level));
}

struct OpjImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using OpjImage = std::unique_ptr<opj_image_t, OpjImageDeleter>;

// OpenJPEG alone: a fresh stream and codec on the calling thread (no pool, as the reader's
// codecs), the area at its level. Null on failure.
OpjImage decodeWithOpenJpeg(const std::string& path, const Area& a) {
    std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)> stream(
        opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE), &opj_stream_destroy);
    std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)> codec(
        opj_create_decompress(OPJ_CODEC_J2K), &opj_destroy_codec);
    if (!stream || !codec)
        return nullptr;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    if (!opj_setup_decoder(codec.get(), &parameters) || !opj_codec_set_threads(codec.get(), 0) ||
        !opj_read_header(stream.get(), codec.get(), &raw))
        return nullptr;
    OpjImage image(raw);
    const int f = 1 << a.level;
    if (!opj_set_decoded_resolution_factor(codec.get(), OPJ_UINT32(a.level)) ||
        !opj_set_decode_area(codec.get(), image.get(), a.x * f, a.y * f, (a.x + a.side) * f,
                             (a.y + a.side) * f) ||
        !opj_decode(codec.get(), stream.get(), image.get()))
        return nullptr;
    return image;
}

// Whether the reader's 8-bit bands hold OpenJPEG's samples.
bool sameSamples(const PXIBandBuffer& buffer, const opj_image_t& image) {
    if (image.numcomps != buffer.bandCount())
        return false;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        const opj_image_comp_t& comp = image.comps[b];
        if (comp.w != buffer.width() || comp.h != buffer.height())
            return false;
        for (std::uint32_t y = 0; y < buffer.height(); ++y) {
            const std::uint8_t* row = buffer.rowData(b, y);
            const OPJ_INT32* samples = comp.data + std::size_t(y) * comp.w;
            for (std::uint32_t x = 0; x < buffer.width(); ++x)
                if (row[x] != samples[x])
                    return false;
        }
    }
    return true;
}

// Reads the area through a reader and through OpenJPEG once; false unless both agree.
bool readerMatchesOpenJpeg(OpenedReader& opened, const std::string& path, const Area& a) {
    PXIBandBuffer buffer(*opened.reader->pixelProps(), std::uint32_t(a.side),
                         std::uint32_t(a.side));
    const OpjImage image = decodeWithOpenJpeg(path, a);
    return image && opened.reader->read(sceneOf(a), buffer) == Status::Ok &&
           sameSamples(buffer, *image);
}

bool filesMade(benchmark::State& state) {
    if (files().tiled.empty())
        state.SkipWithError("opj_compress failed");
    return !files().tiled.empty();
}

// Each iteration reads the area through the reader, then decodes it with OpenJPEG alone, so the
// two meet the same load and the same state of the heap (much of a decode's time on a virtual
// machine is the first touch of fresh pages). The iteration's time is the reader's; the counters
// give OpenJPEG's times and the ratios of the totals.
void BM_JPCReaderBesideOpenJpeg(benchmark::State& state) {
    if (!filesMade(state))
        return;
    const std::string& path = pathOf(state.range(0));
    const Area a = areaOf(state.range(0), state.range(1));
    OpenedReader opened;
    if (openReader(path, opened) != Status::Ok) {
        state.SkipWithError("open failed");
        return;
    }
    if (!readerMatchesOpenJpeg(opened, path, a)) {
        state.SkipWithError("the reader's samples differ from OpenJPEG's");
        return;
    }
    const PXISceneRect scene = sceneOf(a);
    PXIBandBuffer buffer(*opened.reader->pixelProps(), std::uint32_t(a.side),
                         std::uint32_t(a.side));
    bench::Clock ours, peer;
    for (auto _ : state) {
        const double before = ours.wall;
        if (ours.time([&] { return opened.reader->read(scene, buffer); }) != Status::Ok) {
            state.SkipWithError("read failed");
            break;
        }
        state.SetIterationTime(ours.wall - before);
        benchmark::DoNotOptimize(buffer.bandData(0));
        const OpjImage image = peer.time([&] { return decodeWithOpenJpeg(path, a); });
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->comps[0].data);
    }
    bench::setPeerCounters(state, ours, peer);
}

// Four threads read the area of one file at once, each through its own reader (peer 0) or its
// own OpenJPEG codec (peer 1), and keep what they decoded until all four are done: the growth of
// the peak resident set over the child's resident set at the start, in MiB.
void BM_PeakOfFourReaders(benchmark::State& state) {
    if (!filesMade(state))
        return;
    const bool openJpeg = state.range(0) != 0;
    const std::string& path = pathOf(state.range(1));
    const Area a = areaOf(state.range(1), state.range(2));
    // The child's figure comes back through a page both processes share.
    void* page = mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        state.SkipWithError("no shared page");
        return;
    }
    auto* growth = static_cast<std::int64_t*>(page);
    for (auto _ : state) {
        const auto result = fixtures::runWithPeakReset([&] {
            const std::uint64_t start = fixtures::residentBytes("VmRSS");
            std::atomic<int> failures{0};
            std::latch done(4);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&] {
                    if (openJpeg) {
                        const OpjImage image = decodeWithOpenJpeg(path, a);
                        failures += image ? 0 : 1;
                        done.arrive_and_wait();
                        return;
                    }
                    OpenedReader opened;
                    std::optional<PXIBandBuffer> buffer;
                    if (openReader(path, opened) == Status::Ok) {
                        buffer.emplace(*opened.reader->pixelProps(), std::uint32_t(a.side),
                                       std::uint32_t(a.side));
                        failures += opened.reader->read(sceneOf(a), *buffer) == Status::Ok ? 0 : 1;
                    } else {
                        ++failures;
                    }
                    done.arrive_and_wait();
                });
            for (std::thread& thread : threads)
                thread.join();
            *growth = std::int64_t(fixtures::residentBytes("VmHWM")) - std::int64_t(start);
            return failures == 0 ? 0 : 1;
        });
        if (!result || *result != 0) {
            state.SkipWithError("the child failed");
            break;
        }
    }
    state.counters["peak_MiB"] = double(*growth) / (1024.0 * 1024.0);
    munmap(page, sizeof(std::int64_t));
}

// Arguments: layout (see pathOf), scene (see areaOf). The window of layouts 1 and 2 is the row
// over file sizes.
BENCHMARK(BM_JPCReaderBesideOpenJpeg)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Arguments: peer (0 JPCReader, 1 OpenJPEG), layout, scene.
BENCHMARK(BM_PeakOfFourReaders)
    ->ArgsProduct({{0, 1}, {0}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
