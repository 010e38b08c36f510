/*
 * Checks the WX2 database layer with no real block data, then with encoded files. A subband's
 * block grid is built from block rectangles or from block sizes, and the grid's iterator walks the
 * blocks inside a rectangle. The database maps its valid region between levels and checks scene
 * rectangles against it. Several file layouts must decode to the same pixels: reversed sections,
 * blocks without data, a stream embedded in a larger one, and a clone. Broken offset-table entries
 * must fail the same way whether the bytes are read from memory or through a sub-stream window.
 */
#include "WX2Decode.h"

#include "support/stream/PXIOSubStream.h"

#include <gtest/gtest.h>

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;
using testenc::WX2ZeroForm;

// A subband whose blocks carry no bands: only the grid is looked at.
class GridOnly : public WX2SubbandInfo {
public:
    GridOnly() : WX2SubbandInfo(0) {}
    // Hands back an empty, owned band set tagged with the block number, so the iterator can run
    // over the grid without any stored band data.
    int blockBands(std::uint32_t block, WX2BlockBandsRef& bands) override {
        bands.owned = std::make_unique<WX2BlockBands>();
        bands.owned->block = block;
        return Status::Ok;
    }
};

// Collects block numbers in the order the iterator yields them, stopping when next() clears
// `more`; every call's status must be Ok.
std::vector<std::uint32_t> visit(WX2SubbandInfo& grid, const WX2Rect& rect) {
    std::vector<std::uint32_t> seen;
    WX2BlockIterator it(grid, rect);
    for (bool more = true;;) {
        EXPECT_EQ(it.next(more), Status::Ok);
        if (!more) {
            return seen;
        }
        seen.push_back(it.block());
    }
}

// The grid's cells come from the blocks' edges, and a block covering two cells must be reported
// only once.
TEST(WX2BlockGrid, ABlockSpanningCellsIsFoundFromEachOnce) {
    // Block 2 spans both grid rows of the right half; (20..29, 10..19) holds no block.
    GridOnly grid;
    ASSERT_EQ(
        grid.initFromBlocks(0, 0, {{0, 0, 9, 9}, {0, 10, 9, 19}, {10, 0, 19, 19}, {20, 0, 29, 9}}),
        Status::Ok);
    // Bounds hold each block's x0 and one past its x1, so blocks 0..9, 10..19 and 20..29 give 0,
    // 10, 20, 30.
    EXPECT_EQ(grid.columnBounds(), (std::vector<std::int64_t>{0, 10, 20, 30}));
    EXPECT_EQ(grid.rowBounds(), (std::vector<std::int64_t>{0, 10, 20}));
    struct Case {
        WX2Rect rect;
        std::vector<std::uint32_t> blocks;
    };
    // Blocks come row by row, then left to right. The whole picture gives 0, 2, 3 from the first
    // row and then 1, because block 2 in the second row is already seen. A rectangle over only the
    // empty cell, or wholly outside the grid, yields nothing.
    const Case cases[] = {
        {{0, 0, 29, 19}, {0, 2, 3, 1}}, {{0, 12, 29, 15}, {1, 2}},  {{12, 15, 13, 16}, {2}},
        {{21, 11, 29, 19}, {}},         {{5, 5, 25, 5}, {0, 2, 3}}, {{40, 40, 50, 50}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visit(grid, c.rect), c.blocks) << c.rect.x0 << "," << c.rect.y0;
    }
}

TEST(WX2BlockGrid, SizesAndSparseBlocks) {
    GridOnly sized;
    ASSERT_EQ(sized.initFromSizes(1, 2, {5, 7}, {3}), Status::Ok);
    // Column widths 5 and 7 accumulate to bounds 0, 5, 12, so block 1 covers x 5 to 11 inclusive.
    EXPECT_EQ(sized.columnBounds(), (std::vector<std::int64_t>{0, 5, 12}));
    EXPECT_EQ(sized.blockRect(1).x0, 5);
    EXPECT_EQ(sized.blockRect(1).x1, 11);
    // Blocks strewn along a diagonal ask for a grid far larger than a tiling of them could be.
    std::vector<WX2Rect> diagonal;
    // Each one-pixel block at 1, 3, 5, ... adds its own column and row edges, giving roughly 80 by
    // 80 cells of which only 40 hold a block.
    for (std::int64_t i = 0; i < 40; ++i) {
        diagonal.push_back({2 * i + 1, 2 * i + 1, 2 * i + 1, 2 * i + 1});
    }
    GridOnly sparse;
    EXPECT_EQ(sparse.initFromBlocks(0, 0, diagonal), Status::WX2BadSection);
}

