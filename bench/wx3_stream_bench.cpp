// A 1920 x 1080 view of an 8192 x 8192 lossless RGB WX3 image (subblocks of 64, 6 levels) streamed
// from the WX3 test server, beside GDAL's /vsicurl/ reading the same pixels of a COG of the same
// picture (made once under the build tree as `gdal_translate -of COG` makes it: LZW, 512 tiles,
// overviews) from the same loopback server. Both go through one link model: 20 Mbit/s, paced in
// 10 ms pieces, and 20 ms before each reply.
//
// Views: the centre at full resolution, and fit-to-window (the whole image at 1/8, 1024 x 1024,
// the first level that fits the window). Every iteration starts cold: a fresh schema request,
// container and reader for WX3 (downloading until an exchange stores nothing, then decoding);
// a fresh dataset with an emptied /vsicurl/ cache for GDAL. Counters per view: round trips (HTTP
// requests), bytes_in (request targets; the WX3 request rides in the query), bytes_out (reply
// bodies). Requests are split at 3 KiB (the query carries them). A full-resolution view is checked
// against the source picture before timing.
//
// WX3 lossy: the encoder makes only lossless images; the lossy view is the first exchange of a
// reader with a 256 KiB target size (the optimizer's best planes within it), its PSNR a counter.
// Whole download: every plane of the image, with the cap off (the bytes do not depend on it),
// its bytes against the container file's.
//
// GDAL reads ranges one request after another (GDAL_HTTP_MULTIRANGE=SERIAL): parallel requests
// would each get a link of their own.
#include "peers/BenchFiles.h"

#include "core/PXStatus.h"
#include "image/scene/PXISceneRect.h"
#include "platform/http/HttpSettings.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/url/PXUrl.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/SourceImages.h"
#include "testserver/TestServer.h"
#include "wavix/StreamedImage.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/reader/WX3letSingleImageReader.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"

#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

constexpr std::uint32_t kSide = 8192;
constexpr std::uint32_t kSeed = 19; // the picture of the WX3 decode benchmark
constexpr std::uint32_t kViewWidth = 1920;
constexpr std::uint32_t kViewHeight = 1080;
constexpr int kFitLevel = 3; // 1024 x 1024
constexpr std::uint64_t kCapBitsPerSecond = 20'000'000;
constexpr std::chrono::milliseconds kLatency{20};
constexpr std::chrono::milliseconds kCapPause{10};
constexpr std::int32_t kLossyTarget = 256 * 1024;
// The request stream rides as hexadecimal in the query, and the HTTP server takes request lines
// of up to 8 KiB: larger request bodies are split over more exchanges.
constexpr std::int32_t kMaxRequestBody = 3072;
// Exchanges of one view before it counts as a download that never ends.
constexpr int kRoundLimit = 1000;

const testenc::SourceImage& picture() {
    static const testenc::SourceImage image =
        testenc::generatedImage(kSide, kSide, 3, kSeed, 0, 255);
    return image;
}

// The COG, made once.
const std::string& cogPath() {
    static const std::string path =
        bench::cachedFile("wx3_8192_rgb.cog.tif", [](const std::string& out) {
            GDALAllRegister();
            GDALDriverH mem = GDALGetDriverByName("MEM");
            GDALDriverH cog = GDALGetDriverByName("COG");
            if (mem == nullptr || cog == nullptr)
                return false;
            GDALDatasetH source = GDALCreate(mem, "", int(kSide), int(kSide), 3, GDT_Byte, nullptr);
            if (source == nullptr)
                return false;
            bool ok = true;
            std::vector<std::uint8_t> row(kSide);
            for (int b = 0; b < 3 && ok; ++b)
                for (std::uint32_t y = 0; y < kSide && ok; ++y) {
                    for (std::uint32_t x = 0; x < kSide; ++x)
                        row[x] = std::uint8_t(picture().bands[std::size_t(b)].at(x, y));
                    ok = GDALRasterIO(GDALGetRasterBand(source, b + 1), GF_Write, 0, int(y),
                                      int(kSide), 1, row.data(), int(kSide), 1, GDT_Byte, 0,
                                      0) == CE_None;
                }
            GDALDatasetH copy =
                ok ? GDALCreateCopy(cog, out.c_str(), source, FALSE, nullptr, nullptr, nullptr)
                   : nullptr;
            GDALClose(source);
            if (copy == nullptr)
                return false;
            GDALClose(copy);
            return true;
        });
    return path;
}

