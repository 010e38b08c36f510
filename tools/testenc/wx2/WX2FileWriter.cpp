/*
 * Encodes an 8-bit grey, RGB or CMYK picture as a WX2 stream, with switches for unusual but valid
 * layouts. checkOptions rejects bad input first. colourPlanes turns the samples into one double
 * plane per band, and decompose splits those planes with the 9/7 transform into numbered subbands,
 * each with its scale factor. wx2EncodeFile writes the header and then one section per subband
 * through writeSection, which lays out blocks and calls writeBand for each band of each block.
 * Every offset is first written as a zero placeholder and filled in with patchU32 once its target
 * has been appended, so a placeholder must always be written before the data it points to. When a
 * WX2FileLayout is passed, it receives where each part was placed.
 */
#include "testenc/wx2/WX2FileWriter.h"

#include "testenc/ImageContainer.h"
#include "testenc/LockEncoder.h"
#include "testenc/wx2/WX2CodeBlockWriter.h"
#include "testenc/wx2/WX2Dither.h"
#include "testenc/wx2/WX2Forward97.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace Parvix::testenc {

namespace {

// A row-major plane of doubles: sample (x, y) is stored at y * width + x.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<double> v;
    double& at(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
    double at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
};

Plane makePlane(int w, int h) {
    return {w, h, std::vector<double>(static_cast<std::size_t>(w) * h)};
}

// The decoder's YIQ to RGB matrix, inverted here in double precision.
constexpr double ToRgb[3][3] = {{1.0, 0.9452160596847534, 0.6327160596847534},
                                {1.0, -0.28935185074806213, -0.6018518805503845},
                                {1.0, -1.0995370149612427, 1.7129629850387573}};

// Solves ToRgb * yiq = rgb by Cramer's rule. Each out[k] is the determinant of the matrix with
// column k replaced by (r, g, b), divided by the matrix's own determinant.
void toYiq(double r, double g, double b, double out[3]) {
    const double(&m)[3][3] = ToRgb;
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    const double rhs[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        double a[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                a[i][j] = j == k ? rhs[i] : m[i][j];
            }
        }
        out[k] = det3(a) / d;
    }
}

// The planes the decoder's colour rules turn back into the picture.
std::vector<Plane> colourPlanes(const WX2Picture& p) {
    std::vector<Plane> planes(static_cast<std::size_t>(p.bands), makePlane(p.width, p.height));
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* s =
                &p.samples[(static_cast<std::size_t>(y) * p.width + x) * p.bands];
            if (p.bands == 1) {
                planes[0].at(x, y) = s[0];
                continue;
            }
            double rgb[3];
            if (p.bands == 3) {
                rgb[0] = s[0];
                rgb[1] = s[1];
                rgb[2] = s[2];
            } else {
                // The decoder makes c = 2 (255 - R) and takes K's plane as the part shared by
                // c, m and y beyond the black sample: so R = 255 - (C + K) / 2, plane K =
                // min(C, M, Y).
                for (int i = 0; i < 3; ++i) {
                    // Example: C = 100 and K = 50 give R = 255 - 150 / 2 = 180.
                    rgb[i] = 255.0 - (s[i] + s[3]) / 2.0;
                }
                // Example: C = 100, M = 40, Y = 70 give 40. The sample s[3] does not enter this
                // plane.
                planes[3].at(x, y) = std::min({s[0], s[1], s[2]});
            }
            double yiq[3];
            toYiq(rgb[0], rgb[1], rgb[2], yiq);
            for (int i = 0; i < 3; ++i) {
                planes[static_cast<std::size_t>(i)].at(x, y) = yiq[i];
            }
        }
    }
    return planes;
}

