#include "testenc/wx2/WX2CodeBlockWriter.h"
#include "wavix/wx2/WX2BlockValues.h"
#include "wavix/wx2/WX2CodeBlockCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Coefficients = std::vector<std::int32_t>;

// A 4 x 3 code block: values coded by their own symbols and by an escape with raw bits, runs
// between them and a last run to the block's end.
const Coefficients kBlock{5, 0, 0, -3, 0, 0, 0, 0, 200, 0, 1, 0};
constexpr std::uint64_t kWidth = 4;
constexpr std::uint64_t kHeight = 3;
// Another picture's code block of the same size.
const Coefficients kOtherBlock{0, 7, -2, 0, 0, 0, 0, 0, 0, 60, -9, 0};

// The two bytes after the code block, a marker, as the server sends them with it.
constexpr std::array<std::uint8_t, 2> kNext{0xFF, 0xA3};

// One band's table: the one of 8-bit codes every block of the default coding has, or one fitted
// to the symbols of kBlock.
struct Table {
    std::array<std::uint8_t, 16> counts{};
    Bytes values;
};

Table fullTable() {
    const testenc::WX2FullTable full;
    return {full.counts, full.values};
}

testenc::WX2FittedTable fittedTo(const Coefficients& coefficients) {
    std::array<std::uint64_t, 256> symbols{};
    testenc::wx2CountSymbols(coefficients, symbols);
    return testenc::WX2FittedTable(symbols);
}

Bytes encoded(const Coefficients& coefficients, bool fitted, const Coefficients& tableOf = kBlock) {
    return fitted ? testenc::wx2EncodeCodeBlock(coefficients, fittedTo(tableOf), kNext)
                  : testenc::wx2EncodeCodeBlock(coefficients, kNext);
}

bool fits(const Table& table, const Bytes& bytes, std::uint64_t width = kWidth,
          std::uint64_t height = kHeight) {
    WX2HeaderBand band;
    band.empty = false;
    band.counts = table.counts;
    band.values = table.values;
    const WX2BlockHeaderValue header({band});
    const WX2CodeBlockValue codeBlock({bytes});
    return wx2CodeBlockFitsHeader(header, codeBlock, width, height);
}

// The code block's bytes without the two after it, and those two put back after `edit`.
Bytes edited(Bytes bytes, const std::function<void(Bytes&)>& edit) {
    bytes.resize(bytes.size() - 2);
    edit(bytes);
    bytes.insert(bytes.end(), kNext.begin(), kNext.end());
    return bytes;
}

struct Row {
    std::string name;
    bool fitted;
    Bytes bytes;
    bool fits;
};

std::vector<Row> rowsOf(bool fitted) {
    const std::string coding = fitted ? "fitted table: " : "one table of 8-bit codes: ";
    const Bytes exact = encoded(kBlock, fitted);
    // The same values with one more zero at the end: its last run ends a coefficient past the
    // block of 12.
    Coefficients longer = kBlock;
    longer.push_back(0);
    std::vector<Row> rows{
        {"the code block as encoded", fitted, exact, true},
        {"one byte left over before the bytes after it", fitted,
         edited(exact, [](Bytes& b) { b.push_back(0x5A); }), false},
        {"a last run past the block's end", fitted, encoded(longer, fitted), false},
        {"cut short by its last byte", fitted, edited(exact, [](Bytes& b) { b.pop_back(); }),
         false},
        {"without the two bytes after it", fitted, Bytes(exact.begin(), exact.end() - 2), false},
        {"another picture's code block", fitted,
         fitted ? encoded(kOtherBlock, true, kOtherBlock) : encoded(kOtherBlock, false),
         // Under one table of 8-bit codes for all, another block of the same size is as exact
         // as the block's own: nothing tells them apart.
         !fitted},
    };
    for (Row& row : rows)
        row.name = coding + row.name;
    return rows;
}