std::shared_ptr<const std::string> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>());
}

// The bytes a Range header asks for ("bytes=a-b" pieces); the whole file without one.
std::uint64_t rangeBytes(const std::string& range, std::uint64_t size) {
    if (range.empty())
        return size;
    std::uint64_t total = 0;
    std::size_t at = range.find('=');
    while (at != std::string::npos) {
        const std::size_t dash = range.find('-', at + 1);
        const std::size_t next = range.find(',', at + 1);
        if (dash == std::string::npos)
            break;
        const std::string first = range.substr(at + 1, dash - at - 1);
        const std::string last =
            range.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
        const std::uint64_t a = first.empty() ? 0 : std::stoull(first);
        const std::uint64_t b = last.empty() ? size - 1 : std::stoull(last);
        total += first.empty() ? b : std::min(b, size - 1) - a + 1;
        at = next;
    }
    return total;
}

// The WX3 image and the COG behind one loopback server and one link model.
struct Link {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server;
    fixtures::LoopbackHttpServer http;
    std::shared_ptr<const std::string> cog;
    std::atomic<std::uint64_t> cogRequests{0};
    std::atomic<std::uint64_t> cogBytesIn{0};
    std::atomic<std::uint64_t> cogBytesOut{0};

    Link() : server(wx3Image(), capped()), cog(fileBytes(cogPath())) {
        // The test environment's short time-outs would end an exchange the server takes
        // seconds to compute on a loaded machine; the product's defaults apply instead.
        platform::http::setHttpSettings(platform::http::HttpSettings{});
        server.attach(http, "/getimage");
        http.setHandler("/picture.tif", [this](const fixtures::LoopbackHttpServer::Request& r) {
            fixtures::LoopbackHttpServer::Reply reply;
            reply.sharedBody = cog;
            reply.latency = kLatency;
            reply.chunkBytes = capPiece();
            reply.chunkDelay = kCapPause;
            ++cogRequests;
            cogBytesIn += r.target.size();
            if (r.method != "HEAD")
                cogBytesOut += rangeBytes(r.range, cog->size());
            return reply;
        });
    }

    static std::vector<testenc::ContainerImage> wx3Image() {
        testenc::EncodeOptions options;
        options.levels = 6;
        options.subblock = 64;
        testenc::EncodedImage image = testenc::encodeImage(picture(), options);
        // The server serves the coded planes only; the transformed picture is a gigabyte.
        image.coefficients.clear();
        image.coefficients.shrink_to_fit();
        return {{std::move(image), {}, {}}};
    }
    static testserver::ServerOptions capped() {
        testserver::ServerOptions options;
        options.bitsPerSecond = kCapBitsPerSecond;
        options.latency = kLatency;
        return options;
    }
    // The same pacing as the WX3 server's at the cap.
    static std::size_t capPiece() {
        return std::size_t(kCapBitsPerSecond / 8 * std::uint64_t(kCapPause.count()) / 1000);
    }
    std::string wx3Url() const { return http.url("/getimage?cat=c"); }
    std::string cogUrl() const { return "/vsicurl/" + http.url("/picture.tif"); }
};

Link& link() {
    static Link made;
    return made;
}

struct View {
    PXISceneRect scene; // at the view's level
    int level;
};

