#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIOFileStream.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/SourceImages.h"
#include "wavix/decode/WX3FileSimpleDecoderTool.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3SharedPlaneStore.h"
#include "wavix/wx3/WX3SharedSubblocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using Key = WX3SharedSubblocks::Key;
using Claim = WX3SharedSubblocks::Claim;

std::shared_ptr<WX3SharedSubblocks> sharedOf(std::size_t budget) {
    return std::make_shared<WX3SharedSubblocks>(budget);
}

// One claimer at a time: the others are told the subblock is busy, and whoever waits gets what
// the claimer published, or the claim itself when the claimer gives up.
TEST(WX3SharedSubblocksThreads, WaitersGetThePublishedSubblockOrTheAbandonedClaim) {
    for (const bool publish : {true, false}) {
        SCOPED_TRACE(publish);
        const auto shared = sharedOf(1 << 20);
        // Two readers: a lone one claims nothing.
        const WX3SharedSubblocks::Lease lease(shared);
        const WX3SharedSubblocks::Lease other(shared);
        const Key key{3, 17, 0b111};
        WX3SharedSubblocks::Coefficients found;
        ASSERT_EQ(shared->find(key, found, false), Claim::Mine);
        EXPECT_EQ(shared->find(key, found, false), Claim::Busy);
        // Another subblock, or the same one of another band selection, is not busy.
        EXPECT_EQ(shared->find(Key{3, 17, 0b010}, found, false), Claim::Mine);
        EXPECT_EQ(shared->find(Key{3, 18, 0b111}, found, false), Claim::Mine);

        constexpr int kWaiters = 3;
        std::latch waiting(kWaiters);
        std::vector<Claim> claims(kWaiters, Claim::Busy);
        std::vector<WX3SharedSubblocks::Coefficients> seen(kWaiters);
        {
            std::vector<std::jthread> waiters;
            for (int w = 0; w < kWaiters; ++w)
                waiters.emplace_back([&, w] {
                    const WX3SharedSubblocks::Lease own(shared);
                    waiting.count_down();
                    claims[std::size_t(w)] = shared->find(key, seen[std::size_t(w)], true);
                    // A waiter handed the claim passes it on, so that the others wake too.
                    if (claims[std::size_t(w)] == Claim::Mine)
                        shared->abandon(key);
                });
            waiting.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (publish)
                shared->publish(key, {1, -2, 3});
            else
                shared->abandon(key);
        }
        for (int w = 0; w < kWaiters; ++w) {
            if (publish) {
                ASSERT_EQ(claims[std::size_t(w)], Claim::Ready);
                EXPECT_EQ(*seen[std::size_t(w)], (std::vector<std::int32_t>{1, -2, 3}));
            } else {
                EXPECT_EQ(claims[std::size_t(w)], Claim::Mine);
            }
        }
    }
}

// Published subblocks beyond the budget go oldest first (three readers: one take leaves an entry
// for the third), and all go with the last lease; what a reader already took stays valid. A lone
// reader claims and keeps nothing.
TEST(WX3SharedSubblocksThreads, BudgetAndLastLeaseFreeTheSubblocks) {
    const std::vector<std::int32_t> block(256, 7); // 1 KiB
    const auto shared = sharedOf(2048);
    WX3SharedSubblocks::Coefficients kept;
    {
        const WX3SharedSubblocks::Lease first(shared);
        const WX3SharedSubblocks::Lease second(shared);
        WX3SharedSubblocks::Lease third(shared);
        for (std::uint32_t subblock = 0; subblock < 3; ++subblock) {
            ASSERT_EQ(shared->find(Key{1, subblock, 1}, kept, false), Claim::Mine);
            shared->publish(Key{1, subblock, 1}, block);
        }
        EXPECT_EQ(shared->bytesHeld(), 2048u);
        ASSERT_EQ(shared->find(Key{1, 1, 1}, kept, false), Claim::Ready);
        WX3SharedSubblocks::Coefficients newest;
        EXPECT_EQ(shared->find(Key{1, 2, 1}, newest, false), Claim::Ready);
        EXPECT_EQ(shared->find(Key{1, 0, 1}, newest, false), Claim::Mine);
        shared->abandon(Key{1, 0, 1});
        third = WX3SharedSubblocks::Lease();
        EXPECT_EQ(shared->bytesHeld(), 2048u);
    }
    EXPECT_EQ(shared->bytesHeld(), 0u);
    EXPECT_EQ(*kept, block);
    const WX3SharedSubblocks::Lease alone(shared);
    for (int ask = 0; ask < 2; ++ask)
        EXPECT_EQ(shared->find(Key{1, 1, 1}, kept, false), Claim::Alone);
    EXPECT_EQ(shared->bytesHeld(), 0u);
}