// Whole code blocks of every kind of row, under both codings, and the padding an encoder may
// write beside what it never writes.
TEST(WX2CodeBlockCheck, AcceptsExactlyTheCodeBlockOfItsCoefficients) {
    std::vector<Row> rows = rowsOf(false);
    for (Row& row : rowsOf(true))
        rows.push_back(std::move(row));
    // Hand-made under the table of 8-bit codes, where a byte is a symbol (0..254) and 255 has the
    // 9-bit code 111111110: the values 75 (symbol 255) and 201 (escape 101, then 8 raw bits)
    // take 25 bits, so the last byte is the 1 of 201 and seven 1 bits of padding, an 0xFF with
    // 0x00 stuffed after it. Each body between FF A3 and the marker after it.
    const std::vector<std::tuple<std::string, Bytes, bool>> handMade{
        {"75 and 201, padded to an 0xFF and its stuffed 0x00",
         {0xFF, 0x00, 0x32, 0xE4, 0xFF, 0x00},
         true},
        {"the same, the stuffed 0x00 missing", {0xFF, 0x00, 0x32, 0xE4, 0xFF}, false},
        {"the same, padded with 0 bits", {0xFF, 0x00, 0x32, 0xE4, 0x80}, false},
        {"the same, a whole byte of padding more",
         {0xFF, 0x00, 0x32, 0xE4, 0xFF, 0x00, 0xFF, 0x00},
         false},
        {"the same, a marker inside it", {0xFF, 0x00, 0x32, 0xFF, 0xD9, 0xE4, 0xFF, 0x00}, false},
    };
    for (const auto& [name, body, exact] : handMade) {
        Bytes bytes{0xFF, 0xA3};
        for (const std::uint8_t b : body)
            bytes.push_back(b);
        bytes.push_back(kNext[0]);
        bytes.push_back(kNext[1]);
        rows.push_back(
            {"one table of 8-bit codes, 2 x 1: " + name, false, std::move(bytes), exact});
    }
    const Table full = fullTable();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.name.find("2 x 1") != std::string::npos) {
            EXPECT_EQ(fits(full, row.bytes, 2, 1), row.fits);
            continue;
        }
        if (row.fitted) {
            const testenc::WX2FittedTable fitted = fittedTo(kBlock);
            EXPECT_EQ(fits({fitted.counts, fitted.values}, row.bytes), row.fits);
        } else {
            EXPECT_EQ(fits(full, row.bytes), row.fits);
        }
    }
}

// The code block whose coefficients are all zero is FF A3 and the marker after it alone; bytes
// between them, or no marker, are none.
TEST(WX2CodeBlockCheck, AnEmptyCodeBlockIsItsMarkerAlone) {
    const Table full = fullTable();
    const Coefficients zeros(kWidth * kHeight, 0);
    const Bytes empty = testenc::wx2EncodeCodeBlock(zeros, kNext);
    ASSERT_EQ(empty, (Bytes{0xFF, 0xA3, 0xFF, 0xA3}));
    EXPECT_TRUE(fits(full, empty));
    EXPECT_FALSE(fits(full, Bytes{0xFF, 0xA3, 0x00, 0xFF, 0xA3}));
    EXPECT_FALSE(fits(full, Bytes{0xFF, 0xA3, 0xFF, 0x00}));
    EXPECT_FALSE(fits(full, Bytes{0xFF, 0xA3}));
}

// One flipped byte: where it makes a run of a value or moves where the coefficients end, the
// check sees it; where it turns values into others, under either table, the code block is as
// exact as before, which only a stored copy's digest tells.
TEST(WX2CodeBlockCheck, AFlippedByteIsSeenWhereItChangesTheBlocksLength) {
    const Table full = fullTable();
    const Bytes exact = encoded(kBlock, false);
    // The body starts with the symbol of 5 (185), then the run of 2.
    ASSERT_EQ(exact[2], 185);
    ASSERT_EQ(exact[3], 2);
    const std::vector<std::tuple<std::string, std::size_t, std::uint8_t, bool>> flips{
        {"a value made another value", 2, 186, true}, {"a value made a run", 2, 3, false},
        {"a run made longer", 3, 9, false},           {"a run made a value", 3, 181, false},
        {"the marker's second byte", 1, 0xA4, false},
    };
    for (const auto& [name, at, to, still] : flips) {
        SCOPED_TRACE(name);
        Bytes flipped = exact;
        flipped[at] = to;
        EXPECT_EQ(fits(full, flipped), still);
    }
    // Under the fitted table each coded byte inverted in turn: most make the symbols miss the
    // block's end, but the third turns values into others and leaves the block exact.
    const testenc::WX2FittedTable fitted = fittedTo(kBlock);
    const Bytes exactFitted = encoded(kBlock, true);
    ASSERT_EQ(exactFitted.size(), 8u);
    for (const auto& [at, still] :
         {std::pair{2, false}, std::pair{3, false}, std::pair{4, true}, std::pair{5, false}}) {
        SCOPED_TRACE(at);
        Bytes flipped = exactFitted;
        flipped[std::size_t(at)] = std::uint8_t(~flipped[std::size_t(at)]);
        EXPECT_EQ(fits({fitted.counts, fitted.values}, flipped), still);
    }
}

} // namespace
} // namespace Parvix