View view(int which) {
    if (which == 0)
        return {PXISceneRect((kSide - kViewWidth) / 2, (kSide - kViewHeight) / 2, kViewWidth,
                             kViewHeight, 1.0),
                0};
    const std::uint32_t side = kSide >> kFitLevel;
    return {PXISceneRect(0, 0, side, side, 1.0 / double(1 << kFitLevel)), kFitLevel};
}

// The source picture's pixels of a full-resolution scene, band after band.
std::vector<std::uint8_t> sourcePixels(const PXISceneRect& scene) {
    std::vector<std::uint8_t> out;
    const auto x0 = std::uint32_t(scene.x());
    const auto y0 = std::uint32_t(scene.y());
    for (const testenc::Plane& band : picture().bands)
        for (std::uint32_t y = y0; y < y0 + std::uint32_t(scene.numRows()); ++y)
            for (std::uint32_t x = x0; x < x0 + std::uint32_t(scene.numColumns()); ++x)
                out.push_back(std::uint8_t(band.at(x, y)));
    return out;
}

std::vector<std::uint8_t> joined(const streamtest::Pixels& pixels) {
    std::vector<std::uint8_t> out;
    for (const auto& band : pixels.bands)
        out.insert(out.end(), band.begin(), band.end());
    return out;
}

// A cold streamed view: schema, container, reader, downloads until nothing more comes (or just
// the first exchange, for a lossy view), then the decode.
struct Streamed {
    streamtest::Connection connection;
    std::unique_ptr<PXIOStreamInf> schema;
    std::unique_ptr<WX3NetSimpleContainer> container;
    StageRef<WX3letSingleImageReader> reader;

    int open(const std::string& url, std::uint64_t entries) {
        if (const int status = connection.setServerUrl(PXUrl(url)))
            return status;
        if (const int status = connection.requestSchema(schema))
            return status;
        container = std::make_unique<WX3NetSimpleContainer>(*schema);
        if (const int status = container->open())
            return status;
        reader = WX3letSingleImageReader::create();
        if (!reader)
            return Status::NoMemory;
        if (const int status = reader->init(nullptr, *container, 1, nullptr, 1, 3, entries,
                                            WX3letSingleImageReader::kHashBuckets))
            return status;
        return reader->setMaxRequestSize(kMaxRequestBody);
    }

    // Exchanges until one stores nothing, at most `rounds` of them.
    int download(const PXISceneRect& scene, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            bool gotData = false;
            if (const int status = reader->dataForScene(scene, connection, gotData))
                return status;
            if (!gotData)
                return Status::Ok;
        }
        return rounds == kRoundLimit ? Status::Failure : Status::Ok;
    }
};

streamtest::Pixels streamView(const View& v, std::int32_t target) {
    Streamed s;
    if (const int status = s.open(link().wx3Url(), WX3letSingleImageReader::kCacheEntries))
        return {status, {}};
    if (target != 0 && s.reader->setTargetSize(target) != Status::Ok)
        return {Status::Failure, {}};
    if (const int status = s.download(v.scene, target != 0 ? 1 : kRoundLimit))
        return {status, {}};
    return streamtest::readScene(*s.reader, v.scene, 64);
}

