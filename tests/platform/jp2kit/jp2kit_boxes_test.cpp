/*
 * Tests the kit's box layer: reading JP2/JPX box structure through FamilySource, InputBox and
 * JpxSource, and writing boxes through OutputBox. Every file is built byte by byte with the
 * BoxBytes helpers and tinyCodestream, so the expected bytes never come from the kit's own writer.
 * A reading test wraps the bytes in a MemorySource and opens a FamilySource over it. It then
 * either walks boxes with InputBox or opens a JpxSource, whose open answers 1 when it accepts the
 * file and -1 when it refuses it. Codestreams, layers and the palette are asked for only after
 * that open.
 */
#include "BoxBytes.h"
#include "MemorySource.h"
#include "platform/jp2kit/Boxes.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/JpxSource.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using namespace jp2kit_test;
using jp2kit::boxType;
using jp2kit::ColourSpace::IccLuminance;
using jp2kit::ColourSpace::IccRgb;
using jp2kit::ColourSpace::SRGB;

// The smallest codestream the kit parses: SOC, SIZ of one 8-bit component, COD, one empty
// tile-part, EOC.
Bytes tinyCodestream(unsigned tileIndex = 0) {
    // SOC, then the SIZ marker.
    Bytes c = {0xFF, 0x4F, 0xFF, 0x51};
    // Lsiz of 41: its own 2 bytes, 2 for Rsiz, 32 for the eight 32-bit size fields, 2 for Csiz and
    // 3 for the one component.
    put16(c, 41);
    put16(c, 0);
    // An 8x8 image at the origin, cut into a single 8x8 tile also at the origin.
    for (const unsigned v : {8u, 8u, 0u, 0u, 8u, 8u, 0u, 0u})
        put32(c, v);
    put16(c, 1);
    // Ssiz 7 is depth less one, so 8-bit unsigned samples, with no subsampling; this must agree
    // with the ihdr that header() writes.
    c.insert(c.end(), {7, 1, 1});
    c.insert(c.end(), {0xFF, 0x52});
    // Lcod of 12: 2 for the length, 1 for Scod, 4 for progression, layers and transform, and 5 for
    // the coding parameters.
    put16(c, 12);
    c.insert(c.end(), {0, 0});
    put16(c, 1);
    c.insert(c.end(), {0, 2, 4, 4, 0, 1});
    c.insert(c.end(), {0xFF, 0x90});
    // Lsot is always 10.
    put16(c, 10);
    put16(c, tileIndex);
    // Psot of 14 covers the 12-byte SOT segment plus the 2-byte SOD, so the tile-part ends just
    // before EOC.
    put32(c, 14);
    c.insert(c.end(), {0, 1, 0xFF, 0x93, 0xFF, 0xD9});
    return c;
}

// A jp2h super-box whose first sub-box is an ihdr matching tinyCodestream (8x8, one 8-bit
// component), followed by `inside`, so each test varies only the boxes after ihdr.
Bytes header(const Bytes& inside) {
    Bytes ihdr;
    put32(ihdr, 8);
    put32(ihdr, 8);
    put16(ihdr, 1);
    ihdr.insert(ihdr.end(), {7, 7, 0, 0});
    return box("jp2h", concat({box("ihdr", ihdr), inside}));
}

// Signature, then an ftyp with brand "jp2 ", minor version 0 and no compatibility list, then the
// caller's boxes.
Bytes jp2File(const Bytes& afterSignature) {
    return concat({signatureBox(), box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0}), afterSignature});
}

// Only what the JpxSource open answers is returned; a refusal by the family open is recorded as a
// test failure, but the JpxSource is still asked.
int openJpx(const Bytes& file) {
    MemorySource source(file);
    jp2kit::FamilySource family;
    EXPECT_TRUE(family.open(&source));
    jp2kit::JpxSource jpx;
    return jpx.open(family);
}

