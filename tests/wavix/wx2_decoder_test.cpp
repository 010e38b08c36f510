#include "WX2Decode.h"

#include "image/stage/PXIDelegates.h"

#include <gtest/gtest.h>

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;

struct ExactCase {
    int bands;
    bool dither;
    int width;
    int height;
};

class WX2ExactDecode : public ::testing::TestWithParam<ExactCase> {};

TEST_P(WX2ExactDecode, FineStepsGiveThePictureBack) {
    const ExactCase c = GetParam();
    const auto picture = wx2Picture(c.width, c.height, c.bands);
    WX2EncodeOptions options;
    options.levels = 3;
    // Colour errors add up over three planes: a finer step keeps them below half a level.
    options.step = c.bands == 1 ? 0.25f : 0.0625f;
    options.dither = c.dither;
    options.blockWidth = 24;
    options.blockHeight = 20;
    options.codeBlockWidth = 8;
    options.codeBlockHeight = 6;
    const auto db = wx2Database(wx2EncodeFile(picture, options), c.dither);
    const WX2Pixels out = wx2DecodeAll(*db, 0);
    ASSERT_EQ(out.status, Status::Ok);
    EXPECT_EQ(out.samples, picture.samples);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WX2ExactDecode,
                         ::testing::Values(ExactCase{1, true, 123, 77},
                                           ExactCase{1, false, 300, 200},
                                           ExactCase{3, true, 97, 61}, ExactCase{3, false, 64, 64},
                                           ExactCase{4, true, 71, 53},
                                           ExactCase{4, false, 50, 33}));

} // namespace
} // namespace Parvix::test