// One level of the forward transform: low and high halves by rows, then by columns.
// out[h][v]: h = 0 low-pass horizontally, v = 0 low-pass vertically.
void forward2D(const Plane& in, Plane out[2][2]) {
    // The low half gets the even positions and the high half the odd ones, so a width of 5 gives
    // lw = 3 and hw = 2.
    const int lw = (in.width + 1) / 2;
    const int hw = in.width / 2;
    const int lh = (in.height + 1) / 2;
    const int hh = in.height / 2;
    Plane rowsLow = makePlane(lw, in.height);
    Plane rowsHigh = makePlane(hw, in.height);
    for (int y = 0; y < in.height; ++y) {
        std::vector<double> row(in.v.begin() + static_cast<std::ptrdiff_t>(y) * in.width,
                                in.v.begin() + static_cast<std::ptrdiff_t>(y + 1) * in.width);
        const WX2Bands b = wx2Forward97(row);
        for (int x = 0; x < lw; ++x) {
            rowsLow.at(x, y) = b.low[static_cast<std::size_t>(x)];
        }
        for (int x = 0; x < hw; ++x) {
            rowsHigh.at(x, y) = b.high[static_cast<std::size_t>(x)];
        }
    }
    for (int h = 0; h < 2; ++h) {
        const Plane& src = h == 0 ? rowsLow : rowsHigh;
        out[h][0] = makePlane(src.width, lh);
        out[h][1] = makePlane(src.width, hh);
        for (int x = 0; x < src.width; ++x) {
            // Columns are copied out one at a time because the plane is stored row by row.
            std::vector<double> col(static_cast<std::size_t>(in.height));
            for (int y = 0; y < in.height; ++y) {
                col[static_cast<std::size_t>(y)] = src.at(x, y);
            }
            const WX2Bands b = wx2Forward97(col);
            for (int y = 0; y < lh; ++y) {
                out[h][0].at(x, y) = b.low[static_cast<std::size_t>(y)];
            }
            for (int y = 0; y < hh; ++y) {
                out[h][1].at(x, y) = b.high[static_cast<std::size_t>(y)];
            }
        }
    }
}

// The subband scale factors as the decoder derives them for a tree built at level 0.
constexpr long double Zeta = 1.1496044397354126;
constexpr long double InverseZeta = 0.8698644206960049;

// Multiplies the parent scale by Zeta for each low-pass direction and by InverseZeta for each
// high-pass one. The work is done in long double and rounded to float once at the end.
float childScale(float parent, int h, int v) {
    const long double fh = h == 0 ? Zeta : InverseZeta;
    const long double fv = v == 0 ? Zeta : InverseZeta;
    return static_cast<float>(fv * (fh * parent));
}

struct Subband {
    std::vector<Plane> bands;
    float scale = 1.0f;
};

// Subbands by number: 0 the coarsest low band, 3k-2..3k the details of level L-k+1.
std::vector<Subband> decompose(std::vector<Plane> planes, int levels) {
    // There are 3 * levels + 1 subbands. With levels = 0 only subband 0 remains, holding the
    // untransformed planes at scale 1.
    std::vector<Subband> subbands(static_cast<std::size_t>(3 * levels + 1));
    float scale = 1.0f;
    for (int j = 1; j <= levels; ++j) {
        // The first, finest level gets the highest numbers: with 3 levels, j = 1 fills subbands
        // 7..9 and j = 3 fills subbands 1..3.
        const int k = levels - j + 1;
        for (int hv = 0; hv < 3; ++hv) {
            subbands[static_cast<std::size_t>(3 * k - 2 + hv)].scale =
                childScale(scale, hv == 1 ? 0 : 1, hv == 0 ? 0 : 1);
        }
        scale = childScale(scale, 0, 0);
        for (Plane& p : planes) {
            Plane out[2][2];
            forward2D(p, out);
            subbands[static_cast<std::size_t>(3 * k - 2)].bands.push_back(std::move(out[1][0]));
            subbands[static_cast<std::size_t>(3 * k - 1)].bands.push_back(std::move(out[0][1]));
            subbands[static_cast<std::size_t>(3 * k)].bands.push_back(std::move(out[1][1]));
            // This level's low-low band becomes the input of the next level.
            p = std::move(out[0][0]);
        }
    }
    // After the loop, planes hold the coarsest low band of each colour plane. With no levels they
    // are the colour planes themselves.
    subbands[0].bands = std::move(planes);
    subbands[0].scale = scale;
    return subbands;
}

struct Block {
    int x0, y0, x1, y1;
};

// Splits size into pieces that cycle through the three lengths, clipping the last piece to what is
// left. Each length is raised to at least 1 so that bw / 2 = 0 cannot stall the loop. Example:
// size 10 with 2, 4, 6 gives 2, 4, 4.
std::vector<int> cuts(int size, int first, int second, int third) {
    std::vector<int> sizes;
    const int cycle[3] = {first, second, third};
    for (int at = 0, i = 0; at < size; ++i) {
        const int s = std::min(std::max(cycle[i % 3], 1), size - at);
        sizes.push_back(s);
        at += s;
    }
    return sizes;
}

