/*
 * Tests the plane model: the subband geometry that an image's size and level count give, the rule
 * that keys with unset fields match nothing, and the lifecycle of a single plane record and of a
 * component's marks. imageOf builds the image descriptions the geometry test reads, and ownedBytes
 * hands heap buffers to records that take them over. Each test builds its own objects, so none
 * depends on another's state.
 */
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ComponentData.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Parvix {
namespace {

// Copies the listed bytes into a new heap array and passes its ownership to the caller, so the
// record's set overload that takes a unique_ptr receives it.
std::unique_ptr<std::uint8_t[]> ownedBytes(std::initializer_list<std::uint8_t> bytes) {
    auto data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.get());
    return data;
}

WX3ImageInfo imageOf(std::uint32_t w, std::uint32_t h, std::uint8_t levels, std::uint16_t s,
                     std::uint16_t bands = 1) {
    WX3ImageInfo info;
    info.width = w;
    info.height = h;
    info.levelCount = levels;
    info.subblockSize = s;
    info.bandCount = bands;
    // computeGeometry must succeed before subbands() or totalSubblocks() are read; a failure is
    // reported, but the info is still returned.
    EXPECT_EQ(info.computeGeometry(), Status::Ok);
    return info;
}

TEST(WX3PlaneModel, SubbandWidthsOrientationAndDescriptorCount) {
    const WX3ImageInfo info = imageOf(1000, 8, 3, 64, 3);
    // Width 1000 over 3 levels gives 1000 / 8 = 125 for the first subband and the first group of
    // four. Each later group of four doubles it, to 250 and then 500, for 13 entries in all.
    const std::vector<std::uint32_t> widths = {125, 125, 125, 125, 125, 250, 250,
                                               250, 250, 500, 500, 500, 500};
    ASSERT_EQ(info.subbands().size(), widths.size());
    for (std::size_t s = 0; s < widths.size(); ++s)
        EXPECT_EQ(info.subbands()[s].width, widths[s]) << "subband " << s;
    // The first subband has orientation 0; after it, each group of four runs through orientations
    // 0, 1, 2, 3.
    const std::vector<std::uint8_t> orientation = {0, 0, 1, 2, 3, 0, 1, 2, 3};
    for (std::uint8_t s = 0; s < orientation.size(); ++s)
        EXPECT_EQ(subbandOrientation(s), orientation[s]) << int(s);
    // Three bands, with each subblock counted 32 times per band.
    EXPECT_EQ(planeDescCount(info), 3u * info.totalSubblocks() * 32u);

    // With no levels, the whole 128 by 130 image is a single subband.
    const WX3ImageInfo flat = imageOf(128, 130, 0, 64);
    ASSERT_EQ(flat.subbands().size(), 1u);
    EXPECT_EQ(flat.subbands()[0], (WX3Subband{128, 130, 3, 2}));
}

TEST(WX3PlaneModel, UnsetKeyFieldsNeverMatch) {
    const WX3ComponentDesc stored{7, 1, 4};
    EXPECT_TRUE((WX3ComponentDesc{7, 1, 4}).matches(stored));
    EXPECT_FALSE((WX3ComponentDesc{7, 2, 4}).matches(stored));
    // Each key leaves one of its three fields unset, in the order subblock, band, subband.
    const WX3ComponentDesc unset[] = {{WX3ComponentDesc::kUnsetSubblock, 1, 4},
                                      {7, WX3ComponentDesc::kUnsetBand, 4},
                                      {7, 1, WX3ComponentDesc::kUnsetSubband}};
    for (const WX3ComponentDesc& key : unset) {
        EXPECT_FALSE(key.matches(stored));
        EXPECT_FALSE(key.matches(key)); // not even a stored key with the same unset field
    }
}

// Each row: how a record is set, and the flags, length and data it must end with.
TEST(WX3PlaneRecord, SetCopyTakeAndClear) {
    const std::uint8_t outside[] = {9, 8, 7};
    struct Case {
        const char* name;
        bool owned;
        bool withData;
        std::uint32_t length;
        bool raw;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"owned coded", true, true, 3, false, 0xC4},
        {"owned raw", true, true, 3, true, 0xC6},
        {"owned of length 0 is freed", true, true, 0, false, 0x84},
        {"header only", true, false, 5, false, 0x84},
        {"borrowed", false, true, 3, true, 0xC2},
        {"borrowed of length 0", false, true, 0, false, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX3PlaneRecord record;
        if (c.owned)
            record.set(c.withData ? ownedBytes({9, 8, 7}) : nullptr, c.length, 0x3F80, c.raw);
        else
            record.set(c.withData ? outside : nullptr, c.length, 0x3F80, c.raw);
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_EQ(record.length, c.length);
        EXPECT_EQ(record.distortionValue, 0x3F80);
        if (c.owned) {
            // An owned buffer of length 0 is dropped, so data() is null there as well as for
            // header-only records.
            EXPECT_EQ(record.data() == nullptr, c.length == 0 || !c.withData);
        }

        record.keyIndex = 3;
        WX3PlaneRecord copy;
        ASSERT_EQ(copy.copyFrom(record), Status::Ok);
        // A copy always owns its bytes, even when copied from a borrowed record, and it keeps the
        // key index.
        EXPECT_EQ(copy.flags, c.flags | WX3PlaneRecord::kOwns);
        EXPECT_EQ(copy.keyIndex, 3u);
        EXPECT_EQ(copy.length, c.length);
        if (record.isPresent()) {
            ASSERT_NE(copy.data(), nullptr);
            EXPECT_NE(copy.data(), record.data());
            // Three bytes are compared because every row that carries data has length 3.
            EXPECT_EQ(std::vector<std::uint8_t>(copy.data(), copy.data() + 3),
                      (std::vector<std::uint8_t>{9, 8, 7}));
        }

        const std::uint8_t* before = record.data();
        WX3PlaneRecord taken;
        // takeFrom moves the pointer and flags unchanged; afterwards the source no longer owns the
        // buffer, so only taken frees it.
        taken.takeFrom(record);
        EXPECT_EQ(taken.data(), before);
        EXPECT_EQ(taken.flags, c.flags);
        EXPECT_FALSE(record.ownsData());

        // clear drops the data but keeps the flags.
        taken.clear();
        EXPECT_EQ(taken.data(), nullptr);
        EXPECT_EQ(taken.flags, c.flags);
    }
}

TEST(WX3ComponentData, MarksRiseAndNeverFall) {
    WX3ComponentData component;
    // reset sets both marks to -1, below any plane index.
    component.reset();
    EXPECT_EQ(component.dataMark(), -1);
    EXPECT_EQ(component.headerMark(), -1);

    // A reply for plane 5 with neither header nor data: plane 5 is known to be empty.
    component.raiseMarks(5, false, false);
    EXPECT_EQ(component.dataMark(), 5);
    EXPECT_EQ(component.headerMark(), 5);

    // A header-only reply raises only the header mark; the data mark stays at 5.
    component.raiseMarks(7, true, false);
    EXPECT_EQ(component.dataMark(), 5);
    EXPECT_EQ(component.headerMark(), 7);

    WX3PlaneRecord present;
    present.set(ownedBytes({1, 2}), 2, 0, false);
    // merge moves the owned buffer into the component and raises both marks to 9, since plane 9
    // brings both header and data.
    component.merge(9, present);
    EXPECT_EQ(component.dataMark(), 9);
    EXPECT_EQ(component.headerMark(), 9);
    EXPECT_TRUE(component.records()[9].isPresent());
    EXPECT_FALSE(present.ownsData());

    WX3PlaneRecord low;
    low.set(ownedBytes({1}), 1, 0, true);
    // A record merged below the marks leaves them at 9, because marks only rise.
    component.merge(2, low);
    EXPECT_EQ(component.dataMark(), 9);
    EXPECT_EQ(component.headerMark(), 9);

    component.reset();
    EXPECT_EQ(component.dataMark(), -1);
    // reset drops the merged records as well as the marks.
    EXPECT_FALSE(component.records()[9].isPresent());
}

} // namespace
} // namespace Parvix
