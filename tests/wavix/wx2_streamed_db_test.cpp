/*
 * Tests that schema packages built here from image-property, subband-grid and metadata sections
 * either load into a WX2WvxletDBInfo or fail with a given status, and that a loaded subband
 * numbers its blocks and serves band data from the block cache. load() appends the sections to one
 * WX2Msg in the order given and calls loadSchema over a fresh cache and metadata database. Section
 * order therefore matters: a subband or metadata section placed ahead of the properties is
 * refused. The OneBlock fixture stores a header and code blocks in the cache by key, and the
 * band-lookup tests read them back through blockBands.
 */
#include "WX2Streaming.h"

#include "image/metadata/PXIMetadataDatabase.h"
#include "support/fixtures/MetadataEntries.h"
#include "wavix/net/WX2MsgSecMetadata.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/reader/WavixMetadataTags.h"
#include "wavix/wx2/WX2BlockCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Parvix::test {
namespace {

// Image properties of a 200 x 100 image of 2 levels, 8 x 8 code blocks.
struct Props {
    std::uint32_t width = 200;
    std::uint32_t height = 100;
    std::uint32_t bands = 1;
    std::uint32_t levels = 2;
    std::array<std::uint8_t, 3> version{1, 1, 0};
    std::pair<std::uint32_t, std::uint32_t> codeBlock{8, 8};
};

std::unique_ptr<WX2MsgSec> propsSection(const Props& p) {
    auto s = std::make_unique<WX2MsgSecImgProps>();
    s->width = p.width;
    s->height = p.height;
    s->bandCount = p.bands;
    s->levelCount = p.levels;
    s->version = p.version;
    // One code-block size for each level plus one, all the same pair: the default 2 levels give 3
    // entries of 8 x 8.
    s->codeBlockSizes.assign(p.levels + 1, p.codeBlock);
    return s;
}

std::unique_ptr<WX2MsgSec> gridSection(std::uint32_t index, std::vector<std::uint32_t> widths,
                                       std::vector<std::uint32_t> heights) {
    auto s = std::make_unique<WX2MsgSecSubband>();
    s->subbandIndex = index;
    s->columnWidths = std::move(widths);
    s->rowHeights = std::move(heights);
    return s;
}

std::unique_ptr<WX2MsgSec> metadataSection(int tag) {
    auto s = std::make_unique<WX2MsgSecMetadata>();
    // A single entry under the given tag. Two such sections with the same tag are what the
    // duplicate-name case feeds in.
    fixtures::putEntry(s->metadata, tag, 1, {1});
    return s;
}

struct Loaded {
    int status = Status::Ok;
    // The cache and the metadata live behind unique_ptrs because db keeps references to them.
    // Moving a Loaded out of load() then leaves those objects at the same addresses.
    std::unique_ptr<WX2BlockCache> cache = std::make_unique<WX2BlockCache>(100);
    std::unique_ptr<PXIMetadataDatabase> metadata = std::make_unique<PXIMetadataDatabase>();
    // Set even when loadSchema fails, so a test can still inspect the database after a refused
    // load.
    std::shared_ptr<WX2WvxletDBInfo> db;
};

Loaded load(std::vector<std::unique_ptr<WX2MsgSec>> sections) {
    Loaded out;
    WX2Msg package;
    for (auto& s : sections)
        package.append(std::move(s));
    // The database is created only after every section is in the package. loadSchema's status is
    // stored as returned, success or not.
    out.db = std::make_shared<WX2WvxletDBInfo>(*out.cache, *out.metadata);
    out.status = out.db->loadSchema(package);
    return out;
}

template <typename... S>
std::vector<std::unique_ptr<WX2MsgSec>> sections(S... s) {
    std::vector<std::unique_ptr<WX2MsgSec>> out;
    (out.push_back(std::move(s)), ...);
    return out;
}

struct SchemaCase {
    const char* name;
    // A factory rather than a ready vector, because unique_ptr sections cannot be copied out of a
    // static table; each run builds fresh ones.
    std::function<std::vector<std::unique_ptr<WX2MsgSec>>()> make;
    int status;
};

// Subband 0 of the 200 x 100 image at 2 levels is 50 x 25; subband 1 is 50 x 25 too.
const SchemaCase kSchemaCases[] = {
    {"version 1.1.7 loads",
     [] {
         // Only the third version number differs from the default 1.1.0, and this still loads,
         // while 1.2.0 and 2.0.0 below are refused.
         return sections(propsSection({.version = {1, 1, 7}}));
     },
     Status::Ok},
    {"version 1.2.0",
     [] {
         return sections(propsSection({.version = {1, 2, 0}}));
     },
     Status::WX2BadHeader},
    {"version 2.0.0",
     [] {
         return sections(propsSection({.version = {2, 0, 0}}));
     },
     Status::WX2BadHeader},
    {"no bands", [] { return sections(propsSection({.bands = 0})); }, Status::WX2BadHeader},
    {"5 bands", [] { return sections(propsSection({.bands = 5})); }, Status::WX2BadHeader},
    {"32 levels", [] { return sections(propsSection({.levels = 32})); }, Status::WX2BadHeader},
    {"31 levels load", [] { return sections(propsSection({.levels = 31})); }, Status::Ok},
    {"width 0", [] { return sections(propsSection({.width = 0})); }, Status::WX2BadHeader},
    {"code blocks 0 high",
     [] {
         // Code blocks 8 wide but 0 high must be refused, even with a valid width.
         return sections(propsSection({.codeBlock = {8, 0}}));
     },
     Status::WX2BadHeader},
    {"no image properties", [] { return sections(); }, Status::WX2BadHeader},
    {"a subband before the properties",
     [] { return sections(gridSection(0, {50}, {25}), propsSection({})); }, Status::WX2BadHeader},
    {"metadata before the properties",
     [] { return sections(metadataSection(MetadataTag::NoDither), propsSection({})); },
     Status::WX2BadHeader},
    {"a tiling grid",
     [] {
         // Columns of 20 + 30 and one row of 25 tile subband 0's 50 x 25 exactly.
         return sections(propsSection({}), gridSection(0, {20, 30}, {25}));
     },
     Status::Ok},
    {"subband index 3L + 1", [] { return sections(propsSection({}), gridSection(7, {50}, {25})); },
     Status::WX2BadSection},
    {"widths short of the subband",
     [] {
         // 20 + 29 = 49 columns, one short of the subband's 50.
         return sections(propsSection({}), gridSection(0, {20, 29}, {25}));
     },
     Status::WX2BadSection},
    {"heights past the subband",
     [] {
         // 25 + 1 = 26 rows, one past subband 1's 25.
         return sections(propsSection({}), gridSection(1, {50}, {25, 1}));
     },
     Status::WX2BadSection},
    {"a column 0 wide",
     [] {
         // The widths still sum to 50, so the refusal comes from the zero-wide column alone.
         return sections(propsSection({}), gridSection(0, {0, 50}, {25}));
     },
     Status::WX2BadSection},
    {"65536 blocks",
     [] {
         // At level 0 the one subband is 1024 x 1024. 256 columns and 256 rows of 4 cover it
         // exactly, so the refusal comes from the 256 x 256 = 65536 blocks.
         return sections(propsSection({.width = 1024, .height = 1024, .levels = 0}),
                         gridSection(0, std::vector<std::uint32_t>(256, 4),
                                     std::vector<std::uint32_t>(256, 4)));
     },
     Status::WX2BadSection},
    {"a duplicate metadata name fails the load",
     [] {
         // Both sections carry the same tag, so the second one's entry collides in the metadata
         // database.
         return sections(propsSection({}), metadataSection(MetadataTag::FileIsLocked),
                         metadataSection(MetadataTag::FileIsLocked));
     },
     Status::MetadataDuplicateName},
};

TEST(WX2StreamedSchema, LoadsOrFailsWithItsStatus) {
    for (const SchemaCase& c : kSchemaCases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE labels any failure with the case name. Each case calls make() for new
        // sections.
        EXPECT_EQ(load(c.make()).status, c.status);
    }
}

TEST(WX2StreamedSchema, GridNumbersBlocksRowByRow) {
    // Subband 1 of a 276 x 168 image at 1 level is 138 x 84. Columns 64 + 64 + 10 and rows 64 + 20
    // cover it in 3 x 2 blocks.
    Loaded l = load(sections(propsSection({.width = 276, .height = 168, .levels = 1}),
                             gridSection(1, {64, 64, 10}, {64, 20})));
    ASSERT_EQ(l.status, Status::Ok);
    const WX2SubbandInfo* info = l.db->subband(1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->blockCount(), 6u);
    // Numbering goes row by row, so block 4 is row 4 / 3 = 1, column 4 % 3 = 1. Its inclusive
    // corners are x 64..127 and y 64..83, the last row being 64 + 20 - 1.
    const WX2Rect& b = info->blockRect(4);
    const std::array<std::int64_t, 4> corners{b.x0, b.y0, b.x1, b.y1};
    EXPECT_EQ(corners, (std::array<std::int64_t, 4>{64, 64, 127, 83}));
    std::size_t row = 0;
    std::size_t column = 0;
    info->blockRowCol(4, row, column);
    EXPECT_EQ(std::pair(row, column), std::pair(std::size_t(1), std::size_t(1)));
}

TEST(WX2StreamedSchema, ZeroRowsLeaveTheSubbandAbsentAndNoDitherTurnsDitherOff) {
    // A grid with widths but no row heights still loads, yet leaves subband 0 absent. Dither is on
    // unless NoDither metadata arrives, and then the tag is also recorded in the metadata
    // database.
    Loaded plain = load(sections(propsSection({}), gridSection(0, {50}, {})));
    ASSERT_EQ(plain.status, Status::Ok);
    EXPECT_EQ(plain.db->subband(0), nullptr);
    EXPECT_TRUE(plain.db->dither());
    Loaded noDither = load(sections(propsSection({}), metadataSection(MetadataTag::NoDither)));
    ASSERT_EQ(noDither.status, Status::Ok);
    EXPECT_FALSE(noDither.db->dither());
    EXPECT_TRUE(noDither.metadata->hasTag(MetadataTag::NoDither));
}

// A 2-band image, one subband of one 20 x 10 block: 3 x 2 code blocks of 8 x 8.
struct OneBlock {
    // Level 0 gives one subband the size of the image. Its single 20 x 10 block holds ceil(20/8) x
    // ceil(10/8) = 3 x 2 = 6 code blocks of 8 x 8.
    Loaded l = load(sections(propsSection({.width = 20, .height = 10, .bands = 2, .levels = 0}),
                             gridSection(0, {20}, {10})));
    WX2SubbandInfo& info() { return *l.db->subband(0); }