// The same pixels through GDAL: the level's overview picked by the buffer size.
int gdalView(const View& v, std::vector<std::uint8_t>& rgb) {
    VSICurlClearCache();
    GDALDatasetH dataset = GDALOpenEx(link().cogUrl().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                      nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return Status::Failure;
    const int scale = 1 << v.level;
    const int w = int(v.scene.numColumns());
    const int h = int(v.scene.numRows());
    rgb.resize(std::size_t(3) * std::size_t(w) * std::size_t(h));
    const CPLErr error =
        GDALDatasetRasterIO(dataset, GF_Read, int(v.scene.x()) * scale, int(v.scene.y()) * scale,
                            w * scale, h * scale, rgb.data(), w, h, GDT_Byte, 3, nullptr, 0, 0, 0);
    GDALClose(dataset);
    return error == CE_None ? Status::Ok : Status::Failure;
}

void configureGdal() {
    GDALAllRegister();
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    CPLSetConfigOption("GDAL_HTTP_MULTIRANGE", "SERIAL");
}

struct Totals {
    std::uint64_t trips = 0, in = 0, out = 0;
};

Totals wx3Totals() {
    return {link().server.exchanges().size(), link().server.bytesIn(), link().server.bytesOut()};
}

Totals cogTotals() {
    return {link().cogRequests.load(), link().cogBytesIn.load(), link().cogBytesOut.load()};
}

void setCounters(benchmark::State& state, const Totals& before, const Totals& after) {
    const double n = double(state.iterations());
    state.counters["round_trips"] = double(after.trips - before.trips) / n;
    state.counters["bytes_in"] = double(after.in - before.in) / n;
    state.counters["bytes_out"] = double(after.out - before.out) / n;
}

// Arguments: the view (0 full resolution, 1 fit-to-window), the target size (0: lossless).
void BM_WX3View(benchmark::State& state) {
    const View v = view(int(state.range(0)));
    const auto target = std::int32_t(state.range(1));
    const streamtest::Pixels first = streamView(v, target);
    if (first.status != Status::Ok) {
        state.SkipWithError(("the streamed view failed: " + std::to_string(first.status)).c_str());
        return;
    }
    if (v.level == 0) {
        const std::vector<std::uint8_t> source = sourcePixels(v.scene);
        if (target == 0 && joined(first) != source) {
            state.SkipWithError("the streamed view differs from the picture");
            return;
        }
        state.counters["psnr_db"] = bench::psnr8(source, joined(first));
    }
    const Totals before = wx3Totals();
    for (auto _ : state)
        if (streamView(v, target).status != Status::Ok) {
            state.SkipWithError("the streamed view failed");
            return;
        }
    setCounters(state, before, wx3Totals());
}

void BM_CogView(benchmark::State& state) {
    if (cogPath().empty()) {
        state.SkipWithError("the COG could not be made");
        return;
    }
    configureGdal();
    const View v = view(int(state.range(0)));
    std::vector<std::uint8_t> rgb;
    if (gdalView(v, rgb) != Status::Ok || (v.level == 0 && rgb != sourcePixels(v.scene))) {
        state.SkipWithError("the GDAL view failed or differs from the picture");
        return;
    }
    const Totals before = cogTotals();
    for (auto _ : state)
        if (gdalView(v, rgb) != Status::Ok) {
            state.SkipWithError("the GDAL view failed");
            return;
        }
    setCounters(state, before, cogTotals());
}

// Every plane of the image, uncapped, into a store as large as it may grow.
void BM_WX3WholeDownload(benchmark::State& state) {
    testserver::ServerOptions uncapped;
    link().server.setOptions(uncapped);
    const std::uint64_t fileBytes = link().server.containerFile().size();
    const View whole{PXISceneRect(0, 0, kSide, kSide, 1.0), 0};
    const Totals before = wx3Totals();
    for (auto _ : state) {
        Streamed s;
        int status = s.open(link().wx3Url(), WX3ClientPlaneStore::kMaxEntries);
        if (status == Status::Ok)
            status = s.download(whole.scene, kRoundLimit);
        if (status != Status::Ok) {
            state.SkipWithError(("the whole download failed: " + std::to_string(status)).c_str());
            break;
        }
    }
    link().server.setOptions(Link::capped());
    setCounters(state, before, wx3Totals());
    state.counters["file_bytes"] = double(fileBytes);
    state.counters["out_per_file_byte"] = state.counters["bytes_out"] / double(fileBytes);
}

BENCHMARK(BM_WX3View)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, kLossyTarget})
    ->Args({1, kLossyTarget})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CogView)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WX3WholeDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