TEST(KitBoxes, SoundFileOpensWithItsCodestreamsAndPassesOverOtherBoxes) {
    const Bytes file =
        jp2File(concat({header(enumeratedColour(SRGB)), box("res ", box("resc", Bytes(10, 1))),
                        box("jp2c", tinyCodestream()), box("xml ", {'<', 'a', '>'}),
                        box("jp2c", tinyCodestream())}));
    MemorySource source(file);
    jp2kit::FamilySource family;
    ASSERT_TRUE(family.open(&source));
    jp2kit::JpxSource jpx;
    // The res and xml boxes are passed over and do not make the open fail.
    ASSERT_EQ(jpx.open(family), 1);
    // Both jp2c boxes count, even with other boxes between them.
    EXPECT_EQ(jpx.countCodestreams(), 2);
    jp2kit::InputBox stream;
    // Index 1 is the second jp2c, which must parse on its own as a codestream.
    ASSERT_TRUE(jpx.accessCodestream(1)->openStream(stream, family));
    jp2kit::Codestream codestream;
    codestream.create(stream);
    EXPECT_EQ(codestream.getNumComponents(), 1);
    // Asking one past the count answers nullptr rather than failing.
    EXPECT_EQ(jpx.accessCodestream(2), nullptr);

    // The walk sees every top-level box in order.
    std::vector<std::uint32_t> types;
    jp2kit::InputBox box;
    // open(family) reaches the first top-level box; each openNext moves to the next sibling until
    // none is left.
    for (bool more = box.open(family); more; more = box.openNext())
        types.push_back(box.type());
    // The walk has to end at the end of the data, not on a box it took for malformed.
    EXPECT_FALSE(box.malformed());
    EXPECT_EQ(types, (std::vector<std::uint32_t>{boxType("jP  "), boxType("ftyp"), boxType("jp2h"),
                                                 boxType("res "), boxType("jp2c"), boxType("xml "),
                                                 boxType("jp2c")}));
}

TEST(KitBoxes, DataWithoutSignatureIsRefused) {
    // A bare codestream, a signature whose last byte is wrong, and no data at all are each
    // refused.
    EXPECT_EQ(openJpx(tinyCodestream()), -1);
    EXPECT_EQ(openJpx(concat({box("jP  ", {0x0D, 0x0A, 0x87, 0x0B}), box("jp2c", {})})), -1);
    EXPECT_EQ(openJpx({}), -1);
}

struct Malformed {
    const char* name;
    Bytes file;
};

std::vector<Malformed> malformedFiles() {
    std::vector<Malformed> cases;
    // Lengths 0 and 1 have their own meanings (to the end, extended length), so the loop covers
    // only the lengths from 2 to 7 that fall short of the 8-byte header.
    for (int length = 2; length <= 7; ++length)
        cases.push_back({"length", jp2File(concat({box("xml ", {1, 2, 3, 4}, length),
                                                   box("jp2c", tinyCodestream())}))});
    // An extended header alone takes 16 bytes, so any extended length below 16 is refused.
    cases.push_back(
        {"extended length below 16",
         jp2File(concat({extendedBox("xml ", Bytes(8, 0), 15), box("jp2c", tinyCodestream())}))});
    // 200 bytes claimed, but only the 2 content bytes remain in the file.
    cases.push_back({"box passing the file's end",
                     jp2File(concat({box("jp2c", tinyCodestream()), box("xml ", {1, 2}, 200)}))});
    // The colr box holds 15 bytes in all yet claims 40, more than its jp2h holds.
    cases.push_back({"sub-box passing its container",
                     jp2File(concat({box("jp2h", box("colr", {1, 0, 0, 0, 0, 0, 16}, 40)),
                                     box("jp2c", tinyCodestream())}))});
    // Length 0 is accepted at the top level (next test) but refused inside a super-box.
    cases.push_back({"length 0 inside a super-box",
                     jp2File(concat({box("jp2h", box("colr", {1, 0, 0, 0, 0, 0, 16}, 0)),
                                     box("jp2c", tinyCodestream())}))});
    // Three trailing bytes, too few for a box header, which needs 8.
    cases.push_back({"header cut short at the end",
                     concat({jp2File(box("jp2c", tinyCodestream())), Bytes{0, 0, 0}})});
    return cases;
}