class RegionDb : public WX2DBInfo {
public:
    // A concrete WX2DBInfo used only for its geometry methods; it is never cloned here.
    std::shared_ptr<WX2DBInfo> clone() override { return nullptr; }
};

TEST(WX2DBInfoGeometry, ValidRegionAtLevels) {
    RegionDb db;
    db.setGeometry(1000, 700, 5, 1, {1, 1, 0});
    db.setValidRegion({100, 50, 899, 649}, 0);
    struct Case {
        int level;
        WX2Rect region;
    };
    // Levels shift the region's coordinates with rounding down. Level 1 gives 100/2 = 50 and 899/2
    // = 449. Level -1 doubles the span, with x1 = (899 + 1) * 2 - 1 = 1799. Level 9 leaves 100 >>
    // 9 = 0 and 899 >> 9 = 1.
    const Case cases[] = {
        {0, {100, 50, 899, 649}},
        {1, {50, 25, 449, 324}},
        {-1, {200, 100, 1799, 1299}},
        {9, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        WX2Rect r;
        ASSERT_EQ(db.regionAtLevel(c.level, r), Status::Ok);
        EXPECT_EQ((std::array{r.x0, r.y0, r.x1, r.y1}),
                  (std::array{c.region.x0, c.region.y0, c.region.x1, c.region.y1}))
            << c.level;
    }
    std::int64_t w = 0;
    std::int64_t h = 0;
    // Sizes are inclusive spans: 899 - 100 + 1 = 800 and 649 - 50 + 1 = 600.
    ASSERT_EQ(db.regionSizeAtLevel(0, w, h), Status::Ok);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    WX2Rect rect;
    int level = 0;
    // Scene coordinates count from the region's corner at that level. At level 1 the region is 400
    // x 300 from (50, 25), so scene row 299 is database row 324; a scene one pixel wider or taller
    // overflows.
    ASSERT_EQ(db.sceneToDatabase({0, 0, 399, 299}, 1, rect, level), Status::Ok);
    EXPECT_EQ(rect.x0, 50);
    EXPECT_EQ(rect.y1, 324);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(db.sceneToDatabase({0, 0, 400, 299}, 1, rect, level), Status::WX2ExtentOverflow);
    EXPECT_EQ(db.sceneToDatabase({0, 0, 399, 300}, 1, rect, level), Status::WX2ExtentOverflow);
    EXPECT_EQ(db.regionAtLevel(-21, rect), Status::WX2ExtentOverflow);

    // A level shift presents stored level 1 as level 0, limited to the stored image there.
    db.setValidRegion({10, 10, 499, 349}, 1);
    // The stored level-1 region is 490 x 340, so this scene fits exactly. Scene level -1 is stored
    // level 0, where x1 becomes (499 + 1) * 2 - 1 = 999.
    ASSERT_EQ(db.sceneToDatabase({0, 0, 489, 339}, 0, rect, level), Status::Ok);
    EXPECT_EQ(level, 1);
    ASSERT_EQ(db.regionAtLevel(-1, rect), Status::Ok);
    EXPECT_EQ(rect.x1, 999);

    // Magnified past 2^31 - 1 pixels.
    RegionDb huge;
    // A width of 2^31 - 1 is accepted as it stands, but doubling it at level -1 cannot be
    // represented.
    huge.setGeometry(0x7FFFFFFF, 10, 1, 1, {1, 1, 0});
    EXPECT_EQ(huge.regionAtLevel(0, rect), Status::Ok);
    EXPECT_EQ(huge.regionAtLevel(-1, rect), Status::WX2ExtentOverflow);
}

// Two levels of 8 x 8 blocks cut into 4 x 3 code blocks. These spread even a small picture over
// many blocks and code blocks, with partial ones at the edges.
WX2EncodeOptions smallBlocks() {
    WX2EncodeOptions o;
    o.levels = 2;
    o.step = 1.0f;
    o.dither = false;
    o.blockWidth = 8;
    o.blockHeight = 8;
    o.codeBlockWidth = 4;
    o.codeBlockHeight = 3;
    return o;
}

TEST(WX2FileDatabase, LayoutsThatDecodeAlike) {
    const auto picture = wx2Picture(45, 37, 3);
    const WX2Pixels plain =
        wx2DecodeAll(*wx2Database(wx2EncodeFile(picture, smallBlocks()), false), 0);
    ASSERT_EQ(plain.status, Status::Ok);

    // Sections in reverse file order: each subband ends where the next one in the file begins.
    WX2EncodeOptions reversed = smallBlocks();
    reversed.sectionsReversed = true;
    EXPECT_EQ(wx2DecodeAll(*wx2Database(wx2EncodeFile(picture, reversed), false), 0).samples,
              plain.samples);

    // A block without data between two with data: the band before it ends at the next block
    // that has data.
    WX2EncodeOptions coded = smallBlocks();
    WX2EncodeOptions empty = smallBlocks();
    // Subband 0 holds 2 x 2 blocks, the level-1 details 3 x 3; block 8 is a subband's last.
    for (std::pair<int, int> block : {std::pair{0, 1}, {4, 1}, {4, 2}, {4, 5}, {3, 8}}) {
        coded.blocksCodedZero.push_back(block);
        empty.blocksWithoutData.push_back(block);
    }
    const WX2Pixels zeros = wx2DecodeAll(*wx2Database(wx2EncodeFile(picture, coded), false), 0);
    ASSERT_EQ(zeros.status, Status::Ok);
    // Zeroing those blocks must change the pixels, or the match that follows would prove nothing.
    EXPECT_NE(zeros.samples, plain.samples);
    EXPECT_EQ(wx2DecodeAll(*wx2Database(wx2EncodeFile(picture, empty), false), 0).samples,
              zeros.samples);

    // The same WX2 stream inside a larger one.
    std::vector<std::uint8_t> outer(37, 0x55);
    const auto inner = wx2EncodeFile(picture, smallBlocks());
    outer.insert(outer.end(), inner.begin(), inner.end());
    outer.insert(outer.end(), 11, 0xAA);
    auto parent = fixtures::memoryStreamWith(outer);
    auto sub = std::make_shared<PXIOSubStream>();
    ASSERT_EQ(sub->setUp(std::unique_ptr<PXIOStreamInf>(std::move(parent)), 37,
                         37 + static_cast<std::int64_t>(inner.size())),
              Status::Ok);
    ASSERT_EQ(sub->open(), Status::Ok);
    WX2FileDBInfo embedded(sub, nullptr, false, false, false);
    ASSERT_EQ(embedded.readDatabase(), Status::Ok);
    EXPECT_EQ(wx2DecodeAll(embedded, 0).samples, plain.samples);

    // A clone reads its own copy of the stream.
    auto original = wx2Database(inner, false);
    auto copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(wx2DecodeAll(*copy, 0).samples, plain.samples);
}

} // namespace
} // namespace Parvix::test

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;

