/*
 * Stresses the JPEG 2000 manager from two threads at once: each thread repeatedly opens one of
 * three files (two damaged copies of a small tiled image and the intact original) through its own
 * stream source, manager and stage, and reads the whole image at two magnifications. The shared
 * counters are atomics because both threads bump them. The test passes only if the kit reported at
 * least one error and the intact file never failed.
 */
#include "ReaderScenes.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/GMLJP2ReaderManager.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats_test::fileBytes;
using formats_test::pathOf;

// Opens the file through its own manager, as the viewer does, and reads the whole image at two
// levels; answers the first failure.
int openAndRead(const std::string& path) {
    auto source = std::make_unique<Jpeg2000ReaderStreamSource>();
    if (const int status = source->openFile(pathOf(path), false))
        return status;
    const auto manager = GMLJP2ReaderManager::create();
    if (const int status = manager->initialize(std::move(source)))
        return status;
    PXIImageStage* stage = nullptr;
    if (const int status = manager->createStage(0, stage))
        return status;
    const auto reader = StageRef<PXIImageStage>::adopt(stage);
    // Both full resolution and half resolution are read, so a damaged file can fail either in the
    // first decode or in a reduced-level decode.
    for (const double m : {1.0, 0.5}) {
        std::uint32_t width = 0, height = 0;
        if (const int status = reader->dimensionsAtMagnification(m, width, height))
            return status;
        PXIBandBuffer buffer(*reader->pixelProps(), width, height);
        if (const int status = reader->read(PXISceneRect(0, 0, width, height, m), buffer))
            return status;
    }
    return Status::Ok;
}

// Two threads open and decode damaged files at once, each through its own manager: every
// manager installs its handlers in the kit while the other thread's errors go through them.
TEST(Jpeg2000ManagerThreads, TwoThreadsDecodingDamagedFilesFailCleanly) {
    fixtures::TempDir dir;
    const std::string path = dir.file("d.jp2");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(64, 64, 3, 8, false), path, "-n 3 -t 32,32"));
    const Bytes good = fileBytes(path);
    Bytes garbled = good;
    // XORs every seventh byte from the middle to the end and then drops the last 20 bytes, so the
    // header survives while the tile data is both corrupted and cut short.
    for (std::size_t i = garbled.size() / 2; i < garbled.size(); i += 7)
        garbled[i] ^= 0x5A;
    garbled.resize(garbled.size() - 20);
    Bytes badBlocks = good;
    const std::uint8_t cod[] = {0xFF, 0x52};
    // Finds the first 0xFF 0x52 pair in the intact file. The assertion below stops the test before
    // the writes at offsets 10 and 11 if the pair is absent.
    const auto at = std::search(badBlocks.begin(), badBlocks.end(), std::begin(cod), std::end(cod));
    ASSERT_NE(at, badBlocks.end());
    at[10] = 8;
    at[11] = 8;
    const std::string files[] = {dir.writeFile("garbled.jp2", garbled),
                                 dir.writeFile("blocks.jp2", badBlocks), path};

    std::atomic<int> kitErrors{0};
    std::atomic<int> unexpected{0};
    const auto work = [&](int offset) {
        for (int round = 0; round < 6; ++round) {
            // The offset staggers the two threads: thread 0 visits garbled, blocks, intact and
            // thread 1 visits blocks, intact, garbled. Six rounds over three files make each
            // thread open every file twice.
            const std::string& file = files[std::size_t(round + offset) % std::size(files)];
            const int status = openAndRead(file);
            // Only failures on the intact file count as unexpected. A damaged file that fails with
            // some status other than a kit error is tolerated and not counted.
            if (status == Status::JP2KitError)
                ++kitErrors;
            else if (status != Status::Ok && file == path)
                ++unexpected;
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    // Requiring at least one kit error shows that the error handlers really ran while both threads
    // were decoding.
    EXPECT_GT(kitErrors.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
}

} // namespace
} // namespace Parvix
