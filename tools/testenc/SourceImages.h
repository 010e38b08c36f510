#pragma once

#include "testenc/ImageEncoder.h"

#include <cstdint>
#include <string>

// Pictures for the encoder: PGM/PPM files and seeded synthetic ones.
namespace Parvix::testenc {

// Binary PGM (P5, one band) or PPM (P6, three bands), maximum value up to 65535 (two bytes per
// sample, most significant first, above 255). Throws std::invalid_argument when malformed.
SourceImage readPnm(const Bytes& file);

// The picture as a binary PGM (one band) or PPM (three bands) of 8-bit samples, each clamped to
// 0..255: what the encoder was given, for a test's reference from outside the decoder.
Bytes writePnm(const SourceImage& image);

// Smooth ramps, a disc, fine stripes and seeded noise in every band, spread over lo..hi; the
// same arguments give the same picture.
SourceImage generatedImage(std::uint32_t width, std::uint32_t height, std::size_t bands,
                           std::uint32_t seed, std::int32_t lo, std::int32_t hi);

} // namespace Parvix::testenc
