#pragma once

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// OpenJPEG as the peer of the Wavix decoders: the JP2 files it is measured on, written with the
// options of `opj_compress -n 7 -b 64,64` (plus -I, a PSNR target, or
// -t for tiles), and region decodes.
namespace Parvix::bench {

struct OpjImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using OpjImage = std::unique_ptr<opj_image_t, OpjImageDeleter>;

struct Jp2Options {
    // The 9/7 filter (-I) instead of the reversible 5/3.
    bool irreversible = false;
    // One quality layer at this PSNR in dB (-q); 0 codes losslessly (-I aside).
    float psnr = 0.0f;
    // Encoder threads.
    int threads = 1;
    // Square tiles of this side (-t); 0 codes the image as one tile.
    int tile = 0;
};

// 8-bit planes of one size, band after band (RGB gets the component transform), written to
// `path` as JP2. False when OpenJPEG fails.
bool writeJp2(std::span<const std::vector<std::int32_t>> planes, int width, int height,
              const std::string& path, const Jp2Options& options);

// The region [x0, x1) x [y0, y1) of a JP2 file at full resolution, decoded with `threads`
// threads; null when OpenJPEG fails.
OpjImage decodeJp2Region(const std::string& path, int x0, int y0, int x1, int y1, int threads);

// The whole image with the `reduce` finest resolutions left out (the image at 1 / 2^reduce),
// decoded with `threads` threads; null when OpenJPEG fails.
OpjImage decodeJp2Reduced(const std::string& path, int reduce, int threads);

// The timed loop of decodeJp2Region on the square of side `side` at (x, y), with the benchmark's
// first argument as the thread count (see benchThreads).
void timeJp2Region(benchmark::State& state, const std::string& path, int x, int y, int side);

// A benchmark's thread-count argument: 0 stands for every core.
int benchThreads(const benchmark::State& state);

} // namespace Parvix::bench
