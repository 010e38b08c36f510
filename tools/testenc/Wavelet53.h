#pragma once

#include <cstdint>
#include <vector>

// The forward 5/3 transform of the test encoder and a whole-image inverse to check against.
// Written apart from the decoder's line pipeline (its own rounding and layout) so that the two
// disagree wherever one of them misreads the filter.
namespace Parvix::testenc {

struct Plane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::int32_t> samples; // row by row

    Plane() = default;
    Plane(std::uint32_t w, std::uint32_t h) : width(w), height(h), samples(std::size_t(w) * h) {}
    std::int32_t& at(std::uint32_t x, std::uint32_t y) {
        return samples[std::size_t(y) * width + x];
    }
    std::int32_t at(std::uint32_t x, std::uint32_t y) const {
        return samples[std::size_t(y) * width + x];
    }
    friend bool operator==(const Plane&, const Plane&) = default;
};

// The 4 x levels + 1 subbands of an image: 0 the coarsest low band, then per level, coarsest
// first, 4k + 1 the low-low correction band (zero here), 4k + 2 high across, 4k + 3 high down,
// 4k + 4 high both. Each level transforms rows first, then columns; low samples sit at even
// coordinates, ties round to even, edges extend symmetrically without repeating the edge sample.
std::vector<Plane> forward53(const Plane& image, int levels);

// Resolution `resolution` (0 the coarsest, levels the full image) of the image that `bands`
// describe, whole: columns first, then rows; each resolution below the full one adds its
// correction band. Steps are taken in 64 bits and saturated to 32.
Plane inverse53(const std::vector<Plane>& bands, int levels, int resolution);

// The low band the encoder passes to resolution r (what a decoder stopping there shows).
Plane lowBand53(const Plane& image, int levels, int resolution);

} // namespace Parvix::testenc
