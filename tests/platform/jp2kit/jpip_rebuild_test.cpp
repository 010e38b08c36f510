/*
 * Tests how JPIP data-bins received into a cache are rebuilt into a codestream and a JP2 family
 * file, and when a cache holds everything a window needs. Each test compresses a pattern image
 * with the OpenJPEG fixture and splits the file into main-header, tile-header, tile and precinct
 * bins with cut(). It wraps chosen bins into messages with binMessage and parses them into a fresh
 * cache through receive(). A rebuilt codestream is decoded and compared with the original decoded
 * at the same number of layers. jpipHoldsWindow is checked against table cases that drop or cut
 * one bin, and the metadata tests build boxes and placeholder boxes by hand to check
 * rebuildFamilyFile and jpipMissingMetadata.
 */
#include "JpipBytes.h"
#include "platform/jp2kit/JpipCodestream.h"
#include "platform/jp2kit/JpipFamilyFile.h"
#include "platform/jp2kit/JpipMessages.h"
#include "platform/jp2kit/JpipWindowBins_internal.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace JpipClass = jp2kit::JpipClass;
using fixtures::RawImage;
using jp2kit_test::binMessage;
using Bytes = std::vector<std::uint8_t>;

// Big-endian 16-bit read at offset at; callers must keep at + 1 inside b.
int u16(const Bytes& b, std::size_t at) {
    return b[at] << 8 | b[at + 1];
}

// Big-endian 32-bit read made of two 16-bit halves.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::uint32_t(u16(b, at)) << 16 | std::uint32_t(u16(b, at + 2));
}

// The data-bins of a codestream written in layer-resolution-component order with SOP markers,
// one precinct per resolution: each packet found by its SOP marker.
struct CutFile {
    // Every byte before the first 0xFF90 marker.
    Bytes mainHeader;
    // Per tile, the marker segments between the tile-part's 12-byte opening segment and its 0xFF93
    // marker.
    std::map<std::uint64_t, Bytes> tileHeaders;
    // Per tile, every byte from its 0xFF90 marker up to the end given by that marker's 32-bit
    // length.
    std::map<std::uint64_t, Bytes> tiles;
    // Per precinct id, its packets in layer order.
    std::map<std::uint64_t, std::vector<Bytes>> precincts;
};

// Steps through the main header by segment lengths up to the first 0xFF90. For each tile-part, it
// reads the tile index at offset 4 and takes the end as the marker's position plus the 32-bit
// length read at offset 6. Packets are split at each 0xFF91 after the 0xFF93 marker, and the last
// packet runs to the tile's end. The input must hold the markers the loops look for, because the
// reads are not bounds-checked.
CutFile cut(const Bytes& file, int resolutions, int components, int tiles) {
    CutFile out;
    // Starts after the file's two-byte first marker, which has no length field; each later segment
    // is skipped by 2 plus its length.
    std::size_t at = 2;
    while (u16(file, at) != 0xFF90)
        at += 2 + std::size_t(u16(file, at + 2));
    out.mainHeader.assign(file.begin(), file.begin() + std::ptrdiff_t(at));
    while (u16(file, at) == 0xFF90) {
        const std::uint64_t tile = std::uint64_t(u16(file, at + 4));
        const std::size_t end = at + u32(file, at + 6);
        out.tiles[tile].insert(out.tiles[tile].end(), file.begin() + std::ptrdiff_t(at),
                               file.begin() + std::ptrdiff_t(end));
        // The tile header begins after the 12-byte segment that opens the tile-part.
        std::size_t sod = at + 12;
        while (u16(file, sod) != 0xFF93)
            sod += 2 + std::size_t(u16(file, sod + 2));
        out.tileHeaders[tile].assign(file.begin() + std::ptrdiff_t(at + 12),
                                     file.begin() + std::ptrdiff_t(sod));
        std::vector<std::size_t> starts;
        // p + 1 < end keeps each two-byte read inside the tile.
        for (std::size_t p = sod + 2; p + 1 < end; ++p)
            if (u16(file, p) == 0xFF91)
                starts.push_back(p);
        starts.push_back(end);
        for (std::size_t n = 0; n + 1 < starts.size(); ++n) {
            // Components cycle fastest, then resolutions, and each full wrap starts the next
            // layer, so emplace_back leaves each precinct's packets in layer order. Example with 3
            // components and 3 resolutions: packet n = 4 is component 1, resolution 1.
            const int c = int(n) % components;
            const int r = (int(n) / components) % resolutions;
            // With one tile, the example above gives id 0 + (1 + 1 * 3) * 1 = 4. With one
            // component and four tiles, resolution 2 of tile 3 gives 3 + 2 * 4 = 11.
            const std::uint64_t id =
                tile + (std::uint64_t(c) + std::uint64_t(r) * std::uint64_t(components)) *
                           std::uint64_t(tiles);
            out.precincts[id].emplace_back(file.begin() + std::ptrdiff_t(starts[n]),
                                           file.begin() + std::ptrdiff_t(starts[n + 1]));
        }
        at = end;
    }
    return out;
}

