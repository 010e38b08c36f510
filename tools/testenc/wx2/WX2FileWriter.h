#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Parvix::testenc {

// A picture to encode: 1 band grey, 3 bands RGB or 4 bands CMYK, 8-bit samples interleaved.
struct WX2Picture {
    int width = 0;
    int height = 0;
    int bands = 1;
    std::vector<std::uint8_t> samples;
};

// How a subband (or one band of it) that should hold only zeros is written.
enum class WX2ZeroForm {
    Coded,      // code blocks of zero coefficients
    Absent,     // offset 0 in the subband offset table (every band)
    NoBlocks,   // a section with n = 0 (every band)
    NoBandData, // band offset 0 in every block record of the subband
};

struct WX2ZeroedBand {
    int subband = 0;
    int band = 0; // ignored for Absent and NoBlocks
    WX2ZeroForm form = WX2ZeroForm::Coded;
};

// The FF D2 marker: an inclusive rectangle of the stored image at level `shift`.
struct WX2ValidRegion {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
    std::uint32_t shift = 0;
};

struct WX2EncodeOptions {
    int levels = 3;
    // The block header's quantiser step, the same for every band of every block.
    float step = 0.25f;
    int blockWidth = 64;
    int blockHeight = 64;
    int codeBlockWidth = 16;
    int codeBlockHeight = 16;
    // Blocks of unequal sizes: column widths cycle through half, one and one and a half block
    // widths, and every other column uses blocks twice as tall (so they span two grid rows).
    bool irregularBlocks = false;
    // Dither added to band 0 before quantising (the decoder subtracts it when its flag is set).
    bool dither = true;
    // Each block's band gets a Huffman table fitted to its own symbols instead of the full table
    // of 8-bit codes: shorter code blocks, and smaller headers when few symbols occur.
    bool fittedTables = false;
    std::vector<WX2ZeroedBand> zeroed;
    // Blocks (subband, block number in grid order) written with no band data at all; their
    // coefficients are zeros.
    std::vector<std::pair<int, int>> blocksWithoutData;
    // Blocks whose code blocks hold only zeros.
    std::vector<std::pair<int, int>> blocksCodedZero;
    // Code blocks (subband, block, code block in row order of the block) that hold only zeros.
    std::vector<std::array<int, 3>> codeBlocksCodedZero;
    // Sections laid out from the last subband to the first, so that file order differs from the
    // offset table's.
    bool sectionsReversed = false;
    std::optional<WX2ValidRegion> validRegion;
    // The width and height the header gives, when larger than the picture: each subband holds
    // the picture's blocks in its top-left corner and blocks without band data over the rest,
    // an image that large holding data only there.
    std::optional<std::array<std::uint32_t, 2>> storedSize;
    // A classical metadata record stream written after FF D1; none ends the stream with FF D9.
    std::optional<std::vector<std::uint8_t>> metadata;
    // The image key of a locked image: every block's code counts and code values are then
    // enciphered with it (each from the start of the feedback), as the decoder deciphers them.
    std::vector<std::uint8_t> tableKey;
};

// Where the parts of one band of one block lie in the stream.
struct WX2CodeBlockSpan {
    std::uint32_t offset = 0;
    std::uint32_t size = 0; // without the two bytes a decoder reads past it
};
struct WX2BandLayout {
    bool present = false;
    std::uint32_t tables = 0; // the 16 code counts, then valueCount values, then the step
    std::uint32_t valueCount = 0;
    std::vector<WX2CodeBlockSpan> codeBlocks;
};
struct WX2BlockLayout {
    bool hasData = true;
    std::vector<WX2BandLayout> bands;
};
// A subband's blocks, numbered row by row of its grid of column widths and row heights (both
// empty for irregular blocks, which no such grid describes).
struct WX2SubbandLayout {
    bool present = false;
    std::uint8_t ditherX = 0;
    std::uint8_t ditherY = 0;
    std::vector<std::uint32_t> columnWidths;
    std::vector<std::uint32_t> rowHeights;
    std::vector<WX2BlockLayout> blocks;
};
struct WX2FileLayout {
    std::vector<WX2SubbandLayout> subbands;
};

// The whole WX2 stream of `picture`, and where its parts lie when `layout` is given. Throws
// std::invalid_argument for pictures or options it cannot write.
std::vector<std::uint8_t> wx2EncodeFile(const WX2Picture& picture, const WX2EncodeOptions& options,
                                        WX2FileLayout* layout = nullptr);

// The dither offsets the encoder writes for subband `subband`.
std::uint8_t wx2DitherX(int subband);
std::uint8_t wx2DitherY(int subband);

} // namespace Parvix::testenc
