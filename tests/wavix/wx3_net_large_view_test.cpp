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

} // namespace
} // namespace Parvix