// Compares width, height and samples per component; the ASSERT on component count stops early when
// the counts differ.
void expectSameImage(const RawImage& a, const RawImage& b) {
    ASSERT_EQ(a.components.size(), b.components.size());
    for (std::size_t c = 0; c < a.components.size(); ++c) {
        EXPECT_EQ(a.components[c].width, b.components[c].width);
        EXPECT_EQ(a.components[c].height, b.components[c].height);
        EXPECT_TRUE(a.components[c].samples == b.components[c].samples) << "component " << c;
    }
}

// Uses a fresh parser and cache on each call, so each reply is judged alone. A refused reply fails
// the calling test, but its snapshot is still returned.
jp2kit::JpipBinSnapshot receive(const Bytes& reply) {
    jp2kit::JpipMessageParser parser;
    jp2kit::JpipDataBinCache cache;
    EXPECT_TRUE(parser.feed(reply, cache));
    return cache.snapshot();
}

// One layout: the compressor options, plus the resolution, component, tile and layer counts that
// cut() and the checks rely on; these counts must match the options.
struct RebuildCase {
    const char* name;
    const char* options;
    int resolutions;
    int components;
    int tiles;
    int layers;
};

// Every case writes SOP markers, which cut() needs to find packets. -n gives the resolution count
// and the -r list has one rate per layer. The 64 x 48 image in 24 x 40 tiles gives 3 columns by 2
// rows, so 6 tiles.
const RebuildCase kRebuildCases[] = {
    {"one_tile_three_layers", "-n 3 -r 20,5,1 -SOP", 3, 3, 1, 3},
    {"tiles_eph", "-t 32,32 -n 3 -r 10,1 -SOP -EPH", 3, 1, 4, 2},
    {"tiles_ycc", "-t 24,40 -n 2 -r 8,1 -SOP -mct 1", 2, 3, 6, 2},
};

class RebuildTable : public testing::TestWithParam<RebuildCase> {};

// Every precinct's first `layers` packets, and with `partial` half of the next one.
Bytes precinctReply(const CutFile& file, int layers, bool partial, bool complete) {
    // Headers always carry their end, while precinct bins carry it only when complete is set.
    Bytes reply = binMessage(JpipClass::MainHeader, 0, 0, file.mainHeader, true);
    for (const auto& [tile, header] : file.tileHeaders) {
        const Bytes m = binMessage(JpipClass::TileHeader, tile, 0, header, true);
        reply.insert(reply.end(), m.begin(), m.end());
    }
    for (const auto& [id, packets] : file.precincts) {
        Bytes bin;
        for (int l = 0; l < layers; ++l)
            bin.insert(bin.end(), packets[std::size_t(l)].begin(), packets[std::size_t(l)].end());
        // Half of the next packet is added only when a layer is left; once every layer was sent,
        // there is nothing to cut.
        if (partial && std::size_t(layers) < packets.size())
            bin.insert(bin.end(), packets[std::size_t(layers)].begin(),
                       packets[std::size_t(layers)].begin() +
                           std::ptrdiff_t(packets[std::size_t(layers)].size() / 2));
        const Bytes m = binMessage(JpipClass::Precinct, id, 0, bin, complete);
        reply.insert(reply.end(), m.begin(), m.end());
    }
    return reply;
}

