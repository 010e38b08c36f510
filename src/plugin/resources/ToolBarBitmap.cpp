/*
 * Builds the tool bar's strip of button pictures in memory. drawToolBarBitmap fills a 169 by 13
 * buffer of three bytes per pixel (13 cells of 13 pixels) with the face colour. It then stamps
 * each placed glyph's '#' characters in the glyph colour at that cell's horizontal offset.
 * toolBarBitmap keeps the buffer and a Picture built from its data pointer in function-local
 * statics, so only the first call draws and every call returns the same picture. Cells that no
 * glyph names keep only the face colour.
 */
#include "plugin/resources/ToolBarBitmap.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Parvix {

namespace {

using ToolGlyph = std::array<const char*, kToolCellSize>;

// A glyph and the strip cell it is drawn into. Two glyphs naming the same cell would both be
// stamped, the later one over the earlier.
struct PlacedToolGlyph {
    int cell;
    // Exactly kToolCellSize rows, each a string of at most 13 characters; any character other than
    // '#' leaves the face showing.
    ToolGlyph rows;
};

// '#' is a glyph pixel. Drawn as text so that the pictures need no file beside the library.
const std::array kToolGlyphs{
    PlacedToolGlyph{0,
                    {"  #####      ", " #     #     ", "#   #   #    ", "#   #   #    ",
                     "# ##### #    ", "#   #   #    ", "#   #   #    ", " #     #     ",
                     "  #####      ", "       ##    ", "        ##   ", "         ##  ",
                     "          ## "}},
    PlacedToolGlyph{1,
                    {"  #####      ", " #     #     ", "#       #    ", "#       #    ",
                     "# ##### #    ", "#       #    ", "#       #    ", " #     #     ",
                     "  #####      ", "       ##    ", "        ##   ", "         ##  ",
                     "          ## "}},
    PlacedToolGlyph{3,
                    {"      #      ", "     ###     ", "    #####    ", "      #      ",
                     "  #   #   #  ", " ##   #   ## ", "#############", " ##   #   ## ",
                     "  #   #   #  ", "      #      ", "    #####    ", "     ###     ",
                     "      #      "}},
    PlacedToolGlyph{4,
                    {"####     ####", "##         ##", "# #       # #", "   #######   ",
                     "   #     #   ", "   #     #   ", "   #     #   ", "   #     #   ",
                     "   #     #   ", "   #######   ", "# #       # #", "##         ##",
                     "####     ####"}},
    PlacedToolGlyph{5,
                    {" ########### ", " #         # ", " #    #    # ", " #         # ",
                     " #   ##    # ", " #    #    # ", " #    #    # ", " #    #    # ",
                     " #   ###   # ", " #         # ", " #         # ", " ########### ",
                     "             "}},
    PlacedToolGlyph{6,
                    {"    ####     ", "   ##  ##    ", "  ##    ##   ", "        ##   ",
                     "       ##    ", "      ##     ", "     ##      ", "     ##      ",
                     "     ##      ", "             ", "     ##      ", "     ##      ",
                     "             "}},
    PlacedToolGlyph{9,
                    {"             ", "             ", "             ", "#############",
                     "# # # # # # #", "# # # # # # #", "#   #   #   #", "#           #",
                     "#############", "             ", "             ", "             ",
                     "             "}},
};

std::vector<std::uint8_t> drawToolBarBitmap() {
    const int width = kToolCellSize * kToolCellCount;
    // Pixels are addressed as y * stride + x * 3. Any padding rowBytes adds beyond width * 3 is
    // never written and keeps the zero the vector starts with.
    const int stride = platform::ui::Picture::rowBytes(width, 3);
    std::vector<std::uint8_t> bits(std::size_t(stride) * kToolCellSize);
    for (int y = 0; y < kToolCellSize; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bits[std::size_t(y) * stride + std::size_t(x) * 3];
            // Bytes go blue, green, red, the order the picture is declared with.
            p[0] = kToolFace.blue;
            p[1] = kToolFace.green;
            p[2] = kToolFace.red;
        }
    }
    for (const PlacedToolGlyph& glyph : kToolGlyphs) {
        for (int y = 0; y < kToolCellSize; ++y) {
            const char* row = glyph.rows[std::size_t(y)];
            // Stops at the row's terminating zero, so a row shorter than 13 characters is never
            // read past its end.
            for (int x = 0; x < kToolCellSize && row[x] != '\0'; ++x) {
                if (row[x] != '#')
                    continue;
                // The cell's offset plus the column within it. For example, cell 9's row 3 sets
                // columns 117 to 129, since 9 * 13 = 117 and the row has 13 '#'s.
                std::uint8_t* p = &bits[std::size_t(y) * stride +
                                        std::size_t(glyph.cell * kToolCellSize + x) * 3];
                p[0] = kToolGlyph.blue;
                p[1] = kToolGlyph.green;
                p[2] = kToolGlyph.red;
            }
        }
    }
    return bits;
}

} // namespace

const platform::ui::Picture& toolBarBitmap() {
    // C++ initialises function-local statics once even when first calls race, so the strip is
    // drawn a single time per process.
    static const std::vector<std::uint8_t> bits = drawToolBarBitmap();
    static const platform::ui::Picture picture{bits.data(), kToolCellSize * kToolCellCount,
                                               kToolCellSize, 3};
    return picture;
}

} // namespace Parvix
