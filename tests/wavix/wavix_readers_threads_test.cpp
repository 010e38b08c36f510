#include "WavixReaderFiles.h"
#include "core/StageRef.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "wavix/reader/WavixImageStageManager.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace Parvix {
namespace {

// Two readers of one container decode at once, as a mosaic's images do on two workers: each
// must get the pixels it gets alone, and neither may close the shared stream under the other.
TEST(WavixReadersThreadsTest, TwoReadersOfOneContainerDecodeAtOnce) {
    const testenc::SourceImage source = testenc::generatedImage(70, 45, 3, 21, 0, 255);
    testenc::EncodeOptions options;
    options.subblock = 16;
    options.levels = 3;
    // No colour transform: its loops run on OpenMP, whose runtime ThreadSanitizer cannot see.
    options.colourTransform = 254;
    fixtures::TempDir dir;
    const std::string path =
        dir.writeFile("shared.wx4", test::oneImageContainer(testenc::kWX4Version, source, options));
    for (const int streamOption : {2, 3}) {
        SCOPED_TRACE(streamOption);
        StageRef<WavixImageStageManager> manager = WavixImageStageManager::create();
        ASSERT_EQ(manager->openFile(PXFilePath(path.c_str(), PXPathUtf8), 1, streamOption),
                  Status::Ok);
        StageRef<PXIImageStage> readers[2];
        for (StageRef<PXIImageStage>& reader : readers) {
            PXIImageStage* created = nullptr;
            ASSERT_EQ(manager->createStage(0, created), Status::Ok);
            reader = StageRef<PXIImageStage>::adopt(created);
        }
        test::ScenePixels results[2][2];
        std::latch start(2);
        {
            std::jthread workers[2];
            for (int i = 0; i < 2; ++i) {
                workers[i] = std::jthread([&, i] {
                    start.arrive_and_wait();
                    // Different levels, so the two decodes interleave their reads.
                    results[i][0] = test::readWhole(*readers[i], i == 0 ? 1.0 : 0.5);
                    results[i][1] = test::readWhole(*readers[i], i == 0 ? 0.5 : 1.0);
                });
            }
        }
        EXPECT_EQ(results[0][0], test::sourcePixels(source));
        EXPECT_EQ(results[1][1], test::sourcePixels(source));
        EXPECT_EQ(results[0][1], results[1][0]);
        EXPECT_EQ(results[0][1].status, Status::Ok);
    }
}

} // namespace
} // namespace Parvix
