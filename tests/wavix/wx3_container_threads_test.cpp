/*
 * Stress-tests one container shared by eight threads over a real file. Each thread, released
 * together by a latch, looks up every metadata packet, opens every image source and reads every
 * embedded WX2 image through its own sub-stream. Threads visit the images in rotated orders so
 * different ids are in use at once. Payloads differ in length and content by key, so bytes read
 * from the wrong packet or offset fail the comparison. Results are counted in an atomic and
 * checked after the threads join, and the file stream must end up closed.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIOFileStream.h"
#include "testenc/WX3Encoder.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3Packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;

constexpr int kThreads = 8;
constexpr std::uint32_t kImages = 8;

// The length (1000 + 37 * key) and the bytes both depend on the key, so payloads of different
// packets never match.
Bytes payloadOf(std::uint32_t key) {
    Bytes bytes(1000 + key * 37);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7 + key);
    return bytes;
}

// Eight header bytes with version 2, then 500 + id bytes mixed with the id.
Bytes wx2Of(std::uint32_t id) {
    Bytes bytes{'w', 'a', 'v', 'x', 2, 0, 0, 0};
    for (std::uint32_t i = 0; i < 500 + id; ++i)
        bytes.push_back(std::uint8_t(id ^ i));
    return bytes;
}

// Every thread looks up every packet (the first lookup of each loads it), opens an image source
// of every image and reads every embedded WX2 image through its own sub-stream, all against one
// container whose file stream is opened and closed as users come and go.
TEST(WX3ContainerThreads, LookupsImageSourcesAndSubStreamsGetTheirOwnBytes) {
    testenc::ContainerWriter writer;
    for (std::uint32_t id = 1; id <= kImages; ++id) {
        testenc::ImageRecord record;
        record.width = 100 * id;
        record.height = 50 + id;
        // Image id owns metadata key (9, id, id) and WX2 id 100 + id.
        writer.image(id, record).metadata(9, id, id, payloadOf(id)).wx2(100 + id, wx2Of(id));
    }
    fixtures::TempDir dir;
    const std::string path = dir.writeFile("threads.wx4", writer.bytes());
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), 0);
    // The stream is not kept open, so each user opens it and the last one to leave closes it.
    WX3FileSimpleContainer container(stream, false);
    ASSERT_EQ(container.open(), 0);

    std::latch start(kThreads);
    std::atomic<int> failures{0};
    auto check = [&failures](bool ok) {
        if (!ok)
            ++failures;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::uint32_t n = 0; n < kImages; ++n) {
                // Thread t starts at image t + 1, so at any moment the threads work on different
                // ids.
                const std::uint32_t id = 1 + (n + std::uint32_t(t)) % kImages;
                WX3Packet* packet = nullptr;
                check(container.findPacket(WX3PacketType(2, 9, id, id), packet) == 0);
                const auto* metadata = dynamic_cast<const WX3MetadataPacket*>(packet);
                check(metadata && metadata->bytes() == payloadOf(id));

                WX3FileSimpleImageSource source(container, id);
                check(source.open() == 0 && source.width() == 100 * id);

                std::unique_ptr<PXIOStreamInf> sub;
                check(container.wx2SubStream(100 + id, sub) == 0);
                // 10000 is more than any WX2 payload, so the whole sub-stream is read.
                check(sub && sub->open() == 0 && fixtures::readBytes(*sub, 10000) == wx2Of(id));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every user has closed the stream, so none of them may leave it open.
    EXPECT_FALSE(stream.isOpened());
}

} // namespace
} // namespace Parvix
