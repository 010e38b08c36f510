/*
 * Exercises the file container, the image source and metadata support on containers built in
 * memory by testenc's ContainerWriter. The checks cover the image list, the contents image, which
 * packet types an id, and reference-counted opening and closing of the underlying stream. They
 * also cover WX2 sub-streams, image sources with crop, level and info-header geometry, and
 * listing, reading and copying metadata items. The helper closes its stream before opening, so
 * every open must reopen the stream itself and leave it closed again unless told to keep it open.
 */
#include "core/PXStatus.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/WX3Encoder.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3Packet.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;
using testenc::ContainerWriter;

// A file container over bytes held in memory, closed as a file on disk would start.
struct Container {
    // Declared before the container so it is built first and destroyed after the container, which
    // is constructed from a reference to it.
    std::unique_ptr<PXIODynamicMemStream> stream;
    WX3FileSimpleContainer container;
    int status;

    // The stream is closed before open() runs, as a file on disk would be; status keeps open()'s
    // result.
    explicit Container(const Bytes& bytes, bool keepOpen = false)
        : stream(memoryStreamWith(bytes)), container(*stream, keepOpen) {
        (void)stream->close();
        status = container.open();
    }
};

TEST(WX3Container, ListsImagesAndTheContentsImage) {
    struct Case {
        std::array<std::uint8_t, 4> version;
        bool contents;
        int imageType;
        std::int64_t contentsId;
    };
    // The version bytes select the image type; a contents id of -1 means no contents packet was
    // written.
    const Case cases[] = {
        {{3, 0, 26, 115}, true, WX3ImageTypeWX3, 2},
        {{3, 4, 0, 97}, true, WX3ImageTypeWX4, 2},
        {{3, 4, 0, 97}, false, WX3ImageTypeWX4, -1},
    };
    for (const Case& c : cases) {
        ContainerWriter writer(c.version);
        writer.image(1, {}).image(2, {});
        if (c.contents)
            writer.contentsV0(2);
        Container opened(writer.bytes());
        ASSERT_EQ(opened.status, 0);
        ASSERT_EQ(opened.container.imageList().size(), 2u);
        EXPECT_EQ(opened.container.imageList().front().imageId, 1u);
        EXPECT_EQ(opened.container.imageList().back().imageType, c.imageType);
        EXPECT_EQ(opened.container.contentsImageId(), c.contentsId);
        // A container opens only once; a second open reports WX3BadState.
        EXPECT_EQ(opened.container.open(), Status::WX3BadState);
    }
}

TEST(WX3Container, AnIdIsListedOnceWithTheTypeOfItsFirstPacket) {
    // Id 4 is written both as a WX2 packet and as an image header; the earlier packet decides the
    // listed type.
    Container wx2First(ContainerWriter().wx2(4, {1, 2}).image(4, {}).bytes());
    ASSERT_EQ(wx2First.status, 0);
    ASSERT_EQ(wx2First.container.imageList().size(), 1u);
    EXPECT_EQ(wx2First.container.imageList().front().imageType, WX3ImageTypeWX2);
    Container headerFirst(ContainerWriter().image(4, {}).wx2(4, {1, 2}).bytes());
    ASSERT_EQ(headerFirst.status, 0);
    ASSERT_EQ(headerFirst.container.imageList().size(), 1u);
    EXPECT_EQ(headerFirst.container.imageList().front().imageType, WX3ImageTypeWX4);
    WX3ImageDesc desc;
    // An id with no packet gives WX3NotFound.
    EXPECT_EQ(headerFirst.container.findImage(5, desc), Status::WX3NotFound);
}

TEST(WX3Container, TheStreamIsClosedAfterOpenUnlessKeptOpen) {
    const Bytes bytes = ContainerWriter().image(1, {}).contentsV0(1).bytes();
    Container closing(bytes, false);
    ASSERT_EQ(closing.status, 0);
    EXPECT_FALSE(closing.stream->isOpened());
    // dataEndOffset covers every written byte.
    EXPECT_EQ(closing.container.dataEndOffset(), bytes.size());
    Container keeping(bytes, true);
    ASSERT_EQ(keeping.status, 0);
    EXPECT_TRUE(keeping.stream->isOpened());
    // The last of several users closes it.
    ASSERT_EQ(closing.container.openStream(), 0);
    ASSERT_EQ(closing.container.openStream(), 0);
    ASSERT_EQ(closing.container.closeStream(), 0);
    EXPECT_TRUE(closing.stream->isOpened());
    ASSERT_EQ(closing.container.closeStream(), 0);
    EXPECT_FALSE(closing.stream->isOpened());
}

