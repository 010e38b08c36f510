#include "PlaneBandSource.h"

#include "core/PXStatus.h"
#include "testenc/Wavelet53.h"
#include "wavix/wavelet/PipelinedWaveletDecoder.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

// OpenJPEG's reversible 5/3 is the independent reference for the filter. The two conventions
// round differently (OpenJPEG floor((v + 2) / 4) and floor(v / 2), ours to nearest with ties to
// even), so coefficients agree only where no division leaves a remainder: one level of rows
// then columns is exact for samples on multiples of 64, two levels for multiples of 4096. On such
// images OpenJPEG's reduced-resolution decode (its low band, level-shifted and clipped) must equal
// the low band our encoder writes and our decoder shows at that level, and both full-resolution
// decodes must equal the source.
namespace Parvix {
namespace {

using testenc::Plane;

struct ImageDeleter {
    void operator()(opj_image_t* p) const { opj_image_destroy(p); }
};
struct CodecDeleter {
    void operator()(opj_codec_t* p) const { opj_destroy_codec(p); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* p) const { opj_stream_destroy(p); }
};
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;

constexpr int kPrecision = 16;

// A lossless, reversible 16-bit grey codestream of the image with `levels` levels.
bool encode(const Plane& image, int levels, const std::string& path) {
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = image.width;
    component.h = image.height;
    component.prec = kPrecision;
    ImagePtr opjImage(opj_image_create(1, &component, OPJ_CLRSPC_GRAY));
    if (!opjImage)
        return false;
    opjImage->x1 = image.width;
    opjImage->y1 = image.height;
    std::copy(image.samples.begin(), image.samples.end(), opjImage->comps[0].data);
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = levels + 1;
    parameters.irreversible = 0;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    StreamPtr stream(opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE));
    return codec && stream && opj_setup_encoder(codec.get(), &parameters, opjImage.get()) &&
           opj_start_compress(codec.get(), opjImage.get(), stream.get()) &&
           opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
}

// The decode with `reduce` resolutions discarded.
Plane decodeWithOpenJpeg(const std::string& path, int reduce) {
    CodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    StreamPtr stream(opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE));
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    if (!codec || !stream || !opj_setup_decoder(codec.get(), &parameters) ||
        !opj_read_header(stream.get(), codec.get(), &raw))
        return {};
    ImagePtr image(raw);
    if (!opj_set_decoded_resolution_factor(codec.get(), OPJ_UINT32(reduce)) ||
        !opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return {};
    const opj_image_comp_t& c = image->comps[0];
    Plane out(c.w, c.h);
    std::copy(c.data, c.data + std::size_t(c.w) * c.h, out.samples.begin());
    return out;
}

// Our decode of resolution r of the image that `bands` describe, as 16-bit samples.
Plane decodeOurs(const std::vector<Plane>& bands, std::uint32_t w, std::uint32_t h, int levels,
                 int r) {
    for (int i = levels; i > r; --i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    test::PlaneBandSource source({bands});
    PipelinedWaveletDecoder::Scene scene{{0, 0, std::int32_t(w) - 1, std::int32_t(h) - 1},
                                         r,
                                         levels - r,
                                         w,
                                         h,
                                         {WaveletOutput{PXSampleTypeUInt16}}};
    std::unique_ptr<PipelinedWaveletDecoder> decoder;
    std::vector<std::uint16_t> pixels(std::size_t(w) * h);
    std::byte* start = reinterpret_cast<std::byte*>(pixels.data());
    if (PipelinedWaveletDecoder::create(scene, source, decoder) != Status::Ok ||
        decoder->setUp(16, 0, 65535) != Status::Ok ||
        decoder->produceRows(scene.rect, {&start, std::ptrdiff_t(w) * 2, 2}) != Status::Ok)
        return {};
    Plane out(w, h);
    std::copy(pixels.begin(), pixels.end(), out.samples.begin());
    return out;
}

Plane clamped16(Plane p) {
    for (auto& v : p.samples)
        v = std::clamp(v, 0, 65535);
    return p;
}

TEST(Wavelet53OpenJpeg, LowBandsAgreeWhereBothConventionsAreExact) {
    struct Case {
        std::uint32_t w, h;
        int levels;
        std::int32_t step; // samples are multiples of this
    } cases[] = {
        {37, 29, 1, 64}, {64, 48, 1, 64}, {51, 70, 1, 64}, {45, 33, 2, 4096}, {64, 64, 2, 4096},
    };
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string path =
        (dir / ("wavelet53_opj_" + std::to_string(getpid()) + ".j2k")).string();
    std::mt19937 rng(53);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " L" << c.levels);
        std::uniform_int_distribution<std::int32_t> dist(0, 65535 / c.step);
        Plane image(c.w, c.h);
        for (auto& v : image.samples)
            v = dist(rng) * c.step;
        ASSERT_TRUE(encode(image, c.levels, path));
        const std::vector<Plane> bands = testenc::forward53(image, c.levels);
        EXPECT_EQ(decodeWithOpenJpeg(path, 0), image);
        EXPECT_EQ(decodeOurs(bands, c.w, c.h, c.levels, c.levels), image);
        for (int reduce = 1; reduce <= c.levels; ++reduce) {
            const Plane reference = decodeWithOpenJpeg(path, reduce);
            ASSERT_FALSE(reference.samples.empty());
            Plane ours = testenc::lowBand53(image, c.levels, c.levels - reduce);
            EXPECT_EQ(clamped16(ours), reference) << "reduce " << reduce;
            EXPECT_EQ(decodeOurs(bands, c.w, c.h, c.levels, c.levels - reduce), reference);
        }
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace Parvix
