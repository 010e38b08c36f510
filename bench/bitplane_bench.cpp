// Coefficients per second of the subblock bit-plane decoder on a seeded synthetic 2048 x 2048
// 8-bit picture coded without wavelet levels (64 x 64 subblocks, every plane coded), beside
// OpenJPEG in the calling thread (no worker pool) decoding a lossless codestream of the same
// picture, also without levels and with 64 x 64 code blocks, where nearly all the time is its
// bit-plane decoding; and a memcpy of the coefficient bytes as the floor. The codestream is made
// once per run with opj_compress in a temporary folder.
#include "core/PXStatus.h"
#include "testenc/BitplaneEncoder.h"
#include "wavix/wx3/WX3BitplaneDecoder.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace Parvix {
namespace {

constexpr std::uint32_t kSide = 2048;
constexpr std::uint32_t kBlock = 64;
// 2048 / 64 gives 32 subblocks per side, 1024 in all, numbered row by row from the top left.
constexpr std::uint32_t kBlocks = kSide / kBlock;

// Smooth gradients with noise: every plane of an 8-bit picture has work in it.
std::vector<std::uint8_t> picture() {
    // The fixed seed gives the same picture on every run, so the coded planes and the codestream
    // do not change between runs.
    std::mt19937 random(2048);
    std::vector<std::uint8_t> pixels(std::size_t(kSide) * kSide);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            // base stays in 0..199 and the noise adds 0..55, so a pixel is at most 254 and never
            // wraps; for x = y = 2047, (6141 + 10235) / 40 = 409 and 409 % 200 = 9.
            const int base = int((x * 3 + y * 5) / 40 % 200);
            pixels[std::size_t(y) * kSide + x] = std::uint8_t(base + int(random() % 56));
        }
    return pixels;
}

struct Coded {
    // The member initializer runs before the constructor body, so the pixels are ready when the
    // loops below copy them.
    std::vector<std::uint8_t> pixels = picture();
    WX3ImageInfo info;
    std::vector<testenc::CodedBand> bands;
    std::vector<std::vector<WX3PlaneRecord>> records;
    std::filesystem::path folder;
    std::string codestream;

    Coded() {
        info.width = kSide;
        info.height = kSide;
        info.levelCount = 0;
        info.subblockSize = kBlock;
        info.bandCount = 1;
        if (info.computeGeometry() != Status::Ok)
            throw std::runtime_error("image info");
        const testenc::Region whole{0, kBlock - 1, 0, kBlock - 1};
        for (std::uint32_t b = 0; b < kBlocks * kBlocks; ++b) {
            std::vector<std::int32_t> values(kBlock * kBlock);
            // For b = 33: x0 = 33 % 32 * 64 = 64 and y0 = 33 / 32 * 64 = 64, the second subblock
            // of the second row.
            const std::uint32_t x0 = b % kBlocks * kBlock;
            const std::uint32_t y0 = b / kBlocks * kBlock;
            for (std::uint32_t y = 0; y < kBlock; ++y)
                for (std::uint32_t x = 0; x < kBlock; ++x)
                    values[y * kBlock + x] = pixels[std::size_t(y0 + y) * kSide + x0 + x];
            bands.push_back(testenc::encodeBitplanes(values, kBlock, kBlock, 0, whole, 31,
                                                     testenc::PlanePolicy::AllCoded));
        }
        for (const auto& band : bands) {
            // One record per plane index 0..31; a plane that is not present keeps a
            // default-constructed record.
            std::vector<WX3PlaneRecord> planes(32);
            for (std::size_t j = 0; j < 32; ++j)
                if (band.planes[j].present)
                    planes[j].set(band.planes[j].data.data(),
                                  std::uint32_t(band.planes[j].data.size()), 0, false);
            // records[b] lines up with subblock b, which decodeAll relies on when it indexes
            // records by block number.
            records.push_back(std::move(planes));
        }
        // This comes last because it writes the pixels already filled above to the PGM file.
        makeCodestream();
    }
    ~Coded() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Coded(const Coded&) = delete;
    Coded& operator=(const Coded&) = delete;

