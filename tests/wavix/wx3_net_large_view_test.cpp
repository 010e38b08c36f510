// The streaming client over a view far larger than the plane store it is given.
#include "StreamedImage.h"

namespace Parvix {
namespace {

using namespace streamtest;

// A full-resolution 1920 x 1080 view of two bands at subblock size 8 needs about 87000
// components, far more than the 50000 the stage manager gives each image. The whole view is
// asked for in one exchange of some two million records, which the server builds before it
// sends its first byte: the time-out allows for that.
TEST(WX3letSingleImageReader, AViewNeedingMoreComponentsThanTheStoreHoldsCompletes) {
    // Samples of four bits: few planes to code, so that the image is quick to encode and serve.
    const testenc::SourceImage source = testenc::generatedImage(1920, 1080, 2, 3, 0, 15);
    Served served({{testenc::encodeImage(source, options(5, 8)), std::nullopt, std::nullopt}});
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(60);
    platform::http::setHttpSettings(patient);
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    const PXISceneRect view = wholeAt(*reader, 0);
    ASSERT_EQ(view.numColumns(), 1920);
    ASSERT_EQ(view.numRows(), 1080);
    EXPECT_EQ(downloadAll(*reader, served.connection, view, 4), 1);
    EXPECT_TRUE(reader->isBestQuality(view));
    FileImage file(served.server.containerFile(), 1);
    EXPECT_EQ(readScene(*reader, view, 64), readScene(file.tool, view, 64));
}

// A server slowed down by load takes longer to make a whole image's data reply than the client
// waits for a byte; it sends as it makes the records, so every wait stays short and the whole
// download completes, three times in a row, each reply's bytes declared and delivered in full.
TEST(WX3letSingleImageReader, WholeDownloadsFromASlowServerComplete) {
    const testenc::SourceImage source = testenc::generatedImage(288, 256, 3, 5, 0, 255);
    testserver::ServerOptions slow;
    // Far longer altogether than the client's one second without a byte.
    slow.recordPause = std::chrono::milliseconds(300);
    Served served({{testenc::encodeImage(source, options(3, 32)), std::nullopt, std::nullopt}},
                  slow);
    FileImage file(served.server.containerFile(), 1);
    for (int download = 0; download < 3; ++download) {
        SCOPED_TRACE("download " + std::to_string(download));
        StageRef<WX3letSingleImageReader> reader = served.reader(1);
        const PXISceneRect whole = wholeAt(*reader, 0);
        const auto started = served.server.exchanges().size();
        ASSERT_GE(downloadAll(*reader, served.connection, whole), 1);
        const std::vector<testserver::Exchange> exchanges = served.server.exchanges();
        // The data reply needed several pieces, each made in a pause.
        std::uint64_t largest = 0;
        for (auto e = exchanges.begin() + std::ptrdiff_t(started); e != exchanges.end(); ++e)
            largest = std::max(largest, e->replyBytes);
        EXPECT_GT(largest, 8 * testserver::ReplyRecordPieces::kPieceBytes);
        EXPECT_TRUE(reader->isBestQuality(whole));
        EXPECT_EQ(readScene(*reader, whole, 64), readScene(file.tool, whole, 64));
    }
}

// The same server's MSE reply of a whole image of small subblocks (some hundred thousand
// records) takes longer to make than the client waits for a byte too, and its length, deflated,
// is known only at its end: the server deflates what it makes before it must start and stores
// the rest, so the download still completes. The client waits five seconds here, as planning a
// reply of that many records takes seconds on a loaded machine under ThreadSanitizer.
TEST(WX3letSingleImageReader, AWholeDownloadWhoseHeadersAreSlowToMakeCompletes) {
    const testenc::SourceImage source = testenc::generatedImage(512, 256, 3, 5, 0, 255);
    testserver::ServerOptions slow;
    slow.recordPause = std::chrono::milliseconds(300);
    Served served({{testenc::encodeImage(source, options(3, 8)), std::nullopt, std::nullopt}},
                  slow);
    platform::http::HttpSettings patient = fixtures::HttpTestEnvironment::quickSettings();
    patient.lowSpeedTime = std::chrono::seconds(5);
    platform::http::setHttpSettings(patient);
    StageRef<WX3letSingleImageReader> reader = served.reader(1);
    const PXISceneRect whole = wholeAt(*reader, 0);
    ASSERT_GE(downloadAll(*reader, served.connection, whole), 1);
    // The headers alone (at least four bytes each coded, one uncoded) took this many pieces.
    std::uint64_t headerBytes = 0;
    for (const testserver::Exchange& exchange : served.server.exchanges())
        for (const testserver::SentRecord& record : exchange.records)
            if (!record.dataAsked)
                headerBytes += record.coded ? 4 : 1;
    const std::uint64_t pieces = headerBytes / testserver::ReplyRecordPieces::kPieceBytes;
    EXPECT_GT(slow.recordPause * std::int64_t(pieces), patient.lowSpeedTime);
    EXPECT_TRUE(reader->isBestQuality(whole));
    FileImage file(served.server.containerFile(), 1);
    EXPECT_EQ(readScene(*reader, whole, 64), readScene(file.tool, whole, 64));
}

} // namespace
} // namespace Parvix
