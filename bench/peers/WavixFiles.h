#pragma once

#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The lossless Wavix containers of the benchmarks' seeded RGB pictures, with what they are
// checked and compared against, made once under the build tree.
namespace Parvix::bench {

inline constexpr std::uint32_t kPictureSeed = 19;
// The side of the window the benchmarks read.
inline constexpr std::uint32_t kWindow = 1024;

// The seeded RGB picture of side x side with samples of `bits` (8 or 16), made at its first use:
// files already made need none.
class LazyPicture {
public:
    LazyPicture(std::uint32_t side, int bits = 8) : m_side(side), m_bits(bits) {}
    const testenc::SourceImage& operator()();

private:
    std::uint32_t m_side;
    int m_bits;
    std::unique_ptr<testenc::SourceImage> m_image;
};

// The picture coded losslessly in 64 x 64 subblocks and 6 levels, alone in a container.
bool writeLosslessContainer(const std::string& path, const testenc::SourceImage& picture,
                            const std::array<std::uint8_t, 4>& version, int bits = 8);

// The picture's lossless coding as writeLosslessContainer codes it, made at its first use, and
// containers of it with its records interleaved (each header before its body, as the encoder
// writes them) or data-first (the bodies, then all the headers together): the same records in
// either layout, from one encode.
class LazyEncoding {
public:
    LazyEncoding(LazyPicture& picture, int bits) : m_picture(picture), m_bits(bits) {}
    bool write(const std::string& path, const std::array<std::uint8_t, 4>& version,
               std::uint8_t layout);

private:
    LazyPicture& m_picture;
    int m_bits;
    std::vector<testenc::ContainerImage> m_images;
};

// The picture as a lossless GeoTIFF in 256 x 256 Deflate tiles, made by gdal_translate from a
// binary PPM (of 8 or 16 bits) written beside it and removed after.
bool writeTiledTiff(const std::string& path, const testenc::SourceImage& picture, int bits = 8);

// A lossless RGB image of side x side in a WX3 or WX4 container, the picture's centre window
// (band after band, samples of 16 bits in the machine's byte order) and, when asked for, the
// tiled GeoTIFF of the picture and a container of the same records data-first; made together
// from one picture when one is missing. Empty paths for files that could not be made.
enum class Generation { WX3, WX4 };
struct WindowFiles {
    std::string container; // interleaved
    std::string centre;
    std::string tiff;
    std::string dataFirst;
};
const WindowFiles& windowFiles(Generation generation, std::uint32_t side, int bits = 8,
                               bool tiff = false, bool dataFirst = false);

} // namespace Parvix::bench