// For each layer count, with and without half of the next packet, the rebuilt codestream must
// decode exactly like the original decoded with -l and that many layers. So a cut packet must add
// nothing to the image. Precinct bins are marked complete only when every layer is sent.
TEST_P(RebuildTable, DecodesAsTheFileWithTheLayersDelivered) {
    const RebuildCase& c = GetParam();
    fixtures::TempDir dir;
    const RawImage image = fixtures::patternImage(64, 48, c.components, 8, false);
    const std::string original = dir.file("original.j2k");
    ASSERT_TRUE(fixtures::opjCompress(image, original, c.options));
    const CutFile file = cut(dir.readFile("original.j2k"), c.resolutions, c.components, c.tiles);
    ASSERT_EQ(file.tiles.size(), std::size_t(c.tiles));
    // One precinct per tile, resolution and component: 4 x 3 x 1 = 12 for tiles_eph.
    ASSERT_EQ(file.precincts.size(), std::size_t(c.tiles * c.resolutions * c.components));

    for (int layers = 1; layers <= c.layers; ++layers) {
        for (const bool partial : {false, true}) {
            SCOPED_TRACE(std::to_string(layers) +
                         (partial ? " layers and a cut packet" : " layers"));
            const Bytes rebuilt = jp2kit::rebuildCodestream(
                receive(precinctReply(file, layers, partial, layers == c.layers)));
            ASSERT_FALSE(rebuilt.empty());
            const std::string path = dir.writeFile("rebuilt.j2k", rebuilt);
            const auto got = fixtures::opjDecompress(path, "");
            const auto want = fixtures::opjDecompress(original, "-l " + std::to_string(layers));
            ASSERT_TRUE(got && want);
            expectSameImage(*got, *want);
        }
    }

    // Whole tiles, the last one cut short: it is left out until it is complete.
    Bytes reply = binMessage(JpipClass::MainHeader, 0, 0, file.mainHeader, true);
    // Each tile is sent as one complete Tile bin after the main header, with no tile-header or
    // precinct bins, and the rebuilt file must decode like the full original.
    for (const auto& [tile, bytes] : file.tiles) {
        const Bytes m = binMessage(JpipClass::Tile, tile, 0, bytes, true);
        reply.insert(reply.end(), m.begin(), m.end());
    }
    const Bytes whole = jp2kit::rebuildCodestream(receive(reply));
    const auto got = fixtures::opjDecompress(dir.writeFile("tiles.j2k", whole), "");
    const auto want = fixtures::opjDecompress(original, "");
    ASSERT_TRUE(got && want);
    expectSameImage(*got, *want);
}

