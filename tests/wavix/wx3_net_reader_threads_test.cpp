// One streamed reader driven as the viewer drives it: the pixel cache's download job and load
// job, and the window thread changing tuning values, all at once.
#include "StreamedImage.h"

#include <atomic>
#include <thread>

namespace Parvix {
namespace {

using namespace streamtest;

TEST(WX3letSingleImageReaderThreads, DownloadDecodeAndSettersAtOnceEndWithTheFilesPixels) {
    testserver::ServerOptions options;
    options.latency = std::chrono::milliseconds(2);
    Served served({encoded(97, 83, 3, streamtest::options(3, 16))}, options);
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    ASSERT_TRUE(reader);
    const PXISceneRect whole = wholeAt(*reader, 0);
    std::atomic<bool> done{false};

    std::thread decoder([&] {
        while (!done.load()) {
            const Pixels pixels = readScene(*reader, whole, 7);
            EXPECT_EQ(pixels.status, Status::Ok);
        }
    });
    std::thread window([&] {
        for (int i = 0; !done.load(); ++i) {
            EXPECT_EQ(reader->setFirstBandWeight(1.0f + float(i % 3)), Status::Ok);
            EXPECT_EQ(reader->setLevelWeightBase(2.0f), Status::Ok);
            EXPECT_EQ(reader->setMaxRequestSize(i % 2 == 0 ? 64 : -1), Status::Ok);
            EXPECT_EQ(reader->setQualityThreshold(i % 2 == 0 ? 0.5f : 1.0f), Status::Ok);
            (void)reader->firstBandWeight();
            (void)reader->maxRequestSize();
            (void)reader->isBestQuality(whole);
            std::this_thread::yield();
        }
    });
    // Coarse levels first, as a view that zooms in asks for them.
    for (int level = reader->resolutionLevels(); level >= 0; --level)
        EXPECT_GE(downloadAll(*reader, served.connection, wholeAt(*reader, level), 256), 1);
    done = true;
    decoder.join();
    window.join();

    ASSERT_EQ(reader->setQualityThreshold(1.0f), Status::Ok);
    EXPECT_TRUE(reader->isBestQuality(whole));
    FileImage file(served.server.containerFile(), 1);
    EXPECT_EQ(readScene(*reader, whole, 64), readScene(file.tool, whole, 64));
}

} // namespace
} // namespace Parvix