    void putHeader() {
        // One WX2HeaderBand per image band. Only band 0 is given data; band 1 is left as
        // constructed and is read back as empty.
        std::vector<WX2HeaderBand> bands(2);
        bands[0].empty = false;
        bands[0].counts[0] = 1;
        bands[0].values = {7};
        bands[0].step = 0.5f;
        // The header is stored under the block's key with kWX2HeaderCodeBlock in place of a
        // code-block index.
        ASSERT_TRUE(l.cache->insert({0, 0, kWX2HeaderCodeBlock},
                                    std::make_shared<WX2BlockHeaderValue>(std::move(bands)), true));
    }
    void putCodeBlock(std::int32_t k, std::size_t bytes) {
        // Two byte vectors: the first is `bytes` long and filled with 0xA5, the second is empty.
        ASSERT_TRUE(l.cache->insert(
            {0, 0, k},
            std::make_shared<WX2CodeBlockValue>(
                std::vector<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(bytes, 0xA5), {}}),
            true));
    }
};

TEST(WvxletBandLookup, BandsComeFromTheCachedHeaderAndCodeBlocks) {
    OneBlock f;
    ASSERT_EQ(f.l.status, Status::Ok);
    WX2BlockBandsRef none;
    // With nothing cached, blockBands still succeeds, but band 0 comes back null.
    ASSERT_EQ(f.info().blockBands(0, none), Status::Ok);
    ASSERT_NE(none.get(), nullptr);
    EXPECT_EQ(none.get()->bands[0], nullptr);

    f.putHeader();
    f.putCodeBlock(4, 102);
    WX2BlockBandsRef ref;
    ASSERT_EQ(f.info().blockBands(0, ref), Status::Ok);
    WX2Band* band = ref.get()->bands[0].get();
    ASSERT_NE(band, nullptr);
    EXPECT_FALSE(band->isEmpty());
    EXPECT_TRUE(ref.get()->bands[1]->isEmpty());
    EXPECT_EQ(band->stepSize(), 0.5f);
    EXPECT_EQ(band->huffmanValues().size(), 1u);
    EXPECT_EQ(band->codeBlockCount(), 6u);
    // With 102 bytes stored, the band reports 100 for code block 4, yet readCodeBlock below yields
    // all 102.
    EXPECT_EQ(band->codeBlockByteSize(4), 100u);
    // Code block 3 was never inserted, so its size reads as 0.
    EXPECT_EQ(band->codeBlockByteSize(3), 0u);
    std::span<const std::uint8_t> bytes;
    ASSERT_EQ(band->readCodeBlock(4, bytes), Status::Ok);
    EXPECT_EQ(bytes.size(), 102u);
}

