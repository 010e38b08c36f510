// Opening a lossless RGB WX4 file and showing its first window: a fresh reader opens the file as
// the plug-in opens files (memory option 1, stream option 3) and reads the centre 1024 x 1024
// window at full resolution in strips of 64 rows; then the reader is let go. The files hold 8-bit
// pictures of 2048 to 16384 pixels a side and a 16-bit one of 16384 (over a gigabyte), coded in
// subblocks of 64 and 6 levels by the test encoder, their records interleaved (each header before
// its body) and, for the 8-bit ones, the same records data-first (the bodies, then the headers
// together); they are made once under the build tree. Opening should cost what the file's records
// number, not what they weigh, and an interleaved file about what its data-first twin costs.
//
// Every benchmark here times ours beside a peer in turns within each iteration (ours first in even
// iterations, the peer first in odd ones), so that both meet the same load; the time column is
// ours, `ratio` and `cpu_ratio` the ratios of the totals of wall and CPU time, read_MB what was
// read through read and pread (/proc/PID/io) and faults the minor page faults, per iteration, each
// beside the peer's. Run with --benchmark_repetitions=N: every figure then comes as the median of
// the repetitions with the lowest and highest beside it (the `_min` and `_max` rows).
//
// - BM_WX4OpenWindow: beside GDAL on a GeoTIFF of the same picture in 256 x 256 Deflate tiles, in
//   this process (GDALOpen and GDALDatasetRasterIO of the same window from a dataset opened
//   afresh). Each side reads into an output buffer of its own, made once.
// - BM_WX4OpenWindowProcess: the same as whole processes, like with like: this program opening the
//   file and writing the window (`--read-window`) beside `gdal_translate -srcwin` of the same
//   window into a raw file.
// - BM_WX4IndexWalk: opening the image without a window (container, image source and plane source,
//   whose open walks the planeset to index it), the interleaved file beside its data-first twin,
//   with what each open read beside the file's size (file_MB): a data-first file's headers lie
//   together, an interleaved one's are chained through the file, each before its body.
// - BM_WX4FileReadOrMapped: why the walk reads the file rather than mapping it: the whole file read
//   in pieces of the walk's largest read beside a read-only mapping that touches every page.
// - BM_WX4ReadersOfOneFile: readers of one file opened apart, each on a thread of its own, every
//   one opening the 8-bit file of 8192 and reading the same window, beside one reader alone (the
//   process's CPU time): they share the file's index and the subblocks they decode, so two should
//   cost little more than one.
//
// Before anything is timed, every window (ours, GDAL's, the processes') is checked against the
// picture's centre, kept beside each file.
#include "peers/BenchClock.h"
#include "peers/BenchFiles.h"
#include "peers/BenchProcess.h"
#include "peers/BenchSpread.h"
#include "peers/WavixFiles.h"

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOFileStream.h"
#include "wavix/reader/WavixImageReader.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"
#include "wavix/wx3/WX3ReadChannel.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gdal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using bench::kWindow;

constexpr int kStripRows = 64;
constexpr double kMB = 1024.0 * 1024.0;
constexpr int kInterleaved = 0;
constexpr int kDataFirst = 2;

struct Picture {
    std::uint32_t side;
    int bits;
    int layout = kInterleaved;
};

Picture pictureOf(const benchmark::State& state) {
    return {std::uint32_t(state.range(0)), int(state.range(1)), int(state.range(2))};
}

struct Files {
    std::string container;
    std::string centre;
    std::string tiff;
};

Files filesOf(const Picture& picture) {
    const bench::WindowFiles& made = bench::windowFiles(bench::Generation::WX4, picture.side,
                                                        picture.bits, true, picture.bits == 8);
    return {picture.layout == kDataFirst ? made.dataFirst : made.container, made.centre, made.tiff};
}

std::uint32_t originOf(std::uint32_t side) {
    return (side - kWindow) / 2;
}

// The centre window through a fresh reader into `buffer`, made on the first read from the
// reader's pixel layout and read into again afterwards, as a viewer keeps the buffers it draws
// from: a buffer made afresh for every read would cost its zero-fill and page faults, which are
// the benchmark's and not the reader's.
int readWindow(const std::string& path, std::uint32_t side,
               std::unique_ptr<PXIBandBuffer>& buffer) {
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    if (!reader)
        return Status::NoMemory;
    if (const int status = reader->openFile(PXFilePath(path.c_str(), PXPathUtf8), false, 1, 3))
        return status;
    if (!buffer)
        buffer = std::make_unique<PXIBandBuffer>(*reader->pixelProps(), kWindow, kWindow);
    (void)reader->setStripHeight(kStripRows);
    const std::uint32_t origin = originOf(side);
    return reader->read(PXISceneRect(origin, origin, kWindow, kWindow, 1.0), *buffer);
}

