#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The record stream of a planeset payload, written from its byte layout alone.
namespace Parvix::testenc {

using Bytes = std::vector<std::uint8_t>;

struct Record {
    bool raw = false;
    Bytes data;
    std::uint16_t distortion = 0;
    std::uint32_t keyIndex = 0;
    friend bool operator==(const Record&, const Record&) = default;
};

// One entry per plane descriptor: a record, or none (skipped).
using Descriptors = std::vector<std::optional<Record>>;

struct PlanesetLayout {
    std::uint8_t orderingKind = 5;
    std::uint8_t layout = 0;            // 0 interleaved, 2 data-first, 3 raster-block
    bool wideVarints = true;            // false: the 4-byte form of minor version 0
    int offsetBytes = 8;                // data-first: 8 (from the payload) or 4 (from the packet)
    std::uint64_t packetHeaderSize = 0; // counted into a 4-byte offset
    bool distortion = false;
    std::uint8_t keyIndexWidth = 0;
    // Raster-block: the descriptor index at which each section begins, ascending, the first 0.
    // Each section is a data-first stream over the whole descriptor sequence that holds only its
    // own records; no sections writes a block count of 0 and no records at all.
    std::vector<std::uint64_t> sectionStarts;
};

// A varint with c flag bits, flags in the top bits of the first byte.
Bytes varint(std::uint64_t value, std::uint8_t flags, int c);
// The 4-byte form: three 7-bit groups (the first 7 - c) and a full fourth byte.
Bytes varint32(std::uint64_t value, std::uint8_t flags, int c);
// Trailing skips count too. Skips too large for the 4-byte form are split.
Bytes planesetPayload(const Descriptors& descriptors, std::uint64_t trailingSkip,
                      const PlanesetLayout& layout);

} // namespace Parvix::testenc
