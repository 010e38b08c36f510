// A 4096 x 4096 RGB image coded with the 9/7 filter, in 512 x 512 tiles and as one tile: a
// 1024 x 1024 scene at full resolution and the whole image at level 2, read through JPCReader in
// 64-row strips, beside OpenJPEG alone decoding the same area with one thread in the same run.
// The ratio of the two is the cost of the reader, the source and the stripe decompressor.
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <memory>
#include <string>

namespace Parvix {
namespace {

constexpr int kSide = 4096;

// The two codestreams, made once per run; `tiled` is empty when the encoder failed.
struct Files {
    Files() {
        const auto image = fixtures::patternImage(kSide, kSide, 3, 8, false);
        tiled = dir.file("tiled.j2k");
        oneTile = dir.file("one.j2k");
        if (!fixtures::opjCompress(image, tiled, "-I -t 512,512 -n 6 -r 20") ||
            !fixtures::opjCompress(image, oneTile, "-I -n 6 -r 20"))
            tiled.clear();
    }
    fixtures::TempDir dir;
    std::string tiled;
    std::string oneTile;
};

const Files& files() {
    static const Files result;
    return result;
}

// Scene 0: 1024 x 1024 in the middle at level 0; scene 1: the whole image at level 2.
struct Area {
    int level;
    int x, y, side;
};

Area areaOf(int scene) {
    return scene == 0 ? Area{0, 1536, 1536, 1024} : Area{2, 0, 0, kSide / 4};
}

const std::string& pathOf(int tiled) {
    return tiled != 0 ? files().tiled : files().oneTile;
}

void BM_JPCReader(benchmark::State& state) {
    if (files().tiled.empty()) {
        state.SkipWithError("opj_compress failed");
        return;
    }
    const Area a = areaOf(int(state.range(1)));
    Jpeg2000ReaderStreamSource source;
    if (source.openFile(PXFilePath(pathOf(int(state.range(0))).c_str(), PXPathUtf8), false) !=
        Status::Ok) {
        state.SkipWithError("open failed");
        return;
    }
    auto reader = JPCReader::create();
    if (reader->initialize(nullptr, source, 0, true, -1.0f, nullptr) != Status::Ok) {
        state.SkipWithError("initialize failed");
        return;
    }
    (void)reader->setStripHeight(64);
    const PXISceneRect scene(a.x, a.y, a.side, a.side, 1.0 / double(1 << a.level));
    PXIBandBuffer buffer(*reader->pixelProps(), std::uint32_t(a.side), std::uint32_t(a.side));
    for (auto _ : state) {
        if (reader->read(scene, buffer) != Status::Ok) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.bandData(0));
    }
}

void BM_OpenJpeg(benchmark::State& state) {
    if (files().tiled.empty()) {
        state.SkipWithError("opj_compress failed");
        return;
    }
    const Area a = areaOf(int(state.range(1)));
    const int f = 1 << a.level;
    for (auto _ : state) {
        std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)> stream(
            opj_stream_create_default_file_stream(pathOf(int(state.range(0))).c_str(), OPJ_TRUE),
            &opj_stream_destroy);
        std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)> codec(
            opj_create_decompress(OPJ_CODEC_J2K), &opj_destroy_codec);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_image_t* raw = nullptr;
        bool ok = opj_setup_decoder(codec.get(), &parameters) &&
                  opj_codec_set_threads(codec.get(), 1) &&
                  opj_read_header(stream.get(), codec.get(), &raw);
        std::unique_ptr<opj_image_t, decltype(&opj_image_destroy)> image(raw, &opj_image_destroy);
        ok = ok && opj_set_decoded_resolution_factor(codec.get(), OPJ_UINT32(a.level)) &&
             opj_set_decode_area(codec.get(), image.get(), a.x * f, a.y * f, (a.x + a.side) * f,
                                 (a.y + a.side) * f) &&
             opj_decode(codec.get(), stream.get(), image.get());
        if (!ok) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->comps[0].data);
    }
}

// Arguments: tiled (1) or one tile (0); scene 0 or 1.
BENCHMARK(BM_JPCReader)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenJpeg)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
