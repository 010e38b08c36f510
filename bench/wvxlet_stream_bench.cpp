// A 1920 x 1080 view of an 8192 x 8192 RGB WX2 image (6 levels, quantiser step 6.5, blocks of
// 128, code blocks of 32, dither on, Huffman tables fitted to each block) served by the Wvxlet test
// server, and of the same image embedded in a container served by the WX3 test server (its packages
// travel as deflated foreign messages), each opened through the Wvxlet downloader and shown through
// the pixel cache (tiles of 256, four pool workers, the downloader as its progressive source).
// Beside them GDAL's /vsicurl/ reads the same pixels of a JPEG COG of the same picture, at the
// quality whose PSNR over the full-resolution view comes closest to the WX2 file's. All three come
// from one loopback server through one link model: 20 Mbit/s, paced in 10 ms pieces, and 20 ms
// before each reply.
//
// Views: the centre at full resolution, and fit-to-window (the whole image at the first level that
// fits the window, 1024 x 1024 at 1/8). Every iteration starts cold: a fresh downloader (schema
// request and reader) and pixel cache, timed from the open until the cache's jobs are idle with
// every tile of the view at best quality (the first complete view); a fresh dataset with an
// emptied /vsicurl/ cache for GDAL. Counters per view: round trips, bytes_in (request targets; the
// Wvxlet request rides in the query), bytes_out (reply bodies), and both against the served
// file's size. Before timing, each streamed view read through the cache is checked against the
// WX2 file reader's pixels.
//
// Requests: the reader asks for at most 3 KiB per exchange (the query carries it, and the HTTP
// server takes request lines of up to 8 KiB), and at the downloader's own 768 bytes, over which
// the full-resolution view's finest blocks take more exchanges than one request can ask for.
//
// The picture, the WX2 file (with where its parts lie, which the server needs) and the COG are
// made once under the build tree. TELLURA_BENCH_SIDE (a multiple of 64 from 2048 on) gives a
// smaller picture for trying the program; the data files' names carry the side and the options.
#include "peers/BenchFiles.h"
#include "peers/PictureViews.h"
#include "peers/ServedLink.h"

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXISceneRect.h"
#include "platform/http/HttpSettings.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/StreamBytes.h"
#include "support/url/PXUrl.h"
#include "testenc/SourceImages.h"
#include "testenc/wx2/WX2FileWriter.h"
#include "testserver/TestServer.h"
#include "testserver/WX2TestServer.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/cache/PXIPixelCacheFilterNotificationCallback.h"
#include "viewer/jobs/PXIThreadPool.h"
#include "wavix/StreamedImage.h"
#include "wavix/net/WvxletDownloader.h"
#include "wavix/reader/WvxletImageReader.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

constexpr std::uint32_t kFullSide = 8192;
constexpr std::uint32_t kSeed = 23;
constexpr int kLevels = 6;
constexpr float kStep = 6.5f;
constexpr int kBlock = 128;
constexpr int kCodeBlock = 32;
// Huffman tables fitted to each block's symbols, as an encoder worth the name writes them.
constexpr bool kFittedTables = true;
constexpr int kTileExponent = 8;
constexpr std::uint32_t kWorkers = 4;
constexpr std::int32_t kMaxRequestBody = 3072;

std::uint32_t side() {
    static const std::uint32_t value = [] {
        const char* text = std::getenv("TELLURA_BENCH_SIDE");
        if (text == nullptr)
            return kFullSide;
        const unsigned long asked = std::strtoul(text, nullptr, 10);
        return asked >= 2048 && asked <= kFullSide && asked % 64 == 0 ? std::uint32_t(asked)
                                                                      : kFullSide;
    }();
    return value;
}

// The first level whose whole image fits the window.
int fitLevel() {
    int level = 0;
    while ((side() >> level) > bench::kViewHeight)
        ++level;
    return level;
}

// A data file's name, which carries the side and the WX2 options (the COG's quality follows the
// WX2 file's PSNR), so that a change makes new files.
std::string dataName(const std::string& suffix) {
    return "wvxlet_" + std::to_string(side()) + "_rgb_l" + std::to_string(kLevels) + "_step" +
           std::to_string(int(kStep * 100)) + "_b" + std::to_string(kBlock) + "_c" +
           std::to_string(kCodeBlock) + suffix;
}

const testenc::SourceImage& picture() {
    static const testenc::SourceImage image =
        testenc::generatedImage(side(), side(), 3, kSeed, 0, 255);
    return image;
}