// A fresh reader's centre window, band after band as the centre file holds it; empty when the
// open or the read fails.
std::vector<std::uint8_t> readerWindow(const std::string& path, std::uint32_t side) {
    std::unique_ptr<PXIBandBuffer> buffer;
    if (readWindow(path, side, buffer) != Status::Ok)
        return {};
    std::vector<std::uint8_t> out;
    for (std::uint16_t b = 0; b < buffer->bandCount(); ++b) {
        const std::size_t rowBytes = std::size_t(kWindow) * buffer->sampleBytes(b);
        for (std::uint32_t y = 0; y < kWindow; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(buffer->rowData(b, y));
            out.insert(out.end(), row, row + rowBytes);
        }
    }
    return out;
}

// GDAL's centre window from a dataset opened afresh into `out`, band after band (sized on the
// first read); false when it fails.
bool gdalRead(const std::string& tiff, const Picture& picture, std::vector<std::uint8_t>& out) {
    GDALDatasetH dataset = GDALOpen(tiff.c_str(), GA_ReadOnly);
    if (!dataset)
        return false;
    const int sampleBytes = picture.bits == 16 ? 2 : 1;
    out.resize(std::size_t(3) * kWindow * kWindow * std::size_t(sampleBytes));
    const int origin = int(originOf(picture.side));
    const CPLErr error = GDALDatasetRasterIO(
        dataset, GF_Read, origin, origin, int(kWindow), int(kWindow), out.data(), int(kWindow),
        int(kWindow), picture.bits == 16 ? GDT_UInt16 : GDT_Byte, 3, nullptr, 0, 0, 0);
    GDALClose(dataset);
    return error == CE_None;
}

// This program, for the processes of ours.
std::string selfPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