TEST(KitBoxes, MalformedBoxesMakeTheJpxSourceRefuseTheFile) {
    for (const Malformed& m : malformedFiles())
        EXPECT_EQ(openJpx(m.file), -1) << m.name << " " << m.file.size();
}

TEST(KitBoxes, LengthZeroRunsToTheEndOfTheFileAtTheTopLevel) {
    const Bytes file =
        jp2File(concat({header(enumeratedColour(SRGB)), box("jp2c", tinyCodestream(), 0)}));
    MemorySource source(file);
    jp2kit::FamilySource family;
    ASSERT_TRUE(family.open(&source));
    jp2kit::JpxSource jpx;
    ASSERT_EQ(jpx.open(family), 1);
    ASSERT_EQ(jpx.countCodestreams(), 1);
    jp2kit::InputBox stream;
    ASSERT_TRUE(jpx.accessCodestream(0)->openStream(stream, family));
    // The content length comes from the bytes left in the file, here exactly the codestream's
    // size.
    EXPECT_EQ(stream.contentLength(), std::int64_t(tinyCodestream().size()));
}

// Associations nested `depth` deep around a label.
Bytes nested(int depth) {
    // The label lies `depth` boxes below the top level, so opening it takes depth+1 opens in all.
    Bytes inner = box("lbl ", {'x'});
    for (int i = 0; i < depth; ++i)
        inner = box("asoc", inner);
    return inner;
}

TEST(KitBoxes, SubBoxesOpenNoDeeperThanTheLimit) {
    for (const int depth : {jp2kit::InputBox::kMaxDepth, jp2kit::InputBox::kMaxDepth + 1}) {
        MemorySource source(nested(depth));
        jp2kit::FamilySource family;
        ASSERT_TRUE(family.open(&source));
        // chain[0] is the top-level box and each chain[d] is the first sub-box of chain[d-1], so
        // chain.back() is the label.
        std::vector<jp2kit::InputBox> chain(std::size_t(depth) + 1);
        bool opened = chain[0].open(family);
        for (int d = 1; opened && d <= depth; ++d)
            opened = chain[std::size_t(d)].open(chain[std::size_t(d) - 1]);
        const bool tooDeep = depth > jp2kit::InputBox::kMaxDepth;
        EXPECT_EQ(opened, !tooDeep) << depth;
        if (tooDeep) {
            // The refusal must show on the deepest box, the one past the limit.
            EXPECT_TRUE(chain.back().malformed());
        } else {
            EXPECT_EQ(chain.back().type(), boxType("lbl "));
        }
    }
}

TEST(KitBoxes, FragmentTablesJoinPiecesOfThisFileAndNeverOpenOtherFiles) {
    const Bytes codestream = tinyCodestream();
    // The codestream's bytes lie in three pieces inside a free box at the file's start.
    const Bytes lead = jp2File(header(enumeratedColour(SRGB)));
    // Where the free box's contents start in the file: after everything before it and the free
    // box's own 8-byte header.
    const std::size_t freeContents = lead.size() + 8;
    const Bytes file = concat({lead, box("free", codestream),
                               [&] {
                                   Bytes list;
                                   put16(list, 3);
                                   // Cut points splitting the codestream into the pieces 0-10,
                                   // 10-31 and 31-end.
                                   const std::size_t cut[] = {0, 10, 31, codestream.size()};
                                   for (int i = 0; i < 3; ++i) {
                                       // Each flst entry: a 64-bit offset written as a zero high
                                       // word then the low word, a 32-bit length, and data
                                       // reference 0, meaning this same file.
                                       put32(list, 0);
                                       put32(list, freeContents + cut[i]);
                                       put32(list, cut[i + 1] - cut[i]);
                                       put16(list, 0);
                                   }
                                   return box("ftbl", box("flst", list));
                               }(),
                               [&] {
                                   Bytes list;
                                   put16(list, 1);
                                   put32(list, 0);
                                   put32(list, freeContents);
                                   put32(list, codestream.size());
                                   // Data reference 1 points away from this file, so this second
                                   // table must never be followed.
                                   put16(list, 1);
                                   return box("ftbl", box("flst", list));
                               }()});
    MemorySource source(file);
    jp2kit::FamilySource family;
    ASSERT_TRUE(family.open(&source));
    jp2kit::JpxSource jpx;
    ASSERT_EQ(jpx.open(family), 1);
    // Each ftbl counts as a codestream, just as a jp2c does.
    ASSERT_EQ(jpx.countCodestreams(), 2);
    jp2kit::InputBox stream;
    ASSERT_TRUE(jpx.accessCodestream(0)->openStream(stream, family));
    // The buffer is 4 bytes longer than the codestream, so the read must stop where the joined
    // pieces end.
    Bytes joined(codestream.size() + 4);
    EXPECT_EQ(stream.read(joined.data(), int(joined.size())), int(codestream.size()));
    joined.resize(codestream.size());
    EXPECT_EQ(joined, codestream);
    const int readsBefore = source.reads;
    // The refusal must come before any byte is read from the source.
    EXPECT_FALSE(jpx.accessCodestream(1)->openStream(stream, family));
    EXPECT_EQ(source.reads, readsBefore);
}

