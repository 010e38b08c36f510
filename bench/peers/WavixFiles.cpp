/*
 * Makes the Wavix benchmark inputs for a seeded RGB picture: a lossless container in interleaved
 * or data-first layout, the raw samples of its centre window, and optionally a tiled GeoTIFF.
 * windowFiles keeps one WindowFiles per generation, side and bits under a mutex and hands each
 * file to cachedFile with a lambda. Only those lambdas touch LazyPicture and LazyEncoding, so the
 * picture is generated and encoded only when a lambda runs. Both layouts of a container then share
 * one encode.
 */
#include "peers/WavixFiles.h"

#include "peers/BenchFiles.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/PlaneRecords.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <vector>

namespace Parvix::bench {

namespace {

constexpr std::uint8_t kSampleU8 = 5;
constexpr std::uint8_t kSampleU16 = 7;

} // namespace

// The picture is generated on the first call and kept; it has three bands, with a maximum sample
// of 65535 for 16 bits and 255 otherwise.
const testenc::SourceImage& LazyPicture::operator()() {
    if (!m_image)
        m_image = std::make_unique<testenc::SourceImage>(testenc::generatedImage(
            m_side, m_side, 3, kPictureSeed, 0, m_bits == 16 ? 65535 : 255));
    return *m_image;
}

namespace {

testenc::EncodedImage losslessEncoding(const testenc::SourceImage& picture, int bits) {
    testenc::EncodeOptions options;
    options.levels = 6;
    options.subblock = 64;
    options.sampleCode = bits == 16 ? kSampleU16 : kSampleU8;
    testenc::EncodedImage image = testenc::encodeImage(picture, options);
    // The transformed picture is as large as the picture itself: the container needs none of it.
    image.coefficients.clear();
    image.coefficients.shrink_to_fit();
    return image;
}

} // namespace

bool writeLosslessContainer(const std::string& path, const testenc::SourceImage& picture,
                            const std::array<std::uint8_t, 4>& version, int bits) {
    return writeBytes(
        path, testenc::writeContainer(version, {{losslessEncoding(picture, bits), {}, {}}}, false));
}

bool LazyEncoding::write(const std::string& path, const std::array<std::uint8_t, 4>& version,
                         std::uint8_t layout) {
    // Only the first write encodes; a later write in another layout reuses the same encoded image.
    if (m_images.empty())
        m_images.push_back({losslessEncoding(m_picture(), m_bits), {}, {}});
    testenc::EncodedImage& image = m_images.front().image;
    testenc::PlanesetLayout planeset;
    planeset.layout = layout;
    // The planeset payload is rebuilt from the same descriptors on each write. Each container
    // therefore carries the layout asked for over the records of the one encode.
    image.planeset = testenc::planesetPayload(image.descriptors, 0, planeset);
    return writeBytes(path, testenc::writeContainer(version, m_images, false));
}

bool writeTiledTiff(const std::string& path, const testenc::SourceImage& picture, int bits) {
    const std::string ppm = path + ".ppm";
    {
        // The row buffer holds width × bands × sampleBytes bytes; for example, 4 pixels × 3 bands
        // × 2 bytes gives 24 bytes.
        const std::size_t sampleBytes = bits == 16 ? 2 : 1;
        std::ofstream file(ppm, std::ios::binary);
        file << "P6\n"
             << picture.width << ' ' << picture.height << '\n'
             << (bits == 16 ? 65535 : 255) << '\n';
        std::vector<char> row(std::size_t(picture.width) * picture.bands.size() * sampleBytes);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            char* out = row.data();
            for (std::uint32_t x = 0; x < picture.width; ++x)
                for (const testenc::Plane& band : picture.bands) {
                    const std::int32_t sample = band.at(x, y);
                    // Binary PPM stores samples above 255 in two bytes, most significant first, so
                    // the high byte goes out before the low one.
                    if (sampleBytes == 2)
                        *out++ = char(std::uint8_t(sample >> 8));
                    *out++ = char(std::uint8_t(sample));
                }
            file.write(row.data(), std::streamsize(row.size()));
        }
        if (!file.flush())
            return false;
    }
    // The paths are wrapped in single quotes so that the shell takes each one as a single word.
    const std::string command =
        "gdal_translate -q -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256"
        " -co COMPRESS=DEFLATE -co BIGTIFF=IF_SAFER '" +
        ppm + "' '" + path + "'";
    // The PPM is removed whatever gdal_translate returns, and the error_code overload keeps remove
    // from throwing.
    const bool made = std::system(command.c_str()) == 0;
    std::error_code error;
    std::filesystem::remove(ppm, error);
    return made;
}

const WindowFiles& windowFiles(Generation generation, std::uint32_t side, int bits, bool tiff,
                               bool dataFirst) {
    static std::mutex guard;
    // The key leaves out tiff and dataFirst. A later call that asks for more fills in the missing
    // paths of the same entry instead of starting again.
    static std::map<std::tuple<Generation, std::uint32_t, int>, WindowFiles> made;
    const std::lock_guard lock(guard);
    WindowFiles& out = made[{generation, side, bits}];
    // An empty path means the file is not made yet or could not be made, so it is tried again on
    // the next call.
    if (!out.container.empty() && (!tiff || !out.tiff.empty()) &&
        (!dataFirst || !out.dataFirst.empty()))
        return out;
    LazyPicture picture(side, bits);
    LazyEncoding encoding(picture, bits);
    const bool wx3 = generation == Generation::WX3;
    const std::string kind = wx3 ? "wx3" : "wx4";
    const auto version = wx3 ? testenc::kWX3Version : testenc::kWX4Version;
    const std::string stem =
        kind + "_" + std::to_string(side) + (bits == 16 ? "_rgb16" : "_rgb") + "_lossless";
    out.container = cachedFile(stem + "." + kind, [&](const std::string& path) {
        return encoding.write(path, version, testenc::kLayoutInterleaved);
    });
    if (dataFirst)
        out.dataFirst = cachedFile(stem + "_datafirst." + kind, [&](const std::string& path) {
            return encoding.write(path, version, testenc::kLayoutDataFirst);
        });
    out.centre = cachedFile(stem + "_centre.raw", [&](const std::string& path) {
        // The side must be at least kWindow; for example, side 4096 gives origin (4096 − 1024) / 2
        // = 1536.
        const std::uint32_t origin = (side - kWindow) / 2;
        std::vector<std::uint8_t> samples;
        for (const testenc::Plane& band : picture().bands)
            for (std::uint32_t y = origin; y < origin + kWindow; ++y)
                for (std::uint32_t x = origin; x < origin + kWindow; ++x) {
                    if (bits == 16) {
                        // The bytes of the uint16_t are copied as they lie in memory, which gives
                        // the machine's byte order.
                        const auto sample = std::uint16_t(band.at(x, y));
                        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sample);
                        samples.insert(samples.end(), bytes, bytes + 2);
                    } else {
                        samples.push_back(std::uint8_t(band.at(x, y)));
                    }
                }
        return writeBytes(path, samples);
    });
    if (tiff)
        out.tiff = cachedFile(stem + "_t256_deflate.tif", [&](const std::string& path) {
            return writeTiledTiff(path, picture(), bits);
        });
    return out;
}

} // namespace Parvix::bench