// A reader waiting for the store counts as a reader to come: the one decoding meanwhile claims
// and keeps what it decodes for it, where alone it would keep nothing. Once the waiting reader
// holds its lease, it takes the entry and the entry goes.
TEST(WX3SharedSubblocksThreads, AReaderWaitingForTheStoreCountsAsAReader) {
    const std::vector<std::int32_t> block(256, 3);
    const auto shared = sharedOf(1 << 20);
    const auto waiting = std::make_shared<std::atomic<int>>(0);
    shared->expectReaders(waiting);
    WX3SharedSubblocks::Coefficients found;
    const WX3SharedSubblocks::Lease decoding(shared);
    EXPECT_EQ(shared->find(Key{1, 0, 1}, found, false), Claim::Alone);
    ++*waiting;
    ASSERT_EQ(shared->find(Key{1, 1, 1}, found, false), Claim::Mine);
    shared->publish(Key{1, 1, 1}, block);
    --*waiting;
    const WX3SharedSubblocks::Lease arrived(shared);
    ASSERT_EQ(shared->find(Key{1, 1, 1}, found, false), Claim::Ready);
    EXPECT_EQ(*found, block);
    EXPECT_EQ(shared->bytesHeld(), 0u);
}

// The container wires that count: the subblocks of a store its plane source built count the
// readers waiting at the file's shared entry, the one every container of the file waits at.
TEST(WX3SharedSubblocksThreads, TheReadersWaitingAtTheFilesEntryCount) {
    const testenc::SourceImage source = testenc::generatedImage(64, 48, 3, 5, 0, 255);
    testenc::EncodeOptions options;
    options.subblock = 16;
    options.levels = 2;
    fixtures::TempDir dir;
    const std::string path = dir.writeFile(
        "waiting.wx4",
        testenc::writeContainer(testenc::kWX4Version,
                                {{testenc::encodeImage(source, options), {}, {}}}, false));
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
    WX3FileSimpleContainer container(stream, true);
    ASSERT_EQ(container.open(), Status::Ok);
    WX3FileSimpleImageSource image(container, 1);
    ASSERT_EQ(image.open(), Status::Ok);
    WX3FileSimplePlaneSource planes(image, kWX3MemoryModelDefault);
    ASSERT_EQ(planes.open(), Status::Ok);
    auto* store = dynamic_cast<WX3FilePlaneStore*>(planes.planeStore());
    ASSERT_NE(store, nullptr);
    platform::FileIdentity identity;
    ASSERT_TRUE(stream.identity(identity));
    const std::shared_ptr<WX3SharedPlaneStore> entry =
        sharedPlaneStoreOfFile(identity, planes.planeset()->payloadStart(), planes.memoryModel());

    WX3SharedSubblocks& shared = *store->sharedSubblocks();
    WX3SharedSubblocks::Coefficients found;
    const WX3SharedSubblocks::Lease decoding(store->sharedSubblocks());
    EXPECT_EQ(shared.find(Key{1, 0, 1}, found, false), Claim::Alone);
    ++*entry->waiting;
    EXPECT_EQ(shared.find(Key{1, 1, 1}, found, false), Claim::Mine);
    shared.abandon(Key{1, 1, 1});
    --*entry->waiting;
}