std::string scratchPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("tellura-open-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// Our process: opens the file and writes the centre window to `out`.
bool ourProcess(const std::string& path, std::uint32_t side, const std::string& out,
                bench::ProcessCost& cost) {
    return bench::runProcess({selfPath(), "--read-window", path, std::to_string(side), out}, cost);
}

// GDAL's process: gdal_translate of the window into a raw file (ENVI: band after band, the
// machine's byte order).
bool gdalProcess(const std::string& tiff, std::uint32_t side, const std::string& out,
                 bench::ProcessCost& cost) {
    const std::string origin = std::to_string(originOf(side));
    const std::string window = std::to_string(kWindow);
    const bool ran =
        bench::runProcess({"gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BSQ",
                           "-srcwin", origin, origin, window, window, tiff, out},
                          cost);
    std::error_code error;
    std::filesystem::remove(out.substr(0, out.size() - 4) + ".hdr", error);
    std::filesystem::remove(out + ".aux.xml", error);
    return ran;
}

// Bytes read by this process during call.
template <class Call>
auto countingReads(double& bytes, Call&& call) {
    const long long before = bench::readBytesOf("self");
    auto result = call();
    bytes += double(bench::readBytesOf("self") - before);
    return result;
}

void setOpenCounters(benchmark::State& state, const std::string& file, double ourBytes,
                     double gdalBytes) {
    const double n = double(state.iterations());
    state.counters["read_MB"] = ourBytes / n / kMB;
    state.counters["gdal_read_MB"] = gdalBytes / n / kMB;
    state.counters["file_MB"] = double(std::filesystem::file_size(file)) / kMB;
}

void BM_WX4OpenWindow(benchmark::State& state) {
    const Picture picture = pictureOf(state);
    const Files files = filesOf(picture);
    if (files.container.empty() || files.centre.empty() || files.tiff.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    GDALAllRegister();
    const std::vector<std::uint8_t> centre = bench::readBytes(files.centre);
    std::vector<std::uint8_t> gdalWindow;
    // Lossless: a window that differs from the picture measures nothing.
    if (readerWindow(files.container, picture.side) != centre ||
        !gdalRead(files.tiff, picture, gdalWindow) || gdalWindow != centre) {
        state.SkipWithError("a window differs from the picture");
        return;
    }
    std::unique_ptr<PXIBandBuffer> window;
    if (readWindow(files.container, picture.side, window) != Status::Ok) {
        state.SkipWithError("the read failed");
        return;
    }
    bench::Clock ours, gdal;
    ours.process = gdal.process = true;
    double ourBytes = 0.0, gdalBytes = 0.0;
    const auto readOurs = [&] {
        return countingReads(ourBytes, [&] {
            return readWindow(files.container, picture.side, window) == Status::Ok;
        });
    };
    const auto readGdal = [&] {
        return countingReads(gdalBytes, [&] { return gdalRead(files.tiff, picture, gdalWindow); });
    };
    std::int64_t iteration = 0;
    for (auto _ : state) {
        if (!bench::timeInTurns(state, iteration++, ours, readOurs, gdal, readGdal)) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    bench::setPeerCounters(state, ours, gdal, "gdal");
    setOpenCounters(state, files.container, ourBytes, gdalBytes);
}

void BM_WX4OpenWindowProcess(benchmark::State& state) {
    const Picture picture = pictureOf(state);
    const Files files = filesOf(picture);
    if (files.container.empty() || files.centre.empty() || files.tiff.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    const std::string ourOut = scratchPath("ours.raw");
    const std::string gdalOut = scratchPath("gdal.raw");
    const std::vector<std::uint8_t> centre = bench::readBytes(files.centre);
    bench::ProcessCost ours, gdal;
    if (!ourProcess(files.container, picture.side, ourOut, ours) ||
        !gdalProcess(files.tiff, picture.side, gdalOut, gdal) ||
        bench::readBytes(ourOut) != centre || bench::readBytes(gdalOut) != centre) {
        state.SkipWithError("a process failed or its window differs from the picture");
        return;
    }
    ours = gdal = bench::ProcessCost{};
    const auto runOurs = [&] { return ourProcess(files.container, picture.side, ourOut, ours); };
    const auto runGdal = [&] { return gdalProcess(files.tiff, picture.side, gdalOut, gdal); };
    std::int64_t iteration = 0;
    for (auto _ : state) {
        // In turns, as timeInTurns runs its calls.
        const double before = ours.wall;
        const bool ran = iteration++ % 2 == 0 ? runOurs() && runGdal() : runGdal() && runOurs();
        state.SetIterationTime(ours.wall - before);
        if (!ran) {
            state.SkipWithError("a process failed");
            break;
        }
    }
    std::error_code error;
    std::filesystem::remove(ourOut, error);
    std::filesystem::remove(gdalOut, error);
    bench::setPeerCounters(state, ours, gdal, "gdal");
    setOpenCounters(state, files.container, ours.readBytes, gdal.readBytes);
}

// `readers` readers of the file at once, each on a thread of its own and reading into a buffer
// of its own (see readWindow); false when one fails.
bool readTogether(const std::string& path, std::size_t readers,
                  std::vector<std::unique_ptr<PXIBandBuffer>>& buffers) {
    std::vector<int> statuses(readers, Status::Ok);
    {
        std::vector<std::jthread> threads;
        for (std::size_t r = 0; r < readers; ++r)
            threads.emplace_back([&, r] { statuses[r] = readWindow(path, 8192, buffers[r]); });
    }
    return std::all_of(statuses.begin(), statuses.end(),
                       [](int status) { return status == Status::Ok; });
}

// Opening the image without reading a window: container, image source and plane source, whose
// open walks the planeset once to index it; the interleaved file and its data-first twin in turns
// in each iteration. `cpu_ratio` is the interleaved file's CPU time over the data-first one's.
int openImage(const std::string& path) {
    PXIOFileStream stream;
    if (const int status = stream.setUpFromAnsiPath(path.c_str(), "rb"))
        return status;
    WX3FileSimpleContainer container(stream, true);
    if (const int status = container.open())
        return status;
    WX3FileSimpleImageSource image(container, 1);
    if (const int status = image.open())
        return status;
    WX3FileSimplePlaneSource planes(image, kWX3MemoryModelDefault);
    return planes.open();
}

// Argument: side.
void BM_WX4IndexWalk(benchmark::State& state) {
    const bench::WindowFiles& files =
        bench::windowFiles(bench::Generation::WX4, std::uint32_t(state.range(0)), 8, true, true);
    if (files.container.empty() || files.dataFirst.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    bench::Clock interleaved, dataFirst;
    double interleavedBytes = 0.0, dataFirstBytes = 0.0;
    const auto openCounted = [&](const std::string& path, double& bytes) {
        return countingReads(bytes, [&] { return openImage(path) == Status::Ok; });
    };
    std::int64_t iteration = 0;
    for (auto _ : state) {
        if (!bench::timeInTurns(
                state, iteration++, interleaved,
                [&] { return openCounted(files.container, interleavedBytes); }, dataFirst,
                [&] { return openCounted(files.dataFirst, dataFirstBytes); })) {
            state.SkipWithError("an open failed");
            break;
        }
    }
    bench::setPeerCounters(state, interleaved, dataFirst, "data_first");
    const double n = double(state.iterations());
    state.counters["read_MB"] = interleavedBytes / n / kMB;
    state.counters["data_first_read_MB"] = dataFirstBytes / n / kMB;
    state.counters["file_MB"] = double(std::filesystem::file_size(files.container)) / kMB;
    state.counters["data_first_file_MB"] =
        double(std::filesystem::file_size(files.dataFirst)) / kMB;
}

// Why the walk reads what it walks rather than mapping the file: every page of an interleaved
// file holds a header, and a walk touches them all either way. Each iteration reads the whole
// file in pieces of the walk's largest read, and then maps it read-only and touches a byte of
// every page. `cpu_ratio` is the map's CPU time over the reads'. Argument: side.
void BM_WX4FileReadOrMapped(benchmark::State& state) {
    const bench::WindowFiles& files =
        bench::windowFiles(bench::Generation::WX4, std::uint32_t(state.range(0)));
    const int descriptor = files.container.empty() ? -1 : ::open(files.container.c_str(), O_RDONLY);
    struct stat about {};
    if (descriptor < 0 || ::fstat(descriptor, &about) != 0) {
        state.SkipWithError("the benchmark file could not be opened");
        return;
    }
    const auto size = std::size_t(about.st_size);
    std::vector<std::uint8_t> piece(WX3ReadChannel::kIndexCapacity);
    const long page = ::sysconf(_SC_PAGESIZE);
    bench::Clock read, mapped;
    const auto touchMapped = [&] {
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (at == MAP_FAILED)
            return false;
        ::madvise(at, size, MADV_RANDOM);
        unsigned touched = 0;
        for (std::size_t i = 0; i < size; i += std::size_t(page))
            touched += static_cast<const volatile std::uint8_t*>(at)[i];
        benchmark::DoNotOptimize(touched);
        return ::munmap(at, size) == 0;
    };
    const auto readAll = [&] {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(descriptor, piece.data(), piece.size(), off_t(done));
            if (got <= 0)
                return false;
            done += std::size_t(got);
        }
        return true;
    };
    std::int64_t iteration = 0;
    for (auto _ : state) {
        if (!bench::timeInTurns(state, iteration++, mapped, touchMapped, read, readAll)) {
            state.SkipWithError("the file could not be mapped or read");
            break;
        }
    }
    ::close(descriptor);
    bench::setPeerCounters(state, mapped, read, "read");
    state.counters["file_MB"] = double(size) / kMB;
}

// Argument: readers.
void BM_WX4ReadersOfOneFile(benchmark::State& state) {
    const Files files = filesOf({8192, 8});
    const std::vector<std::uint8_t> centre = bench::readBytes(files.centre);
    if (files.container.empty() || centre.empty() ||
        readerWindow(files.container, 8192) != centre) {
        state.SkipWithError("the window differs from the picture");
        return;
    }
    const auto readers = std::size_t(state.range(0));
    std::vector<std::unique_ptr<PXIBandBuffer>> buffers(readers);
    if (!readTogether(files.container, readers, buffers)) {
        state.SkipWithError("the read failed");
        return;
    }
    bench::Clock together, one;
    together.process = one.process = true;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        if (!bench::timeInTurns(
                state, iteration++, together,
                [&] { return readTogether(files.container, readers, buffers); }, one,
                [&] { return readTogether(files.container, 1, buffers); })) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    bench::setPeerCounters(state, together, one, "one");
    state.counters["readers"] = double(readers);
}

// Arguments: side, bits per sample, layout.
void pictures(benchmark::internal::Benchmark* b) {
    for (const int layout : {kInterleaved, kDataFirst})
        for (const int side : {2048, 4096, 8192, 16384})
            b->Args({side, 8, layout});
    b->Args({16384, 16, kInterleaved});
}

BENCHMARK(BM_WX4OpenWindow)
    ->Apply(pictures)
    ->Apply(bench::withSpread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WX4OpenWindowProcess)
    ->Apply(pictures)
    ->Apply(bench::withSpread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WX4IndexWalk)
    ->Arg(2048)
    ->Arg(8192)
    ->Arg(16384)
    ->Apply(bench::withSpread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WX4FileReadOrMapped)
    ->Arg(16384)
    ->Apply(bench::withSpread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WX4ReadersOfOneFile)
    ->Arg(2)
    ->Apply(bench::withSpread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The process of ours that BM_WX4OpenWindowProcess runs: PATH SIDE OUT writes the centre window.
int readWindowMain(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const std::vector<std::uint8_t> window =
        readerWindow(argv[2], std::uint32_t(std::strtoul(argv[3], nullptr, 10)));
    return !window.empty() && bench::writeBytes(argv[4], window) ? 0 : 1;
}

} // namespace
} // namespace Parvix

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--read-window") == 0)
        return Parvix::readWindowMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
