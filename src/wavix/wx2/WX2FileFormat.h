#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Parvix {

class PXIOStreamInf;

// Every offset below counts from the first byte of the WX2 stream (its magic), so a WX2 image
// embedded in a container is read through a sub-stream that starts there.
struct WX2FileHeader {
    std::array<std::uint8_t, 3> version{};
    std::uint32_t bands = 0;
    std::uint32_t levels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 3L + 1 entries by subband number; 0 marks an absent subband.
    std::vector<std::uint32_t> subbandOffsets;
    // 0 when the header names no metadata block.
    std::uint32_t metadataOffset = 0;
    bool hasValidRegion = false;
    // Inclusive, in the stored image's coordinates at level `levelShift`.
    std::uint32_t validX0 = 0;
    std::uint32_t validY0 = 0;
    std::uint32_t validX1 = 0;
    std::uint32_t validY1 = 0;
    std::uint32_t levelShift = 0;
    // Position after FF D3, or -1 when the marker sequence ended early.
    std::int64_t dataStart = -1;
};

// Reads the header at the stream's position. 8101 short, 8104 not "wavx", 8105 an unsupported
// version or bands, levels, sizes or a valid region that no image can have.
[[nodiscard]] int readWX2FileHeader(PXIOStreamInf& stream, WX2FileHeader& header);

struct WX2SubbandHeader {
    std::uint8_t ditherX = 0;
    std::uint8_t ditherY = 0;
    std::uint32_t blockCount = 0;
};

// Reads a subband section's head at the stream's position. `sectionBytes` is how far the
// subband's data reaches from the section's start: the block records must fit in it (8106).
[[nodiscard]] int readWX2SubbandHeader(PXIOStreamInf& stream, std::uint32_t bands,
                                       std::uint64_t sectionBytes, WX2SubbandHeader& header);

struct WX2BlockRecord {
    // One per band: the band's block-header offset, 0 when the band has no data here.
    std::vector<std::uint32_t> bandOffsets;
    // Inclusive, in the subband's coordinates.
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
};

// Reads block record `index` of the section at `sectionOffset`. 8103 when the seek fails, 8101
// short, 8106 a rectangle outside the subband of `subbandWidth` x `subbandHeight` or a band offset
// outside [sectionOffset, dataEnd).
[[nodiscard]] int readWX2BlockRecord(PXIOStreamInf& stream, std::uint32_t sectionOffset,
                                     std::uint32_t index, std::uint32_t bands,
                                     std::uint32_t subbandWidth, std::uint32_t subbandHeight,
                                     std::uint64_t dataEnd, WX2BlockRecord& record);

// How many bytes of records readWX2BlockRecords reads at a time.
inline constexpr std::uint64_t kWX2BlockRecordChunk = 64 * 1024;

// Reads block records 0 to `count` - 1 of the section at `sectionOffset` in order, each checked
// as readWX2BlockRecord checks it, and hands each to `take`. Returns the first status that is
// not 0: the one readWX2BlockRecord gives for the first bad record, or `take`'s.
[[nodiscard]] int
readWX2BlockRecords(PXIOStreamInf& stream, std::uint32_t sectionOffset, std::uint32_t count,
                    std::uint32_t bands, std::uint32_t subbandWidth, std::uint32_t subbandHeight,
                    std::uint64_t dataEnd,
                    const std::function<int(std::uint32_t, const WX2BlockRecord&)>& take);

// Deciphers the tables of a locked image in place; each call starts the cipher afresh.
class WX2TableCipher {
public:
    virtual ~WX2TableCipher() = default;
    virtual void decipher(std::span<std::uint8_t> bytes) = 0;
};

struct WX2BlockHeader {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
    float step = 0.0f;
    std::uint32_t codeBlockWidth = 0;
    std::uint32_t codeBlockHeight = 0;
    // Code blocks row by row; offsets never decrease and stay below the band's data end.
    std::vector<std::uint32_t> offsets;
};

// Reads a block header at the stream's position for a block of `blockWidth` x `blockHeight`
// whose band data ends at `dataEnd`. 8101 short; 8106 a wrong marker, a table of more than 256
// codes or more codes than their lengths allow, a step that is not finite, a code-block side of 0,
// or offsets that decrease or pass `dataEnd`.
[[nodiscard]] int readWX2BlockHeader(PXIOStreamInf& stream, std::uint32_t blockWidth,
                                     std::uint32_t blockHeight, std::uint64_t dataEnd,
                                     WX2TableCipher* cipher, WX2BlockHeader& header);

// Whether the 16 code counts give at most 256 codes that fit their lengths (a canonical code of
// these lengths exists).
[[nodiscard]] bool wx2CountsValid(std::span<const std::uint8_t, 16> counts);

} // namespace Parvix