// Writes `v` big-endian at `at`, so 0x01020304 becomes the bytes 01 02 03 04.
void setU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

int readThroughWindow(const std::vector<std::uint8_t>& bytes) {
    // The window reaches far past the bytes it holds, so the data's end is met in the memory
    // stream beneath the window rather than at the window's bound.
    auto sub = std::make_shared<PXIOSubStream>();
    EXPECT_EQ(sub->setUp(std::unique_ptr<PXIOStreamInf>(fixtures::memoryStreamWith(bytes)), 0,
                         0x7FFFFFFF),
              Status::Ok);
    EXPECT_EQ(sub->open(), Status::Ok);
    WX2FileDBInfo db(sub, nullptr, false, false, false);
    return db.readDatabase();
}

int readInMemory(const std::vector<std::uint8_t>& bytes) {
    WX2FileDBInfo db(fixtures::memoryStreamWith(bytes), nullptr, false, false, false);
    return db.readDatabase();
}

TEST(WX2FileDatabase, SectionsPastTheStreamAnswerAlikeInAnyStream) {
    WX2EncodeOptions o;
    o.levels = 1;
    const auto good = wx2EncodeFile(wx2Picture(19, 13, 3), o);
    const auto size = static_cast<std::uint32_t>(good.size());
    // The offset table of a one-level image: four entries from byte 23.
    struct Case {
        std::size_t entry;
        std::uint32_t offset;
        int status;
    };
    // Entries point well past the end, exactly at the end (the first byte past the data), and near
    // the top of the 32-bit range. Each must give WX2SeekFailed in both kinds of stream, while the
    // unpatched file reads Ok in both.
    const Case cases[] = {
        {2, size + 100, Status::WX2SeekFailed},
        {3, size, Status::WX2SeekFailed},
        {1, 0xFFFFFFF0u, Status::WX2SeekFailed},
    };
    for (const Case& c : cases) {
        auto bad = good;
        setU32(bad, 23 + 4 * c.entry, c.offset);
        EXPECT_EQ(readInMemory(bad), c.status) << c.entry;
        EXPECT_EQ(readThroughWindow(bad), c.status) << c.entry;
    }
    EXPECT_EQ(readInMemory(good), Status::Ok);
    EXPECT_EQ(readThroughWindow(good), Status::Ok);
}

} // namespace
} // namespace Parvix::test
