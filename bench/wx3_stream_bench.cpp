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
// bodies). Requests are split at 3 KiB (the query carries them). Before timing, a lossless view
// must equal the picture at full resolution and the container file's own decode at 1/8, and
// GDAL's view the picture or GDAL's own read of the file's overview.
//
// WX3 lossy: the encoder makes only lossless images; the lossy view is the first exchange of a
// reader with a 256 KiB target size (the optimizer's best planes within it), its PSNR against the
// lossless view a counter. Whole download: every plane of the image, with the cap off (the bytes
// do not depend on it), its bytes against the container file's; each must leave the image
// complete.
//
// GDAL reads ranges one request after another (GDAL_HTTP_MULTIRANGE=SERIAL): parallel requests
// would each get a link of their own.
#include "peers/BenchFiles.h"
#include "peers/PictureViews.h"
#include "peers/ServedLink.h"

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

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

constexpr std::uint32_t kSide = 8192;
constexpr std::uint32_t kSeed = 19; // the picture of the WX3 decode benchmark
constexpr int kFitLevel = 3;        // 1024 x 1024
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
            const bench::Dataset source = bench::memoryDataset(picture());
            return bench::writeCog(source.get(), out, nullptr);
        });
    return path;
}

// The WX3 image and the COG behind one loopback server and one link model.
struct Link {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server;
    fixtures::LoopbackHttpServer http;
    bench::ServedFile cog;

    Link() : server(wx3Image(), capped()), cog(cogPath(), http, "/picture.tif") {
        // The test environment's short time-outs would end an exchange the server takes
        // seconds to compute on a loaded machine; the product's defaults apply instead.
        platform::http::setHttpSettings(platform::http::HttpSettings{});
        server.attach(http, "/getimage");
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
        options.bitsPerSecond = bench::kCapBitsPerSecond;
        options.latency = bench::kLatency;
        return options;
    }
    std::string wx3Url() const { return http.url("/getimage?cat=c"); }
    std::string cogUrl() const { return http.url("/picture.tif"); }
};

Link& link() {
    static Link made;
    return made;
}

using View = bench::PictureView;

View view(int which) {
    return bench::pictureView(kSide, which, kFitLevel);
}

std::vector<std::uint8_t> sourcePixels(const PXISceneRect& scene) {
    return bench::sourcePixels(picture(), scene);
}

std::vector<std::uint8_t> joined(const streamtest::Pixels& pixels) {
    return bench::joinedBands(pixels.bands);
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
    return bench::readVsiCurlView(link().cogUrl(), int(v.scene.x()), int(v.scene.y()),
                                  int(v.scene.numColumns()), int(v.scene.numRows()), v.level, rgb);
}

bench::Traffic wx3Totals() {
    return {link().server.exchanges().size(), link().server.bytesIn(), link().server.bytesOut()};
}

// What a view must show: the picture itself at full resolution, else the container file's own
// decode of the view.
std::vector<std::uint8_t> expectedPixels(const View& v) {
    if (v.level == 0)
        return sourcePixels(v.scene);
    streamtest::FileImage file(link().server.containerFile(), 1);
    return joined(streamtest::readScene(file.tool, v.scene, 64));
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
    const std::vector<std::uint8_t> expected = expectedPixels(v);
    if (expected.empty() || (target == 0 && joined(first) != expected)) {
        state.SkipWithError("the streamed view differs from the picture");
        return;
    }
    state.counters["psnr_db"] = bench::psnr8(expected, joined(first));
    const bench::Traffic before = wx3Totals();
    for (auto _ : state)
        if (streamView(v, target).status != Status::Ok) {
            state.SkipWithError("the streamed view failed");
            return;
        }
    bench::setTrafficCounters(state, before, wx3Totals());
}

void BM_CogView(benchmark::State& state) {
    if (cogPath().empty()) {
        state.SkipWithError("the COG could not be made");
        return;
    }
    bench::configureVsiCurl();
    const View v = view(int(state.range(0)));
    std::vector<std::uint8_t> rgb;
    // An overview is GDAL's own reduction: it must be what GDAL reads from the file itself.
    std::vector<std::uint8_t> expected;
    if (v.level == 0)
        expected = sourcePixels(v.scene);
    else if (bench::readGdalView(cogPath(), int(v.scene.x()), int(v.scene.y()),
                                 int(v.scene.numColumns()), int(v.scene.numRows()), v.level,
                                 expected) != Status::Ok)
        expected.clear();
    if (gdalView(v, rgb) != Status::Ok || expected.empty() || rgb != expected) {
        state.SkipWithError("the GDAL view failed or differs from the picture");
        return;
    }
    const bench::Traffic before = link().cog.traffic();
    for (auto _ : state)
        if (gdalView(v, rgb) != Status::Ok) {
            state.SkipWithError("the GDAL view failed");
            return;
        }
    bench::setTrafficCounters(state, before, link().cog.traffic());
}

// Every plane of the image, uncapped, into a store as large as it may grow.
void BM_WX3WholeDownload(benchmark::State& state) {
    testserver::ServerOptions uncapped;
    link().server.setOptions(uncapped);
    const std::uint64_t fileBytes = link().server.containerFile().size();
    const View whole{PXISceneRect(0, 0, kSide, kSide, 1.0), 0};
    const bench::Traffic before = wx3Totals();
    for (auto _ : state) {
        Streamed s;
        int status = s.open(link().wx3Url(), WX3ClientPlaneStore::kMaxEntries);
        if (status == Status::Ok)
            status = s.download(whole.scene, kRoundLimit);
        if (status != Status::Ok) {
            state.SkipWithError(("the whole download failed: " + std::to_string(status)).c_str());
            break;
        }
        state.PauseTiming();
        const bool complete = s.reader->isBestQuality(whole.scene);
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the whole download left planes out");
            break;
        }
    }
    link().server.setOptions(Link::capped());
    bench::setTrafficCounters(state, before, wx3Totals());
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
