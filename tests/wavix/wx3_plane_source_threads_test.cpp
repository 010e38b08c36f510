#include "EncodedPlanes.h"

#include "core/PXStatus.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIOFileStream.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/SourceImages.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace Parvix {
namespace {

// Two decoders' clients of one image read at once, each through its own clone of the container
// file, while the store's index and the container are shared; both get every record right.
TEST(WX3PlaneSourceThreads, TwoClientsOfOneContainerReadAtOnce) {
    testenc::EncodeOptions options;
    options.levels = 3;
    options.subblock = 16;
    options.ordering = kOrderingPipe;
    options.layout = kLayoutDataFirst;
    const testenc::EncodedImage image =
        testenc::encodeImage(testenc::generatedImage(70, 50, 3, 5, 0, 255), options);
    fixtures::TempDir dir;
    const std::string path = dir.writeFile(
        "planes.wx4", testenc::writeContainer(testenc::kWX4Version, {{image, {}, {}}}, false));
    for (const int model : {kWX3MemoryModelFull, kWX3MemoryModelPartial}) {
        SCOPED_TRACE(model);
        PXIOFileStream stream;
        ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
        WX3FileSimpleContainer container(stream, false);
        ASSERT_EQ(container.open(), Status::Ok);
        WX3FileSimpleImageSource source(container, 1);
        ASSERT_EQ(source.open(), Status::Ok);
        WX3FileSimplePlaneSource planes(source, model);
        ASSERT_EQ(planes.open(), Status::Ok);
        ASSERT_EQ(planes.memoryModel(), model);

        constexpr int kThreads = 2;
        std::latch start(kThreads);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                auto client = planes.createStoreClient();
                start.arrive_and_wait();
                for (int pass = 0; pass < 3; ++pass)
                    if (!client || !test::readsAsEncoded(*client, image, 3, false))
                        ++failures;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
    }
}

// Decoders that each open the image afresh on one container, every one on a thread of its own,
// share one index: one walk of the planeset between them, and every client reads the records
// right.
TEST(WX3PlaneSourceThreads, PlaneSourcesOfOneContainerShareOneIndex) {
    testenc::EncodeOptions options;
    options.levels = 2;
    options.subblock = 16;
    const testenc::EncodedImage image =
        testenc::encodeImage(testenc::generatedImage(60, 44, 3, 8, 0, 255), options);
    fixtures::TempDir dir;
    const std::string path = dir.writeFile(
        "shared.wx4", testenc::writeContainer(testenc::kWX4Version, {{image, {}, {}}}, false));
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
    WX3FileSimpleContainer container(stream, true);
    ASSERT_EQ(container.open(), Status::Ok);

    constexpr int kThreads = 4;
    // Kept until every thread is done, so that no store is freed and its address reused.
    std::vector<std::unique_ptr<WX3FileSimpleImageSource>> sources(kThreads);
    std::vector<std::unique_ptr<WX3FileSimplePlaneSource>> planes(kThreads);
    std::latch start(kThreads);
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                sources[std::size_t(t)] = std::make_unique<WX3FileSimpleImageSource>(container, 1);
                planes[std::size_t(t)] = std::make_unique<WX3FileSimplePlaneSource>(
                    *sources[std::size_t(t)], kWX3MemoryModelFull);
                start.arrive_and_wait();
                if (sources[std::size_t(t)]->open() != Status::Ok ||
                    planes[std::size_t(t)]->open() != Status::Ok) {
                    ++failures;
                    return;
                }
                auto client = planes[std::size_t(t)]->createStoreClient();
                if (!client || !test::readsAsEncoded(*client, image, 3, false))
                    ++failures;
            });
    }
    ASSERT_EQ(failures.load(), 0);
    for (const auto& source : planes) {
        EXPECT_NE(source->planeStore(), nullptr);
        EXPECT_EQ(source->planeStore(), planes[0]->planeStore());
    }
}

} // namespace
} // namespace Parvix
