// Subblocks larger than a scene (a narrow image whose subbands are each one subblock) are read
// whole by every scene of a view: the first scene's decode serves the next ones.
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
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace Parvix {
namespace {

constexpr std::uint32_t kWidth = 40;
constexpr std::uint32_t kHeight = 3000;

// Scenes of 256 rows down the image, each through a decode of its own: after the first, the
// file's coded planes are overwritten, so only a subblock kept from the first scene's decode
// still gives the picture.
TEST(WX3LargeSubblocks, ScenesAfterTheFirstTakeTheLargeSubblocksItDecoded) {
    const testenc::SourceImage source = testenc::generatedImage(kWidth, kHeight, 3, 11, 0, 255);
    testenc::EncodeOptions options;
    options.subblock = 4096;
    options.levels = 2;
    fixtures::TempDir dir;
    const std::vector<std::uint8_t> file = testenc::writeContainer(
        testenc::kWX4Version, {{testenc::encodeImage(source, options), {}, {}}}, false);
    const std::string path = dir.writeFile("narrow.wx4", file);
    PXIOFileStream stream;
    ASSERT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
    WX3FileSimpleContainer container(stream, true);
    ASSERT_EQ(container.open(), Status::Ok);
    WX3FileSimpleImageSource image(container, 1);
    ASSERT_EQ(image.open(), Status::Ok);
    WX3FileSimplePlaneSource planes(image, kWX3MemoryModelDefault);
    ASSERT_EQ(planes.open(), Status::Ok);
    WX3FileSimpleDecoderTool tool;
    ASSERT_EQ(tool.attach(planes), Status::Ok);

    constexpr std::uint32_t kScene = 256;
    for (std::uint32_t y0 = 0; y0 < kHeight; y0 += kScene) {
        SCOPED_TRACE(testing::Message() << "rows from " << y0);
        const std::uint32_t rows = std::min(kScene, kHeight - y0);
        PXIBandBuffer buffer(*tool.pixelProps(), kWidth, rows);
        ASSERT_EQ(tool.read(PXISceneRect(0, y0, kWidth, rows, 1.0), buffer), Status::Ok);
        for (std::uint16_t b = 0; b < 3; ++b)
            for (std::uint32_t y = 0; y < rows; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(buffer.rowData(b, y)[x],
                              source.bands[b].samples[std::size_t(y0 + y) * kWidth + x])
                        << "band " << b << " at (" << x << ", " << y0 + y << ")";
        if (y0 == 0) {
            // The last half of the file holds coded planes only.
            std::vector<std::uint8_t> damaged = file;
            std::fill(damaged.begin() + std::ptrdiff_t(file.size() / 2), damaged.end(), 0x5A);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(damaged.data()),
                       std::streamsize(damaged.size()));
        }
    }
}

} // namespace
} // namespace Parvix
