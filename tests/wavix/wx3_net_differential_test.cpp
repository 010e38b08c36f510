// Images downloaded from the test server decode exactly as the same container read as a file.
#include "StreamedImage.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

namespace Parvix {
namespace {

using namespace streamtest;

struct DifferentialCase {
    const char* name;
    bool wx4;
    std::function<std::vector<testenc::ContainerImage>()> images;
    std::uint32_t id = 1;
    const char* password = nullptr;
};

testenc::EncodeOptions sixteenBit(testenc::EncodeOptions o) {
    o.sampleCode = 7;
    return o;
}

testenc::EncodeOptions cropped(testenc::EncodeOptions o, testenc::Crop crop) {
    o.crop = crop;
    return o;
}

testenc::EncodeOptions locked(testenc::EncodeOptions o) {
    lockWithPassword(o, "sesame");
    return o;
}

std::vector<DifferentialCase> differentialCases() {
    const auto one = [](std::uint32_t w, std::uint32_t h, std::size_t bands,
                        testenc::EncodeOptions o) {
        return [=] { return std::vector<testenc::ContainerImage>{encoded(w, h, bands, o)}; };
    };
    return {
        {"WX4 grey, S 32, L 2", true, one(70, 53, 1, options(2, 32))},
        {"WX4 RGB, S 64, L 3", true, one(97, 83, 3, options(3, 64))},
        {"WX4 four bands, S 32, L 1", true, one(45, 39, 4, options(1, 32))},
        {"WX4 16-bit grey, S 32, L 4", true, one(75, 61, 1, sixteenBit(options(4, 32)))},
        {"WX4 16-bit RGB, S 64, L 2", true, one(66, 70, 3, sixteenBit(options(2, 64)))},
        {"WX4 grey, L 0", true, one(40, 36, 1, options(0, 32))},
        {"WX4 RGB, S 32, L 5", true, one(150, 131, 3, options(5, 32))},
        {"WX3 grey, S 32, L 2", false, one(70, 53, 1, options(2, 32))},
        {"WX3 RGB, S 64, L 3", false, one(97, 83, 3, options(3, 64))},
        {"WX4 cropped", true, one(80, 64, 1, cropped(options(2, 32), {5, 3, 60, 44, 0}))},
        {"WX4 cropped with a level shift", true,
         one(80, 64, 3, cropped(options(3, 32), {3, 2, 35, 28, 1}))},
        {"WX4 locked, password on the reader", true, one(70, 53, 1, locked(options(2, 32))), 1,
         "sesame"},
        {"WX4 three images, the third by id", true,
         [] {
             return std::vector<testenc::ContainerImage>{encoded(40, 36, 1, options(1, 32), 1),
                                                         encoded(50, 41, 3, options(2, 32), 2),
                                                         encoded(61, 47, 1, options(2, 32), 3)};
         },
         3},
    };
}

// Windows of odd sizes and places inside a level of that size, and the whole level.
std::vector<PXISceneRect> windowsOf(const PXISceneRect& whole) {
    const double m = whole.magnification();
    const double w = whole.width();
    const double h = whole.height();
    std::vector<PXISceneRect> out{whole};
    if (w > 4 && h > 4) {
        out.emplace_back(1, 2, std::max(1.0, w - 3), std::max(1.0, h - 4), m);
        out.emplace_back(w - 3, h - 2, 3, 2, m);
    }
    if (w > 20 && h > 20)
        out.emplace_back(7, 5, 13, 11, m);
    return out;
}

class WX3NetDifferential : public testing::TestWithParam<DifferentialCase> {};

TEST_P(WX3NetDifferential, EveryLevelDownloadedToBestQualityDecodesAsTheFile) {
    const DifferentialCase& c = GetParam();
    {
        testserver::ServerOptions options;
        options.version = c.wx4 ? testenc::kWX4Version : testenc::kWX3Version;
        Served served(c.images(), options);
        ASSERT_TRUE(served.container);
        StageRef<WX3letSingleImageReader> reader = served.reader(c.id);
        ASSERT_TRUE(reader);
        if (c.password) {
            ASSERT_EQ(reader->setPassword(c.password), Status::Ok);
        }
        FileImage file(served.server.containerFile(), c.id, c.password);
        EXPECT_EQ(reader->isLocked(), c.password != nullptr);

        // Coarsest first: each level must be complete with what its own scene fetched.
        for (int level = reader->resolutionLevels(); level >= 0; --level) {
            SCOPED_TRACE(testing::Message() << "level " << level);
            const PXISceneRect whole = wholeAt(*reader, level);
            EXPECT_FALSE(level == reader->resolutionLevels() && reader->isBestQuality(whole));
            EXPECT_GE(downloadAll(*reader, served.connection, whole), 1);
            EXPECT_TRUE(reader->isBestQuality(whole));
            for (const PXISceneRect& window : windowsOf(whole)) {
                for (const int strip : {1, 7, 64}) {
                    const Pixels streamed = readScene(*reader, window, strip);
                    ASSERT_EQ(streamed.status, Status::Ok);
                    ASSERT_EQ(streamed, readScene(file.tool, window, strip))
                        << "window " << window.x() << "," << window.y() << " " << window.width()
                        << "x" << window.height() << " strips of " << strip;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, WX3NetDifferential, testing::ValuesIn(differentialCases()),
                         [](const testing::TestParamInfo<DifferentialCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
} // namespace Parvix
