#include "WriterScenes.h"
#include "core/PXStatus.h"
#include "formats/tiff/TIFFImageReader.h"
#include "formats/writers/TIFFImageWriter.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using namespace writers_test;

// libtiff's errors reach the writer or reader whose file failed, never another: a reader failing
// on a worker leaves a TIFF written meanwhile on this thread untouched.
TEST(TiffWriterThreads, AFailingReadOnAWorkerLeavesTheWriteAlone) {
    fixtures::TempDir dir;
    // A header whose directory lies past the end of the file.
    const std::string damaged = dir.writeFile("damaged.tif", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0});
    auto stage = scene(67, 53, PXColorSchemeRGB, 3, PXSampleTypeUInt16);

    std::atomic<bool> writing{true};
    std::atomic<int> readsSucceeded{0};
    std::atomic<int> reads{0};
    std::thread worker([&] {
        while (writing.load() || reads.load() < 20) {
            auto reader = TIFFImageReader::create();
            if (reader->initialize(pathOf(damaged), false) == Status::Ok)
                ++readsSucceeded;
            ++reads;
        }
    });
    for (int i = 0; i < 20; ++i) {
        TIFFImageWriter writer(false);
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        const std::string path = dir.file("out" + std::to_string(i % 2) + ".tif");
        EXPECT_EQ(writeTo(writer, path, 7), 0) << i;
    }
    writing = false;
    worker.join();
    EXPECT_EQ(readsSucceeded.load(), 0);
    // Read back by our reader: GDAL's first use would bring locks of its own into this test.
    auto reader = TIFFImageReader::create();
    ASSERT_EQ(reader->initialize(pathOf(dir.file("out1.tif")), false), 0);
    EXPECT_TRUE(sameSamples(sourceSamples(*reader), sourceSamples(*stage)));
}

} // namespace
} // namespace Parvix
