/*
 * Compares the coder's context tables with the JPEG 2000 rows written out here. It checks the
 * significance context for LL, HL and HH subbands over all 256 neighbour flag sets, and which
 * table each subband index selects. It also checks the sign context and xor bit for every
 * consistent flag set, and the states a context set takes after reset.
 */
#include "wavix/wx3/WX3ContextSet.h"
#include "wavix/wx3/WX3ContextTables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Parvix {
namespace {

// The significance table of the JPEG 2000 coder row by row: for its sums of significant
// horizontal (H), vertical (V) and diagonal (D) neighbours, -1 meaning "any", the context of
// each subband kind. Rows are tried in order; the first that matches counts.
struct SignificanceRow {
    // Sums of significant neighbours: h and v range 0 to 2, d is bounded by dMin and dMax; -1
    // matches any value.
    int h, v, dMin, dMax;
    int context;
};

// LL and LH subbands; HL uses the same rows with H and V exchanged.
const SignificanceRow kLowPassRows[] = {
    {2, -1, 0, 4, 8}, {1, 1, 0, 4, 7}, {1, 2, 0, 4, 7}, {1, 0, 1, 4, 6}, {1, 0, 0, 0, 5},
    {0, 2, 0, 4, 4},  {0, 1, 0, 4, 3}, {0, 0, 2, 4, 2}, {0, 0, 1, 1, 1}, {0, 0, 0, 0, 0},
};
// HH subbands: by D and H + V.
struct DiagonalRow {
    int dMin, dMax, hvMin, hvMax;
    int context;
};
const DiagonalRow kDiagonalRows[] = {
    {3, 4, 0, 4, 8}, {2, 2, 1, 4, 7}, {2, 2, 0, 0, 6}, {1, 1, 2, 4, 5}, {1, 1, 1, 1, 4},
    {1, 1, 0, 0, 3}, {0, 0, 2, 4, 2}, {0, 0, 1, 1, 1}, {0, 0, 0, 0, 0},
};

// Gives -1 when no row matches, which cannot happen for sums in range, since each h and v has a
// row for every d.
int lowPassFromRows(int h, int v, int d) {
    for (const auto& row : kLowPassRows)
        if ((row.h == -1 || row.h == h) && (row.v == -1 || row.v == v) && d >= row.dMin &&
            d <= row.dMax)
            return row.context;
    return -1;
}

int diagonalFromRows(int hv, int d) {
    for (const auto& row : kDiagonalRows)
        if (d >= row.dMin && d <= row.dMax && hv >= row.hvMin && hv <= row.hvMax)
            return row.context;
    return -1;
}

// Counts how many of the masks are set in flags.
int bitsOf(unsigned flags, std::initializer_list<std::uint32_t> masks) {
    int n = 0;
    for (std::uint32_t mask : masks)
        n += (flags & mask) != 0 ? 1 : 0;
    return n;
}

TEST(WX3ContextTables, SignificanceTablesEqualTheStandardsRows) {
    using namespace WX3Neighbour;
    // Each of the eight neighbour flags has its own bit, so 256 values cover every combination.
    for (unsigned flags = 0; flags < 256; ++flags) {
        const int h = bitsOf(flags, {East, West});
        const int v = bitsOf(flags, {North, South});
        const int d = bitsOf(flags, {NorthEast, NorthWest, SouthEast, SouthWest});
        EXPECT_EQ(wx3SignificanceTableLL()[flags], lowPassFromRows(h, v, d)) << flags;
        // HL uses the low-pass rows with the horizontal and vertical sums exchanged.
        EXPECT_EQ(wx3SignificanceTableHL()[flags], lowPassFromRows(v, h, d)) << flags;
        EXPECT_EQ(wx3SignificanceTableHH()[flags], diagonalFromRows(h + v, d)) << flags;
    }
}

TEST(WX3ContextTables, SubbandsChooseTheirTableByOrientation) {
    const struct {
        unsigned subband;
        const WX3ContextTable* table;
    } cases[] = {
        {0, &wx3SignificanceTableLL()},  {1, &wx3SignificanceTableLL()},
        {2, &wx3SignificanceTableHL()},  {3, &wx3SignificanceTableLL()},
        {4, &wx3SignificanceTableHH()},  {5, &wx3SignificanceTableLL()},
        {10, &wx3SignificanceTableHL()}, {252, &wx3SignificanceTableHH()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&wx3SignificanceTableFor(c.subband), c.table) << c.subband;
}

// The sign table by the clipped sums of horizontal and vertical contributions.
struct SignRow {
    int h, v;
    int context, xorBit;
};
const SignRow kSignRows[] = {
    {1, 1, 13, 0},  {1, 0, 12, 0},  {1, -1, 11, 0}, {0, 1, 10, 0},   {0, 0, 9, 0},
    {0, -1, 10, 1}, {-1, 1, 11, 1}, {-1, 0, 12, 1}, {-1, -1, 13, 1},
};

// 0 for an insignificant neighbour, otherwise +1 for a positive sign and -1 for a negative one.
int contribution(unsigned flags, std::uint32_t significant, std::uint32_t positive) {
    if ((flags & significant) == 0)
        return 0;
    return (flags & positive) != 0 ? 1 : -1;
}

TEST(WX3ContextTables, SignTableEqualsTheStandardsRows) {
    using namespace WX3Neighbour;
    // Stepping by 0x10 leaves the low four bits zero; flags >> 4 indexes the sign tables, 256
    // entries.
    for (unsigned flags = 0; flags < 0x1000; flags += 0x10) {
        // A neighbour marked positive is always significant too.
        if (((flags >> 4) & ~flags & 0xF0) != 0)
            continue;
        // Sums are clipped, so two positive horizontal neighbours give 1, and a positive with a
        // negative gives 0.
        const int h = std::clamp(contribution(flags, East, EastPositive) +
                                     contribution(flags, West, WestPositive),
                                 -1, 1);
        const int v = std::clamp(contribution(flags, North, NorthPositive) +
                                     contribution(flags, South, SouthPositive),
                                 -1, 1);
        const unsigned index = flags >> 4;
        int found = 0;
        for (const auto& row : kSignRows) {
            if (row.h != h || row.v != v)
                continue;
            ++found;
            EXPECT_EQ(wx3SignContextTable()[index], row.context) << index;
            EXPECT_EQ(wx3SignXorTable()[index], row.xorBit) << index;
        }
        // The nine rows cover each of the nine (h, v) pairs exactly once.
        EXPECT_EQ(found, 1);
    }
}

TEST(WX3ContextSet, StartsInTheCodersInitialStates) {
    WX3ContextSet contexts;
    // Context 3 is changed first, so reset must overwrite non-initial values.
    contexts[3].mps = 1;
    contexts[3].setState(20);
    contexts.reset();
    for (std::size_t i = 0; i < WX3ContextSet::kCount; ++i) {
        // After reset, context 0 starts in state 4, context 17 in state 3, context 18 in state 46
        // and all others in state 0, each with the probability of its state and an MPS of 0.
        const int expected = i == 0 ? 4 : i == 17 ? 3 : i == 18 ? 46 : 0;
        EXPECT_EQ(contexts[i].state, expected) << i;
        EXPECT_EQ(contexts[i].qe, kWX3MQStates[expected].qe) << i;
        EXPECT_EQ(contexts[i].mps, 0) << i;
    }
}

} // namespace
} // namespace Parvix