// Readers of one scene each need a subblock once: an entry every other reader has taken goes at
// once, so that the entries held are the few between the readers, not the budget's worth. The
// buffers of entries that went come back when their last reader lets them go, and serve the next
// subblocks of their size instead of fresh memory, within the budget. Large subblocks, which
// every scene of a view reads, stay however often they are taken.
TEST(WX3SharedSubblocksThreads, TakenEntriesGoAndTheirBuffersServeTheNextSubblocks) {
    const auto shared = sharedOf(3 * 1024);
    const WX3SharedSubblocks::Lease first(shared);
    const WX3SharedSubblocks::Lease second(shared);
    const Key key{2, 5, 1};
    WX3SharedSubblocks::Coefficients taken;
    ASSERT_EQ(shared->find(key, taken, false), Claim::Mine);
    std::vector<std::int32_t> decoded = shared->buffer(256);
    std::fill(decoded.begin(), decoded.end(), 9);
    const std::int32_t* storage = decoded.data();
    shared->publish(key, std::move(decoded));
    EXPECT_EQ(shared->bytesHeld(), 1024u);
    ASSERT_EQ(shared->find(key, taken, false), Claim::Ready);
    EXPECT_EQ(shared->bytesHeld(), 0u);
    EXPECT_EQ(shared->bytesKept(), 0u) << "still read";
    EXPECT_EQ((*taken)[255], 9);
    taken.reset();
    EXPECT_EQ(shared->bytesKept(), 1024u);
    EXPECT_EQ(shared->buffer(100).size(), 100u);
    const std::vector<std::int32_t> again = shared->buffer(256);
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(shared->bytesKept(), 0u);
    // Asked for again, the subblock is claimed anew.
    EXPECT_EQ(shared->find(key, taken, false), Claim::Mine);
    shared->abandon(key);
    // No more kept than the budget.
    for (std::uint32_t subblock = 0; subblock < 5; ++subblock) {
        const Key each{3, subblock, 1};
        ASSERT_EQ(shared->find(each, taken, false), Claim::Mine);
        shared->publish(each, std::vector<std::int32_t>(256, 1));
        ASSERT_EQ(shared->find(each, taken, false), Claim::Ready);
    }
    taken.reset();
    EXPECT_EQ(shared->bytesKept(), 3u * 1024u);

    const auto large = std::make_shared<WX3SharedSubblocks>(1 << 20, true);
    const WX3SharedSubblocks::Lease one(large);
    const WX3SharedSubblocks::Lease other(large);
    ASSERT_EQ(large->find(key, taken, false), Claim::Mine);
    large->publish(key, std::vector<std::int32_t>(256, 3));
    for (int ask = 0; ask < 3; ++ask)
        ASSERT_EQ(large->find(key, taken, false), Claim::Ready);
    EXPECT_EQ(large->bytesHeld(), 1024u);
}

constexpr std::uint32_t kWidth = 150;
constexpr std::uint32_t kHeight = 124;

