// Opening a lossless RGB WX4 file and showing its first window: a fresh reader opens the file as
// the plug-in opens files (memory option 1, stream option 3) and reads the centre 1024 x 1024
// window at full resolution in strips of 64 rows; then the reader is let go. The files hold 8-bit
// pictures of 2048 to 16384 pixels a side and a 16-bit one of 16384 (over a gigabyte), coded in
// subblocks of 64 and 6 levels, interleaved, by the test encoder; they are made once under the
// build tree. Opening should cost what the file's records number, not what they weigh: counter
// read_MB is what the process read (read and pread bytes, /proc/self/io) per iteration, file_MB
// the file's size.
//
// Beside each, GDAL as a person would use it on a GeoTIFF of the same picture in 256 x 256
// Deflate tiles: `gdalinfo FILE` and then `gdal_translate -srcwin` of the same window into a raw
// file, both as subprocesses, timed in the same run; read_MB is what the two processes read.
//
// Then readers of one file opened apart, each on a thread of its own, every one opening the 8-bit
// file of 8192 and reading the same window: two readers should cost about what one costs (the
// process's CPU time), since they share the file's index and the subblocks they decode.
//
// Before anything is timed, the reader's window and GDAL's are checked against the picture's
// centre, kept beside each file.
#include "peers/BenchFiles.h"
#include "peers/WavixFiles.h"

#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/path/PXFilePath.h"
#include "wavix/reader/WavixImageReader.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace Parvix {
namespace {

using bench::kWindow;

constexpr int kStripRows = 64;
constexpr double kMB = 1024.0 * 1024.0;

// The bytes `/proc/PID/io` says the process read, through read and pread alike; -1 when it
// cannot be read.
long long readBytesOf(const std::string& pid) {
    std::ifstream io("/proc/" + pid + "/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Runs the program with its arguments, its output thrown away, and adds what it read to `read`.
// False when it cannot be run or fails.
bool runCounted(const std::vector<std::string>& command, long long& read) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    // The exited process is looked at before it is reaped: its counters go with it.
    siginfo_t info{};
    const bool exited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
    const long long bytes = exited ? readBytesOf(std::to_string(pid)) : -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        bytes < 0)
        return false;
    read += bytes;
    return true;
}

struct Picture {
    std::uint32_t side;
    int bits;
};

Picture pictureOf(const benchmark::State& state) {
    return {std::uint32_t(state.range(0)), int(state.range(1))};
}

const bench::WindowFiles& filesOf(const Picture& picture) {
    return bench::windowFiles(bench::Generation::WX4, picture.side, picture.bits, true);
}

std::uint32_t originOf(const Picture& picture) {
    return (picture.side - kWindow) / 2;
}

// A fresh reader's centre window, band after band as the centre file holds it; empty when the
// open or the read fails.
std::vector<std::uint8_t> readerWindow(const std::string& path, const Picture& picture) {
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    if (!reader ||
        reader->openFile(PXFilePath(path.c_str(), PXPathUtf8), false, 1, 3) != Status::Ok)
        return {};
    const PXIPixel& pixel = *reader->pixelProps();
    PXIBandBuffer buffer(pixel, kWindow, kWindow);
    (void)reader->setStripHeight(kStripRows);
    const std::uint32_t origin = originOf(picture);
    if (reader->read(PXISceneRect(origin, origin, kWindow, kWindow, 1.0), buffer) != Status::Ok)
        return {};
    std::vector<std::uint8_t> out;
    for (std::uint16_t b = 0; b < pixel.numBands(); ++b) {
        const std::size_t rowBytes = std::size_t(kWindow) * buffer.sampleBytes(b);
        for (std::uint32_t y = 0; y < kWindow; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(buffer.rowData(b, y));
            out.insert(out.end(), row, row + rowBytes);
        }
    }
    return out;
}

// gdalinfo, then gdal_translate of the window into a raw file (ENVI: band after band, the
// machine's byte order), whose bytes land in `window` when it is given.
bool gdalWindow(const std::string& tiff, const Picture& picture, long long& read,
                std::vector<std::uint8_t>* window) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("tellura-open-bench-" + std::to_string(getpid()) + ".raw"))
                                .string();
    const std::string origin = std::to_string(originOf(picture));
    const std::string side = std::to_string(kWindow);
    const bool ran = runCounted({"gdalinfo", tiff}, read) &&
                     runCounted({"gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BSQ",
                                 "-srcwin", origin, origin, side, side, tiff, out},
                                read);
    if (ran && window != nullptr)
        *window = bench::readBytes(out);
    std::error_code error;
    std::filesystem::remove(out, error);
    std::filesystem::remove(out.substr(0, out.size() - 4) + ".hdr", error);
    std::filesystem::remove(out + ".aux.xml", error);
    return ran;
}

