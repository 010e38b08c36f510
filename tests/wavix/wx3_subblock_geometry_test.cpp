/*
 * Checks WX3SubblockGeometry::init and projectRangeToSubband against hand-worked values. The first
 * test prepares a WX3ImageInfo in a fixed order (fields, computeGeometry, optional crop, level
 * shift, then checkCrop). It then checks the subblock extent and the inclusive region cut for a
 * given subband and subblock index. The second test projects a sample range t levels down, or up
 * when t is negative, including shifts large enough to empty the range.
 */
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3SubblockGeometry.h"

#include <gtest/gtest.h>

#include <optional>

namespace Parvix {
namespace {

// One geometry case: image, levels, subblock size, optional crop and level shift, the subband and
// subblock indices, and the expected extent and region.
struct GeometryCase {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t levels;
    std::uint16_t subblockSize;
    std::optional<IntRect> crop;
    std::uint8_t levelShift;
    std::uint8_t subband;
    std::uint32_t subblock;
    // Expected: subblock extent and region (x0, x1, y0, y1).
    std::uint32_t w, h;
    std::int32_t x0, x1, y0, y1;
};

// Regions worked by hand from the crop rectangle, the level shift and the subband's place.
const GeometryCase kCases[] = {
    {"whole image, inner subblock", 100, 100, 0, 64, {}, 0, 0, 0, 64, 64, 0, 63, 0, 63},
    {"remainders in the last row and column", 100, 100, 0, 64, {}, 0, 0, 3, 36, 36, 0, 35, 0, 35},
    {"extent a multiple of S", 128, 64, 0, 64, {}, 0, 0, 1, 64, 64, 0, 63, 0, 63},
    {"narrow last column", 130, 64, 0, 64, {}, 0, 0, 2, 2, 64, 0, 1, 0, 63},
    {"crop moved into the subblock", 200, 200, 0, 64, IntRect{70, 0, 100, 10}, 0, 0, 1, 64, 64, 6,
     36, 0, 10},
    {"crop beyond the subblock's reach", 200, 200, 0, 64, IntRect{70, 0, 100, 10}, 0, 0, 0, 64, 64,
     1, 0, 0, 10},
    // One level: low-pass keeps a..b halved, high-pass widens by one sample to the left and
    // stops where the subband ends.
    {"low-pass correction band", 128, 128, 1, 64, {}, 0, 1, 0, 64, 64, 0, 63, 0, 63},
    {"high-pass in x, cropped", 128, 128, 1, 64, IntRect{40, 0, 80, 127}, 0, 2, 0, 64, 64, 19, 40,
     0, 63},
    {"high-pass in y, cropped", 128, 128, 1, 64, IntRect{0, 40, 127, 80}, 0, 3, 0, 64, 64, 0, 63,
     19, 40},
    {"high-pass in both, cropped", 128, 128, 1, 64, IntRect{41, 41, 41, 41}, 0, 4, 0, 64, 64, 19,
     21, 19, 21},
    {"coarsest low-pass two levels down", 256, 256, 2, 64, IntRect{100, 0, 140, 255}, 0, 0, 0, 64,
     64, 25, 35, 0, 63},
    // Level shift 1 of 2: the finest level's bands are the image's own resolution (t = 0).
    {"level shift reaching the finest level", 256, 256, 2, 64, IntRect{10, 0, 20, 127}, 1, 6, 0, 64,
     64, 10, 20, 0, 63},
    // Level shift 2 of 2: the finest level's bands lie above the image: the range scales up.
    {"bands finer than the shifted image", 256, 256, 2, 64, IntRect{10, 0, 20, 63}, 2, 6, 0, 64, 64,
     20, 41, 0, 63},
    {"63 levels", 3, 3, 63, 64, {}, 0, 1, 0, 1, 1, 0, 0, 0, 0},
    {"63 levels, high-pass of a one-pixel level", 3, 3, 63, 64, {}, 0, 252, 0, 1, 1, 0, 0, 0, 0},
    {"32 levels", 70000, 3, 32, 64, IntRect{65536, 0, 69999, 2}, 0, 1, 0, 1, 1, 0, 0, 0, 0},
};

// Cases run in one loop; SCOPED_TRACE names the case in any failure.
TEST(WX3SubblockGeometry, CutsTheRegionTheCropNeeds) {
    for (const GeometryCase& c : kCases) {
        SCOPED_TRACE(c.name);
        WX3ImageInfo info;
        info.width = c.width;
        info.height = c.height;
        info.levelCount = c.levels;
        info.subblockSize = c.subblockSize;
        info.bandCount = 3;
        // The geometry must be computed before the crop and level shift are set; checkCrop
        // validates them afterwards.
        ASSERT_EQ(info.computeGeometry(), Status::Ok);
        if (c.crop)
            info.setCropRect(*c.crop);
        info.setLevelShift(c.levelShift);
        ASSERT_EQ(info.checkCrop(), Status::Ok);
        WX3SubblockGeometry g;
        // The band count is passed again here and must match the info's 3.
        g.init(info, c.subband, c.subblock, 3);
        EXPECT_EQ(g.bandCount, 3);
        EXPECT_EQ(g.subband, c.subband);
        EXPECT_EQ(g.subblock, c.subblock);
        EXPECT_EQ(g.width, c.w);
        EXPECT_EQ(g.height, c.h);
        EXPECT_EQ(g.x0, c.x0);
        EXPECT_EQ(g.x1, c.x1);
        EXPECT_EQ(g.y0, c.y0);
        EXPECT_EQ(g.y1, c.y1);
    }
}

// Low-pass halves the range outward: 5..9 at t = 1 gives 2..5. High-pass also reaches one sample
// further left: 5..9 gives 1..5. A negative t scales up: 10..20 at t = -1 gives 20..41. An emptied
// range is reported as 0..-1.
TEST(WX3SubblockGeometry, ProjectsRangesWithoutOutOfRangeShifts) {
    struct Case {
        int t;
        bool highPass;
        std::int64_t extent, first, last;
        std::int64_t outFirst, outLast;
    } cases[] = {
        {0, true, 1000, 5, 9, 5, 9},
        {1, false, 1000, 5, 9, 2, 5},
        {1, true, 1000, 5, 9, 1, 5},
        {2, true, 1000, 0, 0, 0, 0},
        {1, true, 1000, 0, 999, 0, 499},
        {1, false, 1001, 0, 1000, 0, 500},
        {32, false, 0xFFFFFFFF, 0, 0xFFFFFFFE, 0, 0},
        {40, true, 0xFFFFFFFF, 0, 0xFFFFFFFE, 0, -1},
        {63, true, 3, 0, 2, 0, -1},
        {-1, false, 256, 10, 20, 20, 41},
        {-3, true, 256, 1, 1, 8, 15},
    };
    for (const Case& c : cases) {
        // Both outputs start at -7, so a call that leaves either one unwritten fails the
        // comparison.
        std::int64_t first = -7;
        std::int64_t last = -7;
        projectRangeToSubband(c.t, c.highPass, c.extent, c.first, c.last, first, last);
        EXPECT_EQ(first, c.outFirst) << c.t << " " << c.first << ".." << c.last;
        EXPECT_EQ(last, c.outLast) << c.t << " " << c.first << ".." << c.last;
    }
}

} // namespace
} // namespace Parvix