using View = bench::PictureView;

View view(int which) {
    return bench::pictureView(side(), which, fitLevel());
}

std::vector<std::uint8_t> sourcePixels(const PXISceneRect& scene) {
    return bench::sourcePixels(picture(), scene);
}

std::vector<std::uint8_t> joined(const streamtest::Pixels& pixels) {
    return bench::joinedBands(pixels.bands);
}

// The served image's file and layout as one cache file of native 32-bit words: the file's length
// and bytes, then the layout, each list after its length.
class LayoutWriter {
public:
    explicit LayoutWriter(std::ofstream& out) : m_out(out) {}
    void word(std::uint32_t value) {
        m_out.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void bytes(const testserver::Bytes& bytes) {
        word(std::uint32_t(bytes.size()));
        m_out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void words(const std::vector<std::uint32_t>& values) {
        word(std::uint32_t(values.size()));
        for (const std::uint32_t value : values)
            word(value);
    }

private:
    std::ofstream& m_out;
};

class LayoutReader {
public:
    explicit LayoutReader(std::vector<std::uint8_t> data) : m_data(std::move(data)) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_data.size(); }
    std::uint32_t word() {
        std::uint32_t value = 0;
        if (m_data.size() - m_at < sizeof value) {
            m_ok = false;
            return 0;
        }
        std::memcpy(&value, m_data.data() + m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }
    // A list length, no larger than the words left could hold.
    std::size_t count() {
        const std::uint32_t n = word();
        if (n > (m_data.size() - m_at) / sizeof(std::uint32_t) + 1)
            m_ok = false;
        return m_ok ? n : 0;
    }
    testserver::Bytes bytes() {
        const std::uint32_t n = word();
        if (!m_ok || n > m_data.size() - m_at) {
            m_ok = false;
            return {};
        }
        testserver::Bytes out(m_data.begin() + std::ptrdiff_t(m_at),
                              m_data.begin() + std::ptrdiff_t(m_at + n));
        m_at += n;
        return out;
    }
    std::vector<std::uint32_t> words() {
        std::vector<std::uint32_t> out(count());
        for (std::uint32_t& value : out)
            value = word();
        return out;
    }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_at = 0;
    bool m_ok = true;
};

testenc::WX2EncodeOptions wx2Options() {
    testenc::WX2EncodeOptions options;
    options.levels = kLevels;
    options.step = kStep;
    options.blockWidth = kBlock;
    options.blockHeight = kBlock;
    options.codeBlockWidth = kCodeBlock;
    options.codeBlockHeight = kCodeBlock;
    options.fittedTables = kFittedTables;
    return options;
}

bool writeServedImage(const std::string& path) {
    testenc::WX2Picture rgb{int(side()), int(side()), 3, {}};
    rgb.samples.resize(std::size_t(side()) * side() * 3);
    for (std::uint32_t y = 0; y < side(); ++y)
        for (std::uint32_t x = 0; x < side(); ++x)
            for (std::size_t b = 0; b < 3; ++b)
                rgb.samples[(std::size_t(y) * side() + x) * 3 + b] =
                    std::uint8_t(picture().bands[b].at(x, y));
    const testserver::WX2ServedImage image = testserver::wx2ServedImage("i", rgb, wx2Options());
    std::ofstream out(path, std::ios::binary);
    LayoutWriter w(out);
    w.bytes(image.file);
    w.word(std::uint32_t(image.layout.subbands.size()));
    for (const testenc::WX2SubbandLayout& subband : image.layout.subbands) {
        w.word(subband.present);
        w.word(subband.ditherX);
        w.word(subband.ditherY);
        w.words(subband.columnWidths);
        w.words(subband.rowHeights);
        w.word(std::uint32_t(subband.blocks.size()));
        for (const testenc::WX2BlockLayout& block : subband.blocks) {
            w.word(block.hasData);
            w.word(std::uint32_t(block.bands.size()));
            for (const testenc::WX2BandLayout& band : block.bands) {
                w.word(band.present);
                w.word(band.tables);
                w.word(band.valueCount);
                w.word(std::uint32_t(band.codeBlocks.size()));
                for (const testenc::WX2CodeBlockSpan& span : band.codeBlocks) {
                    w.word(span.offset);
                    w.word(span.size);
                }
            }
        }
    }
    out.close();
    return bool(out);
}

// Empty (no file) when the cache file cannot be made or read.
testserver::WX2ServedImage loadServedImage() {
    testserver::WX2ServedImage image;
    // The tables change no coefficient, so the COG (made to the WX2 PSNR) serves either file.
    const std::string path = bench::cachedFile(
        dataName(kFittedTables ? "_fit.wx2layout" : ".wx2layout"), writeServedImage);
    if (path.empty())
        return image;
    std::ifstream in(path, std::ios::binary);
    LayoutReader r{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
    image.file = r.bytes();
    image.layout.subbands.resize(r.count());
    for (testenc::WX2SubbandLayout& subband : image.layout.subbands) {
        subband.present = r.word() != 0;
        subband.ditherX = std::uint8_t(r.word());
        subband.ditherY = std::uint8_t(r.word());
        subband.columnWidths = r.words();
        subband.rowHeights = r.words();
        subband.blocks.resize(r.count());
        for (testenc::WX2BlockLayout& block : subband.blocks) {
            block.hasData = r.word() != 0;
            block.bands.resize(r.count());
            for (testenc::WX2BandLayout& band : block.bands) {
                band.present = r.word() != 0;
                band.tables = r.word();
                band.valueCount = r.word();
                band.codeBlocks.resize(r.count());
                for (testenc::WX2CodeBlockSpan& span : band.codeBlocks) {
                    span.offset = r.word();
                    span.size = r.word();
                }
            }
        }
    }
    if (!r.ok() || !r.atEnd())
        image.file.clear();
    image.name = "i";
    image.width = side();
    image.height = side();
    image.bands = 3;
    image.levels = kLevels;
    image.codeBlockWidth = kCodeBlock;
    image.codeBlockHeight = kCodeBlock;
    return image;
}

const testserver::WX2ServedImage& servedImage() {
    static const testserver::WX2ServedImage image = loadServedImage();
    return image;
}

// A view of the WX2 file as its own reader decodes it.
streamtest::Pixels fileView(const View& v) {
    StageRef<WX2ImageReader> reader = WX2ImageReader::create();
    if (!reader)
        return {Status::NoMemory, {}};
    if (const int status = reader->open(nullptr, fixtures::memoryStreamWith(servedImage().file),
                                        true, nullptr, 1, 1))
        return {status, {}};
    return streamtest::readScene(*reader, v.scene, 64);
}

double wx2Psnr() {
    static const double psnr = [] {
        const View full = view(0);
        return bench::psnr8(sourcePixels(full.scene), joined(fileView(full)));
    }();
    return psnr;
}

// The full-resolution view of a local file through GDAL, band after band.
std::vector<std::uint8_t> localView(const std::string& path) {
    std::vector<std::uint8_t> rgb;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return rgb;
    const PXISceneRect& scene = view(0).scene;
    const int w = int(scene.numColumns());
    const int h = int(scene.numRows());
    rgb.resize(std::size_t(3) * std::size_t(w) * std::size_t(h));
    if (GDALDatasetRasterIO(dataset, GF_Read, int(scene.x()), int(scene.y()), w, h, rgb.data(), w,
                            h, GDT_Byte, 3, nullptr, 0, 0, 0) != CE_None)
        rgb.clear();
    GDALClose(dataset);
    return rgb;
}

// The JPEG COG (512 tiles, overviews, as `gdal_translate -of COG` makes them) whose PSNR over the
// full-resolution view comes closest to the WX2 file's, made once: the quality is bisected.
bool writeJpegCog(const std::string& out) {
    if (servedImage().file.empty())
        return false;
    const bench::Dataset source = bench::memoryDataset(picture());
    bool ok = bool(source);
    const std::vector<std::uint8_t> wanted = sourcePixels(view(0).scene);
    const auto psnrAt = [&](int quality) {
        const std::string qualityOption = "QUALITY=" + std::to_string(quality);
        const char* options[] = {"COMPRESS=JPEG", qualityOption.c_str(), nullptr};
        if (!bench::writeCog(source.get(), out, options))
            return -1.0;
        return bench::psnr8(wanted, localView(out));
    };
    // The lowest quality reaching the WX2 PSNR; the one below it when that comes closer.
    int low = 1, high = 100;
    while (ok && low < high) {
        const int middle = (low + high) / 2;
        const double psnr = psnrAt(middle);
        ok = psnr >= 0.0;
        if (psnr >= wx2Psnr())
            high = middle;
        else
            low = middle + 1;
    }
    if (ok) {
        const double above = psnrAt(low);
        const double below = low > 1 ? psnrAt(low - 1) : -1.0;
        const bool belowCloser =
            below >= 0.0 && std::abs(below - wx2Psnr()) < std::abs(above - wx2Psnr());
        // The file holds the quality tried last.
        ok = above >= 0.0 && (belowCloser || psnrAt(low) >= 0.0);
    }
    return ok;
}

const std::string& cogPath() {
    static const std::string path = bench::cachedFile(dataName("_jpeg.cog.tif"), writeJpegCog);
    return path;
}

// The WX2 server, the container and the COG behind one loopback server and one link model, and
// the pool the pixel caches' jobs run on.
struct Link {
    fixtures::HttpTestEnvironment environment;
    testserver::WX2TestServer wx2;
    testserver::TestServer container;
    fixtures::LoopbackHttpServer http;
    bench::ServedFile cog;
    std::atomic<std::uint64_t> wx2Requests{0};
    std::atomic<std::uint64_t> wx2BytesIn{0};
    std::atomic<std::uint64_t> wx2BytesOut{0};
    PXIThreadPool pool;
    int poolStatus;

    Link()
        : wx2({servedImage()}), container({}, {servedImage()}, capped()),
          cog(cogPath(), http, "/picture.tif"), poolStatus(pool.start(kWorkers)) {
        // The test environment's short time-outs would end an exchange the server takes long to
        // compute on a loaded machine; the product's defaults apply instead.
        platform::http::setHttpSettings(platform::http::HttpSettings{});
        container.attach(http, "/container");
        http.setHandler("/wx2", [this](const fixtures::LoopbackHttpServer::Request& r) {
            fixtures::LoopbackHttpServer::Reply reply = wx2.answer(r.target);
            bench::throughLink(reply);
            ++wx2Requests;
            wx2BytesIn += r.target.size();
            wx2BytesOut += reply.body.size();
            return reply;
        });
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { (void)pool.stop(true); }

    static testserver::ServerOptions capped() {
        testserver::ServerOptions options;
        options.bitsPerSecond = bench::kCapBitsPerSecond;
        options.latency = bench::kLatency;
        return options;
    }
};

Link& link() {
    static Link made;
    return made;
}

// The streamed sources: the WX2 server's image and the container's embedded one.
struct Source {
    std::string url;
    bench::Traffic (*traffic)();
    std::uint64_t (*fileBytes)();
};

const Source& source(int which) {
    static const Source sources[] = {
        {link().http.url("/wx2?cat=c&img=i"),
         [] {
             return bench::Traffic{link().wx2Requests.load(), link().wx2BytesIn.load(),
                                   link().wx2BytesOut.load()};
         },
         [] { return std::uint64_t(servedImage().file.size()); }},
        {link().http.url("/container?cat=c&img=i"),
         [] {
             return bench::Traffic{link().container.exchanges().size(), link().container.bytesIn(),
                                   link().container.bytesOut()};
         },
         [] { return std::uint64_t(link().container.containerFile().size()); }},
    };
    return sources[which];
}

// What the cache's download jobs ended with: the first failure, if any.
class DownloadStatus final : public PXIPixelCacheFilterNotificationCallback {
public:
    void tileLoadStarted(PXIPixelCacheFilter*, PXIImageStage*, const PXISceneRect&) override {}
    void tileLoadFinished(PXIPixelCacheFilter*, PXIImageStage*, const PXISceneRect&,
                          int status) override {
        keep(status);
    }
    void downloadStarted(PXIPixelCacheFilter*, const PXISceneRect&) override {}
    void downloadFinished(PXIPixelCacheFilter*, const PXISceneRect&, int status) override {
        keep(status);
    }
    int status() const { return m_status.load(); }

private:
    void keep(int status) {
        int none = Status::Ok;
        if (status != Status::Ok)
            (void)m_status.compare_exchange_strong(none, status);
    }
    std::atomic<int> m_status{Status::Ok};
};

// Whether every tile of the view's level is at best quality.
bool complete(const PXIPixelCacheFilter& cache, const View& v) {
    const std::vector<PXIPixelCacheFilter::TileState> tiles = cache.tilesAt(double(v.level));
    if (tiles.empty())
        return false;
    for (const PXIPixelCacheFilter::TileState& tile : tiles)
        if (!(tile.flags & PXIPixelCacheTile::kComplete))
            return false;
    return true;
}

// A cold view: a fresh downloader, reader and pixel cache, the scene set and the cache's jobs
// run until idle; then the view read through the cache when `pixels` is given.
int streamView(const Source& from, const View& v, std::int32_t requestSize,
               streamtest::Pixels* pixels) {
    WvxletDownloader downloader;
    StageRef<WvxletImageReader> reader;
    if (const int status = downloader.open(PXUrl(from.url), reader))
        return status;
    if (const int status = reader->setMaxRequestSize(requestSize))
        return status;
    DownloadStatus notices;
    StageRef<PXIPixelCacheFilter> cache =
        StageRef<PXIPixelCacheFilter>::adopt(PXIPixelCacheFilter::create());
    if (!cache)
        return Status::NoMemory;
    if (link().poolStatus != Status::Ok)
        return link().poolStatus;
    int status =
        cache->initialize(reader.get(), kTileExponent, &link().pool, &notices, &downloader);
    const std::uint16_t bands[] = {0, 1, 2};
    if (status == Status::Ok)
        status = cache->setScene(PXIPixel(*reader->pixelProps(), bands, 3), v.scene);
    if (status == Status::Ok) {
        cache->waitUntilIdle();
        status = notices.status() != Status::Ok ? notices.status()
                 : complete(*cache, v)          ? Status::Ok
                                                : Status::Failure;
    }
    if (status == Status::Ok && pixels != nullptr)
        *pixels = streamtest::readScene(*cache, v.scene, int(v.scene.numRows()));
    (void)cache->cancelJobs();
    return status;
}

// Arguments: the source (0 the WX2 server, 1 the container), the view (0 full resolution, 1
// fit-to-window), the reader's request size.
void BM_WvxletView(benchmark::State& state) {
    if (servedImage().file.empty()) {
        state.SkipWithError("the WX2 image could not be made");
        return;
    }
    const Source& from = source(int(state.range(0)));
    const View v = view(int(state.range(1)));
    const auto requestSize = std::int32_t(state.range(2));
    streamtest::Pixels first;
    const int status = streamView(from, v, requestSize, &first);
    if (status != Status::Ok || first.status != Status::Ok) {
        state.SkipWithError(("the streamed view failed: " + std::to_string(status) + " " +
                             std::to_string(first.status))
                                .c_str());
        return;
    }
    if (first != fileView(v)) {
        state.SkipWithError("the streamed view differs from the WX2 file's");
        return;
    }
    if (v.level == 0)
        state.counters["psnr_db"] = wx2Psnr();
    const bench::Traffic before = from.traffic();
    for (auto _ : state)
        if (streamView(from, v, requestSize, nullptr) != Status::Ok) {
            state.SkipWithError("the streamed view failed");
            return;
        }
    bench::setTrafficCounters(state, before, from.traffic());
    state.counters["file_bytes"] = double(from.fileBytes());
    state.counters["out_per_file_byte"] = state.counters["bytes_out"] / double(from.fileBytes());
    state.counters["in_per_file_byte"] = state.counters["bytes_in"] / double(from.fileBytes());
}

void BM_JpegCogView(benchmark::State& state) {
    if (cogPath().empty()) {
        state.SkipWithError("the COG could not be made");
        return;
    }
    bench::configureVsiCurl();
    const View v = view(int(state.range(0)));
    const auto read = [&](std::vector<std::uint8_t>& rgb) {
        return bench::readVsiCurlView(link().http.url("/picture.tif"), int(v.scene.x()),
                                      int(v.scene.y()), int(v.scene.numColumns()),
                                      int(v.scene.numRows()), v.level, rgb);
    };
    std::vector<std::uint8_t> rgb;
    if (read(rgb) != Status::Ok) {
        state.SkipWithError("the GDAL view failed");
        return;
    }
    if (v.level == 0)
        state.counters["psnr_db"] = bench::psnr8(sourcePixels(v.scene), rgb);
    const bench::Traffic before = link().cog.traffic();
    for (auto _ : state)
        if (read(rgb) != Status::Ok) {
            state.SkipWithError("the GDAL view failed");
            return;
        }
    bench::setTrafficCounters(state, before, link().cog.traffic());
    const double size = double(link().cog.size());
    state.counters["file_bytes"] = size;
    state.counters["out_per_file_byte"] = state.counters["bytes_out"] / size;
    state.counters["in_per_file_byte"] = state.counters["bytes_in"] / size;
}

BENCHMARK(BM_WvxletView)
    ->ArgsProduct({{0, 1}, {0, 1}, {kMaxRequestBody, WvxletDownloader::kMaxRequestSize}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_JpegCogView)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