    void makeCodestream() {
        // The process id in the name keeps runs that overlap from sharing one folder.
        folder = std::filesystem::temp_directory_path() /
                 ("tellura_bitplane_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto pgm = folder / "picture.pgm";
        {
            // The inner block closes the stream, flushing it, before opj_compress reads the file.
            std::ofstream out(pgm, std::ios::binary);
            out << "P5\n" << kSide << " " << kSide << "\n255\n";
            out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
        }
        codestream = (folder / "picture.j2k").string();
        // -n 1 asks for a single resolution, which means no wavelet levels; -b 64,64 sets the code
        // block size.
        const std::string command =
            "opj_compress -i " + pgm.string() + " -o " + codestream + " -n 1 -b 64,64 > /dev/null";
        // Any nonzero status from the shell, including a missing opj_compress, throws.
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("opj_compress failed");
    }
};

const Coded& coded() {
    // This function-local static is built on the first call, so both benchmarks share one encoding
    // and one codestream, and none of that work is timed; its destructor removes the folder at
    // exit.
    static const Coded data;
    return data;
}

void decodeAll(const Coded& data, std::vector<std::int32_t>& out) {
    std::int32_t* output = out.data();
    for (std::uint32_t b = 0; b < kBlocks * kBlocks; ++b) {
        WX3SubblockGeometry g;
        // Each subblock gets its own geometry and decoder, and both are released inside the loop,
        // so their setup is part of the timed cost.
        g.init(data.info, 0, b, 1);
        WX3BitplaneDecoder decoder;
        decoder.init(g);
        // The output is row-major with a stride of kSide; for b = 33, 1 * 64 * 2048 + 1 * 64 =
        // 131136.
        const std::size_t offset = std::size_t(b / kBlocks) * kBlock * kSide + b % kBlocks * kBlock;
        decodeWX3Subblock(decoder, data.records[b].data(), &output, offset, kSide, true);
        decoder.release();
    }
}

void BM_Bitplane(benchmark::State& state) {
    const Coded& data = coded();
    std::vector<std::int32_t> out(std::size_t(kSide) * kSide);
    // One untimed decode is compared with the source pixels; with no wavelet levels, each
    // coefficient must equal its pixel.
    decodeAll(data, out);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != data.pixels[i]) {
            state.SkipWithError("decoded coefficients differ");
            return;
        }
    for (auto _ : state) {
        decodeAll(data, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Each iteration counts 2048 * 2048 = 4,194,304 coefficients.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
}

struct OpjDecoded {
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    // run can stop partway, so each handle is checked before it is destroyed; the image goes
    // first, then the codec, then the stream.
    ~OpjDecoded() {
        if (image != nullptr)
            opj_image_destroy(image);
        if (codec != nullptr)
            opj_destroy_codec(codec);
        if (stream != nullptr)
            opj_stream_destroy(stream);
    }
    bool run(const std::string& path) {
        stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
        codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // The && chain stops at the first failed step, and any objects already created are still
        // freed by the destructor.
        return stream != nullptr && codec != nullptr && opj_setup_decoder(codec, &parameters) &&
               opj_codec_set_threads(codec, 0) && opj_read_header(stream, codec, &image) &&
               opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    }
};

void BM_OpenJpeg(benchmark::State& state) {
    const Coded& data = coded();
    {
        OpjDecoded check;
        // numcomps is checked before comps[0] is read.
        if (!check.run(data.codestream) || check.image->numcomps != 1) {
            state.SkipWithError("OpenJPEG failed");
            return;
        }
        for (std::size_t i = 0; i < data.pixels.size(); ++i)
            if (check.image->comps[0].data[i] != data.pixels[i]) {
                state.SkipWithError("OpenJPEG differs");
                return;
            }
    }
    for (auto _ : state) {
        // A fresh stream and codec in each iteration puts the file opening and header parsing
        // inside the timed time.
        OpjDecoded decoded;
        if (!decoded.run(data.codestream)) {
            state.SkipWithError("OpenJPEG failed");
            return;
        }
        benchmark::DoNotOptimize(decoded.image->comps[0].data);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
}

void BM_Memcpy(benchmark::State& state) {
    // 2048 * 2048 int32 values, 16 MiB, the same size as the decoder's coefficient output.
    std::vector<std::int32_t> from(std::size_t(kSide) * kSide, 7);
    std::vector<std::int32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(std::int32_t));
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
}

BENCHMARK(BM_Bitplane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Parvix

BENCHMARK_MAIN();