// Decoders of one container on threads of their own, each reading one band of rows of the same
// scene as a viewer's tiles are read: every band must be what one decoder reads alone, at every
// level and however the bands cut the subblock rows, and nothing stays shared afterwards.
TEST(WX3SharedSubblocksThreads, DecodersOfOneContainerReadBandsAsOneDecoderDoes) {
    const testenc::SourceImage source = testenc::generatedImage(kWidth, kHeight, 3, 29, 0, 255);
    testenc::EncodeOptions options;
    options.subblock = 16;
    options.levels = 4;
    // No colour transform: its loops run on OpenMP, whose runtime ThreadSanitizer cannot see.
    options.colourTransform = 254;
    fixtures::TempDir dir;
    const std::string path = dir.writeFile(
        "bands.wx4",
        testenc::writeContainer(testenc::kWX4Version,
                                {{testenc::encodeImage(source, options), {}, {}}}, false));
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
    WX3FileSimpleContainer container(stream, true);
    ASSERT_EQ(container.open(), Status::Ok);

    struct Decoder {
        std::unique_ptr<WX3FileSimpleImageSource> image;
        std::unique_ptr<WX3FileSimplePlaneSource> planes;
        WX3FileSimpleDecoderTool tool;
    };
    // Rows [y0, y1) of the scene at magnification m, band after band.
    const auto readRows = [&](Decoder& decoder, double m, std::uint32_t width, std::uint32_t y0,
                              std::uint32_t y1, std::vector<std::uint8_t>& out) {
        const PXIPixel& pixel = *decoder.tool.pixelProps();
        PXIBandBuffer buffer(pixel, width, y1 - y0);
        if (const int status = decoder.tool.read(PXISceneRect(0, y0, width, y1 - y0, m), buffer))
            return status;
        out.clear();
        for (std::uint16_t b = 0; b < pixel.numBands(); ++b)
            for (std::uint32_t y = 0; y < y1 - y0; ++y)
                out.insert(out.end(), buffer.rowData(b, y), buffer.rowData(b, y) + width);
        return Status::Ok;
    };
    const auto openDecoder = [&](Decoder& decoder) {
        decoder.image = std::make_unique<WX3FileSimpleImageSource>(container, 1);
        if (const int status = decoder.image->open())
            return status;
        decoder.planes =
            std::make_unique<WX3FileSimplePlaneSource>(*decoder.image, kWX3MemoryModelDefault);
        if (const int status = decoder.planes->open())
            return status;
        if (const int status = decoder.tool.attach(*decoder.planes))
            return status;
        return decoder.tool.setStripHeight(5);
    };

    Decoder alone;
    ASSERT_EQ(openDecoder(alone), Status::Ok);
    const auto* store = dynamic_cast<const WX3FilePlaneStore*>(alone.planes->planeStore());
    ASSERT_NE(store, nullptr);
    constexpr int kThreads = 4;
    for (const int level : {0, 1, 2}) {
        const double m = 1.0 / double(1 << level);
        const std::uint32_t width = (kWidth + (1u << level) - 1) >> level;
        const std::uint32_t height = (kHeight + (1u << level) - 1) >> level;
        for (const std::uint32_t cut : {1u, 7u, 16u}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " cut " << cut);
            // Bands of unequal height, the first `cut` rows high.
            std::vector<std::uint32_t> edges{0, std::min(cut, height - 3)};
            for (int t = 2; t < kThreads; ++t)
                edges.push_back(edges.back() + (height - edges.back()) / 2);
            edges.push_back(height);
            std::vector<std::vector<std::uint8_t>> expected(kThreads);
            for (int t = 0; t < kThreads; ++t)
                ASSERT_EQ(readRows(alone, m, width, edges[std::size_t(t)],
                                   edges[std::size_t(t) + 1], expected[std::size_t(t)]),
                          Status::Ok);
            std::vector<std::vector<std::uint8_t>> bands(kThreads);
            std::vector<int> statuses(kThreads, Status::Ok);
            std::latch start(kThreads);
            {
                std::vector<std::jthread> workers;
                for (int t = 0; t < kThreads; ++t)
                    workers.emplace_back([&, t] {
                        Decoder decoder;
                        int status = openDecoder(decoder);
                        start.arrive_and_wait();
                        if (status == Status::Ok)
                            status = readRows(decoder, m, width, edges[std::size_t(t)],
                                              edges[std::size_t(t) + 1], bands[std::size_t(t)]);
                        statuses[std::size_t(t)] = status;
                    });
            }
            for (int t = 0; t < kThreads; ++t) {
                ASSERT_EQ(statuses[std::size_t(t)], Status::Ok);
                EXPECT_EQ(bands[std::size_t(t)], expected[std::size_t(t)]) << "band " << t;
            }
            EXPECT_EQ(store->sharedSubblocks()->bytesHeld(), 0u);
            EXPECT_LE(store->sharedSubblocks()->bytesKept(), std::size_t{32} << 20);
        }
    }
    // The lone decoder's whole image is the picture itself (the file is lossless).
    std::vector<std::uint8_t> whole;
    ASSERT_EQ(readRows(alone, 1.0, kWidth, 0, kHeight, whole), Status::Ok);
    std::vector<std::uint8_t> picture;
    for (const testenc::Plane& band : source.bands)
        for (const std::int32_t sample : band.samples)
            picture.push_back(std::uint8_t(sample));
    EXPECT_EQ(whole, picture);
}

} // namespace
} // namespace Parvix