void BM_WX4OpenWindow(benchmark::State& state) {
    const Picture picture = pictureOf(state);
    const bench::WindowFiles& files = filesOf(picture);
    if (files.container.empty() || files.centre.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    // Lossless: a window that differs from the picture measures nothing.
    if (readerWindow(files.container, picture) != bench::readBytes(files.centre)) {
        state.SkipWithError("the window differs from the picture");
        return;
    }
    const long long before = readBytesOf("self");
    for (auto _ : state) {
        if (readerWindow(files.container, picture).empty()) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    const double iterations = double(state.iterations());
    state.counters["read_MB"] = double(readBytesOf("self") - before) / iterations / kMB;
    state.counters["file_MB"] = double(std::filesystem::file_size(files.container)) / kMB;
}

void BM_GdalOpenWindow(benchmark::State& state) {
    const Picture picture = pictureOf(state);
    const bench::WindowFiles& files = filesOf(picture);
    if (files.tiff.empty() || files.centre.empty()) {
        state.SkipWithError("the benchmark files could not be made");
        return;
    }
    long long read = 0;
    std::vector<std::uint8_t> window;
    if (!gdalWindow(files.tiff, picture, read, &window) ||
        window != bench::readBytes(files.centre)) {
        state.SkipWithError("GDAL's window differs from the picture");
        return;
    }
    read = 0;
    for (auto _ : state) {
        if (!gdalWindow(files.tiff, picture, read, nullptr)) {
            state.SkipWithError("gdalinfo or gdal_translate failed");
            break;
        }
    }
    state.counters["read_MB"] = double(read) / double(state.iterations()) / kMB;
    state.counters["file_MB"] = double(std::filesystem::file_size(files.tiff)) / kMB;
}

// Argument: readers.
void BM_WX4ReadersOfOneFile(benchmark::State& state) {
    const Picture picture{8192, 8};
    const bench::WindowFiles& files = filesOf(picture);
    const std::vector<std::uint8_t> centre = bench::readBytes(files.centre);
    if (files.container.empty() || centre.empty() ||
        readerWindow(files.container, picture) != centre) {
        state.SkipWithError("the window differs from the picture");
        return;
    }
    const auto readers = std::size_t(state.range(0));
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> windows(readers);
        {
            std::vector<std::jthread> threads;
            for (std::size_t r = 0; r < readers; ++r)
                threads.emplace_back(
                    [&, r] { windows[r] = readerWindow(files.container, picture); });
        }
        for (const std::vector<std::uint8_t>& window : windows)
            if (window.empty()) {
                state.SkipWithError("the read failed");
                return;
            }
    }
    state.counters["readers"] = double(readers);
}

// Arguments: side, bits per sample.
void pictures(benchmark::internal::Benchmark* b) {
    for (const int side : {2048, 4096, 8192, 16384})
        b->Args({side, 8});
    b->Args({16384, 16});
}

BENCHMARK(BM_WX4OpenWindow)
    ->Apply(pictures)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_GdalOpenWindow)->Apply(pictures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WX4ReadersOfOneFile)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