// Builds inclusive block rectangles column by column, clipping the last row of each column at the
// height.
std::vector<Block> layoutBlocks(int width, int height, const WX2EncodeOptions& o) {
    const int bw = o.blockWidth;
    const int bh = o.blockHeight;
    const std::vector<int> widths =
        o.irregularBlocks ? cuts(width, bw / 2, bw, bw + bw / 2) : cuts(width, bw, bw, bw);
    std::vector<Block> blocks;
    int x = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const int rowHeight = o.irregularBlocks && c % 2 == 1 ? 2 * bh : bh;
        for (int y = 0; y < height; y += rowHeight) {
            blocks.push_back({x, y, x + widths[c] - 1, std::min(y + rowHeight, height) - 1});
        }
        x += widths[c];
    }
    // Row by row of the grid, as a decoder visits them.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    return blocks;
}

// Writes the value big-endian, most significant byte first.
void putU32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Overwrites a 4-byte placeholder written earlier with the value in the same big-endian order.
void patchU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

// Offsets count bytes from the start of the stream, including the header.
std::uint32_t offsetOf(const Bytes& b) {
    return static_cast<std::uint32_t>(b.size());
}

// The first matching entry wins. Absent and NoBlocks entries match any band of their subband, and
// the other forms match only their own band.
std::optional<WX2ZeroForm> zeroForm(const WX2EncodeOptions& o, int subband, int band) {
    for (const WX2ZeroedBand& z : o.zeroed) {
        const bool wholeSubband = z.form == WX2ZeroForm::Absent || z.form == WX2ZeroForm::NoBlocks;
        if (z.subband == subband && (wholeSubband || z.band == band)) {
            return z.form;
        }
    }
    return std::nullopt;
}

// The quantised coefficients of one band of one code block, in raster order.
std::vector<std::int32_t> quantiseCodeBlock(const Plane& plane, const Block& cb, float t,
                                            bool dither, int subband) {
    std::vector<std::int32_t> q;
    for (int y = cb.y0; y <= cb.y1; ++y) {
        for (int x = cb.x0; x <= cb.x1; ++x) {
            double c = plane.at(x, y);
            if (dither) {
                c += static_cast<double>(t) *
                     wx2Dither((y + wx2DitherY(subband)) % 128, (x + wx2DitherX(subband)) % 128);
            }
            // Example with t = 0.25: 0.3 gives floor(1.2 + 0.44) = 1, and -0.1 gives floor(0.84) =
            // 0.
            const std::int32_t v = wx2Quantize(c, t);
            // Each value must fit a signed 16-bit range. The check also covers code blocks that
            // are zeroed afterwards.
            if (v < -32768 || v > 32767) {
                throw std::invalid_argument("step too fine: a coefficient needs more than 16 bits");
            }
            q.push_back(v);
        }
    }
    return q;
}

