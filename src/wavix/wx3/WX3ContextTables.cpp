/*
 * Builds at compile time the lookup tables that turn a coefficient's neighbour flags into coding
 * contexts. The three significance tables map the eight neighbour bits to contexts 0 to 8 by
 * subband kind. The sign tables map the four direct neighbours' significance and sign to a context
 * from 9 to 13, plus a bit that the decoded sign is XORed with. wx3SignificanceTableFor picks one
 * of the significance tables from a subband number.
 */
#include "wavix/wx3/WX3ContextTables.h"

namespace Parvix {

namespace {

struct Counts {
    int h;
    int v;
    int d;
};

constexpr Counts countsOf(unsigned index) {
    auto bit = [index](unsigned b) { return static_cast<int>((index >> b) & 1); };
    // h counts the east and west bits (4 and 5), v the north and south bits (6 and 7), and d the
    // four diagonal bits (0 to 3).
    return {bit(4) + bit(5), bit(6) + bit(7), bit(0) + bit(1) + bit(2) + bit(3)};
}

// Context of a subband low-pass across (LL, LH): horizontal neighbours weigh most.
constexpr std::uint8_t lowPassContext(int h, int v, int d) {
    if (h == 2)
        return 8;
    if (h == 1)
        return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2)
        return 4;
    if (v == 1)
        return 3;
    // With no horizontal or vertical neighbour the context is 0, 1 or 2 by diagonal count, where 2
    // stands for two or more.
    return d >= 2 ? 2 : static_cast<std::uint8_t>(d);
}

constexpr std::uint8_t diagonalContext(int hv, int d) {
    if (d >= 3)
        return 8;
    if (d == 2)
        return hv >= 1 ? 7 : 6;
    // With one diagonal neighbour the context is 5, 4 or 3 by the horizontal plus vertical count;
    // d 1 with hv 2 gives 5.
    if (d == 1)
        return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : static_cast<std::uint8_t>(hv);
}

enum class Kind { LL, HL, HH };

constexpr WX3ContextTable makeSignificance(Kind kind) {
    WX3ContextTable table{};
    for (unsigned i = 0; i < 256; ++i) {
        const Counts c = countsOf(i);
        switch (kind) {
        case Kind::LL:
            table[i] = lowPassContext(c.h, c.v, c.d);
            break;
        case Kind::HL:
            // The HL table applies the LL rule with horizontal and vertical swapped.
            table[i] = lowPassContext(c.v, c.h, c.d);
            break;
        case Kind::HH:
            table[i] = diagonalContext(c.h + c.v, c.d);
            break;
        }
    }
    return table;
}

// +1 for a significant positive neighbour, -1 for a significant negative one. Index bits: 0-3
// significant east, west, north, south; 4-7 the same ones positive.
constexpr int contribution(unsigned index, unsigned neighbour) {
    if (((index >> neighbour) & 1) == 0)
        return 0;
    return ((index >> (neighbour + 4)) & 1) != 0 ? 1 : -1;
}

constexpr int clip(int value) {
    return value > 1 ? 1 : (value < -1 ? -1 : value);
}

struct SignTables {
    WX3ContextTable context{};
    WX3ContextTable xorBit{};
};

constexpr SignTables makeSign() {
    SignTables tables;
    for (unsigned i = 0; i < 256; ++i) {
        // Each direction sums its two neighbours and clips the result to -1..1, so a positive east
        // and a negative west cancel to 0.
        int h = clip(contribution(i, 0) + contribution(i, 1));
        int v = clip(contribution(i, 2) + contribution(i, 3));
        std::uint8_t flip = 0;
        // The table is symmetric under negating both: fold the negative half onto the positive.
        if (h < 0 || (h == 0 && v < 0)) {
            h = -h;
            v = -v;
            flip = 1;
        }
        // After folding, h is 0 or 1. With h 0, v is 0 or 1 and gives 9 or 10; with h 1, v runs
        // from -1 to 1 and gives 11 to 13. A negative north alone folds to v 1, which gives
        // context 10 with XOR bit 1.
        tables.context[i] = static_cast<std::uint8_t>(h == 0 ? 9 + v : 12 + v);
        tables.xorBit[i] = flip;
    }
    return tables;
}

constexpr WX3ContextTable kLL = makeSignificance(Kind::LL);
constexpr WX3ContextTable kHL = makeSignificance(Kind::HL);
constexpr WX3ContextTable kHH = makeSignificance(Kind::HH);
constexpr SignTables kSign = makeSign();

} // namespace

const WX3ContextTable& wx3SignificanceTableLL() {
    return kLL;
}
const WX3ContextTable& wx3SignificanceTableHL() {
    return kHL;
}
const WX3ContextTable& wx3SignificanceTableHH() {
    return kHH;
}

const WX3ContextTable& wx3SignificanceTableFor(unsigned subband) {
    if (subband == 0)
        return kLL;
    // Past subband 0 the orientation repeats every four. Subband 6 gives (6 - 1) % 4 = 1, the HL
    // table; subband 4 gives 3, the HH table.
    switch ((subband - 1) % 4) {
    case 1:
        return kHL;
    case 3:
        return kHH;
    default:
        return kLL;
    }
}

const WX3ContextTable& wx3SignContextTable() {
    return kSign.context;
}
const WX3ContextTable& wx3SignXorTable() {
    return kSign.xorBit;
}

} // namespace Parvix
