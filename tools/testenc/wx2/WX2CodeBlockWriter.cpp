/*
 * Encodes code blocks of integer coefficients as canonical prefix codes over a 256-symbol
 * alphabet. Symbols stand for zero runs and values, some followed by raw bits. WX2BitWriter packs
 * bits most significant first and stuffs a zero byte after each 0xFF. Callers either use the fixed
 * full table or first accumulate symbol counts with wx2CountSymbols and build a WX2FittedTable
 * from them. Both paths share one template symbol walk, so the counting and the writing see
 * exactly the same symbols.
 */
#include "testenc/wx2/WX2CodeBlockWriter.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace Parvix::testenc {

// Codes of equal length are consecutive, and each longer length starts at the next code shifted
// left. For example, two codes of length 2 are 00 and 01, and the first code of length 3 is then
// 100.
std::vector<WX2Code> wx2CanonicalCodes(std::span<const std::uint8_t, 16> counts) {
    std::vector<WX2Code> codes;
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) {
            codes.push_back({code++, length});
        }
        code <<= 1;
    }
    return codes;
}

void WX2BitWriter::put(std::uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((bits >> i) & 1u);
        if (++m_count == 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(m_acc));
            // After every 0xFF byte a 0x00 is inserted.
            if (m_acc == 0xFF) {
                m_bytes.push_back(0x00);
            }
            m_acc = 0;
            m_count = 0;
        }
    }
}

std::vector<std::uint8_t> WX2BitWriter::finish() {
    // Pads the last partial byte with 1 bits. It moves the buffer out, so it is meant to be called
    // once.
    while (m_count != 0) {
        put(1, 1);
    }
    return std::move(m_bytes);
}

WX2FullTable::WX2FullTable() {
    // 255 codes of 8 bits and one of 9: values 0 to 254 get 0x00 to 0xFE, and value 255 gets
    // 111111110, so no code is all ones.
    counts[7] = 255;
    counts[8] = 1;
    for (int v = 0; v < 256; ++v) {
        values.push_back(static_cast<std::uint8_t>(v));
    }
}