void writeBand(Bytes& out, const Plane& plane, const Block& block, const WX2EncodeOptions& o,
               float scale, bool zero, const std::vector<int>& zeroedCodeBlocks, bool dither,
               int subband, WX2BandLayout& layout) {
    // The effective step is the option step divided by the subband scale: step 0.25 and scale 1.25
    // give t = 0.2.
    const float t = static_cast<float>(1.0 / static_cast<double>(scale) * o.step);
    std::vector<std::vector<std::int32_t>> quantised;
    const int bw = block.x1 - block.x0 + 1;
    const int bh = block.y1 - block.y0 + 1;
    std::array<std::uint64_t, 256> symbolCounts{};
    // Code blocks tile the block row by row and are clipped at its right and bottom edges. Their
    // index k, counted in this order, is what codeBlocksCodedZero refers to.
    for (int y = 0; y < bh; y += o.codeBlockHeight) {
        for (int x = 0; x < bw; x += o.codeBlockWidth) {
            const Block cb{block.x0 + x, block.y0 + y,
                           block.x0 + std::min(x + o.codeBlockWidth, bw) - 1,
                           block.y0 + std::min(y + o.codeBlockHeight, bh) - 1};
            std::vector<std::int32_t> q = quantiseCodeBlock(plane, cb, t, dither, subband);
            const int k = static_cast<int>(quantised.size());
            if (zero || std::find(zeroedCodeBlocks.begin(), zeroedCodeBlocks.end(), k) !=
                            zeroedCodeBlocks.end()) {
                std::fill(q.begin(), q.end(), 0);
            }
            // Symbols are counted after zeroing, so a fitted table matches exactly what gets
            // coded.
            wx2CountSymbols(q, symbolCounts);
            quantised.push_back(std::move(q));
        }
    }
    // A band without symbols keeps the full table, which a fitted one cannot be made from.
    const bool fitted = o.fittedTables && std::any_of(symbolCounts.begin(), symbolCounts.end(),
                                                      [](std::uint64_t n) { return n > 0; });
    const WX2FullTable full;
    const std::optional<WX2FittedTable> fit =
        fitted ? std::optional<WX2FittedTable>(std::in_place, symbolCounts) : std::nullopt;
    const std::array<std::uint8_t, 16>& tableCounts = fit ? fit->counts : full.counts;
    const std::vector<std::uint8_t>& tableValues = fit ? fit->values : full.values;
    std::vector<Bytes> codeBlocks;
    for (const std::vector<std::int32_t>& q : quantised) {
        // Each encoding ends with the two default `next` bytes. The resize drops them, so each
        // stored code block runs straight into whatever follows it in the stream, and the recorded
        // size excludes them.
        Bytes bytes = fit ? wx2EncodeCodeBlock(q, *fit) : wx2EncodeCodeBlock(q);
        bytes.resize(bytes.size() - 2);
        codeBlocks.push_back(std::move(bytes));
    }
    // The FF AA marker is followed by the tables, and layout.tables is the offset just past the
    // marker.
    out.push_back(0xFF);
    out.push_back(0xAA);
    layout.present = true;
    layout.tables = offsetOf(out);
    layout.valueCount = static_cast<std::uint32_t>(tableValues.size());
    Bytes counts(tableCounts.begin(), tableCounts.end());
    Bytes values(tableValues.begin(), tableValues.end());
    // Counts and values are enciphered in separate calls, each starting its feedback afresh. An
    // empty value list is left as it is.
    if (!o.tableKey.empty()) {
        counts = bfCfb64(o.tableKey, std::move(counts), true);
        if (!values.empty())
            values = bfCfb64(o.tableKey, std::move(values), true);
    }
    out.insert(out.end(), counts.begin(), counts.end());
    out.insert(out.end(), values.begin(), values.end());
    std::uint32_t stepBits = 0;
    // The step is stored as the raw bit pattern of the float, written big-endian like the other
    // fields.
    std::memcpy(&stepBits, &o.step, 4);
    putU32(out, stepBits);
    putU32(out, static_cast<std::uint32_t>(o.codeBlockWidth));
    putU32(out, static_cast<std::uint32_t>(o.codeBlockHeight));
    // The code-block offset table comes next, at 4 bytes per entry, so the first code block starts
    // just past it. Example: with out at 100 bytes and 3 code blocks, the first starts at 112.
    std::uint32_t at = offsetOf(out) + 4 * static_cast<std::uint32_t>(codeBlocks.size());
    for (const Bytes& cb : codeBlocks) {
        putU32(out, at);
        layout.codeBlocks.push_back({at, static_cast<std::uint32_t>(cb.size())});
        at += static_cast<std::uint32_t>(cb.size());
    }
    for (const Bytes& cb : codeBlocks) {
        out.insert(out.end(), cb.begin(), cb.end());
    }
}

// The size of subband `number` of an image of width x height and `levels` levels: the low band
// of level j is ceil(size / 2) of level j - 1, a detail band's high-pass side floor(size / 2).
std::array<std::uint64_t, 2> subbandSize(std::uint64_t width, std::uint64_t height, int levels,
                                         int number) {
    // Detail subbands 3k-2..3k come from halving levels - k times and then splitting once more.
    // Example: a 101 x 75 image with 1 level, subband 1: no halvings, kind 0, size {50, 38}.
    const int halvings = number == 0 ? levels : levels - (number + 2) / 3;
    for (int j = 0; j < halvings; ++j) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    if (number == 0)
        return {width, height};
    // This matches decompose: subband 3k-2 is out[1][0], 3k-1 is out[0][1] and 3k is out[1][1].
    const int kind = (number + 2) % 3; // 0 high across, 1 high down, 2 both
    return {kind == 1 ? (width + 1) / 2 : width / 2, kind == 0 ? (height + 1) / 2 : height / 2};
}

// Blocks without band data right of and below the picture's, up to the stored size.
std::vector<Block> blocksBeyond(int width, int height, const std::array<std::uint64_t, 2>& size) {
    // Adds at most two blocks: a right strip over the picture's rows, and a bottom strip across
    // the whole stored width. No block is added when the stored size does not exceed the
    // picture's.
    std::vector<Block> out;
    const auto last = [](std::uint64_t extent) { return static_cast<int>(extent - 1); };
    if (size[0] > std::uint64_t(width))
        out.push_back({width, 0, last(size[0]), height - 1});
    if (size[1] > std::uint64_t(height))
        out.push_back({0, height, last(size[0]), last(size[1])});
    return out;
}

