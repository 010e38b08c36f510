// An 8192 x 8192 RGB scene read from an uncompressed TIFF and written by our writers (TIFF
// without compression and with Deflate, JPEG at quality 75, BMP) and, in the same run, by GDAL's
// CreateCopy from the same file with the same settings. Counters: the output's size against the
// source's, and the process's peak resident memory so far (the benchmarks run in the order
// listed, so each peak includes those before it: run one with --benchmark_filter for its own).
#include "core/StageRef.h"
#include "formats/tiff/TIFFImageReader.h"
#include "formats/writers/BMPImageWriter.h"
#include "formats/writers/JpegImageWriter.h"
#include "formats/writers/TIFFImageWriter.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/GdalReference.h"
#include "support/path/PXFilePath.h"

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Parvix {
namespace {

// Side of the square scene in pixels; it sets both the gdal_translate output size and the
// rectangle each writer writes.
constexpr int kSide = 8192;
constexpr int kBands = 3;

// Makes a 500 x 500 synthetic 3-band byte TIFF, then resamples it bilinearly to kSide x kSide with
// gdal_translate; path holds the file that run returns.
struct SourceFile {
    fixtures::GdalFiles files;
    std::string path;

    SourceFile() {
        const fixtures::GdalPicture seed{
            fixtures::syntheticSamples(500, 500, kBands, GDT_Byte), {}, {}};
        files.make("seed.tif", "GTiff", seed);
        const std::string side = std::to_string(kSide);
        path = files.run("gdal_translate -q -r bilinear -outsize " + side + " " + side +
                             " seed.tif source.tif",
                         "source.tif");
    }
};

// Function-local static, so the seed and the resample are made once, on the first benchmark's
// first call, and shared by every later benchmark.
const SourceFile& sourceFile() {
    static const SourceFile file;
    return file;
}

// A failed stat yields 0, so a missing output shows as a ratio of 0 rather than as an error.
double fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0;
}

// ru_maxrss is the process's high-water mark, never the current use; dividing by 1024 gives MiB
// where it is counted in kibibytes, as on Linux.
double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// raw is 8192 * 8192 * 3 = 201,326,592 bytes. The ratio is the last output's size over that, and
// each iteration counts raw bytes as processed.
void report(benchmark::State& state, const std::string& output) {
    const double raw = double(kSide) * kSide * kBands;
    state.counters["ratio"] = fileSize(output) / raw;
    state.counters["peak_MiB"] = peakResidentMiB();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(raw));
}

// Our side: the TIFF reader over the source, the writer made and initialized by `setUp`.
template <class Writer>
void ours(benchmark::State& state, const char* name,
          const std::function<int(Writer&, PXIImageStage*)>& setUp) {
    // Called before the timed loop, so building the source file on first use is never timed,
    // though it still raises the first benchmark's peak.
    const SourceFile& source = sourceFile();
    const std::string output = source.files.path(name);
    // Each iteration opens a fresh reader and writer and overwrites the same output file, so
    // opening costs are timed too.
    for (auto _ : state) {
        auto reader = TIFFImageReader::create();
        if (reader->initialize(PXFilePath(source.path.c_str(), PXPathUtf8), false) != 0) {
            state.SkipWithError("the source cannot be opened");
            return;
        }
        Writer writer;
        // Short-circuit order: setUp runs first, then the strip height of 64, the output path, and
        // finally the full-scene write at scale 1.0. Any nonzero status stops the benchmark.
        if (setUp(writer, reader.get()) != 0 || writer.setStripHeight(64) != 0 ||
            writer.setOutputFile(PXFilePath(output.c_str(), PXPathUtf8)) != 0 ||
            writer.write(PXISceneRect(0, 0, kSide, kSide, 1.0)) != 0) {
            state.SkipWithError("the write failed");
            return;
        }
    }
    report(state, output);
}

void gdal(benchmark::State& state, const char* driverName, const char* name, const char* option) {
    // Registers the drivers so that GDALGetDriverByName below can find them by short name.
    GDALAllRegister();
    const SourceFile& source = sourceFile();
    const std::string output = source.files.path(name);
    GDALDriverH driver = GDALGetDriverByName(driverName);
    for (auto _ : state) {
        GDALDatasetH in = GDALOpen(source.path.c_str(), GA_ReadOnly);
        // With option null the array starts with nullptr, so GDAL receives an empty option list.
        const char* options[] = {option, nullptr};
        // bStrict is FALSE, so the driver may approximate the source's format where it cannot
        // match it exactly.
        GDALDatasetH out = in ? GDALCreateCopy(driver, output.c_str(), in, FALSE,
                                               const_cast<char**>(options), nullptr, nullptr)
                              : nullptr;
        // Closing the output flushes it inside the timed loop, so GDAL's time includes writing
        // everything to disk.
        if (out)
            GDALClose(out);
        if (in)
            GDALClose(in);
        if (!out) {
            state.SkipWithError("GDAL's copy failed");
            return;
        }
    }
    report(state, output);
}

// Gives TIFFImageWriter a default constructor, which ours needs because it builds Writer with no
// arguments.
struct PlainTiff : TIFFImageWriter {
    PlainTiff() : TIFFImageWriter(false) {}
};

void OursTiffNone(benchmark::State& state) {
    ours<PlainTiff>(state, "ours-none.tif",
                    [](PlainTiff& w, PXIImageStage* s) { return w.initialize(s); });
}

void GdalTiffNone(benchmark::State& state) {
    gdal(state, "GTiff", "gdal-none.tif", "COMPRESS=NONE");
}

void OursTiffDeflate(benchmark::State& state) {
    ours<PlainTiff>(state, "ours-deflate.tif", [](PlainTiff& w, PXIImageStage* s) {
        // Compression is set only after a successful initialize; 8 is TIFF's Deflate code,
        // matching GDAL's COMPRESS=DEFLATE.
        const int status = w.initialize(s);
        return status ? status : w.setCompression(8);
    });
}

void GdalTiffDeflate(benchmark::State& state) {
    gdal(state, "GTiff", "gdal-deflate.tif", "COMPRESS=DEFLATE");
}

void OursJpeg75(benchmark::State& state) {
    ours<JpegImageWriter>(state, "ours.jpg", [](JpegImageWriter& w, PXIImageStage* s) {
        // Quality 75 matches the QUALITY=75 given to GDAL's JPEG driver.
        return w.initialize(s, 75, 0);
    });
}

void GdalJpeg75(benchmark::State& state) {
    gdal(state, "JPEG", "gdal.jpg", "QUALITY=75");
}

void OursBmp(benchmark::State& state) {
    ours<BMPImageWriter>(state, "ours.bmp",
                         [](BMPImageWriter& w, PXIImageStage* s) { return w.initialize(s); });
}

void GdalBmp(benchmark::State& state) {
    gdal(state, "BMP", "gdal.bmp", nullptr);
}

// Three fixed iterations timed by wall clock; registration order is run order, which is what makes
// each peak_MiB include the earlier runs.
BENCHMARK(OursTiffNone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(GdalTiffNone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OursTiffDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(GdalTiffDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OursJpeg75)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(GdalJpeg75)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OursBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(GdalBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