TEST(WvxletBandLookup, WhatABandHoldsOutlivesItsEviction) {
    OneBlock f;
    f.putHeader();
    f.putCodeBlock(0, 10);
    WX2BlockBandsRef ref;
    ASSERT_EQ(f.info().blockBands(0, ref), Status::Ok);
    WX2Band& band = *ref.get()->bands[0];
    std::span<const std::uint8_t> bytes;
    ASSERT_EQ(band.readCodeBlock(0, bytes), Status::Ok);
    // The cache is emptied after the reads. The band's Huffman values and the read span must still
    // hold what was stored, so ref and the band keep that data themselves.
    f.l.cache->clear();
    EXPECT_EQ(band.huffmanValues()[0], 7);
    EXPECT_EQ(bytes[9], 0xA5);
}

TEST(WX2StreamedSchema, AHeaderRecordingNoDataYieldsNoBands) {
    OneBlock f;
    // A default-constructed header value records no band data, so band 0 stays null, as if nothing
    // were cached.
    ASSERT_TRUE(f.l.cache->insert({0, 0, kWX2HeaderCodeBlock},
                                  std::make_shared<WX2BlockHeaderValue>(), true));
    WX2BlockBandsRef ref;
    ASSERT_EQ(f.info().blockBands(0, ref), Status::Ok);
    EXPECT_EQ(ref.get()->bands[0], nullptr);
}

} // namespace
} // namespace Parvix::test
