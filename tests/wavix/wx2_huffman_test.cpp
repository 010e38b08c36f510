/*
 * Tests WX2HuffmanDecoder and WX2BitReader. It checks canonical codes built from 16 length counts
 * against libjpeg's standard tables and a real baseline scan, and the code-block symbol rules
 * under the test encoder's full table. It also covers failure statuses, agreement with a
 * bit-by-bit reference walk across 0xFF bytes and stream ends, resumable decoding in row pieces
 * and column windows, and tables fitted to a code block's own symbols. A decoder is set up by init
 * with counts and values. It then decodes single symbols from a started bit reader, or whole code
 * blocks into coefficient arrays, and reports errors by throwing PXUtilException with a status.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "testenc/wx2/WX2CodeBlockWriter.h"
#include "wavix/wx2/WX2FileFormat.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testenc::WX2BitWriter;
using testenc::WX2FullTable;

// Writes out the low length bits of code, most significant first: code 5 with length 4 gives 0101.
std::string bitsOf(std::uint32_t code, int length) {
    std::string s;
    for (int i = length - 1; i >= 0; --i) {
        s += ((code >> i) & 1) ? '1' : '0';
    }
    return s;
}

// libjpeg's standard tables (the ones it writes by default) as WX2 decoders.
struct StandardTables {
    std::array<std::uint8_t, 16> counts[4]{};
    Bytes values[4];
    // jpeg_set_defaults fills in the standard tables. libjpeg keeps its counts in bits[1..16], so
    // bits[i + 1] is the number of codes of length i + 1, and only the first sum-of-counts entries
    // of huffval are used. The order is luminance DC, chrominance DC, luminance AC, chrominance
    // AC.
    StandardTables() {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        c.in_color_space = JCS_YCbCr;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        JHUFF_TBL* tables[4] = {c.dc_huff_tbl_ptrs[0], c.dc_huff_tbl_ptrs[1], c.ac_huff_tbl_ptrs[0],
                                c.ac_huff_tbl_ptrs[1]};
        for (int t = 0; t < 4; ++t) {
            int total = 0;
            for (int i = 0; i < 16; ++i) {
                counts[t][i] = tables[t]->bits[i + 1];
                total += counts[t][i];
            }
            values[t].assign(tables[t]->huffval, tables[t]->huffval + total);
        }
        // Counts and values are copied out first, because destroying the compress struct frees the
        // tables.
        jpeg_destroy_compress(&c);
    }
};

// Code words as the JPEG standard prints them for its example tables (luminance DC, chrominance
// DC, luminance AC, chrominance AC), by symbol value.
TEST(WX2Huffman, CanonicalCodesEqualJpegsPrintedTables) {
    const StandardTables std;
    struct Word {
        int table;
        int value;
        const char* code;
    };
    const std::vector<Word> words{
        {0, 0, "00"},
        {0, 1, "010"},
        {0, 5, "110"},
        {0, 6, "1110"},
        {0, 11, "111111110"},
        {1, 0, "00"},
        {1, 2, "10"},
        {1, 3, "110"},
        {1, 11, "11111111110"},
        {2, 0x01, "00"},
        {2, 0x02, "01"},
        {2, 0x03, "100"},
        {2, 0x00, "1010"},
        {2, 0x04, "1011"},
        {2, 0x11, "1100"},
        {2, 0x05, "11010"},
        {2, 0x06, "1111000"},
        {2, 0x08, "1111110110"},
        {2, 0xF0, "11111111001"},
        {2, 0x09, "1111111110000010"},
        {2, 0xFA, "1111111111111110"},
        {3, 0x00, "00"},
        {3, 0x01, "01"},
        {3, 0x02, "100"},
        {3, 0x03, "1010"},
        {3, 0x04, "11000"},
        {3, 0x06, "111000"},
        {3, 0xF0, "1111111010"},
        {3, 0x0A, "111111110100"},
        {3, 0xFA, "1111111111111110"},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(std::to_string(w.table) + "/" + std::to_string(w.value));
        WX2HuffmanDecoder d;
        ASSERT_TRUE(wx2CountsValid(std.counts[w.table]));
        d.init(std.counts[w.table], std.values[w.table]);
        const Bytes& v = std.values[w.table];
        // Finds the value's index, which indexes codes() and codeSizes() in the same order as
        // values.
        std::size_t k = 0;
        while (k < v.size() && v[k] != w.value) {
            ++k;
        }
        ASSERT_LT(k, v.size());
        EXPECT_EQ(bitsOf(d.codes()[k], d.codeSizes()[k]), w.code);
        // The tree walks the printed word to the value.
        WX2BitWriter out;
        for (const char* b = w.code; *b; ++b) {
            out.put(*b == '1', 1);
        }
        Bytes bytes = out.finish();
        // The word's bits are followed by 0xFF 0xD9, so the reader meets a marker after the word
        // rather than the end of the bytes.
        bytes.insert(bytes.end(), {0xFF, 0xD9});
        WX2BitReader bits(bytes);
        bits.start(0);
        EXPECT_EQ(d.decodeSymbol(bits), w.value);
    }
}

// Maps each position in JPEG's zigzag order to its row-major index in the 8 x 8 block.
constexpr int ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// JPEG's sign extension of an s-bit raw value: a value below 2^(s-1) is negative and becomes v -
// 2^s + 1. For s 3, raw 2 gives -5 and raw 5 gives 5; s 0 gives 0.
int extend(std::uint32_t v, int s) {
    if (s == 0) {
        return 0;
    }
    return v < (1u << (s - 1)) ? static_cast<int>(v) - (1 << s) + 1 : static_cast<int>(v);
}

TEST(WX2Huffman, DecodesALibjpegBaselineScanToItsCoefficients) {
    // 40 x 24 gray pixels make 5 x 3 blocks, and the random term gives the blocks nonzero AC
    // coefficients.
    constexpr int W = 40;
    constexpr int H = 24;
    Bytes pixels(W * H);
    std::mt19937 random(7);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            pixels[y * W + x] = static_cast<std::uint8_t>((x * 5 + y * 3 + random() % 60) & 0xFF);
        }
    }
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &jpeg, &jpegSize);
        c.image_width = W;
        c.image_height = H;
        c.input_components = 1;
        c.in_color_space = JCS_GRAYSCALE;
        // The defaults use the standard Huffman tables without optimisation and no restart
        // markers. The scan is therefore one run of coded data under tables 0 and 2.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 95, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < H) {
            JSAMPROW row = pixels.data() + c.next_scanline * W;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
    }
    const Bytes file(jpeg, jpeg + jpegSize);
    std::free(jpeg);

    std::vector<std::array<int, 64>> expected;
    {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, file.data(), file.size());
        ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
        // jpeg_read_coefficients gives each block's quantised coefficients in row-major order.
        // Block rows are read top to bottom, which is the order a single-component scan codes them
        // in.
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
        const jpeg_component_info& comp = d.comp_info[0];
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d),
                                                        arrays[0], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
                std::array<int, 64> block{};
                for (int k = 0; k < 64; ++k) {
                    block[k] = row[0][bx][k];
                }
                expected.push_back(block);
            }
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
    }

    // The scan's entropy-coded bytes follow the SOS segment.
    std::size_t at = 2;
    while (!(file[at] == 0xFF && file[at + 1] == 0xDA)) {
        at += 2 + (file[at + 2] << 8 | file[at + 3]);
    }
    at += 2 + (file[at + 2] << 8 | file[at + 3]);
    // The span runs to the file's end, so the EOI marker comes right after the scan data.
    const std::span<const std::uint8_t> scan(file.data() + at, file.size() - at);

    const StandardTables std;
    WX2HuffmanDecoder dc;
    WX2HuffmanDecoder ac;
    dc.init(std.counts[0], std.values[0]);
    ac.init(std.counts[2], std.values[2]);
    WX2BitReader bits(scan);
    bits.start(0);
    int predictor = 0;
    for (const std::array<int, 64>& want : expected) {
        std::array<int, 64> got{};
        // DC: the symbol is the bit size of the difference from the previous block's DC, and
        // predictor accumulates the differences.
        const int s = dc.decodeSymbol(bits);
        predictor += extend(bits.rawBits(s), s);
        got[0] = predictor;
        for (int k = 1; k < 64; ++k) {
            // AC: the high nibble is a run of zeros and the low nibble the bit size of the next
            // value. Size 0 with run 15 skips sixteen zeros (15 here plus the loop's increment);
            // any other size-0 symbol ends the block.
            const int rs = ac.decodeSymbol(bits);
            const int r = rs >> 4;
            const int size = rs & 15;
            if (size == 0) {
                if (r != 15) {
                    break;
                }
                k += 15;
                continue;
            }
            k += r;
            got[ZigZag[k]] = extend(bits.rawBits(size), size);
        }
        ASSERT_EQ(got, want);
    }
}

// Decodes a whole w x h code block under the full table, with an inclusive rectangle; a null
// result means no resume state is left.
std::vector<std::int32_t> decodeAll(const Bytes& bytes, int w, int h) {
    WX2FullTable t;
    WX2HuffmanDecoder d;
    d.init(t.counts, t.values);
    std::vector<std::int32_t> out(static_cast<std::size_t>(w * h));
    const WX2Rect cb{0, 0, w - 1, h - 1};
    EXPECT_EQ(d.decodeCodeBlock(bytes, out, cb, cb, nullptr), nullptr);
    return out;
}

// Raw symbol streams under the full table, as the decoder's symbol rules read them.
TEST(WX2Huffman, SymbolMeanings) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, int>> bits; // {value, length}
        std::vector<std::int32_t> want;
    };
    // Each case writes {value, length} bits between the 0xFF 0xA3 code-block marker and 0xFF 0xD9,
    // and the code block is exactly as long as the coefficients expected.
    const std::vector<Case> cases{
        {"direct values", {{180, 8}, {107, 8}, {0x1FE, 9}}, {0, -73, 75}},
        {"8-bit magnitudes", {{101, 8}, {200, 8}, {102, 8}, {5, 8}}, {200, -5}},
        {"16-bit values", {{103, 8}, {0xFFFF, 16}, {104, 8}, {0xFFFF, 16}}, {-1, 1}},
        {"runs", {{2, 8}, {181, 8}, {0, 8}, {105, 8}, {1, 8}, {179, 8}}, {0, 0, 1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX2BitWriter out;
        for (auto [v, n] : c.bits) {
            out.put(v, n);
        }
        Bytes bytes{0xFF, 0xA3};
        const Bytes body = out.finish();
        bytes.insert(bytes.end(), body.begin(), body.end());
        bytes.insert(bytes.end(), {0xFF, 0xD9});
        EXPECT_EQ(decodeAll(bytes, static_cast<int>(c.want.size()), 1), c.want);
    }
    // A 16-bit run of 65535, whose raw bits are two 0xFF bytes with their stuffed 0x00, then 75.
    WX2BitWriter out;
    out.put(106, 8);
    out.put(0xFFFF, 16);
    out.put(0x1FE, 9);
    Bytes bytes{0xFF, 0xA3};
    const Bytes body = out.finish();
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    // A single-row code block of 65536 coefficients, so the run and the closing value fill it
    // exactly.
    const std::vector<std::int32_t> got = decodeAll(bytes, 65536, 1);
    EXPECT_EQ(got[65535], 75);
    // 65535 zeros from the run, then 75 in the last place.
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), 65535);
}

TEST(WX2Huffman, EmptyBadAndExhaustedCodeBlocks) {
    WX2FullTable t;
    WX2HuffmanDecoder full;
    full.init(t.counts, t.values);
    const WX2Rect cb{0, 0, 3, 1};
    std::vector<std::int32_t> out(8, 0);
    // A code block with no symbols between its markers leaves all eight coefficients at zero.
    EXPECT_EQ(full.decodeCodeBlock(Bytes{0xFF, 0xA3, 0xFF, 0xD9}, out, cb, cb, nullptr), nullptr);
    EXPECT_EQ(out, std::vector<std::int32_t>(8, 0));

    // Errors from decodeCodeBlock arrive as PXUtilException; statusOf returns that status, or 0
    // when the decode returns normally.
    auto statusOf = [](const WX2HuffmanDecoder& d, const Bytes& bytes) {
        std::vector<std::int32_t> o(8, 0);
        const WX2Rect r{0, 0, 3, 1};
        try {
            (void)d.decodeCodeBlock(bytes, o, r, r, nullptr);
        } catch (const PXUtilException& e) {
            return e.status();
        }
        return 0;
    };
    // 0xA4 in place of the code-block marker.
    EXPECT_EQ(statusOf(full, {0xFF, 0xA4, 0x00, 0xFF, 0xD9}), Status::WX2CodeBlockMarker);
    // One value, then the stream ends: the remaining seven coefficients have no bits.
    EXPECT_EQ(statusOf(full, {0xFF, 0xA3, 181}), Status::WX2ShortRead);

    // One code of length 1 (symbol 0, a run that moves nothing): a 1 bit is undefined, and a
    // stream of 0 bits never advances until its bytes run out.
    std::array<std::uint8_t, 16> counts{};
    counts[0] = 1;
    WX2HuffmanDecoder single;
    single.init(counts, Bytes{0});
    // 0x7F is a 0 bit, read as symbol 0, then a 1 bit that no code starts with.
    EXPECT_EQ(statusOf(single, {0xFF, 0xA3, 0x7F, 0xFF, 0xD9}), Status::WX2UndefinedCode);
    EXPECT_EQ(statusOf(single, {0xFF, 0xA3, 0x00, 0x00}), Status::WX2ShortRead);

    // A table that is no prefix code (two codes of one bit, then two of two bits whose paths
    // pass through them), as a hostile reply hands it to the check of its code blocks: the
    // tree stays within itself, and the one-bit codes still read.
    std::array<std::uint8_t, 16> overfull{};
    overfull[0] = 2;
    overfull[1] = 2;
    WX2HuffmanDecoder clash;
    clash.init(overfull, Bytes{200, 0, 1, 2});
    // 0 means the decode returned for all eight coefficients without throwing.
    EXPECT_EQ(statusOf(clash, {0xFF, 0xA3, 0xFF, 0xFF, 0xD9}), 0);
}

// The symbol of each code read bit by bit from the table's canonical codes, with treeBit; -1
// as soon as the bits start no code.
int symbolByBits(const WX2HuffmanDecoder& table, std::span<const std::uint8_t> values,
                 WX2BitReader& bits) {
    const std::span<const std::uint16_t> codes = table.codes();
    const std::span<const std::uint8_t> sizes = table.codeSizes();
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code = (code << 1) | static_cast<std::uint32_t>(bits.treeBit());
        bool started = false;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (sizes[i] == length && codes[i] == code) {
                return values[i];
            }
            started =
                started || (sizes[i] > length &&
                            static_cast<std::uint32_t>(codes[i] >> (sizes[i] - length)) == code);
        }
        if (!started) {
            return -1;
        }
    }
    return -1;
}

// Streams full of 0xFF bytes (after which the tree walk skips a byte) and cut at every length
// read the same symbols, and leave the reader in the same place, as the walk through the codes
// bit by bit; both run out of bits at the same symbol.
TEST(WX2Huffman, SymbolsAcrossStuffedBytesAndStreamEndsMatchTheBitWalk) {
    const StandardTables standard;
    std::mt19937 random(29);
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        WX2HuffmanDecoder table;
        table.init(standard.counts[t], standard.values[t]);
        for (int trial = 0; trial < 40; ++trial) {
            // 1 to 23 bytes, at least a quarter of them 0xFF.
            Bytes bytes(std::size_t(1 + trial % 23));
            for (std::uint8_t& b : bytes) {
                b = random() % 4 == 0 ? 0xFF : static_cast<std::uint8_t>(random());
            }
            WX2BitReader fast(bytes);
            WX2BitReader slow(bytes);
            fast.start(0);
            slow.start(0);
            for (int symbol = 0;; ++symbol) {
                SCOPED_TRACE("trial " + std::to_string(trial) + " symbol " +
                             std::to_string(symbol));
                // Both readers start at the same place, so each pass compares one symbol from
                // each.
                int want = 0;
                int wantStatus = 0;
                try {
                    want = symbolByBits(table, standard.values[t], slow);
                } catch (const PXUtilException& e) {
                    wantStatus = e.status();
                }
                int got = 0;
                int gotStatus = 0;
                try {
                    got = table.decodeSymbol(fast);
                } catch (const PXUtilException& e) {
                    gotStatus = e.status();
                }
                // A -1 from the walk must show up as WX2UndefinedCode from the decoder. Otherwise
                // the statuses must match, and on success the symbols and the readers' nextByte,
                // currentByte and bitIndex must match too.
                if (want < 0) {
                    ASSERT_EQ(gotStatus, Status::WX2UndefinedCode);
                    break;
                }
                ASSERT_EQ(gotStatus, wantStatus);
                if (wantStatus != 0) {
                    break;
                }
                ASSERT_EQ(got, want);
                ASSERT_EQ(fast.nextByte(), slow.nextByte());
                ASSERT_EQ(fast.currentByte(), slow.currentByte());
                ASSERT_EQ(fast.bitIndex(), slow.bitIndex());
            }
        }
    }
}

// Any split of a code block into consecutive row requests, and any column window, gives what one
// request over the whole code block gives.
TEST(WX2Huffman, RowSplitsAndColumnWindowsAgreeWithOneRequest) {
    constexpr int W = 13;
    constexpr int H = 9;
    std::mt19937 random(3);
    std::vector<std::int32_t> coefficients(W * H);
    // About half zeros, 30% in -10..10 and 20% in -1000..1000, so runs, short values and long
    // values all occur.
    for (std::int32_t& c : coefficients) {
        const int kind = static_cast<int>(random() % 10);
        c = kind < 5   ? 0
            : kind < 8 ? static_cast<int>(random() % 21) - 10
                       : static_cast<int>(random() % 2001) - 1000;
    }
    // With no table given, the encoder uses the full table that decodeAll reads with.
    const Bytes bytes = testenc::wx2EncodeCodeBlock(coefficients);
    ASSERT_EQ(decodeAll(bytes, W, H), coefficients);

    WX2FullTable t;
    WX2HuffmanDecoder d;
    d.init(t.counts, t.values);
    // The code block sits at (5, 20) of its subband.
    const WX2Rect cb{5, 20, 5 + W - 1, 20 + H - 1};
    // Column windows start at 0 or 4 and end at 12 or 8. Row requests take step rows at a time,
    // with the last one shorter: step 4 over 9 rows asks for rows 0-3, 4-7 and 8.
    for (int x0 : {0, 4}) {
        for (int x1 : {W - 1, 8}) {
            for (int step = 1; step <= H; ++step) {
                SCOPED_TRACE(std::to_string(x0) + ".." + std::to_string(x1) + " by " +
                             std::to_string(step));
                std::unique_ptr<WX2ResumeState> state;
                for (int y = 0; y < H; y += step) {
                    const int y1 = std::min(H - 1, y + step - 1);
                    const WX2Rect req{cb.x0 + x0, cb.y0 + y, cb.x0 + x1, cb.y0 + y1};
                    // out holds only the requested window, row-major, indexed relative to its own
                    // corner.
                    std::vector<std::int32_t> out(
                        static_cast<std::size_t>(req.width() * req.height()));
                    // Each request passes the state the previous one returned, starting from none.
                    state = d.decodeCodeBlock(bytes, out, cb, req, state.get());
                    for (int r = y; r <= y1; ++r) {
                        for (int x = x0; x <= x1; ++x) {
                            ASSERT_EQ(out[(r - y) * req.width() + x - x0], coefficients[r * W + x]);
                        }
                    }
                    const bool last = y1 == H - 1 && x1 == W - 1;
                    // State comes back while the code block is unfinished. It is null exactly
                    // after a request that reaches both the last row and the last column, so a
                    // window ending at column 8 always leaves state behind.
                    ASSERT_EQ(state == nullptr, last);
                }
            }
        }
    }
}

// Tables fitted to a code block's own symbols: valid for the decoder (codes of at most 16 bits,
// none all ones), and the code block decodes back from them in no more bytes than under the
// full table. The skewed counts follow the Fibonacci numbers, whose plain Huffman code is 24
// bits deep.
TEST(WX2Huffman, FittedTablesAreValidAndDecodeTheirCodeBlocks) {
    std::mt19937 random(5);
    std::vector<std::int32_t> mixed(40 * 40);
    for (std::int32_t& c : mixed) {
        const int kind = static_cast<int>(random() % 10);
        c = kind < 5   ? 0
            : kind < 8 ? static_cast<int>(random() % 21) - 10
                       : static_cast<int>(random() % 2001) - 1000;
    }
    std::vector<std::int32_t> skewed;
    // Counts follow the Fibonacci numbers: value 1 once, 2 once, 3 twice, 4 three times, 5 five
    // times, up to value 25.
    for (std::uint64_t value = 1, count = 1, previous = 1; value <= 25; ++value) {
        skewed.insert(skewed.end(), count, static_cast<std::int32_t>(value));
        count = std::exchange(previous, previous + count);
    }
    const struct {
        const char* name;
        std::vector<std::int32_t> coefficients;
    } cases[] = {
        {"one symbol", std::vector<std::int32_t>(50, 5)},
        {"runs, values and escapes", mixed},
        {"skewed", skewed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint64_t, 256> symbolCounts{};
        // Counts each symbol the encoder emits for these coefficients; WX2FittedTable builds its
        // lengths and values from those counts.
        testenc::wx2CountSymbols(c.coefficients, symbolCounts);
        const testenc::WX2FittedTable table(symbolCounts);
        ASSERT_TRUE(wx2CountsValid(table.counts));
        std::uint32_t codes = 0;
        std::uint32_t space = 0;
        // codes sums the counts. space weighs a code of length i + 1 by 2^(15 - i), so a full code
        // space sums to 2^16, and only a sum below that leaves the 16-bit all-ones word unused.
        for (std::size_t i = 0; i < 16; ++i) {
            codes += table.counts[i];
            space += std::uint32_t{table.counts[i]} << (15 - i);
        }
        EXPECT_EQ(codes, table.values.size());
        EXPECT_LT(space, 1u << 16) << "an all-ones code";
        const Bytes bytes = testenc::wx2EncodeCodeBlock(c.coefficients, table);
        // Encoding under the fitted table takes no more bytes than under the full table.
        EXPECT_LE(bytes.size(), testenc::wx2EncodeCodeBlock(c.coefficients).size());
        WX2HuffmanDecoder d;
        d.init(table.counts, table.values);
        std::vector<std::int32_t> out(c.coefficients.size());
        // The code block is a single row as long as the coefficient list.
        const WX2Rect cb{0, 0, static_cast<std::int64_t>(c.coefficients.size()) - 1, 0};
        EXPECT_EQ(d.decodeCodeBlock(bytes, out, cb, cb, nullptr), nullptr);
        EXPECT_EQ(out, c.coefficients);
    }
}

} // namespace
} // namespace Parvix