// Writes FF AC, the two dither bytes and the block count. Each block record then holds one offset
// per band, left 0 until patched, followed by x0, y0, x1 and y1. The band data follows the
// records.
void writeSection(Bytes& out, const Subband& s, int number, const WX2EncodeOptions& o,
                  bool noBlocks, WX2SubbandLayout& layout) {
    const int bands = static_cast<int>(s.bands.size());
    std::vector<Block> blocks =
        noBlocks ? std::vector<Block>{} : layoutBlocks(s.bands[0].width, s.bands[0].height, o);
    // Blocks at this index and beyond come from blocksBeyond and are forced to have no data.
    const std::size_t pictureBlocks = blocks.size();
    if (o.storedSize && !noBlocks) {
        const std::vector<Block> beyond =
            blocksBeyond(s.bands[0].width, s.bands[0].height,
                         subbandSize((*o.storedSize)[0], (*o.storedSize)[1], o.levels, number));
        blocks.insert(blocks.end(), beyond.begin(), beyond.end());
    }
    layout.present = true;
    layout.ditherX = wx2DitherX(number);
    layout.ditherY = wx2DitherY(number);
    layout.blocks.assign(blocks.size(), {true, std::vector<WX2BandLayout>(bands)});
    // The column and row grid is recorded only for regular blocks. It is built with the same cuts
    // call as layoutBlocks, so grid numbering matches block order.
    if (!blocks.empty() && !o.irregularBlocks) {
        for (int w : cuts(s.bands[0].width, o.blockWidth, o.blockWidth, o.blockWidth))
            layout.columnWidths.push_back(static_cast<std::uint32_t>(w));
        for (int h : cuts(s.bands[0].height, o.blockHeight, o.blockHeight, o.blockHeight))
            layout.rowHeights.push_back(static_cast<std::uint32_t>(h));
    }
    const std::size_t section = out.size();
    out.push_back(0xFF);
    out.push_back(0xAC);
    out.push_back(wx2DitherX(number));
    out.push_back(wx2DitherY(number));
    putU32(out, static_cast<std::uint32_t>(blocks.size()));
    for (const Block& b : blocks) {
        for (int i = 0; i < bands; ++i) {
            putU32(out, 0);
        }
        putU32(out, static_cast<std::uint32_t>(b.x0));
        putU32(out, static_cast<std::uint32_t>(b.y0));
        putU32(out, static_cast<std::uint32_t>(b.x1));
        putU32(out, static_cast<std::uint32_t>(b.y1));
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // A record's offset is 8 header bytes (marker, two dither bytes, count) plus 4 * (bands +
        // 4) bytes per earlier record. Example with 3 bands: record 2 starts at section + 64.
        const std::size_t record = section + 8 + i * 4 * static_cast<std::size_t>(bands + 4);
        const std::pair<int, int> key{number, static_cast<int>(i)};
        auto listed = [&](const std::vector<std::pair<int, int>>& list) {
            return std::find(list.begin(), list.end(), key) != list.end();
        };
        // Blocks without data keep every band offset at 0.
        const bool noData = listed(o.blocksWithoutData) || i >= pictureBlocks;
        const bool zeroBlock = listed(o.blocksCodedZero);
        std::vector<int> zeroedCodeBlocks;
        for (const auto& [zs, zb, zk] : o.codeBlocksCodedZero) {
            if (zs == number && zb == static_cast<int>(i))
                zeroedCodeBlocks.push_back(zk);
        }
        layout.blocks[i].hasData = !noData;
        for (int b = 0; b < bands && !noData; ++b) {
            const std::optional<WX2ZeroForm> form = zeroForm(o, number, b);
            // NoBandData leaves this band's offset at 0. Any other zero form codes the band as
            // zeros.
            if (form == WX2ZeroForm::NoBandData) {
                continue;
            }
            patchU32(out, record + 4 * static_cast<std::size_t>(b), offsetOf(out));
            // Only band 0 is dithered, and only when the dither option is set.
            writeBand(out, s.bands[static_cast<std::size_t>(b)], blocks[i], o, s.scale,
                      form.has_value() || zeroBlock, zeroedCodeBlocks, o.dither && b == 0, number,
                      layout.blocks[i].bands[static_cast<std::size_t>(b)]);
        }
    }
}