INSTANTIATE_TEST_SUITE_P(Jpip, RebuildTable, testing::ValuesIn(kRebuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How a case's cache holds a codestream's bins.
enum class Holding {
    // Every bin present and carrying its end.
    everything,
    withoutPrecinct, // one precinct bin missing
    precinctCut,     // one precinct bin without its end
    tileHeaderCut,   // one tile header without its end
    mainHeaderCut,   // the main header without its end
    wholeTiles,      // whole tiles, as a stream of tiles brings them
    wholeTileCut,    // whole tiles, one without its end
};

struct WindowBinsCase {
    const char* name;
    Holding holding;
    // The bin the holding leaves out or cuts: a precinct id, or a tile.
    std::uint64_t bin;
    // The cases read this as frame width and height, followed by the region's offset and size
    // within that frame. So {32, 24, 0, 0, 32, 24} asks for all of the image at half of 64 x 48.
    jp2kit::JpipWindow window;
    // Whether jpipHoldsWindow must report that the cache holds all the window needs.
    bool holds;
};

// 64 x 48 in four tiles of 32 x 32 (tile 3 is x 32-63, y 32-47), three resolutions of one
// precinct each: precinct r of tile t is bin t + 4 r.
const WindowBinsCase kWindowBinsCases[] = {
    {"every bin", Holding::everything, 0, {64, 48, 0, 0, 64, 48}, true},
    {"a precinct of a tile the window does not meet",
     Holding::withoutPrecinct,
     11,
     {64, 48, 0, 0, 16, 16},
     true},
    {"that precinct, the window meeting its tile",
     Holding::withoutPrecinct,
     11,
     {64, 48, 40, 36, 8, 8},
     false},
    {"a precinct cut short", Holding::precinctCut, 11, {64, 48, 40, 36, 8, 8}, false},
    {"the finest resolution's precinct, a window at half",
     Holding::withoutPrecinct,
     11,
     {32, 24, 0, 0, 32, 24},
     true},
    {"a coarser resolution's precinct, a window at half",
     Holding::withoutPrecinct,
     7,
     {32, 24, 0, 0, 32, 24},
     false},
    {"the coarsest resolution's precinct, a few samples",
     Holding::withoutPrecinct,
     3,
     {64, 48, 60, 46, 1, 1},
     false},
    {"a tile header cut short", Holding::tileHeaderCut, 3, {64, 48, 0, 0, 64, 48}, false},
    {"a tile header cut short, the window not meeting its tile",
     Holding::tileHeaderCut,
     3,
     {64, 48, 0, 0, 32, 32},
     true},
    {"the main header cut short", Holding::mainHeaderCut, 0, {64, 48, 0, 0, 8, 8}, false},
    {"whole tiles", Holding::wholeTiles, 0, {64, 48, 0, 0, 64, 48}, true},
    {"a whole tile cut short", Holding::wholeTileCut, 3, {64, 48, 40, 36, 8, 8}, false},
    {"a whole tile cut short, the window not meeting it",
     Holding::wholeTileCut,
     3,
     {64, 48, 0, 0, 32, 32},
     true},
    {"a window beyond the frame", Holding::withoutPrecinct, 3, {64, 48, 64, 48, 8, 8}, true},
};

// What a server that says a window is done must have sent of it, against what the cache holds.
TEST(JpipWindowBins, ADoneWindowNeedsItsTilesAndPrecinctsAtItsResolution) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(64, 48, 1, 8, false),
                                      dir.file("a.j2k"), "-t 32,32 -n 3 -r 10,1 -SOP -EPH"));
    // One component and four tiles: bin 11 is tile 3 at full resolution, bin 7 is tile 3 at half,
    // and bin 3 is tile 3 at the coarsest.
    const CutFile file = cut(dir.readFile("a.j2k"), 3, 1, 4);
    ASSERT_EQ(file.precincts.size(), 12u);
    // At half size the finest resolution is not needed, so a missing bin 11 still holds while a
    // missing bin 7 does not. A window wholly past the frame's edge holds even without bin 3.
    for (const WindowBinsCase& c : kWindowBinsCases) {
        SCOPED_TRACE(c.name);
        const auto add = [](Bytes& reply, int klass, std::uint64_t id, const Bytes& bytes,
                            bool complete) {
            const Bytes m = binMessage(klass, id, 0, bytes, complete);
            reply.insert(reply.end(), m.begin(), m.end());
        };
        Bytes reply;
        // The main header carries its end unless the case cuts it.
        add(reply, JpipClass::MainHeader, 0, file.mainHeader, c.holding != Holding::mainHeaderCut);
        const bool tiles = c.holding == Holding::wholeTiles || c.holding == Holding::wholeTileCut;
        // Whole-tile cases send Tile bins in place of tile headers. Only the tile named by bin is
        // cut, and only in the two cut-tile holdings.
        for (const auto& [tile, bytes] : tiles ? file.tiles : file.tileHeaders)
            add(reply, tiles ? JpipClass::Tile : JpipClass::TileHeader, tile, bytes,
                tile != c.bin ||
                    (c.holding != Holding::tileHeaderCut && c.holding != Holding::wholeTileCut));
        // Whole-tile cases loop over an empty map and so send no precinct bins.
        for (const auto& [id, packets] : tiles ? decltype(file.precincts){} : file.precincts) {
            // Each precinct bin holds all its packets in layer order.
            if (id == c.bin && c.holding == Holding::withoutPrecinct)
                continue;
            Bytes bin;
            for (const Bytes& packet : packets)
                bin.insert(bin.end(), packet.begin(), packet.end());
            add(reply, JpipClass::Precinct, id, bin,
                id != c.bin || c.holding != Holding::precinctCut);
        }
        jp2kit::JpipMessageParser parser;
        jp2kit::JpipDataBinCache cache;
        ASSERT_TRUE(parser.feed(reply, cache));
        EXPECT_EQ(jp2kit::jpipHoldsWindow(cache, c.window), c.holds);
    }
}

