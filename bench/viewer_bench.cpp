#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/resample/PXIResampler.h"
#include "formats/bmp/BMPImageReader.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/tiff/TIFFImageReader.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "image/stage/PXIImageReader.h"
#include "peers/BenchFiles.h"
#include "platform/ui/HeadlessUi.h"
#include "support/fixtures/DirectViewChain.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/SameSamples.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/path/PXFilePath.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/view/PXISingleImageStageViewer.h"
#include "viewer/view/PXMouseFlags.h"
#include "viewer/window/PXIHWNDControl.h"

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <gdal_utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using Clock = std::chrono::steady_clock;
using fixtures::SyntheticStage;
namespace ui = platform::ui;

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;
constexpr std::uint32_t kWorkers = 4;
// Longer than any view here takes to settle on this machine, short enough that a hang ends.
constexpr std::chrono::milliseconds kSettleLimit{60000};

// A large RGB image readable at every power-of-two level, each strip of 16 rows taking at least
// `stripDelay`, as a slow decoder's would.
SyntheticStage::Options slowImage(std::chrono::microseconds stripDelay) {
    SyntheticStage::Options options;
    options.width = 60000;
    options.height = 40000;
    options.levels = 9;
    options.stripDelay = stripDelay;
    return options;
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The reference: the part of a view's scene over the image, read straight through the viewer's
// filters without the cache, on the calling thread, from a source as slow as the viewer's.
class DirectRead {
public:
    explicit DirectRead(std::chrono::microseconds stripDelay)
        : DirectRead(StageRef<PXIImageStage>(SyntheticStage::create(slowImage(stripDelay)).get())) {
    }
    explicit DirectRead(StageRef<PXIImageStage> source)
        : m_source(std::move(source)), m_chain(fixtures::directViewChain(m_source.get())) {}

    bool ready() const { return bool(m_chain); }

    // The scene clipped to the image at its magnification.
    PXISceneRect clipped(const PXISceneRect& scene) const {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (m_chain->dimensionsAtMagnification(scene.magnification(), width, height) != Status::Ok)
            return PXISceneRect(0, 0, 0, 0, scene.magnification());
        return scene.clippedTo(width, height);
    }

    // Reads the clipped scene into a buffer of its size; null when the read fails.
    std::unique_ptr<PXIBandBuffer> read(const PXISceneRect& inside) {
        auto buffer = std::make_unique<PXIBandBuffer>(*m_chain->pixelProps(),
                                                      std::uint32_t(inside.numColumns()),
                                                      std::uint32_t(inside.numRows()));
        (void)m_chain->setStripHeight(16);
        if (m_chain->read(inside, *buffer) != Status::Ok)
            return nullptr;
        benchmark::DoNotOptimize(buffer->bandData(0));
        return buffer;
    }

    // The time one read of the view's scene takes.
    Clock::duration time(const PXISceneRect& scene, bool& failed) {
        const PXISceneRect inside = clipped(scene);
        const auto start = Clock::now();
        const bool read = this->read(inside) != nullptr;
        const auto took = Clock::now() - start;
        failed = failed || !read;
        return took;
    }

private:
    StageRef<PXIImageStage> m_source;
    StageRef<PXIImageStage> m_chain;
};

// A 1920 x 1080 window of the headless UI with the window control and a threaded viewer in it.
class ViewerWindow {
public:
    explicit ViewerWindow(std::chrono::microseconds stripDelay)
        : ViewerWindow(
              StageRef<PXIImageStage>(SyntheticStage::create(slowImage(stripDelay)).get())) {}
    explicit ViewerWindow(StageRef<PXIImageStage> source) : m_source(std::move(source)) {
        m_status = m_viewer.initialize(kWorkers, nullptr, PXIResampler::kNearestNeighbor, false);
        m_control = std::make_unique<PXIHWNDControl>(
            m_ui, ui::WindowParent::topLevel(), PXPoint{0, 0}, PXSize{kViewWidth, kViewHeight});
        if (m_status == Status::Ok && !m_control->hasWindow())
            m_status = Status::NullPointer;
        if (m_status == Status::Ok)
            m_status = m_viewer.setControl(m_control.get());
        if (m_status == Status::Ok)
            m_viewer.setMouseMode(PXMouseModePan);
    }
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;
    ~ViewerWindow() {
        (void)m_viewer.setImageStage(nullptr, nullptr);
        m_ui.pumpUntilIdle();
    }

    bool ready() const { return m_status == Status::Ok; }
    // The image the next show() shows.
    void setSource(StageRef<PXIImageStage> source) { m_source = std::move(source); }
    ui::HeadlessUi& loop() { return m_ui; }
    PXISingleImageStageViewer& viewer() { return m_viewer; }

    // Shows the image and asks for a paint, as the window's owner does.
    [[nodiscard]] int show() {
        const int status = m_viewer.setImageStage(m_source.get(), nullptr);
        (void)m_control->requestRedraw();
        return status;
    }
    void setView(PXPointD centre, double magnification) {
        m_viewer.setView(centre, magnification);
        (void)m_control->requestRedraw();
    }
    [[nodiscard]] int hide() {
        const int status = m_viewer.setImageStage(nullptr, nullptr);
        m_ui.pumpUntilIdle();
        return status;
    }

    // The next paint reads the view again; one is asked for.
    void touchContent() {
        m_control->invalidateContent();
        (void)m_control->requestRedraw();
    }

    // Whether every tile the view needs is loaded and no job is queued or running.
    bool tilesLoaded() const {
        const PXIPixelCacheFilter* cache = m_viewer.pixelCacheFilter();
        if (!cache)
            return true;
        constexpr std::uint32_t busy =
            PXIPixelCacheFilter::kLoadQueued | PXIPixelCacheFilter::kLoadRunning;
        return (cache->flags() & busy) == 0 && cache->pendingCount() == 0;
    }

    // Runs the loop until a tile of the view is loaded and the paints asked for so far have run:
    // the first picture of the image the window shows. False when that took longer than the
    // limit.
    bool firstPicture() {
        const auto anyLoaded = [&] {
            const PXIPixelCacheFilter* cache = m_viewer.pixelCacheFilter();
            if (!cache)
                return false;
            for (int level = 0; level < 32; ++level)
                for (const PXIPixelCacheFilter::TileState& tile : cache->tilesAt(level))
                    if (tile.flags & PXIPixelCacheTile::kLoaded)
                        return true;
            return false;
        };
        // The paint that asks for the view's tiles runs first.
        m_ui.pumpUntilIdle();
        if (!m_ui.pumpUntil(anyLoaded, kSettleLimit))
            return false;
        m_ui.pumpUntilIdle();
        return true;
    }

    // Runs the loop until the window shows the view with all its tiles: the loads are done and
    // the paints they asked for have run. False when that took longer than the limit.
    bool settle() {
        const auto until = Clock::now() + kSettleLimit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || !m_ui.pumpUntil([&] { return tilesLoaded(); }, left))
                return false;
            // A load posts its repaint before its job ends, so the repaints are queued by now.
            m_ui.pumpUntilIdle();
            if (tilesLoaded())
                // A view that changed with nothing left to paint it would never be shown.
                return !m_control->contentChanged();
        }
    }

    // Drags the view by (dx, dy) window pixels with the left button, in `steps` moves, as the
    // pointer would.
    void drag(int dx, int dy, int steps) {
        const ui::Point from{kViewWidth / 2, kViewHeight / 2};
        // The first move only tells the control that the pointer came in.
        m_ui.injectMouse(windowId(), {ui::MouseAction::Move, 0, 0, from});
        m_ui.injectMouse(windowId(),
                         {ui::MouseAction::Down, ui::MouseFlag::Left, ui::MouseFlag::Left, from});
        for (int i = 1; i <= steps; ++i)
            m_ui.injectMouse(windowId(), {ui::MouseAction::Move,
                                          0,
                                          ui::MouseFlag::Left,
                                          {from.x + dx * i / steps, from.y + dy * i / steps}});
        m_ui.injectMouse(windowId(),
                         {ui::MouseAction::Up, ui::MouseFlag::Left, 0, {from.x + dx, from.y + dy}});
    }

    // Window pixels that differ from the direct read of the view (sampled on a grid).
    std::uint64_t mismatches(DirectRead& direct) {
        const PXISceneRect view = m_viewer.viewSceneForSize(kViewWidth, kViewHeight);
        const PXISceneRect inside = direct.clipped(view);
        const auto expected = direct.read(inside);
        if (!expected)
            return std::uint64_t(kViewWidth) * kViewHeight;
        std::uint64_t wrong = 0;
        constexpr int kGrid = 7;
        for (int y = 0; y < kViewHeight; y += kGrid)
            for (int x = 0; x < kViewWidth; x += kGrid) {
                const std::int64_t c = view.leftColumn() + x - inside.leftColumn();
                const std::int64_t r = view.topRow() + y - inside.topRow();
                const bool over =
                    c >= 0 && r >= 0 && c < inside.numColumns() && r < inside.numRows();
                ui::Colour want;
                if (over) {
                    want.red = expected->rowData(0, std::uint32_t(r))[c];
                    want.green = expected->rowData(1, std::uint32_t(r))[c];
                    want.blue = expected->rowData(2, std::uint32_t(r))[c];
                }
                if (m_ui.pixel(windowId(), {x, y}).rgb() != want.rgb())
                    ++wrong;
            }
        return wrong;
    }

