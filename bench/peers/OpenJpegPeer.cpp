/*
 * Writes 8-bit planes as JP2 files with OpenJPEG and decodes regions or reduced resolutions of
 * them, as the peer the benchmarks time. Codec, stream and image handles live in unique_ptrs that
 * call OpenJPEG's destroy functions, so every early return frees what was made so far. Both decode
 * entry points go through one routine that takes an area and a reduction, and timeJp2Region
 * repeats the region decode in a benchmark loop.
 */
#include "peers/OpenJpegPeer.h"

#include <algorithm>
#include <thread>

namespace Parvix::bench {
namespace {

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;

} // namespace

bool writeJp2(std::span<const std::vector<std::int32_t>> planes, int width, int height,
              const std::string& path, const Jp2Options& options) {
    // Every plane must hold exactly width x height samples, or nothing is written.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<opj_image_cmptparm_t> components(planes.size());
    for (std::size_t b = 0; b < planes.size(); ++b) {
        if (planes[b].size() != count)
            return false;
        components[b] = opj_image_cmptparm_t{};
        components[b].dx = 1;
        components[b].dy = 1;
        components[b].w = OPJ_UINT32(width);
        components[b].h = OPJ_UINT32(height);
        // Zero-initialized apart from these, each component is unsigned, 8-bit and at full
        // sampling.
        components[b].prec = 8;
    }
    OpjImage image(opj_image_create(OPJ_UINT32(planes.size()), components.data(),
                                    planes.size() == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    if (!image)
        return false;
    // The image extent the encoder works on is set here to the full width and height.
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    for (std::size_t b = 0; b < planes.size(); ++b)
        std::copy(planes[b].begin(), planes[b].end(), image->comps[b].data);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // Seven resolutions mean six wavelet decomposition levels, coded in 64 x 64 blocks.
    parameters.numresolution = 7;
    parameters.cblockw_init = 64;
    parameters.cblockh_init = 64;
    parameters.irreversible = options.irreversible ? 1 : 0;
    parameters.tcp_mct = planes.size() == 3 ? 1 : 0;
    parameters.tcp_numlayers = 1;
    if (options.tile > 0) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tdx = options.tile;
        parameters.cp_tdy = options.tile;
    }
    if (options.psnr > 0.0f) {
        parameters.tcp_distoratio[0] = options.psnr;
        parameters.cp_fixed_quality = 1;
    } else {
        // A rate of 0 on the single layer asks for no rate limit, which is lossless with the
        // reversible filter.
        parameters.tcp_rates[0] = 0.0f;
        parameters.cp_disto_alloc = 1;
    }
    Codec codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec || !opj_setup_encoder(codec.get(), &parameters, image.get()))
        return false;
    // Older libraries encode on one thread only; that changes nothing but the set-up time.
    (void)opj_codec_set_threads(codec.get(), options.threads);
    // OPJ_FALSE opens the file for writing; the chain stops at the first step that fails.
    Stream stream(opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE));
    return stream && opj_start_compress(codec.get(), image.get(), stream.get()) &&
           opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
}

namespace {

// The area [x0, x1) x [y0, y1) of the full-resolution grid (none: the whole image) at
// 1 / 2^reduce.
struct Jp2Area {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    int reduce = 0;
};

OpjImage decodeJp2(const std::string& path, const Jp2Area& area, int threads) {
    Stream stream(opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE));
    Codec codec(opj_create_decompress(OPJ_CODEC_JP2));
    if (!stream || !codec)
        return nullptr;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // cp_reduce drops that many finest resolutions, so 2 decodes the image at a quarter of its
    // size.
    parameters.cp_reduce = OPJ_UINT32(area.reduce);
    opj_image_t* raw = nullptr;
    if (!opj_setup_decoder(codec.get(), &parameters) ||
        !opj_codec_set_threads(codec.get(), threads) ||
        !opj_read_header(stream.get(), codec.get(), &raw))
        return nullptr;
    // Owned from here on, so a failure in the steps below still frees the image.
    OpjImage image(raw);
    // An area of all zeros asks for the whole image, which decodeJp2Reduced relies on.
    if (!opj_set_decode_area(codec.get(), image.get(), area.x0, area.y0, area.x1, area.y1) ||
        !opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return nullptr;
    return image;
}

} // namespace

OpjImage decodeJp2Region(const std::string& path, int x0, int y0, int x1, int y1, int threads) {
    return decodeJp2(path, {x0, y0, x1, y1, 0}, threads);
}

OpjImage decodeJp2Reduced(const std::string& path, int reduce, int threads) {
    return decodeJp2(path, {0, 0, 0, 0, reduce}, threads);
}

void timeJp2Region(benchmark::State& state, const std::string& path, int x, int y, int side) {
    const int threads = benchThreads(state);
    for (auto _ : state) {
        // Each iteration opens the file, reads the header and decodes, and the image is freed at
        // the iteration's end, so all of it is timed.
        const OpjImage image = decodeJp2Region(path, x, y, x + side, y + side, threads);
        if (!image) {
            state.SkipWithError("the decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->comps[0].data);
    }
    state.counters["threads"] = threads;
}

int benchThreads(const benchmark::State& state) {
    // hardware_concurrency may answer 0 when it cannot tell, hence the floor of one thread.
    return state.range(0) == 0 ? int(std::max(1u, std::thread::hardware_concurrency()))
                               : int(state.range(0));
}

} // namespace Parvix::bench