namespace {

// Writes symbols under a table's codes, and the raw bits that follow some of them.
class CodedSymbols {
public:
    CodedSymbols(WX2BitWriter& out, const std::array<WX2Code, 256>& codes)
        : m_out(out), m_codes(codes) {}
    void symbol(int s) {
        const WX2Code code = m_codes[std::size_t(s)];
        // A length of 0 marks a symbol with no code, e.g. one a fitted table never counted.
        if (code.length == 0)
            throw std::invalid_argument("a symbol the table does not hold");
        m_out.put(code.code, code.length);
    }
    void raw(std::uint32_t bits, int length) { m_out.put(bits, length); }

private:
    WX2BitWriter& m_out;
    const std::array<WX2Code, 256>& m_codes;
};

// Counts the symbols instead of writing them.
class SymbolCounts {
public:
    // Only adds to the given counts, so several blocks can be tallied into one array before
    // fitting a table.
    explicit SymbolCounts(std::array<std::uint64_t, 256>& counts) : m_counts(counts) {}
    void symbol(int s) { ++m_counts[std::size_t(s)]; }
    void raw(std::uint32_t, int) {}

private:
    std::array<std::uint64_t, 256>& m_counts;
};

template <class Out>
void putRun(Out& out, std::uint32_t run) {
    // Runs of 1 to 100 are their own symbol, and 101 to 255 are symbol 105 with 8 raw bits. Longer
    // runs take chunks of up to 65535 under symbol 106. For example, 70000 becomes 106 with 65535,
    // then 106 with 4465. A zero run writes nothing.
    while (run > 0) {
        if (run <= 100) {
            out.symbol(static_cast<int>(run));
            return;
        }
        if (run <= 255) {
            out.symbol(105);
            out.raw(run, 8);
            return;
        }
        const std::uint32_t part = run > 0xFFFF ? 0xFFFF : run;
        out.symbol(106);
        out.raw(part, 16);
        run -= part;
    }
}

template <class Out>
void putValue(Out& out, std::int32_t v) {
    // Zero never reaches here. Values -73 to 75 map to symbols 107 to 255. Larger magnitudes up to
    // 255 use symbol 101 (positive) or 102 (negative) plus the 8-bit magnitude. The rest of the
    // 16-bit range uses 103 with the 16-bit two's complement pattern.
    if (v >= -73 && v <= 75) {
        out.symbol(v + 180);
    } else if (v > 0 && v <= 255) {
        out.symbol(101);
        out.raw(static_cast<std::uint32_t>(v), 8);
    } else if (v < 0 && v >= -255) {
        out.symbol(102);
        out.raw(static_cast<std::uint32_t>(-v), 8);
    } else if (v >= -32768 && v <= 32767) {
        out.symbol(103);
        out.raw(static_cast<std::uint16_t>(v), 16);
    } else {
        throw std::out_of_range("coefficient beyond 16 bits");
    }
}

// The symbols of a code block's coefficients; whether it has any.
template <class Out>
bool putCoefficients(Out& out, std::span<const std::int32_t> coefficients) {
    std::uint32_t run = 0;
    bool any = false;
    for (std::int32_t v : coefficients) {
        if (v == 0) {
            ++run;
            continue;
        }
        putRun(out, run);
        run = 0;
        putValue(out, v);
        any = true;
    }
    // Trailing zeros need no symbols: the decoder stops at the last requested coefficient, but a
    // caller asking for every row still needs the run to reach the end.
    if (any)
        putRun(out, run);
    return any;
}

std::array<WX2Code, 256> codesOf(const std::array<std::uint8_t, 16>& counts,
                                 const std::vector<std::uint8_t>& values) {
    std::array<WX2Code, 256> codes{};
    const std::vector<WX2Code> canonical = wx2CanonicalCodes(counts);
    // The k-th canonical code goes to the k-th listed value; symbols not listed keep length 0.
    for (std::size_t k = 0; k < canonical.size() && k < values.size(); ++k)
        codes[values[k]] = canonical[k];
    return codes;
}

std::vector<std::uint8_t> encodeWith(std::span<const std::int32_t> coefficients,
                                     const std::array<WX2Code, 256>& codes,
                                     std::array<std::uint8_t, 2> next) {
    WX2BitWriter out;
    CodedSymbols symbols(out, codes);
    // The two marker bytes always lead; an all-zero block is just the marker followed by the two
    // next bytes, with no padded body.
    std::vector<std::uint8_t> bytes{0xFF, 0xA3};
    if (putCoefficients(symbols, coefficients)) {
        const std::vector<std::uint8_t> body = out.finish();
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    bytes.insert(bytes.end(), next.begin(), next.end());
    return bytes;
}

} // namespace

std::vector<std::uint8_t> wx2EncodeCodeBlock(std::span<const std::int32_t> coefficients,
                                             std::array<std::uint8_t, 2> next) {
    const WX2FullTable table;
    return encodeWith(coefficients, codesOf(table.counts, table.values), next);
}

void wx2CountSymbols(std::span<const std::int32_t> coefficients,
                     std::array<std::uint64_t, 256>& counts) {
    SymbolCounts out(counts);
    (void)putCoefficients(out, coefficients);
}

WX2FittedTable::WX2FittedTable(const std::array<std::uint64_t, 256>& symbolCounts) {
    // Code lengths by repeatedly joining the two rarest subtrees, with one reserved symbol (the
    // 257th, rarest of all) so that no code is all ones; then lengths past 16 are folded back
    // and the reserved code dropped.
    constexpr int kSymbols = 257;
    // Symbols with a zero count take no part and get no code (size stays 0); slot 256 is the
    // reserved symbol with count 1.
    std::array<std::uint64_t, kSymbols> freq{};
    std::copy(symbolCounts.begin(), symbolCounts.end(), freq.begin());
    freq[256] = 1;
    std::array<int, kSymbols> size{};
    std::array<int, kSymbols> chain;
    chain.fill(-1);
    for (;;) {
        int c1 = -1;
        int c2 = -1;
        for (int i = 0; i < kSymbols; ++i) {
            if (freq[std::size_t(i)] == 0)
                continue;
            // Finds the two smallest nonzero counts, c1 the smallest and c2 the next. With <=, a
            // later index wins ties. The loop stops when only one subtree remains.
            if (c1 < 0 || freq[std::size_t(i)] <= freq[std::size_t(c1)]) {
                c2 = c1;
                c1 = i;
            } else if (c2 < 0 || freq[std::size_t(i)] <= freq[std::size_t(c2)]) {
                c2 = i;
            }
        }
        if (c2 < 0)
            break;
        freq[std::size_t(c1)] += freq[std::size_t(c2)];
        freq[std::size_t(c2)] = 0;
        // chain links the members of each subtree as a list from its root; every member of c1's
        // list, then of c2's appended list, gains one level of depth.
        for (int i = c1;; i = chain[std::size_t(i)]) {
            ++size[std::size_t(i)];
            if (chain[std::size_t(i)] < 0) {
                chain[std::size_t(i)] = c2;
                break;
            }
        }
        for (int i = c2; i >= 0; i = chain[std::size_t(i)])
            ++size[std::size_t(i)];
    }
    // Histogram of code lengths by depth; depths can reach 256, so the array is sized generously.
    std::array<int, 2 * kSymbols> lengths{};
    for (int i = 0; i < kSymbols; ++i)
        if (size[std::size_t(i)] > 0)
            ++lengths[std::size_t(size[std::size_t(i)])];
    for (int i = 2 * kSymbols - 1; i > 16; --i) {
        while (lengths[std::size_t(i)] > 0) {
            int j = i - 2;
            while (lengths[std::size_t(j)] == 0)
                --j;
            // Removes two leaves of depth i and adds one at depth i - 1. A leaf at the next
            // shorter nonempty depth j is then replaced by two at j + 1. The leaf count stays the
            // same and the code still fills the tree exactly.
            lengths[std::size_t(i)] -= 2;
            ++lengths[std::size_t(i - 1)];
            lengths[std::size_t(j + 1)] += 2;
            --lengths[std::size_t(j)];
        }
    }
    int longest = 16;
    while (lengths[std::size_t(longest)] == 0)
        --longest;
    // Drops one code of the longest length, the reserved symbol's, so the all-ones code at that
    // length stays unused.
    --lengths[std::size_t(longest)];
    for (int i = 1; i <= 16; ++i)
        counts[std::size_t(i - 1)] = static_cast<std::uint8_t>(lengths[std::size_t(i)]);
    // Shortest codes first; the folding keeps the symbols' order by length.
    for (int length = 1; length < 2 * kSymbols; ++length)
        for (int s = 0; s < 256; ++s)
            if (size[std::size_t(s)] == length)
                values.push_back(static_cast<std::uint8_t>(s));
}

std::vector<std::uint8_t> wx2EncodeCodeBlock(std::span<const std::int32_t> coefficients,
                                             const WX2FittedTable& table,
                                             std::array<std::uint8_t, 2> next) {
    // Same as the fixed-table overload, but codes come from a table fitted to counted symbols; any
    // symbol absent from it throws while writing.
    return encodeWith(coefficients, codesOf(table.counts, table.values), next);
}

} // namespace Parvix::testenc
