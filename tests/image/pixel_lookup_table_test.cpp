/*
 * Checks that a pixel lookup table's byte size is its entry count times its layout's per-pixel
 * size, and that the size is zero when the layout has mixed sample types or no bands. It also
 * checks that a new block is zero-filled and that entries are stored as one plane per band. A copy
 * must get its own block, and a request too large to allocate must throw with a no-memory status.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/pixel/PXIPixelLookupTable.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Parvix {
namespace {

// The expected sizes are entries × bands × sample bytes: 256 × 3 × 1 = 768, 10 × 1 × 2 = 20 and 3
// × 4 × 4 = 48. A zero entry count gives 0, and so do a layout without bands and one whose bands
// have different sample types.
TEST(LookupTable, SizeFollowsLayoutAndCount) {
    // The two bands differ in sample type, and the layout below is built with a type argument of
    // 0, so it has no single sample type.
    const std::vector<PXISample> mixed = {PXISample(0, PXChannelBand, PXSampleTypeUInt8),
                                          PXISample(1, PXChannelBand, PXSampleTypeUInt16)};
    const struct {
        const char* name;
        PXIPixel layout;
        std::uint32_t entries;
        std::uint64_t bytes;
    } cases[] = {
        {"RGB 8-bit palette", PXIPixel(0x0301, 3, PXSampleTypeUInt8), 256, 768},
        {"gray 16-bit", PXIPixel(0x0101, 1, PXSampleTypeUInt16), 10, 20},
        {"RGBA float", PXIPixel(0x10301, 4, PXSampleTypeFloat32), 3, 48},
        {"no entries", PXIPixel(0x0301, 3, PXSampleTypeUInt8), 0, 0},
        {"mixed types", PXIPixel(0xFF01, 2, 0, mixed.data()), 16, 0},
        {"no bands", PXIPixel(), 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PXIPixelLookupTable table(c.layout, c.entries);
        EXPECT_EQ(table.entryCount(), c.entries);
        EXPECT_EQ(table.tableSizeBytes(), c.bytes);
        // Both size queries agree in every case, including the zero-size ones.
        EXPECT_EQ(table.entriesSizeBytes(), c.bytes);
        EXPECT_EQ(table.colorScheme(), c.layout.colorScheme());
        EXPECT_EQ(table.numBands(), c.layout.numBands());
        // A fresh table must read zero over its whole size. For the zero-size cases the loop never
        // runs, so entries() is not read.
        for (std::uint64_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(table.entries()[i], 0) << i;
    }
}

// Plane data of an RGB palette: red of every entry first, then green, then blue.
std::vector<std::uint8_t> rgbPlanes() {
    // 768 bytes is 256 entries × 3 planes, with red at offset 0, green at 256 and blue at 512.
    std::vector<std::uint8_t> data(768);
    for (int i = 0; i < 256; ++i) {
        data[i] = static_cast<std::uint8_t>(i);
        // Green runs downward, so red and green differ for almost every entry and a swapped plane
        // would show.
        data[256 + i] = static_cast<std::uint8_t>(255 - i);
        data[512 + i] = 0x80;
    }
    return data;
}

TEST(LookupTable, EntriesAreStoredPlaneByPlane) {
    PXIPixelLookupTable table(PXIPixel(0x0301, 3, PXSampleTypeUInt8), 256);
    const std::vector<std::uint8_t> data = rgbPlanes();
    table.setEntries(data.data());
    // Entry 10 is red 10, green 245, blue 0x80.
    EXPECT_EQ(table.entries()[10], 10);
    EXPECT_EQ(table.entries()[256 + 10], 245);
    EXPECT_EQ(table.entries()[512 + 10], 0x80);

    // A null source leaves the stored entries as they were, as the memcmp below confirms.
    table.setEntries(nullptr);
    EXPECT_EQ(std::memcmp(table.entries(), data.data(), data.size()), 0);

    // allocateEntries with no source zeroes the block again. With a source, it refills the block
    // from that source.
    EXPECT_EQ(table.allocateEntries(), Status::Ok);
    EXPECT_EQ(table.entries()[10], 0);
    EXPECT_EQ(table.allocateEntries(data.data()), Status::Ok);
    EXPECT_EQ(std::memcmp(table.entries(), data.data(), data.size()), 0);
}

TEST(LookupTable, CopyOwnsItsOwnBlock) {
    PXIPixelLookupTable table(PXIPixel(0x0301, 3, PXSampleTypeUInt8), 256);
    const std::vector<std::uint8_t> data = rgbPlanes();
    table.setEntries(data.data());

    const PXIPixelLookupTable copy(table);
    EXPECT_EQ(copy.entryCount(), 256u);
    EXPECT_EQ(copy.colorScheme(), PXColorSchemeRGB);
    ASSERT_EQ(copy.entriesSizeBytes(), 768u);
    // The copy's block is at a different address, so the write to the original below cannot reach
    // it.
    EXPECT_NE(copy.entries(), table.entries());
    EXPECT_EQ(std::memcmp(copy.entries(), data.data(), data.size()), 0);

    // Red of entry 0 is 0 in rgbPlanes, so the copy must still read 0 after the original changes.
    table.entries()[0] = 99;
    EXPECT_EQ(copy.entries()[0], 0);

    // Copying a table whose layout has no bands yields a zero-size block.
    const PXIPixelLookupTable emptyCopy(PXIPixelLookupTable(PXIPixel(), 5));
    EXPECT_EQ(emptyCopy.entriesSizeBytes(), 0u);
}

// A block larger than the address space cannot be had. The sanitizers' allocators abort on such a
// request instead of failing it, so this runs only in plain builds.
TEST(LookupTable, BlockThatCannotBeHadThrowsNoMemory) {
    // In builds flagged with a sanitized allocator the test is skipped, and the streamed text
    // becomes the skip message.
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "sanitizer allocators abort on impossible sizes";
    // The table would need 0xFFFF bands × 8 bytes × 0xFFFFFFFF entries, about 65535 × 8 × 4.29e9 ≈
    // 2.25e15 bytes, which is roughly 2^51.
    const PXIPixel layout(0xFF01, 0xFFFF, PXSampleTypeFloat64);
    try {
        const PXIPixelLookupTable table(layout, 0xFFFFFFFF);
        FAIL() << "a table of 2^51 bytes was made";
    } catch (const PXUtilException& e) {
        // Only PXUtilException is caught, so any other exception escapes and gtest reports it as a
        // failure.
        EXPECT_EQ(e.status(), Status::NoMemory);
    }
}

} // namespace
} // namespace Parvix
