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

} // namespace
} // namespace Parvix