TEST(WX3Container, WX2SubStreamGivesThePayloadOrAnswers2009) {
    const Bytes wx2{'w', 'a', 'v', 'x', 2, 0, 0, 0, 9, 9};
    // The unknown packet does not stop the container from opening.
    Container c(ContainerWriter().image(1, {}).wx2(3, wx2).unknown(0, {7}).bytes());
    ASSERT_EQ(c.status, 0);
    std::unique_ptr<PXIOStreamInf> sub;
    ASSERT_EQ(c.container.wx2SubStream(3, sub), 0);
    ASSERT_EQ(sub->open(), 0);
    // The sub-stream yields exactly the embedded WX2 bytes, fewer than the 100 requested.
    EXPECT_EQ(fixtures::readBytes(*sub, 100), wx2);
    // The container's own stream is reported closed even while the sub-stream is open.
    EXPECT_FALSE(c.stream->isOpened());
    std::unique_ptr<PXIOStreamInf> none;
    // Id 1 is an image header, not a WX2 packet, so the lookup fails and the output stays null.
    EXPECT_EQ(c.container.wx2SubStream(1, none), Status::WX3NotFound);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(c.stream->isOpened());
}

TEST(WX3ImageSource, OpensOnceAndOnlyForImagesWithAHeader) {
    testenc::ImageRecord broken;
    broken.subblock = 0;
    Container c(ContainerWriter().image(1, {}).wx2(2, {1}).image(3, broken).bytes());
    ASSERT_EQ(c.status, 0);
    WX3FileSimpleImageSource source(c.container, 1);
    ASSERT_EQ(source.open(), 0);
    EXPECT_EQ(source.open(), Status::WX3BadState);
    EXPECT_FALSE(source.geoInfo().hasGeo);
    EXPECT_FALSE(source.geoInfo().noData);
    // A default record gives a width of 64 and two levels.
    EXPECT_EQ(source.width(), 64u);
    EXPECT_EQ(source.levelCount(), 2);
    WX3FileSimpleImageSource wx2(c.container, 2);
    // Id 2 has only a WX2 packet and no header, so the source refuses to open.
    EXPECT_EQ(wx2.open(), Status::WX3BadState);
    // A record that fails to read fails every open, never handing out a half-made record.
    for (int attempt = 0; attempt < 2; ++attempt) {
        WX3FileSimpleImageSource damaged(c.container, 3);
        EXPECT_EQ(damaged.open(), Status::WX3Unsupported);
    }
    EXPECT_FALSE(c.stream->isOpened());
}

TEST(WX3ImageSource, CropGeometryAndImageInfoHeader) {
    // The crop spans columns 100 to 299 and rows 50 to 149, so the source is 200 by 100 and level
    // 1 is 100 by 50.
    testenc::ImageRecord record;
    record.width = 1000;
    record.height = 600;
    record.levels = 3;
    record.crop = std::array<std::uint32_t, 4>{100, 50, 299, 149};
    testenc::InfoHeader info;
    info.geo = std::array<double, 6>{500000.0, 4000000.0, 0.0, 0.0, 2.5, 2.5};
    info.noData = testenc::InfoPixel{5, {7}};
    // The info header is stored as metadata keyed by the image id 9; the source draws its geo
    // transform and no-data pixel from it.
    Container c(ContainerWriter()
                    .image(9, record)
                    .metadata(3, 0, 9, testenc::infoHeaderBytes(info))
                    .bytes());
    ASSERT_EQ(c.status, 0);
    WX3FileSimpleImageSource source(c.container, 9);
    ASSERT_EQ(source.open(), 0);
    EXPECT_EQ(source.width(), 200u);
    EXPECT_EQ(source.height(), 100u);
    EXPECT_EQ(source.levelCount(), 3);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    ASSERT_EQ(source.dimensionsAtLevel(1, w, h), 0);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 50u);
    IntRect out{};
    ASSERT_EQ(source.rectAtLevel({0, 0, 199, 99}, 1, out), 0);
    EXPECT_EQ(out, (IntRect{0, 0, 99, 49}));
    // One level down, each corner halves rounding down: 39 becomes 19 and 29 becomes 14.
    ASSERT_EQ(source.rectAtLevel({20, 10, 39, 29}, 1, out), 0);
    EXPECT_EQ(out, (IntRect{10, 5, 19, 14}));
    ASSERT_TRUE(source.geoInfo().hasGeo);
    EXPECT_EQ(source.geoInfo().upperLeftX, 500000.0);
    EXPECT_EQ(source.geoInfo().resolutionY, 2.5);
    ASSERT_TRUE(source.geoInfo().noData);
    EXPECT_EQ(source.geoInfo().noData->sample(0).valueAsDouble(), 7.0);

    // An info header of the single byte 0x10 lets the container open but makes the image source
    // fail with WX3InfoHeaderFlags.
    Container bad(ContainerWriter().image(9, record).metadata(3, 0, 9, Bytes{0x10}).bytes());
    ASSERT_EQ(bad.status, 0);
    WX3FileSimpleImageSource refused(bad.container, 9);
    EXPECT_EQ(refused.open(), Status::WX3InfoHeaderFlags);
}