void checkOptions(const WX2Picture& p, const WX2EncodeOptions& o) {
    if (p.bands != 1 && p.bands != 3 && p.bands != 4) {
        throw std::invalid_argument("bands must be 1, 3 or 4");
    }
    if (p.width < 1 || p.height < 1 ||
        p.samples.size() != static_cast<std::size_t>(p.width) * p.height * p.bands) {
        throw std::invalid_argument("picture size and samples disagree");
    }
    // !(step > 0) also rejects a NaN step.
    if (o.levels < 0 || o.levels > 12 || !(o.step > 0.0f) || o.blockWidth < 1 ||
        o.blockHeight < 1 || o.codeBlockWidth < 1 || o.codeBlockHeight < 1) {
        throw std::invalid_argument("options out of range");
    }
}

} // namespace

// The result wraps modulo 256: subband 5 gives 285, stored as 29.
std::uint8_t wx2DitherX(int subband) {
    return static_cast<std::uint8_t>(37 * subband + 100);
}

// The result wraps modulo 256: subband 3 gives 249.
std::uint8_t wx2DitherY(int subband) {
    return static_cast<std::uint8_t>(53 * subband + 90);
}

std::vector<std::uint8_t> wx2EncodeFile(const WX2Picture& picture, const WX2EncodeOptions& options,
                                        WX2FileLayout* layout) {
    checkOptions(picture, options);
    const std::vector<Subband> subbands = decompose(colourPlanes(picture), options.levels);
    WX2FileLayout unused;
    // A local stands in when no layout is wanted, so the writers always have somewhere to record.
    WX2FileLayout& where = layout ? *layout : unused;
    where.subbands.assign(subbands.size(), {});
    // A file coded without dither says so, or a decoder that follows the format subtracts it.
    const std::optional<Bytes> metadata =
        options.metadata || options.dither
            ? options.metadata
            : std::optional<Bytes>(classicalMetadata({{"IMAGE::NO_DITHER", "1"}}));
    // The header is this tag and these three bytes, then bands, levels, width and height as
    // big-endian 32-bit values.
    Bytes out{'w', 'a', 'v', 'x', 1, 1, 0};
    putU32(out, static_cast<std::uint32_t>(picture.bands));
    putU32(out, static_cast<std::uint32_t>(options.levels));
    // storedSize replaces the picture's size in the header only, and writeSection uses it to add
    // the blocks beyond the picture.
    putU32(out, options.storedSize ? (*options.storedSize)[0]
                                   : static_cast<std::uint32_t>(picture.width));
    putU32(out, options.storedSize ? (*options.storedSize)[1]
                                   : static_cast<std::uint32_t>(picture.height));
    // The table holds one offset per subband, indexed by subband number. An Absent subband's entry
    // stays 0.
    const std::size_t table = out.size();
    for (std::size_t i = 0; i < subbands.size(); ++i) {
        putU32(out, 0);
    }
    std::size_t metadataField = 0;
    if (metadata) {
        out.push_back(0xFF);
        out.push_back(0xD0);
        metadataField = out.size();
        putU32(out, 0);
    }
    if (const auto& v = options.validRegion) {
        out.push_back(0xFF);
        out.push_back(0xD2);
        for (std::uint32_t f : {v->x0, v->y0, v->x1, v->y1, v->shift}) {
            putU32(out, f);
        }
    }
    out.push_back(0xFF);
    out.push_back(0xD3);
    for (std::size_t n = 0; n < subbands.size(); ++n) {
        // Reversing changes only the write order. Table entry i still points at subband i's
        // section.
        const std::size_t i = options.sectionsReversed ? subbands.size() - 1 - n : n;
        const int number = static_cast<int>(i);
        const std::optional<WX2ZeroForm> form = zeroForm(options, number, 0);
        if (form == WX2ZeroForm::Absent) {
            continue;
        }
        patchU32(out, table + 4 * i, offsetOf(out));
        writeSection(out, subbands[i], number, options, form == WX2ZeroForm::NoBlocks,
                     where.subbands[i]);
    }
    // The stream ends either with FF D1 and the metadata records, or with FF D9 when there is no
    // metadata.
    if (metadata) {
        patchU32(out, metadataField, offsetOf(out));
        out.push_back(0xFF);
        out.push_back(0xD1);
        out.insert(out.end(), metadata->begin(), metadata->end());
    } else {
        out.push_back(0xFF);
        out.push_back(0xD9);
    }
    return out;
}

} // namespace Parvix::testenc
