// A 4096 x 4096 RGB JP2 in 512 x 512 tiles, served by the scripted JPIP responder over loopback
// HTTP. Once the client holds the whole image, a 1024 x 1024 scene at full resolution and the
// whole image at level 2 are read through JPCReader over the JPIP source, beside the same reads
// over the file itself in the same run; the ratio of the two is the cost of rebuilding the
// codestream from the client's cache (which also drops the PLT markers the file's reader may skip
// by). Both reads of each scene are checked equal, sample for sample, before timing. The time to
// download the whole image from a fresh channel is measured too.
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/JPIPDownloader.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/path/PXFilePath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace Parvix {
namespace {

constexpr int kSide = 4096;
constexpr unsigned kSeed = 20261213;
// The file name carries the options, so that a changed encoding makes a new file.
constexpr const char* kOptions = "-I -t 512,512 -n 6 -r 20 -PLT";
constexpr const char* kFileName = "jpip_bench_4096_t512_r20_plt.jp2";
constexpr const char* kTarget = "/scene.jp2";

// Smooth waves with texture and seeded noise, so that every level and tile carries detail.
fixtures::RawImage seededImage() {
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> noise(-12, 12);
    fixtures::RawImage image;
    for (int c = 0; c < 3; ++c) {
        fixtures::RawImage::Component comp{kSide, kSide, 8, false, {}};
        comp.samples.reserve(std::size_t(kSide) * std::size_t(kSide));
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double wave = 70.0 * std::sin(x / (90.0 + 17 * c)) * std::cos(y / 130.0);
                const int v = 120 + int(wave) + ((x ^ y) & 31) + noise(random);
                comp.samples.push_back(std::clamp(v, 0, 255));
            }
        image.components.push_back(std::move(comp));
    }
    return image;
}

// The JP2 under the build tree, encoded on the first run only; empty when the encoder failed.
std::string benchFile() {
    const std::string path = std::string(TELLURA_BENCH_DATA_DIR) + "/" + kFileName;
    if (std::filesystem::exists(path))
        return path;
    // Written aside and renamed, so that an interrupted run leaves no half file behind.
    const std::string part = path + ".part.jp2";
    if (!fixtures::opjCompress(seededImage(), part, kOptions))
        return {};
    std::error_code error;
    std::filesystem::rename(part, path, error);
    return error ? std::string() : path;
}

const std::string& filePath() {
    static const std::string path = benchFile();
    return path;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const PXISceneRect kWhole(0, 0, kSide, kSide, 1.0);

// A responder serving the file and a client on a fresh channel of it.
struct Served {
    explicit Served(const std::string& bytes) : responder(server, kTarget, bytes) {}

    // Connects, opens the codestream and downloads the whole image until the client is idle.
    bool download() {
        const std::string authority = "127.0.0.1:" + std::to_string(server.port());
        if (downloader.connect(authority.c_str(), nullptr, kTarget, "http", nullptr) !=
                Status::Ok ||
            reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr) != Status::Ok)
            return false;
        for (bool more = true; more;)
            if (downloader.downloadScene(kWhole, more) != Status::Ok)
                return false;
        return true;
    }

    fixtures::LoopbackHttpServer server;
    fixtures::JpipResponder responder;
    JPIPDownloader downloader;
    StageRef<JPCReader> reader = JPCReader::create();
};

// The channel the reads go through, downloaded once per run; null when that failed.
Served* cached() {
    static const std::unique_ptr<Served> served = []() -> std::unique_ptr<Served> {
        if (filePath().empty())
            return nullptr;
        auto result = std::make_unique<Served>(fileBytes(filePath()));
        return result->download() ? std::move(result) : nullptr;
    }();
    return served.get();
}

void BM_DownloadWhole(benchmark::State& state) {
    if (filePath().empty()) {
        state.SkipWithError("opj_compress failed");
        return;
    }
    const std::string bytes = fileBytes(filePath());
    for (auto _ : state) {
        state.PauseTiming();
        auto served = std::make_unique<Served>(bytes);
        state.ResumeTiming();
        if (!served->download()) {
            state.SkipWithError("download failed");
            break;
        }
        state.PauseTiming();
        served.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// Scene 0: 1024 x 1024 in the middle at level 0; scene 1: the whole image at level 2.
PXISceneRect sceneOf(int scene) {
    return scene == 0 ? PXISceneRect(1536, 1536, 1024, 1024, 1.0)
                      : PXISceneRect(0, 0, kSide / 4, kSide / 4, 0.25);
}

// The scene's samples, band after band, as the reader gives them; empty when the read failed.
std::vector<std::uint8_t> samplesOf(JPCReader& reader, const PXISceneRect& scene) {
    PXIBandBuffer buffer(*reader.pixelProps(), std::uint32_t(scene.width()),
                         std::uint32_t(scene.height()));
    if (reader.setStripHeight(64) != Status::Ok || reader.read(scene, buffer) != Status::Ok)
        return {};
    std::vector<std::uint8_t> out;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
        for (std::uint32_t y = 0; y < buffer.height(); ++y)
            out.insert(out.end(), buffer.rowData(b, y),
                       buffer.rowData(b, y) + std::size_t(buffer.width()) * buffer.sampleBytes(b));
    return out;
}

// A reader of the file itself; null when it cannot be opened.
struct FileReader {
    Jpeg2000ReaderStreamSource source;
    StageRef<JPCReader> reader = JPCReader::create();

    bool open() {
        return source.openFile(PXFilePath(filePath().c_str(), PXPathUtf8), false) == Status::Ok &&
               reader->initialize(nullptr, source, 0, true, -1.0f, nullptr) == Status::Ok;
    }
};

// Whether the scene reads the same, sample for sample, over JPIP and from the file: each side
// is the other's check before either is timed.
bool sameOverJpipAndFile(int scene) {
    static std::map<int, bool> checked;
    if (const auto found = checked.find(scene); found != checked.end())
        return found->second;
    FileReader file;
    bool same = false;
    if (cached() && file.open()) {
        const std::vector<std::uint8_t> fromFile = samplesOf(*file.reader, sceneOf(scene));
        same = !fromFile.empty() && samplesOf(*cached()->reader, sceneOf(scene)) == fromFile;
    }
    checked[scene] = same;
    return same;
}

void BM_Read(benchmark::State& state) {
    const bool overJpip = state.range(0) != 0;
    if (filePath().empty() || !cached()) {
        state.SkipWithError("no file or no download");
        return;
    }
    if (!sameOverJpipAndFile(int(state.range(1)))) {
        state.SkipWithError("the scene differs over JPIP and from the file");
        return;
    }
    FileReader file;
    const StageRef<JPCReader> reader = overJpip ? cached()->reader : file.reader;
    if (!overJpip && !file.open()) {
        state.SkipWithError("open failed");
        return;
    }
    (void)reader->setStripHeight(64);
    const PXISceneRect scene = sceneOf(int(state.range(1)));
    PXIBandBuffer buffer(*reader->pixelProps(), std::uint32_t(scene.width()),
                         std::uint32_t(scene.height()));
    for (auto _ : state) {
        if (reader->read(scene, buffer) != Status::Ok) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.bandData(0));
    }
}

// The console's lines (coloured on a terminal only), then each scene's JPIP time over its file
// time, by the wall and by the whole process's processor time (decoding runs off the calling
// thread): the median of the repetitions when there are some, as load makes single runs wander.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            Times& times = m_times[run.run_name.str()];
            if (median || (run.run_type == Run::RT_Iteration && !times.median))
                times = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, jpip] : m_times) {
            const auto at = name.find("jpip:1/");
            if (at == std::string::npos)
                continue;
            std::string fileName = name;
            fileName.replace(at, 7, "jpip:0/");
            const auto file = m_times.find(fileName);
            if (file != m_times.end() && file->second.wall > 0 && file->second.cpu > 0)
                std::printf("JPIP/file %s: wall %.2f, cpu %.2f\n",
                            name.substr(at + 7, name.find('/', at + 7) - at - 7).c_str(),
                            jpip.wall / file->second.wall, jpip.cpu / file->second.cpu);
        }
    }

private:
    struct Times {
        double wall = 0;
        double cpu = 0;
        bool median = false;
    };
    // Per iteration, by benchmark name without the aggregate.
    std::map<std::string, Times> m_times;
};

// Work happens on the client's network thread and the server's: wall time is the measure.
BENCHMARK(BM_DownloadWhole)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// Arguments: over JPIP (1) or the file (0); scene 0 or 1.
BENCHMARK(BM_Read)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"jpip", "scene"})
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Parvix

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Parvix::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