// These four bytes are not a whole main header, so an empty result is expected whether the bin
// lacks its end or has it.
TEST(JpipRebuild, NothingWhileTheMainHeaderIsIncomplete) {
    const Bytes header{0xFF, 0x4F, 0xFF, 0x51};
    EXPECT_TRUE(
        jp2kit::rebuildCodestream(receive(binMessage(JpipClass::MainHeader, 0, 0, header, false)))
            .empty());
    // Complete but not a main header.
    EXPECT_TRUE(
        jp2kit::rebuildCodestream(receive(binMessage(JpipClass::MainHeader, 0, 0, header, true)))
            .empty());
}

// The metadata bin holds a signature box, a placeholder box, and a box whose declared length of 20
// runs past the 10 bytes present; the bin has no end. Only the signature box is kept. It is
// followed by a jp2c box of length 0, which in JP2 runs to the file's end, wrapping the
// codestream.
TEST(JpipRebuild, FamilyFileKeepsCompleteBoxesAndDropsPlaceholders) {
    const Bytes signature{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const Bytes placeholder{0, 0, 0, 9, 'p', 'h', 'l', 'd', 1};
    const Bytes cutBox{0, 0, 0, 20, 'j', 'p', '2', 'h', 1, 2};
    Bytes meta = signature;
    meta.insert(meta.end(), placeholder.begin(), placeholder.end());
    meta.insert(meta.end(), cutBox.begin(), cutBox.end());
    const Bytes codestream{0xFF, 0x4F};
    const Bytes family = jp2kit::rebuildFamilyFile(
        receive(binMessage(JpipClass::Metadata, 0, 0, meta, false)), codestream);
    Bytes want = signature;
    for (const int b : std::initializer_list<int>{0, 0, 0, 0, 'j', 'p', '2', 'c', 0xFF, 0x4F})
        want.push_back(std::uint8_t(b));
    EXPECT_EQ(family, want);
}

// Writes a 4-byte big-endian length that counts the 8-byte header, then the 4-character type, then
// the contents; box("xml ", 4 bytes) is 12 bytes long.
Bytes box(const char* type, const Bytes& contents) {
    Bytes out;
    const std::size_t length = contents.size() + 8;
    for (const int shift : {24, 16, 8, 0})
        out.push_back(std::uint8_t(length >> shift));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// Concatenates the parts in order.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A placeholder for `original` whose contents are metadata-bin `bin`, as servers that cut the
// file's boxes into bins send it.
Bytes placeholder(std::uint64_t bin, const Bytes& original) {
    // The contents are 0, 0, 0, 1, then the bin id as 8 big-endian bytes, then the original box's
    // 8-byte header, so each placeholder box is 8 + 4 + 8 + 8 = 28 bytes.
    Bytes p{0, 0, 0, 1};
    for (int shift = 56; shift >= 0; shift -= 8)
        p.push_back(std::uint8_t(bin >> shift));
    p.insert(p.end(), original.begin(), original.begin() + 8);
    return box("phld", p);
}

// Packs the four type characters big-endian, the same order they have in a box header.
std::uint32_t typeOf(const char* name) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// Boxes behind placeholders join the file once their bins are complete, down through a
// super-box whose sub-box is itself a placeholder; until then they are missing, by type.
TEST(JpipRebuild, PlaceholdersBecomeTheirBoxesOnceTheirBinsArrive) {
    const Bytes signature = box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    const Bytes header = box("jp2h", box("ihdr", Bytes(14, 1)));
    const Bytes uuid = box("uuid", Bytes(20, 7));
    const Bytes xml = box("xml ", {'<', 'x', '/', '>'});
    const Bytes label = box("lbl ", {'g', 'm', 'l'});
    const Bytes asoc = box("asoc", joined({label, xml}));
    const Bytes iptr = box("iptr", Bytes(16, 0));
    // Bin 0 holds the signature and header inline, the rest as placeholders; the association's
    // contents (bin 2) hold its label inline and its xml box as another placeholder (bin 3).
    const Bytes bin0 = joined(
        {signature, header, placeholder(1, uuid), placeholder(2, asoc), placeholder(4, iptr)});
    const Bytes bin2 = joined({label, placeholder(3, xml)});
    // A metadata bin holds only a box's contents, without the 8-byte header that its placeholder
    // already carries.
    const auto contents = [](const Bytes& b) { return Bytes(b.begin() + 8, b.end()); };
    const Bytes codestream{0xFF, 0x4F};
    // Every rebuilt file ends with this: a jp2c box of length 0 wrapping the codestream.
    const Bytes tail{0, 0, 0, 0, 'j', 'p', '2', 'c', 0xFF, 0x4F};

    // With only bin 0, the uuid and asoc placeholders are reported missing, asoc first, and the
    // file keeps only the inline boxes. The iptr placeholder appears neither in the missing list
    // nor in any rebuilt file below.
    Bytes reply = binMessage(JpipClass::Metadata, 0, 0, bin0, true);
    EXPECT_EQ(jp2kit::jpipMissingMetadata(receive(reply)),
              (std::vector<std::uint32_t>{typeOf("asoc"), typeOf("uuid")}));
    EXPECT_EQ(jp2kit::rebuildFamilyFile(receive(reply), codestream),
              joined({signature, header, tail}));

    const Bytes withUuid =
        joined({reply, binMessage(JpipClass::Metadata, 1, 0, contents(uuid), true)});
    // Bin 2 has arrived, but its xml box is still a placeholder for bin 3. So asoc stays out and
    // only xml is missing, while uuid now joins the file.
    const Bytes withAsoc = joined({withUuid, binMessage(JpipClass::Metadata, 2, 0, bin2, true)});
    EXPECT_EQ(jp2kit::jpipMissingMetadata(receive(withAsoc)),
              std::vector<std::uint32_t>{typeOf("xml ")});
    EXPECT_EQ(jp2kit::rebuildFamilyFile(receive(withAsoc), codestream),
              joined({signature, header, uuid, tail}));

    const Bytes all =
        joined({withAsoc, binMessage(JpipClass::Metadata, 3, 0, contents(xml), true)});
    // Once bin 3 arrives, the association joins after uuid, in bin 0's order.
    EXPECT_TRUE(jp2kit::jpipMissingMetadata(receive(all)).empty());
    EXPECT_EQ(jp2kit::rebuildFamilyFile(receive(all), codestream),
              joined({signature, header, uuid, asoc, tail}));

    // A bin that has not all arrived leaves its box out.
    const Bytes cut = joined({reply, binMessage(JpipClass::Metadata, 1, 0,
                                                Bytes(uuid.begin() + 8, uuid.end() - 1), false)});
    // Bin 1 without its last byte and without its end leaves uuid out of the file and still
    // missing.
    EXPECT_EQ(jp2kit::rebuildFamilyFile(receive(cut), codestream),
              joined({signature, header, tail}));
    EXPECT_FALSE(jp2kit::jpipMissingMetadata(receive(cut)).empty());
    // Bin 0 itself incomplete: the header box is what is asked for.
    EXPECT_EQ(jp2kit::jpipMissingMetadata(
                  receive(binMessage(JpipClass::Metadata, 0, 0, signature, false))),
              std::vector<std::uint32_t>{typeOf("jp2h")});
}

} // namespace
} // namespace Parvix