private:
    ui::WindowId windowId() const { return m_control->window()->id(); }

    ui::HeadlessUi m_ui;
    StageRef<PXIImageStage> m_source;
    PXISingleImageStageViewer m_viewer;
    std::unique_ptr<PXIHWNDControl> m_control;
    int m_status = Status::Ok;
};

void reportRatio(benchmark::State& state, Clock::duration viewer, Clock::duration direct) {
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["viewer_ms"] = milliseconds(viewer) / n;
    state.counters["direct_ms"] = milliseconds(direct) / n;
    state.counters["ratio_to_direct"] =
        direct.count() > 0 ? double(viewer.count()) / double(direct.count()) : 0.0;
    state.counters["workers"] = kWorkers;
}

constexpr std::chrono::microseconds kStripDelay{500};

// From setImageStage to the first frame that shows every tile of the fitted view, beside one read
// of the same scene straight through the filters. Each iteration starts with an empty cache.
void FirstCompleteFrame(benchmark::State& state) {
    ViewerWindow window(kStripDelay);
    DirectRead direct(kStripDelay);
    if (!window.ready() || !direct.ready()) {
        state.SkipWithError("the viewer could not be set up");
        return;
    }
    Clock::duration viewerTime{};
    Clock::duration directTime{};
    bool failed = false;
    for (auto _ : state) {
        if (window.hide() != Status::Ok) {
            state.SkipWithError("the image could not be taken away");
            return;
        }
        const auto start = Clock::now();
        const bool shown = window.show() == Status::Ok && window.settle();
        const auto took = Clock::now() - start;
        if (!shown) {
            state.SkipWithError("the view never settled");
            return;
        }
        viewerTime += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        directTime +=
            direct.time(window.viewer().viewSceneForSize(kViewWidth, kViewHeight), failed);
    }
    if (failed)
        state.SkipWithError("the direct read failed");
    state.counters["mismatched_pixels"] = double(window.mismatches(direct));
    reportRatio(state, viewerTime, directTime);
}
BENCHMARK(FirstCompleteFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A view at 1:1 in the middle of the image, settled; then a drag of half a window to the left,
// timed until the window shows every tile of the new view, beside one read of the whole new scene
// straight through the filters.
void FrameAfterHalfWindowPan(benchmark::State& state) {
    ViewerWindow window(kStripDelay);
    DirectRead direct(kStripDelay);
    if (!window.ready() || !direct.ready() || window.show() != Status::Ok) {
        state.SkipWithError("the viewer could not be set up");
        return;
    }
    Clock::duration viewerTime{};
    Clock::duration directTime{};
    bool failed = false;
    double x = 0.2;
    for (auto _ : state) {
        window.setView({x, 0.5}, 1.0);
        if (!window.settle()) {
            state.SkipWithError("the view never settled");
            return;
        }
        const auto start = Clock::now();
        window.drag(-kViewWidth / 2, 0, 8);
        const bool settled = window.settle();
        const auto took = Clock::now() - start;
        if (!settled) {
            state.SkipWithError("the view never settled after the pan");
            return;
        }
        viewerTime += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        directTime +=
            direct.time(window.viewer().viewSceneForSize(kViewWidth, kViewHeight), failed);
        // Somewhere new each time, so that no tile of the next pan is cached.
        x += 0.1;
    }
    if (failed)
        state.SkipWithError("the direct read failed");
    state.counters["mismatched_pixels"] = double(window.mismatches(direct));
    reportRatio(state, viewerTime, directTime);
}
BENCHMARK(FrameAfterHalfWindowPan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The window thread while a slow image loads: the view is dragged a quarter window at a time while
// the tiles of the views before are still loading, and the loop runs in between. The counter is
// the longest time the loop spent in one handler (paints included); the interface stays smooth
// while it is under a frame at 60 Hz (16 ms).
void WindowThreadWhileTilesLoad(benchmark::State& state) {
    constexpr std::chrono::microseconds kSlowStrip{2000};
    constexpr int kPans = 12;
    ViewerWindow window(kSlowStrip);
    if (!window.ready()) {
        state.SkipWithError("the viewer could not be set up");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        if (window.hide() != Status::Ok || window.show() != Status::Ok) {
            state.SkipWithError("the image could not be shown");
            return;
        }
        window.setView({0.5, 0.5}, 0.5);
        window.loop().pumpUntilIdle();
        window.loop().resetLongestHandler();
        for (int i = 0; i < kPans; ++i) {
            window.drag(i % 4 == 3 ? 0 : -kViewWidth / 4, i % 4 == 3 ? -kViewHeight / 4 : 0, 4);
            (void)window.loop().pumpUntil([] { return false; }, std::chrono::milliseconds(40));
        }
        if (!window.settle()) {
            state.SkipWithError("the view never settled");
            return;
        }
        longest = std::max(longest, milliseconds(window.loop().longestHandler()));
    }
    state.counters["longest_handler_ms"] = longest;
    state.counters["workers"] = kWorkers;
}
BENCHMARK(WindowThreadWhileTilesLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// One whole-window paint of a view whose tiles are all loaded, with no worker running: the floor
// under the longest handler above (the view read from the cache, its picture and the blit).
void PaintOfLoadedView(benchmark::State& state) {
    ViewerWindow window(kStripDelay);
    if (!window.ready() || window.show() != Status::Ok) {
        state.SkipWithError("the viewer could not be set up");
        return;
    }
    window.setView({0.5, 0.5}, 0.5);
    if (!window.settle()) {
        state.SkipWithError("the view never settled");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        window.loop().resetLongestHandler();
        window.viewer().setView({0.5, 0.5}, 0.5);
        window.touchContent();
        window.loop().pumpUntilIdle();
        const double took = milliseconds(window.loop().longestHandler());
        longest = std::max(longest, took);
        state.SetIterationTime(took / 1000);
    }
    state.counters["longest_paint_ms"] = longest;
}
BENCHMARK(PaintOfLoadedView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr int kFitWidth = 10000;
constexpr int kFitHeight = 7500;

// A plain RGB TIFF of 10000 x 7500 in uncompressed 256 x 256 tiles and no overviews, made once
// under the build tree: noise smoothed up to the full size.
std::string largeTiff() {
    return bench::cachedFile("fit-10000x7500.tif", [](const std::string& path) {
        fixtures::GdalFiles files;
        const fixtures::GdalPicture seed{fixtures::syntheticSamples(500, 375, 3, GDT_Byte), {}, {}};
        if (files.make("seed.tif", "GTiff", seed).empty())
            return false;
        return !files
                    .run("gdal_translate -q -r bilinear -outsize " + std::to_string(kFitWidth) +
                             " " + std::to_string(kFitHeight) +
                             " -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 "
                             "seed.tif '" +
                             path + "'",
                         "seed.tif")
                    .empty();
    });
}

// The same picture in the other layouts a large image comes in, made once from the tiled TIFF:
// plain strips of one row (a selective source that reads only the rows asked for), a BMP (one
// that reads its rows straight from the file, keeping nothing) and a baseline JPEG (one that
// decodes from the top down, so it is read as one stream of strips).
constexpr int kTiledTiff = 0;
constexpr int kStripedTiff = 1;
constexpr int kBmp = 2;
constexpr int kJpeg = 3;
// No file: a source of one resolution that decodes whole strips of 64 rows for any of their rows
// and keeps none, as a wavelet decoder below its coarsest level does; it has no GDAL peer.
constexpr int kSlowSource = 4;

class WholeStripSource final : public PXIImageReader {
public:
    static constexpr std::uint32_t kStripRows = 64;
    static constexpr auto kWidth = std::uint32_t(kFitWidth);

    static StageRef<WholeStripSource> create() {
        return StageRef<WholeStripSource>::adopt(new WholeStripSource());
    }
    const char* sourceName() const override { return "whole strips"; }
    // Strips of its grid decoded so far.
    int decodes() const { return m_decodes; }

    [[nodiscard]] int decodeBegin(const PXIPixel&, const PXISceneRect&) override {
        return Status::Ok;
    }
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& scene) override {
        const auto top = std::uint32_t(scene.topRow());
        const auto bottom = std::uint32_t(scene.bottomRow());
        const auto left = std::size_t(scene.leftColumn());
        for (std::uint32_t first = top / kStripRows * kStripRows; first <= bottom;
             first += kStripRows) {
            decode(first);
            const std::uint32_t from = std::max(first, top);
            const std::uint32_t to = std::min(first + kStripRows - 1, bottom);
            for (std::uint16_t b = 0; b < strip.bandCount(); ++b) {
                const std::uint16_t band = strip.sourceBandIndex(b);
                for (std::uint32_t r = from; r <= to; ++r)
                    std::memcpy(strip.rowData(b, r - top),
                                m_decoded.data() +
                                    (std::size_t(band) * kStripRows + r - first) * kWidth + left,
                                strip.width());
            }
        }
        return Status::Ok;
    }
    int decodeEnd() override { return Status::Ok; }

private:
    WholeStripSource() : PXIImageReader(true), m_decoded(std::size_t(3) * kStripRows * kWidth) {
        setDimensions(kWidth, kFitHeight);
        (void)setPixelProps(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8));
        setMagnificationRange(1.0, 1.0);
        m_stripHeight = kStripRows;
        (void)setMetadata(nullptr);
    }

    // Every sample of the strip of the grid that begins at row `first`.
    void decode(std::uint32_t first) {
        ++m_decodes;
        for (std::uint32_t band = 0; band < 3; ++band)
            for (std::uint32_t r = 0; r < kStripRows; ++r) {
                std::uint8_t* row = m_decoded.data() + (band * kStripRows + r) * kWidth;
                const std::uint32_t y = first + r;
                for (std::uint32_t x = 0; x < kWidth; ++x)
                    row[x] = std::uint8_t((x * 7 + y * 13 + band * 29) ^ (x >> 3) ^ (y >> 2));
            }
        benchmark::ClobberMemory();
    }

    std::vector<std::uint8_t> m_decoded;
    int m_decodes = 0;
};

std::string largeImage(int file) {
    if (file == kSlowSource)
        return "slow source";
    const std::string tiled = largeTiff();
    if (file == kTiledTiff || tiled.empty())
        return tiled;
    const char* const names[] = {"", "fit-10000x7500-strips.tif", "fit-10000x7500.bmp",
                                 "fit-10000x7500.jpg"};
    const char* const options[] = {"", "-of GTiff -co BLOCKYSIZE=1", "-of BMP",
                                   "-of JPEG -co QUALITY=90"};
    return bench::cachedFile(names[file], [&](const std::string& path) {
        fixtures::GdalFiles files;
        return !files
                    .run(std::string("gdal_translate -q ") + options[file] + " '" + tiled + "' '" +
                             path + "'",
                         names[file])
                    .empty();
    });
}

StageRef<PXIImageStage> openImage(int file, const std::string& path) {
    if (file == kSlowSource)
        return StageRef<PXIImageStage>(WholeStripSource::create().get());
    const PXFilePath filePath(path.c_str(), PXPathUtf8);
    if (file == kBmp) {
        auto reader = BMPImageReader::create();
        if (!reader || reader->initialize(filePath, false) != Status::Ok)
            return {};
        return StageRef<PXIImageStage>(reader.get());
    }
    if (file == kJpeg) {
        auto reader = JpegImageReader::create();
        if (!reader || reader->initialize(filePath, false) != Status::Ok)
            return {};
        return StageRef<PXIImageStage>(reader.get());
    }
    auto reader = TIFFImageReader::create();
    if (!reader || reader->initialize(filePath, false) != Status::Ok)
        return {};
    return StageRef<PXIImageStage>(reader.get());
}

// gdal_translate -outsize width height of the whole file into memory, through GDAL's own
// translate; false when GDAL fails.
bool gdalFit(const std::string& path, int width, int height) {
    GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!source)
        return false;
    std::string w = std::to_string(width);
    std::string h = std::to_string(height);
    char outsize[] = "-outsize";
    char format[] = "-of";
    char memory[] = "MEM";
    char* arguments[] = {outsize, w.data(), h.data(), format, memory, nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(arguments, nullptr);
    GDALDatasetH fitted = GDALTranslate("", source, options, nullptr);
    GDALTranslateOptionsFree(options);
    const bool made = fitted != nullptr;
    if (fitted)
        GDALClose(fitted);
    GDALClose(source);
    return made;
}

// Adds the time gdal_translate -outsize takes for the fit to `total`; false, with the benchmark
// skipped, when GDAL fails.
bool timeGdalFit(benchmark::State& state, const std::string& path, const PXISceneRect& fit,
                 Clock::duration& total) {
    const auto start = Clock::now();
    if (!gdalFit(path, fit.numColumns(), fit.numRows())) {
        state.SkipWithError("gdal_translate failed");
        return false;
    }
    total += Clock::now() - start;
    return true;
}

// Our time per iteration under `name`, GDAL's, and the ratio of the two.
void reportGdalRatio(benchmark::State& state, const char* name, Clock::duration ours,
                     Clock::duration gdal) {
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters[name] = milliseconds(ours) / n;
    state.counters["gdal_ms"] = milliseconds(gdal) / n;
    state.counters["ratio_to_gdal"] =
        gdal.count() > 0 ? double(ours.count()) / double(gdal.count()) : 0.0;
}

// A 10000 x 7500 image (the argument: tiled TIFF, striped TIFF, BMP, JPEG) opened afresh and
// fitted into the window: from setImageStage to the first picture (the first tile shown) and to
// the complete frame, beside gdal_translate -outsize of the same fit in the same run (each
// iteration alternates the two).
void FitLargeImage(benchmark::State& state) {
    const int file = int(state.range(0));
    const std::string path = largeImage(file);
    ViewerWindow window(openImage(file, path));
    DirectRead direct(openImage(file, path));
    if (path.empty() || !window.ready() || !direct.ready()) {
        state.SkipWithError("the image or the viewer could not be set up");
        return;
    }
    GDALAllRegister();
    Clock::duration firstTime{};
    Clock::duration viewerTime{};
    Clock::duration gdalTime{};
    for (auto _ : state) {
        if (window.hide() != Status::Ok) {
            state.SkipWithError("the image could not be taken away");
            return;
        }
        window.setSource(openImage(file, path));
        const auto start = Clock::now();
        // The same fit as the iteration before would not count as new content by itself.
        bool pictured = window.show() == Status::Ok;
        if (pictured) {
            // The same fit as the iteration before would not count as new content by itself.
            window.touchContent();
            pictured = window.firstPicture();
        }
        const auto first = Clock::now();
        const bool shown = pictured && window.settle();
        const auto took = Clock::now() - start;
        if (!shown) {
            state.SkipWithError("the view never settled");
            return;
        }
        firstTime += first - start;
        viewerTime += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (!timeGdalFit(state, path,
                         direct.clipped(window.viewer().viewSceneForSize(kViewWidth, kViewHeight)),
                         gdalTime))
            return;
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["mismatched_pixels"] = double(window.mismatches(direct));
    state.counters["first_picture_ms"] = milliseconds(firstTime) / n;
    reportGdalRatio(state, "viewer_ms", viewerTime, gdalTime);
    state.counters["workers"] = kWorkers;
}
BENCHMARK(FitLargeImage)
    ->ArgName("file")
    ->DenseRange(kTiledTiff, kJpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The scene a fitted view of a width x height image reads: the whole image at the level the
// viewer's fit into the window snaps to.
PXISceneRect fittedScene(std::uint32_t width, std::uint32_t height) {
    const double fit = std::min(double(kViewWidth) / width, double(kViewHeight) / height);
    const double m = snapMagnification(fit, std::log2(4.0 / 3.0));
    return PXISceneRect(0, 0, std::ceil(width * m), std::ceil(height * m), m);
}

// The same fits read straight through the viewer's filters (no cache), each from a source opened
// afresh, beside gdal_translate -outsize alternated in the same run (none for the slow source);
// the source's reads, strips and rows are counted on the way: a source that decodes whole strips
// is read once per band of strips, one whose rows cost only themselves once per run of rows the
// kernels reach. Every read is checked against the first (the tests check the filter's samples
// against resampling the whole window).
void FitThroughFilters(benchmark::State& state) {
    const int file = int(state.range(0));
    const std::string path = largeImage(file);
    GDALAllRegister();
    Clock::duration readTime{};
    Clock::duration gdalTime{};
    std::unique_ptr<PXIBandBuffer> first;
    std::int64_t outputRows = 0;
    int reads = 0;
    int strips = 0;
    int decodes = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto reader = openImage(file, path);
        auto recording = reader ? fixtures::RecordingStage::create(reader.get())
                                : StageRef<fixtures::RecordingStage>();
        if (!recording) {
            state.SkipWithError("the image could not be opened");
            return;
        }
        DirectRead direct{StageRef<PXIImageStage>(recording.get())};
        const PXISceneRect fit = direct.clipped(fittedScene(reader->width(), reader->height()));
        const auto start = Clock::now();
        auto read = direct.read(fit);
        const auto took = Clock::now() - start;
        readTime += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (!read) {
            state.SkipWithError("the read failed");
            return;
        }
        if (!first)
            first = std::move(read);
        else if (!fixtures::sameSamples(*first, *read)) {
            state.SkipWithError("two reads of one fit differ");
            return;
        }
        outputRows = fit.numRows();
        if (const auto* slow = dynamic_cast<const WholeStripSource*>(reader.get()))
            decodes = slow->decodes();
        reads = strips = 0;
        rows = 0;
        for (const fixtures::RecordingStage::Call& call : recording->calls()) {
            reads += call.kind == "begin";
            if (call.kind == "strip") {
                ++strips;
                rows += call.scene.numRows();
            }
        }
        if (file != kSlowSource && !timeGdalFit(state, path, fit, gdalTime))
            return;
    }
    reportGdalRatio(state, "read_ms", readTime, gdalTime);
    state.counters["output_rows"] = double(outputRows);
    state.counters["source_reads"] = reads;
    state.counters["source_strips"] = strips;
    state.counters["source_rows"] = double(rows);
    if (file == kSlowSource)
        state.counters["strip_decodes"] = decodes;
}
BENCHMARK(FitThroughFilters)
    ->ArgName("file")
    ->DenseRange(kTiledTiff, kSlowSource)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