struct ChannelCase {
    const char* name;
    Bytes inside;
    int colourSpace;
    int numColours;
    // Per colour: the opacity's and the premultiplied opacity's component, -1 when none.
    std::vector<int> opacity;
    std::vector<int> premultiplied;
    std::vector<int> colourLut;
};

// A restricted ICC colr box (method 2). Its profile is 128 bytes of zeros except bytes 16 to 19,
// where an ICC header keeps its colour space signature.
Bytes iccColour(const char (&space)[5]) {
    Bytes c = {2, 0, 0};
    Bytes profile(128, 0);
    for (int i = 0; i < 4; ++i)
        profile[16 + std::size_t(i)] = std::uint8_t(space[i]);
    c.insert(c.end(), profile.begin(), profile.end());
    return box("colr", c);
}

TEST(KitBoxes, LayerZeroChannelsFollowTheHeaderBoxes) {
    // The cdef triples are (channel, type, association): type 0 is colour, 1 opacity and 2
    // premultiplied opacity. Association 0 applies to every colour; association k applies to
    // colour k-1 only, so {3,1,2} gives only colour 1 an opacity.
    const ChannelCase cases[] = {
        {"rgb", enumeratedColour(SRGB), SRGB, 3, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}},
        {"rgba",
         concat({enumeratedColour(SRGB),
                 channelDefinition({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}})}),
         SRGB,
         3,
         {3, 3, 3},
         {-1, -1, -1},
         {-1, -1, -1}},
        {"premultiplied",
         concat({enumeratedColour(SRGB),
                 channelDefinition({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 2, 0}})}),
         SRGB,
         3,
         {-1, -1, -1},
         {3, 3, 3},
         {-1, -1, -1}},
        {"opacity of one colour only",
         concat({enumeratedColour(SRGB), channelDefinition({{3, 1, 2}})}),
         SRGB,
         3,
         {-1, 3, -1},
         {-1, -1, -1},
         {-1, -1, -1}},
        {"palette",
         concat({enumeratedColour(SRGB), box("pclr", {0, 1, 3, 7, 7, 7, 10, 20, 30}),
                 box("cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2})}),
         SRGB,
         3,
         {-1, -1, -1},
         {-1, -1, -1},
         {0, 1, 2}},
        {"icc grey", iccColour("GRAY"), IccLuminance, 1, {-1}, {-1}, {-1}},
        {"icc rgb", iccColour("RGB "), IccRgb, 3, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const ChannelCase& c : cases) {
        MemorySource source(jp2File(concat({header(c.inside), box("jp2c", tinyCodestream())})));
        jp2kit::FamilySource family;
        ASSERT_TRUE(family.open(&source));
        jp2kit::JpxSource jpx;
        ASSERT_EQ(jpx.open(family), 1) << c.name;
        // Every header here describes a single layer, layer 0.
        const jp2kit::LayerDescription* layer = jpx.accessLayer(0);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(jpx.accessLayer(1), nullptr);
        ASSERT_TRUE(layer->hasChannels) << c.name;
        EXPECT_EQ(layer->colourSpace, c.colourSpace) << c.name;
        ASSERT_EQ(layer->channels.numColours, c.numColours) << c.name;
        for (int k = 0; k < c.numColours; ++k) {
            const auto i = std::size_t(k);
            const auto& o = layer->channels.opacity[i];
            const auto& p = layer->channels.premultipliedOpacity[i];
            EXPECT_EQ(o ? o->component : -1, c.opacity[i]) << c.name << " colour " << k;
            EXPECT_EQ(p ? p->component : -1, c.premultiplied[i]) << c.name << " colour " << k;
            EXPECT_EQ(layer->channels.colour[i].lut, c.colourLut[i]) << c.name << " colour " << k;
        }
    }
}

// A palette box of `entries` rows whose columns have these depth bytes (depth less one, the
// sign in the top bit), entry e of column c holding value(e, c) in as many bytes as its depth
// needs; `count` overrides the number of entries the box claims.
template <class Value>
Bytes paletteBox(int entries, const Bytes& depths, Value value, int count = -1) {
    Bytes c;
    put16(c, unsigned(count >= 0 ? count : entries));
    c.push_back(std::uint8_t(depths.size()));
    c.insert(c.end(), depths.begin(), depths.end());
    for (int e = 0; e < entries; ++e)
        for (std::size_t k = 0; k < depths.size(); ++k) {
            // Bytes per value come from the depth less the sign bit: 7 gives (7+8)/8 = 1 byte for
            // 8 bits, 11 gives 2 bytes for 12 bits, and 37 gives 5 bytes for 38 bits.
            const int bytes = ((depths[k] & 0x7F) + 8) / 8;
            const std::uint64_t v = value(e, int(k));
            // Most significant byte first; any bits of the value above those bytes are dropped.
            for (int b = bytes - 1; b >= 0; --b)
                c.push_back(std::uint8_t(v >> (8 * b)));
        }
    return box("pclr", c);
}

// A component mapping of (component, type, column) entries.
Bytes mappingBox(const std::vector<std::array<unsigned, 3>>& entries) {
    Bytes c;
    for (const auto& e : entries) {
        put16(c, e[0]);
        c.push_back(std::uint8_t(e[1]));
        c.push_back(std::uint8_t(e[2]));
    }
    return box("cmap", c);
}

// The single component 0 expands into three colours through palette columns 0, 1 and 2.
const std::vector<std::array<unsigned, 3>> kRgbThroughPalette = {{0, 1, 0}, {0, 1, 1}, {0, 1, 2}};

struct PaletteCase {
    const char* name;
    Bytes inside;
    // What the file's open answers: 1, or -1 when the header is refused.
    int opened;
    // The palette kept (0 entries for none) and a few of its values: (entry, column, value).
    int entries;
    std::vector<int> depths;
    std::vector<std::array<std::int64_t, 3>> values;
};

TEST(KitBoxes, PaletteAndComponentMappingAreReadWithEveryCountChecked) {
    // Entry e of column c holds 3e+c mod 256; for example entry 2, column 1 holds 7, and entry
    // 255, column 0 holds 765 & 0xFF = 253.
    const auto rgb = [](int e, int c) { return std::uint64_t(e * 3 + c) & 0xFF; };
    const auto flat = [](int, int) { return std::uint64_t(0); };
    // The accepted cases sit at the limits (1 and 1024 entries, depths of 1 to 38 bits), and the
    // refused ones fall just past them (0 and 1025 entries, 39 bits, no columns) or have counts
    // that the box bytes do not cover.
    const PaletteCase cases[] = {
        {"three entries of 8 bits",
         concat({paletteBox(3, {7, 7, 7}, rgb), mappingBox(kRgbThroughPalette)}),
         1,
         3,
         {8, 8, 8},
         {{0, 0, 0}, {2, 1, 7}, {2, 2, 8}}},
        {"one entry",
         concat({paletteBox(1, {7, 7, 7}, rgb), mappingBox(kRgbThroughPalette)}),
         1,
         1,
         {8, 8, 8},
         {{0, 2, 2}}},
        {"256 entries",
         concat({paletteBox(256, {7, 7, 7}, rgb), mappingBox(kRgbThroughPalette)}),
         1,
         256,
         {8, 8, 8},
         {{255, 0, (255 * 3) & 0xFF}, {255, 2, (255 * 3 + 2) & 0xFF}}},
        {"1024 entries",
         concat({paletteBox(1024, {7}, rgb), mappingBox({{0, 1, 0}})}),
         1,
         1024,
         {8},
         {{1023, 0, (1023 * 3) & 0xFF}}},
        {"entries of 1 bit",
         concat({paletteBox(2, {0}, [](int e, int) { return std::uint64_t(e); }),
                 mappingBox({{0, 1, 0}})}),
         1,
         2,
         {1},
         {{0, 0, 0}, {1, 0, 1}}},
        {"entries of 4 bits keep their own bits",
         concat({paletteBox(2, {3}, [](int e, int) { return std::uint64_t(0xF0 | (e * 9)); }),
                 mappingBox({{0, 1, 0}})}),
         1,
         2,
         {4},
         {{0, 0, 0}, {1, 0, 9}}},
        {"entries of 12 and 16 bits in two bytes",
         concat(
             {paletteBox(2, {11, 15},
                         [](int e, int c) { return std::uint64_t(c == 0 ? 4095 - e : 65535 - e); }),
              mappingBox({{0, 1, 0}, {0, 1, 1}})}),
         1,
         2,
         {12, 16},
         {{0, 0, 4095}, {1, 1, 65534}}},
        {"signed entries of 16 bits",
         concat(
             {paletteBox(2, {0x8F}, [](int e, int) { return std::uint64_t(e ? 0x8000 : 0xFFFF); }),
              mappingBox({{0, 1, 0}})}),
         1,
         2,
         {16},
         {{0, 0, -1}, {1, 0, -32768}}},
        {"entries of 38 bits",
         concat({paletteBox(1, {37}, [](int, int) { return (std::uint64_t(1) << 38) - 1; }),
                 mappingBox({{0, 1, 0}})}),
         1,
         1,
         {38},
         {{0, 0, (std::int64_t(1) << 38) - 1}}},
        {"a direct channel beside palette ones",
         concat({paletteBox(2, {7, 7}, rgb), mappingBox({{0, 1, 0}, {0, 1, 1}, {1, 0, 0}})}),
         1,
         2,
         {8, 8},
         {{1, 1, 4}}},
        {"a palette no mapping uses", paletteBox(3, {7, 7, 7}, rgb), 1, 0, {}, {}},
        {"entries of 39 bits",
         concat({paletteBox(1, {38}, flat), mappingBox({{0, 1, 0}})}),
         -1,
         0,
         {},
         {}},
        {"no entries", concat({paletteBox(0, {7}, flat), mappingBox({{0, 1, 0}})}), -1, 0, {}, {}},
        {"1025 entries",
         concat({paletteBox(1025, {7}, flat), mappingBox({{0, 1, 0}})}),
         -1,
         0,
         {},
         {}},
        {"no columns", concat({paletteBox(2, {}, flat), mappingBox({{0, 1, 0}})}), -1, 0, {}, {}},
        {"rows cut short",
         concat({paletteBox(3, {7, 7, 7}, rgb, 4), mappingBox(kRgbThroughPalette)}),
         -1,
         0,
         {},
         {}},
        {"counts past the box",
         concat({paletteBox(2, Bytes(255, 15), flat, 1024), mappingBox({{0, 1, 0}})}),
         -1,
         0,
         {},
         {}},
        {"depths past the box", box("pclr", {0, 3, 200, 7, 7}), -1, 0, {}, {}},
        {"a mapping to a column the palette lacks",
         concat({paletteBox(3, {7, 7, 7}, rgb), mappingBox({{0, 1, 0}, {0, 1, 1}, {0, 1, 3}})}),
         -1,
         0,
         {},
         {}},
        {"a mapping through a palette the header lacks",
         mappingBox(kRgbThroughPalette),
         -1,
         0,
         {},
         {}},
        {"a mapping of an unknown type",
         concat({paletteBox(3, {7, 7, 7}, rgb), mappingBox({{0, 2, 0}})}),
         -1,
         0,
         {},
         {}},
        {"a mapping cut inside an entry",
         concat({paletteBox(3, {7, 7, 7}, rgb), box("cmap", {0, 0, 1, 0, 0, 0})}),
         -1,
         0,
         {},
         {}},
    };
    for (const PaletteCase& c : cases) {
        MemorySource source(jp2File(concat(
            {header(concat({enumeratedColour(SRGB), c.inside})), box("jp2c", tinyCodestream())})));
        jp2kit::FamilySource family;
        ASSERT_TRUE(family.open(&source));
        jp2kit::JpxSource jpx;
        // A case marked -1 must be refused as a whole file, not merely have its palette dropped.
        ASSERT_EQ(jpx.open(family), c.opened) << c.name;
        if (c.opened < 0)
            continue;
        const std::optional<jp2kit::Palette>& palette = jpx.palette();
        // With no palette kept, the entries count as 0; this is the answer for a palette that no
        // mapping uses.
        ASSERT_EQ(palette ? palette->entries : 0, c.entries) << c.name;
        if (!palette)
            continue;
        EXPECT_EQ(palette->depth, c.depths) << c.name;
        for (const auto& [entry, column, value] : c.values)
            EXPECT_EQ(palette->value(entry, int(column)), value)
                << c.name << " entry " << entry << " column " << column;
        // Samples past either end name the nearest entry.
        EXPECT_EQ(palette->value(-5, 0), palette->value(0, 0)) << c.name;
        // Entry 70000 lies past every palette here, the largest having 1024 entries.
        EXPECT_EQ(palette->value(70000, 0), palette->value(palette->entries - 1, 0)) << c.name;
    }
}

// A target that keeps what is written.
class MemoryTarget : public jp2kit::CompressedTarget {
public:
    // Keeps every write in order and never fails.
    bool write(const std::uint8_t* buffer, int count) override {
        bytes.insert(bytes.end(), buffer, buffer + count);
        return true;
    }
    // Rewrites are refused, so the exact bytes expected below can only come out if each box's
    // length is settled before its header reaches the target.
    bool startRewrite(std::int64_t) override { return false; }
    bool endRewrite() override { return false; }
    bool close() override { return true; }
    Bytes bytes;
};

TEST(KitBoxes, OutputBoxesWriteWhatTheHandWrittenBytesHold) {
    MemoryTarget target;
    jp2kit::FamilyTarget family;
    ASSERT_TRUE(family.open(&target));
    jp2kit::OutputBox asoc;
    ASSERT_TRUE(asoc.open(family, boxType("asoc")));
    jp2kit::OutputBox label;
    ASSERT_TRUE(label.open(asoc, boxType("lbl ")));
    ASSERT_TRUE(label.write(reinterpret_cast<const std::uint8_t*>("gml.data"), 8));
    ASSERT_TRUE(label.close());
    jp2kit::OutputBox list;
    ASSERT_TRUE(list.open(asoc, boxType("nlst")));
    // The nlst entry is written big-endian, the same way put32 writes it below.
    ASSERT_TRUE(list.writeU32(0x01000000));
    ASSERT_TRUE(list.close());
    ASSERT_TRUE(asoc.close());
    // A second close of the same box is refused.
    EXPECT_FALSE(asoc.close());
    Bytes numbers;
    put32(numbers, 0x01000000);
    // Each sub-box closes inside its parent, and the parent's length counts both complete
    // sub-boxes.
    EXPECT_EQ(target.bytes,
              box("asoc", concat({box("lbl ", {'g', 'm', 'l', '.', 'd', 'a', 't', 'a'}),
                                  box("nlst", numbers)})));
}

} // namespace
} // namespace Parvix
