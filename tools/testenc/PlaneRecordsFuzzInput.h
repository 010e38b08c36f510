#pragma once

#include "PlaneRecords.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The input of the plane-records fuzz target, written from records:
//   (w - 1) / 8, (h - 1) / 8, levels, S - 1, bands - 1 (bytes), form (bit 0 the 64-bit varints,
//   bit 1 distortion values, bits 2-4 the key-index width, bit 5 pipe order), the split byte,
//   the reply records' key-index width; then the planeset's record stream and the reply records,
//   the split byte placing the boundary between them.
namespace Parvix::testenc {

struct PlaneRecordsImage {
    std::uint8_t widthCode = 7; // width 1 + 8 x code
    std::uint8_t heightCode = 3;
    std::uint8_t levels = 1;
    std::uint16_t subblock = 16;
    std::uint16_t bands = 2;
};

// One reply record: its flag byte and, as the flags ask, length, distortion value, key index
// (in the given width) and data.
Bytes replyRecord(std::uint8_t flags, const Record& record, std::uint8_t keyIndexWidth);

std::vector<std::uint8_t> planeRecordsFuzzInput(const PlaneRecordsImage& image,
                                                const PlanesetLayout& layout,
                                                const Descriptors& descriptors,
                                                std::uint64_t trailingSkip, const Bytes& replies,
                                                std::uint8_t replyKeyIndexWidth);

// Seeds of both varint forms, every key-index width, distortion on and off, both orderings and
// each kind of reply record, by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> planeRecordsFuzzSeeds();

} // namespace Parvix::testenc
