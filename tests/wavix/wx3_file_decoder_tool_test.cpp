/*
 * Decodes a 75 by 53 image from a container file written to a temporary directory, going through
 * container, image source, plane source and decoder tool, and compares every sample with the
 * source. The tests vary the memory model and the stream-buffer environment setting, and check who
 * opens and closes the container's file stream. They also check how often the file is opened, a
 * read whose file has vanished, and per-band sums of component sizes. OpenCountingStream counts
 * opens through one shared counter that every clone inherits, so opens made through cloned streams
 * count toward the same total.
 */
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/StreamBytes.h"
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
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace Parvix {
namespace {

using fixtures::ScopedEnvironment;

constexpr std::uint32_t kWidth = 75;
constexpr std::uint32_t kHeight = 53;

testenc::SourceImage sourceImage() {
    return testenc::generatedImage(kWidth, kHeight, 3, 11, 0, 255);
}

// A pipe-ordered data-first image, the one layout every memory model serves.
testenc::EncodedImage encodedImage(const testenc::SourceImage& source) {
    testenc::EncodeOptions options;
    options.levels = 3;
    options.subblock = 16;
    options.ordering = kOrderingPipe;
    options.layout = kLayoutDataFirst;
    return testenc::encodeImage(source, options);
}

// Passes everything through to a file stream and counts the opens of it and of every clone made
// from it, which count into the same total.
class OpenCountingStream final : public PXIOStreamInf {
public:
    // When built by clone, owned holds the cloned inner stream and inner refers to it, so the
    // stream outlives every forwarded call.
    OpenCountingStream(PXIOStreamInf& inner, std::shared_ptr<int> opens,
                       std::unique_ptr<PXIOStreamInf> owned = nullptr)
        : m_inner(inner), m_owned(std::move(owned)), m_opens(std::move(opens)) {}

    bool atEnd() override { return m_inner.atEnd(); }
    bool isOpened() override { return m_inner.isOpened(); }
    // Every call counts, whether or not the inner open succeeds.
    int open() override {
        ++*m_opens;
        return m_inner.open();
    }
    int close() override { return m_inner.close(); }
    std::uint32_t read(void* buffer, std::uint32_t count) override {
        return m_inner.read(buffer, count);
    }
    std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t count) override {
        return m_inner.readAt(position, buffer, count);
    }
    std::uint32_t write(const void* buffer, std::uint32_t count) override {
        return m_inner.write(buffer, count);
    }
    int seek(std::int64_t offset, int origin) override { return m_inner.seek(offset, origin); }
    std::int64_t tell() override { return m_inner.tell(); }
    // A failed inner clone stays null; otherwise the clone shares the counter and owns its inner
    // stream.
    std::unique_ptr<PXIOStreamInf> clone() override {
        std::unique_ptr<PXIOStreamInf> inner = m_inner.clone();
        if (inner == nullptr)
            return nullptr;
        PXIOStreamInf& cloned = *inner;
        return std::make_unique<OpenCountingStream>(cloned, m_opens, std::move(inner));
    }
    int lastError() override { return m_inner.lastError(); }
    const char* uri() override { return m_inner.uri(); }

private:
    PXIOStreamInf& m_inner;
    std::unique_ptr<PXIOStreamInf> m_owned;
    std::shared_ptr<int> m_opens;
};

// A container file of one image, opened as far as a decoder tool attached to its plane source.
// With `opens`, the container reads through a stream that counts the opens of the file there.
struct FileDecoder {
    // Members are destroyed in reverse order, so the tool, planes, image and container go before
    // the streams they read through.
    PXIOFileStream stream;
    std::unique_ptr<OpenCountingStream> counted;
    std::unique_ptr<WX3FileSimpleContainer> container;
    std::unique_ptr<WX3FileSimpleImageSource> image;
    std::unique_ptr<WX3FileSimplePlaneSource> planes;
    WX3FileSimpleDecoderTool tool;

    // Each step only EXPECTs success, so a failed step still builds the rest and the test reports
    // every failure; the image opened is id 1.
    FileDecoder(const std::string& path, bool keepOpen, int model,
                std::shared_ptr<int> opens = nullptr) {
        EXPECT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
        if (opens != nullptr)
            counted = std::make_unique<OpenCountingStream>(stream, std::move(opens));
        container = std::make_unique<WX3FileSimpleContainer>(
            counted != nullptr ? static_cast<PXIOStreamInf&>(*counted) : stream, keepOpen);
        EXPECT_EQ(container->open(), Status::Ok);
        image = std::make_unique<WX3FileSimpleImageSource>(*container, 1);
        EXPECT_EQ(image->open(), Status::Ok);
        planes = std::make_unique<WX3FileSimplePlaneSource>(*image, model);
        EXPECT_EQ(planes->open(), Status::Ok);
        EXPECT_EQ(tool.attach(*planes), Status::Ok);
    }

    // The whole image at full resolution, in strips of 7 rows.
    int readWhole(std::vector<std::vector<std::uint8_t>>& bands) {
        // With strips of 7 rows, the 53 rows take 8 strips: seven of 7 and a last one of 4.
        const PXIPixel& pixel = *tool.pixelProps();
        (void)tool.setStripHeight(7);
        PXIBandBuffer buffer(pixel, kWidth, kHeight);
        // A failing read returns its status unchanged and leaves bands as they were.
        if (const int status = tool.read(PXISceneRect(0, 0, kWidth, kHeight, 1.0), buffer))
            return status;
        bands.assign(pixel.numBands(), {});
        for (std::uint16_t b = 0; b < pixel.numBands(); ++b) {
            // Rows are copied as bytes, so each band must hold one-byte samples; flattening row by
            // row puts sample (x, y) at y * 75 + x, the index expectSource uses.
            EXPECT_EQ(buffer.sampleBytes(b), 1u);
            for (std::uint32_t y = 0; y < kHeight; ++y)
                bands[b].insert(bands[b].end(), buffer.rowData(b, y),
                                buffer.rowData(b, y) + kWidth);
        }
        return Status::Ok;
    }
};

void expectSource(const std::vector<std::vector<std::uint8_t>>& bands,
                  const testenc::SourceImage& source) {
    ASSERT_EQ(bands.size(), source.bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b)
        for (std::size_t i = 0; i < bands[b].size(); ++i)
            ASSERT_EQ(bands[b][i], source.bands[b].samples[i]) << "band " << b << " sample " << i;
}

class WX3FileSimpleDecoderToolTest : public testing::Test {
protected:
    // Members initialise in declaration order: image needs source, and path needs both dir and
    // image.
    testenc::SourceImage source = sourceImage();
    testenc::EncodedImage image = encodedImage(source);
    fixtures::TempDir dir;
    std::string path = dir.writeFile(
        "image.wx4", testenc::writeContainer(testenc::kWX4Version, {{image, {}, {}}}, false));
    // Keeps PX_WX3_MEMORY_MODEL at nullptr for each test's lifetime and restores the previous
    // value afterwards.
    ScopedEnvironment model{"PX_WX3_MEMORY_MODEL", nullptr};
};

TEST_F(WX3FileSimpleDecoderToolTest, FullResolutionIsTheSourceForEveryMemoryModel) {
    for (const int memoryModel :
         {kWX3MemoryModelFull, kWX3MemoryModelPartial, kWX3MemoryModelDefault}) {
        for (const char* buffers : {static_cast<const char*>(nullptr), "1"}) {
            SCOPED_TRACE(testing::Message()
                         << "model " << memoryModel << " buffers " << (buffers != nullptr));
            ScopedEnvironment readAhead("WX3_USE_STREAM_BUFFERS", buffers);
            FileDecoder decoder(path, false, memoryModel);
            // The default model must resolve to the full model.
            EXPECT_EQ(decoder.planes->memoryModel(),
                      memoryModel == kWX3MemoryModelDefault ? kWX3MemoryModelFull : memoryModel);
            std::vector<std::vector<std::uint8_t>> bands;
            ASSERT_EQ(decoder.readWhole(bands), Status::Ok);
            expectSource(bands, source);
        }
    }
}

// Decode steps leave the container's stream to the container: open while it keeps it open or
// while another user holds it, closed after the last user.
TEST_F(WX3FileSimpleDecoderToolTest, DecodeStepsLeaveTheContainerStreamToItsUsers) {
    std::vector<std::vector<std::uint8_t>> bands;
    {
        // With keepOpen, the stream is open once the container opens and stays open after the
        // decode.
        FileDecoder decoder(path, true, kWX3MemoryModelDefault);
        ASSERT_TRUE(decoder.stream.isOpened());
        ASSERT_EQ(decoder.readWhole(bands), Status::Ok);
        EXPECT_TRUE(decoder.stream.isOpened());
        expectSource(bands, source);
    }
    {
        // Without keepOpen, the stream is closed after setup; the test's openStream counts as a
        // user that keeps it open through the read, and after closeStream the read opens and
        // closes the stream on its own.
        FileDecoder decoder(path, false, kWX3MemoryModelDefault);
        ASSERT_FALSE(decoder.stream.isOpened());
        ASSERT_EQ(decoder.container->openStream(), Status::Ok);
        ASSERT_EQ(decoder.readWhole(bands), Status::Ok);
        EXPECT_TRUE(decoder.stream.isOpened());
        ASSERT_EQ(decoder.container->closeStream(), Status::Ok);
        EXPECT_FALSE(decoder.stream.isOpened());
        ASSERT_EQ(decoder.readWhole(bands), Status::Ok);
        EXPECT_FALSE(decoder.stream.isOpened());
        expectSource(bands, source);
    }
}

// A read of many strips opens the file at most once, and later reads of the same decoder not at
// all, whether or not the container keeps its own stream open.
TEST_F(WX3FileSimpleDecoderToolTest, ADecoderOpensTheFileOnce) {
    for (const bool keepOpen : {false, true}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "closed between reads");
        // Reset after construction, so only opens made by the reads are counted.
        const auto opens = std::make_shared<int>(0);
        FileDecoder decoder(path, keepOpen, kWX3MemoryModelDefault, opens);
        *opens = 0;
        std::vector<std::vector<std::uint8_t>> bands;
        ASSERT_EQ(decoder.readWhole(bands), Status::Ok);
        // A clone of a stream kept open comes open already.
        const int first = *opens;
        EXPECT_LE(first, 1);
        ASSERT_EQ(decoder.readWhole(bands), Status::Ok);
        // A second read of the same decoder must add no open.
        EXPECT_EQ(*opens, first);
        expectSource(bands, source);
    }
}

