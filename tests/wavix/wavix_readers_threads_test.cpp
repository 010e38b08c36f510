#include "WavixReaderFiles.h"
#include "core/StageRef.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "wavix/reader/WavixImageReader.h"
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

// Readers of one file opened apart, as the plug-in opens files (memory option 1, stream option 3),
// whatever the layout of the planeset: one alone, then two at once sharing the file's index and
// the subblocks they decode, each reading the whole image at full resolution (the picture
// itself: the coding is lossless) and at half, as the one alone does.
TEST(WavixReadersThreadsTest, ReadersOfOneFileReadThePictureInEveryLayout) {
    const testenc::SourceImage source = testenc::generatedImage(150, 97, 3, 23, 0, 255);
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> version;
        std::uint8_t layout;
        std::uint16_t subblock;
    };
    const Case cases[] = {
        {"WX4 interleaved", testenc::kWX4Version, testenc::kLayoutInterleaved, 16},
        {"WX4 data-first", testenc::kWX4Version, testenc::kLayoutDataFirst, 16},
        {"WX4 raster-block", testenc::kWX4Version, testenc::kLayoutRasterBlock, 16},
        {"WX3 interleaved", testenc::kWX3Version, testenc::kLayoutInterleaved, 32},
        {"WX3 data-first", testenc::kWX3Version, testenc::kLayoutDataFirst, 32},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenc::EncodeOptions options;
        options.subblock = c.subblock;
        options.levels = 3;
        options.layout = c.layout;
        // No colour transform: its loops run on OpenMP, whose runtime ThreadSanitizer cannot see.
        options.colourTransform = 254;
        const std::string path = dir.writeFile(std::string(c.name) + ".wx",
                                               test::oneImageContainer(c.version, source, options));
        const auto open = [&](StageRef<WavixImageReader>& reader) {
            reader = WavixImageReader::create();
            return reader->openFile(PXFilePath(path.c_str(), PXPathUtf8), false, 1, 3);
        };
        StageRef<WavixImageReader> alone;
        ASSERT_EQ(open(alone), Status::Ok);
        EXPECT_EQ(test::readWhole(*alone, 1.0), test::sourcePixels(source));
        const test::ScenePixels half = test::readWhole(*alone, 0.5);
        ASSERT_EQ(half.status, Status::Ok);
        alone = StageRef<WavixImageReader>();

        test::ScenePixels results[2][2];
        std::latch start(2);
        {
            std::jthread workers[2];
            for (int i = 0; i < 2; ++i)
                workers[i] = std::jthread([&, i] {
                    StageRef<WavixImageReader> reader;
                    const int opened = open(reader);
                    start.arrive_and_wait();
                    if (opened != Status::Ok) {
                        results[i][0].status = opened;
                        return;
                    }
                    results[i][0] = test::readWhole(*reader, 1.0);
                    results[i][1] = test::readWhole(*reader, 0.5);
                });
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(results[i][0], test::sourcePixels(source)) << "reader " << i;
            EXPECT_EQ(results[i][1], half) << "reader " << i;
        }
    }
}

} // namespace
} // namespace Parvix