TEST(WX3MetadataSupport, ListsReadsAndQueuesCopies) {
    const Bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Metadata items are keyed by three numbers; the payload is written back to the output stream
    // unchanged.
    Container c(ContainerWriter().metadata(3, 0, 7, ten).metadata(1, 0, 0, {5}).bytes());
    ASSERT_EQ(c.status, 0);
    WX3MetadataSupport& metadata = c.container.metadata();
    EXPECT_TRUE(metadata.hasItem({3, 0, 7}));
    EXPECT_TRUE(metadata.hasItem({1, 0, 0}));
    EXPECT_FALSE(metadata.hasItem({3, 0, 8}));
    auto out = memoryStreamWith({});
    ASSERT_EQ(metadata.readMetadata({3, 0, 7}, *out), 0);
    EXPECT_EQ(fixtures::contentOf(*out), ten);
    EXPECT_EQ(metadata.readMetadata({3, 0, 8}, *out), Status::WX3NotFound);

    // A key may be queued once; a repeat or an unknown key gives WX3NotFound.
    EXPECT_EQ(metadata.addCopyAction({3, 0, 7}), 0);
    EXPECT_EQ(metadata.addCopyAction({3, 0, 7}), Status::WX3NotFound);
    EXPECT_EQ(metadata.addCopyAction({3, 0, 8}), Status::WX3NotFound);
    // With no target packet database, running the queued actions gives WX3NotFound.
    EXPECT_EQ(metadata.runActions(nullptr), Status::WX3NotFound);

    Container skipped(ContainerWriter().metadata(3, 0, 7, ten).metadata(1, 0, 0, {5}).bytes());
    // After queueAll(true), a copy action for {1, 0, 0} is refused like the repeated one above.
    ASSERT_EQ(skipped.container.metadata().queueAll(true), 0);
    EXPECT_EQ(skipped.container.metadata().addCopyAction({1, 0, 0}), Status::WX3NotFound);
}

TEST(WX3MetadataSupport, CopiedItemsReproduceTheirPayloadsUnderTheirKeys) {
    const Bytes classical = fixtures::ClassicalMetadataWriter()
                                .header()
                                .record<std::uint16_t>("width", 2, {640})
                                .textRecord("name", {"scan"})
                                .end()
                                .bytes();
    testenc::InfoHeader info;
    info.background = testenc::InfoPixel{7, {1, 2, 3}};
    const Bytes source = ContainerWriter()
                             .image(1, {})
                             .metadata(1, 0, 1, classical)
                             .metadata(3, 0, 1, testenc::infoHeaderBytes(info))
                             .metadata(77, 4, 0, {})
                             .bytes();
    Container c(source);
    ASSERT_EQ(c.status, 0);
    // Every item is queued and copied into a fresh packet database; writing that database must
    // produce the same metadata packets in the same order, without the image header packet,
    // including the empty payload under key 77, 4, 0.
    ASSERT_EQ(c.container.metadata().queueAll(false), 0);
    WX3PacketDB target;
    ASSERT_EQ(c.container.metadata().runActions(&target), 0);
    auto out = memoryStreamWith({});
    ASSERT_EQ(target.write(*out), 0);
    const Bytes expected = ContainerWriter()
                               .metadata(1, 0, 1, classical)
                               .metadata(3, 0, 1, testenc::infoHeaderBytes(info))
                               .metadata(77, 4, 0, {})
                               .bytes();
    EXPECT_EQ(fixtures::contentOf(*out), expected);
}

} // namespace
} // namespace Parvix