// A decode step whose stream cannot be opened fails before the decoder runs; a later step opens
// it, and the container's own stream stays closed throughout.
TEST_F(WX3FileSimpleDecoderToolTest, StepFailsWhenTheStreamCannotOpen) {
    FileDecoder decoder(path, false, kWX3MemoryModelFull);
    const std::string moved = dir.file("moved.wx4");
    // Renaming the file away after setup makes the next read's open fail; renaming it back must
    // let a later read succeed.
    ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
    std::vector<std::vector<std::uint8_t>> bands;
    EXPECT_NE(decoder.readWhole(bands), Status::Ok);
    EXPECT_FALSE(decoder.stream.isOpened());
    ASSERT_EQ(std::rename(moved.c_str(), path.c_str()), 0);
    ASSERT_EQ(decoder.readWhole(bands), Status::Ok);
    EXPECT_FALSE(decoder.stream.isOpened());
    expectSource(bands, source);
}

TEST_F(WX3FileSimpleDecoderToolTest, ComponentSizesSumEachBandsRecords) {
    std::vector<std::uint64_t> want(3);
    // Records are laid out 96 per subblock, 32 per band, so (d % 96) / 32 is the band; for example
    // d = 130 gives 34 and band 1.
    const std::size_t perSubblock = 3 * 32;
    for (std::size_t d = 0; d < image.descriptors.size(); ++d)
        if (image.descriptors[d])
            want[(d % perSubblock) / 32] += image.descriptors[d]->data.size();
    for (const int memoryModel : {kWX3MemoryModelFull, kWX3MemoryModelPartial}) {
        FileDecoder decoder(path, false, memoryModel);
        // The stale single value 7 checks that countComponentSizes replaces the vector with
        // exactly one sum per band.
        std::vector<std::uint64_t> sums = {7};
        ASSERT_EQ(decoder.planes->countComponentSizes(sums), Status::Ok);
        EXPECT_EQ(sums, want);
        EXPECT_GT(sums[0], 0u);
    }
}

} // namespace
} // namespace Parvix
