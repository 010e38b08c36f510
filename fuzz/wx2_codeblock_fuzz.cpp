// Decodes one WX2 code block from hostile bytes under a hostile Huffman table, in requests of a
// few rows each that continue from the previous request's state: every failure must be a
// status-carrying exception, and nothing may hang or read outside the code block's bytes. Then
// checks the bytes as the exact code block of its size, as a reply's code blocks are checked.
//
// Input: width, height, rows per request, first and last requested column (each one byte, taken
// modulo what fits), the 16 code counts, their symbol values, then the code block itself.
#include "FuzzStreams.h"
#include "core/PXUtilException.h"
#include "wavix/wx2/WX2FileFormat.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

using namespace Parvix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser sees the bytes as read back through an over-long sub-stream.
    const std::vector<std::uint8_t> windowed = fuzzing::bytesThroughOverlongWindow(data, size);
    data = windowed.data();
    constexpr std::size_t Head = 5 + 16;
    if (size < Head) {
        return 0;
    }
    const std::int64_t width = data[0] % 64 + 1;
    const std::int64_t height = data[1] % 64 + 1;
    const std::int64_t step = data[2] % height + 1;
    const std::int64_t x0 = data[3] % width;
    const std::int64_t x1 = x0 + data[4] % (width - x0);
    std::span<const std::uint8_t, 16> counts(data + 5, 16);
    if (!wx2CountsValid(counts)) {
        return 0;
    }
    std::size_t symbols = 0;
    for (std::uint8_t c : counts) {
        symbols += c;
    }
    if (size < Head + symbols) {
        return 0;
    }
    WX2HuffmanDecoder decoder;
    decoder.init(counts, std::span<const std::uint8_t>(data + Head, symbols));
    // A copy of exactly the code block's bytes, so that the sanitizer sees any read past them.
    const std::vector<std::uint8_t> bytes(data + Head + symbols, data + size);

    // The code block sits at (3, 5) of its subband.
    const WX2Rect codeBlock{3, 5, 3 + width - 1, 5 + height - 1};
    std::unique_ptr<WX2ResumeState> state;
    try {
        for (std::int64_t y = 0; y < height; y += step) {
            const WX2Rect request{codeBlock.x0 + x0, codeBlock.y0 + y, codeBlock.x0 + x1,
                                  codeBlock.y0 + std::min(height - 1, y + step - 1)};
            std::vector<std::int32_t> out(
                static_cast<std::size_t>(request.width() * request.height()));
            state = decoder.decodeCodeBlock(bytes, out, codeBlock, request, state.get());
            if (!state) {
                break;
            }
        }
    } catch (const PXUtilException&) {
    }
    // The reply check's walk of the same bytes as a whole code block: a verdict, never a throw or
    // a read past them.
    (void)decoder.codeBlockExact(bytes, std::uint64_t(width * height));
    return 0;
}
