#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOSubStream.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The furthest a memory parent can be sought, so that the window's claimed end stays reachable.
constexpr std::int64_t kClaimedEnd = 0x7FFFFFFF;

// A few bytes in a memory stream, seen through a sub-stream that claims nearly 2 GiB of them, as
// a damaged container's length would.
std::unique_ptr<PXIOSubStream> overlongWindow(const Bytes& bytes) {
    auto parent = newMemoryStream();
    EXPECT_NE(parent, nullptr);
    EXPECT_EQ(parent->write(bytes.data(), std::uint32_t(bytes.size())), bytes.size());
    auto sub = std::make_unique<PXIOSubStream>();
    EXPECT_EQ(sub->setUp(std::move(parent), 0, kClaimedEnd), Status::Ok);
    EXPECT_EQ(sub->open(), Status::Ok);
    return sub;
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(OverlongWindow, AnswersTheSizeItsParentHolds) {
    auto sub = overlongWindow(bytesOf("0123456789"));
    EXPECT_EQ(streamSize(*sub), 10);
    EXPECT_EQ(sub->seek(11, PXSeekBegin), Status::StreamArgument);
    std::uint8_t buffer[32] = {};
    EXPECT_EQ(sub->read(buffer, 32), 10u);
    EXPECT_TRUE(sub->atEnd()) << "a read cut by the parent's end is the end, not a failure";
}

TEST(OverlongWindow, WorldFileAllocatesOnlyWhatIsThere) {
    const Bytes text = bytesOf("1\n0\n0\n-1\n5\n6\n"); // 13 bytes
    ASSERT_EQ(text.size(), 13u);
    auto sub = overlongWindow(text);
    PXIGeoCoordinates geo;
    fixtures::resetAllocationProbe();
    EXPECT_EQ(geo.readWorldFile(*sub), Status::Ok);
    EXPECT_LT(fixtures::largestAllocation(), 64u * 1024);
    EXPECT_EQ(geo.x(), 5);
    EXPECT_EQ(geo.y(), 6);
}

TEST(OverlongWindow, RecordStreamAllocatesOnlyWhatIsThere) {
    // 26 bytes: a record that claims 0x1FFFFFF0 unsigned 32-bit values and holds none.
    const Bytes record =
        fixtures::ClassicalMetadataWriter()
            .header()
            .recordHead("A", fixtures::ClassicalMetadataWriter::UInt32, 0x1FFFFFF0u, {0x1FFFFFF0u})
            .bytes();
    ASSERT_EQ(record.size(), 26u);
    auto sub = overlongWindow(record);
    PXIMetadataDatabase database;
    PXIMetadataClassicalReader reader(database, *sub);
    fixtures::resetAllocationProbe();
    EXPECT_EQ(reader.read(), Status::MetadataMalformed);
    EXPECT_LT(fixtures::largestAllocation(), 64u * 1024);
}

} // namespace
} // namespace Parvix
