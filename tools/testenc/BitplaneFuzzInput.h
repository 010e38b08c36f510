#pragma once

#include "BitplaneEncoder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The input of the bit-plane fuzz target, written from coded bands:
//   w - 1, h - 1, subband, x0, x1, y0, y1 (bytes), flags (bit 0 midpoint, bit 1 two bands),
//   per band: present-plane mask and raw-plane mask (4 bytes each, big-endian, bit j = plane j),
//   per band and present plane: length (2 bytes, big-endian) and the record's bytes.
namespace Parvix::testenc {

std::vector<std::uint8_t> bitplaneFuzzInput(std::uint32_t w, std::uint32_t h, unsigned subband,
                                            const Region& region, bool midpoint,
                                            const std::vector<CodedBand>& bands);

// Seeds of every plane policy, orientation and a few sizes and crops, by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bitplaneFuzzSeeds();

} // namespace Parvix::testenc
