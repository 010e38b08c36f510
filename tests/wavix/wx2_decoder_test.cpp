/*
 * Decodes files made by the test encoder and checks the pixels against the source picture and
 * against each other. Fine steps must give the picture back exactly. Strip heights and separately
 * decoded tiles must not change any pixel, and coarser steps and other levels must stay within
 * PSNR bounds. Layouts that store zeros differently must decode alike. Also tested: the conversion
 * of single pixels to each sample type, including non-finite values, and the status and strip
 * count of setting up a scene.
 */
#include "WX2Decode.h"

#include "image/stage/PXIDelegates.h"
#include "wavix/wx2/WX2OutputConversion.h"

#include <gtest/gtest.h>

#include <limits>

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;

// A picture's band count and size, and whether it is encoded with dither, which the database is
// then told to take out again.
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
    // Exact equality needs every sample's error below half a level, so that rounding returns the
    // source value.
    EXPECT_EQ(out.samples, picture.samples);
}

// No size is a multiple of the 24 x 20 block or the 8 x 6 code block, so partial blocks and code
// blocks at the right and bottom edges are decoded in every case.
INSTANTIATE_TEST_SUITE_P(Pictures, WX2ExactDecode,
                         ::testing::Values(ExactCase{1, true, 123, 77},
                                           ExactCase{1, false, 300, 200},
                                           ExactCase{3, true, 97, 61}, ExactCase{3, false, 64, 64},
                                           ExactCase{4, true, 71, 53},
                                           ExactCase{4, false, 50, 33}));

} // namespace
} // namespace Parvix::test

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;
using testenc::WX2ZeroForm;

// Three levels at step 1, with 40 x 24 blocks cut into 16 x 5 code blocks.
WX2EncodeOptions coarseOptions() {
    WX2EncodeOptions o;
    o.levels = 3;
    o.step = 1.0f;
    o.blockWidth = 40;
    o.blockHeight = 24;
    o.codeBlockWidth = 16;
    o.codeBlockHeight = 5;
    return o;
}

// The pixels of `rect` (inside `all`) cut out of a whole-image decode.
std::vector<std::uint8_t> cut(const WX2Pixels& all, const WX2Rect& rect, int bands) {
    std::vector<std::uint8_t> out;
    for (std::int64_t y = rect.y0; y <= rect.y1; ++y) {
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x) {
            for (int b = 0; b < bands; ++b) {
                // Samples are stored row-major with bands interleaved, at index (y * width + x) *
                // bands + b; the rectangle's x1 and y1 are inclusive.
                out.push_back(
                    all.samples[static_cast<std::size_t>((y * all.width + x) * bands + b)]);
            }
        }
    }
    return out;
}

TEST(WX2DecoderInvariance, StripHeightsAndTilesGiveIdenticalPixels) {
    const auto db = wx2Database(wx2EncodeFile(wx2Picture(150, 110, 3), coarseOptions()));
    for (int level = -1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const WX2Pixels reference = wx2DecodeAll(*db, level, 64);
        ASSERT_EQ(reference.status, Status::Ok);
        // A strip of one row, an odd height and one taller than the picture must all match the
        // 64-row reference.
        for (int strip : {1, 7, 200}) {
            const WX2Pixels other = wx2DecodeAll(*db, level, strip);
            ASSERT_EQ(other.status, Status::Ok);
            EXPECT_EQ(other.samples, reference.samples) << "strip height " << strip;
        }
        // 100 x 100 tiles on a grid that starts at odd offsets, each decoded by itself.
        WX2Decoder decoder(*db);
        for (std::int64_t ty = -41; ty < reference.height; ty += 100) {
            for (std::int64_t tx = -37; tx < reference.width; tx += 100) {
                // The grid's offsets clip the first tile to x 0..62 and y 0..58, so tile edges
                // fall inside blocks. The last tiles are clipped to the level's width and height.
                const WX2Rect tile{std::max<std::int64_t>(tx, 0), std::max<std::int64_t>(ty, 0),
                                   std::min(tx + 99, reference.width - 1),
                                   std::min(ty + 99, reference.height - 1)};
                const WX2Pixels got = wx2DecodeRect(decoder, *db, tile, level, 64);
                ASSERT_EQ(got.status, Status::Ok);
                EXPECT_EQ(got.samples, cut(reference, tile, 3)) << tile.x0 << "," << tile.y0;
            }
        }
    }
}

// Each doubling of the step must lower PSNR yet keep the mean squared error below step squared
// over 2. At step 2 the floor is 10 log10(65025 / 2), about 45.1 dB; at step 16 it is 10
// log10(65025 / 128), about 27.1 dB.
TEST(WX2DecoderQuality, CoarserStepsLosePsnrWithinTheQuantiserBound) {
    const auto picture = wx2Picture(160, 120, 1);
    double previous = 1000;
    for (float step : {2.0f, 4.0f, 8.0f, 16.0f}) {
        SCOPED_TRACE(step);
        WX2EncodeOptions o = coarseOptions();
        o.step = step;
        const auto bytes = wx2EncodeFile(picture, o);
        const WX2Pixels dithered = wx2DecodeAll(*wx2Database(bytes, true), 0);
        ASSERT_EQ(dithered.status, Status::Ok);
        const double psnr = wx2Psnr(dithered.samples, picture.samples);
        EXPECT_LT(psnr, previous);
        EXPECT_GT(psnr, 10 * std::log10(255.0 * 255.0 / (step * step / 2)));
        previous = psnr;
        // Decoding without taking the dither out stays within the bound as well.
        const WX2Pixels kept = wx2DecodeAll(*wx2Database(bytes, false), 0);
        EXPECT_GT(wx2Psnr(kept.samples, picture.samples),
                  10 * std::log10(255.0 * 255.0 / (step * step / 2)));
    }
}

TEST(WX2DecoderQuality, ReducedAndMagnifiedLevelsFollowTheSource) {
    const auto picture = wx2Picture(160, 120, 1, 0.0);
    const auto db = wx2Database(wx2EncodeFile(picture, coarseOptions()));
    const WX2Pixels full = wx2DecodeAll(*db, 0);
    const WX2Pixels half = wx2DecodeAll(*db, 1);
    const WX2Pixels twice = wx2DecodeAll(*db, -1);
    ASSERT_EQ(half.width, 80);
    ASSERT_EQ(twice.width, 320);
    // Averages each 2 x 2 square with rounding, dropping an odd last row or column. For example,
    // 10, 11, 12 and 13 sum to 46, and (46 + 2) / 4 = 12.
    auto box = [](const std::vector<std::uint8_t>& s, std::int64_t w, std::int64_t h) {
        std::vector<std::uint8_t> out;
        for (std::int64_t y = 0; y + 1 < h; y += 2) {
            for (std::int64_t x = 0; x + 1 < w; x += 2) {
                const int sum =
                    s[y * w + x] + s[y * w + x + 1] + s[(y + 1) * w + x] + s[(y + 1) * w + x + 1];
                out.push_back(static_cast<std::uint8_t>((sum + 2) / 4));
            }
        }
        return out;
    };
    // Level 1 must match the box-filtered source, and the box-filtered level -1 must match level
    // 0, each at 35 dB or better.
    EXPECT_GE(wx2Psnr(half.samples, box(picture.samples, 160, 120)), 35.0);
    EXPECT_GE(wx2Psnr(box(twice.samples, 320, 240), full.samples), 35.0);
}

// Each zeroed entry names a subband, a band and how its zeros are written. `reference` codes them,
// and `other` writes the same zeros in another form, such as an absent subband or a band without
// data.
struct SameAsCase {
    const char* name;
    int bands;
    std::vector<testenc::WX2ZeroedBand> reference;
    std::vector<testenc::WX2ZeroedBand> other;
    bool irregular = false;
    // Tables fitted to each block's symbols (a band of zeros keeps the full table).
    bool fitted = false;
};

TEST(WX2DecoderLayout, EquivalentLayoutsDecodeAlike) {
    const std::vector<SameAsCase> cases = {
        {"absent subband", 1, {{4, 0, WX2ZeroForm::Coded}}, {{4, 0, WX2ZeroForm::Absent}}},
        {"no blocks", 1, {{0, 0, WX2ZeroForm::Coded}}, {{0, 0, WX2ZeroForm::NoBlocks}}},
        {"last subband absent",
         3,
         {{9, 0, WX2ZeroForm::Coded}, {9, 1, WX2ZeroForm::Coded}, {9, 2, WX2ZeroForm::Coded}},
         {{9, 0, WX2ZeroForm::Absent}}},
        {"empty band", 3, {{2, 1, WX2ZeroForm::Coded}}, {{2, 1, WX2ZeroForm::NoBandData}}},
        {"empty first band", 4, {{5, 0, WX2ZeroForm::Coded}}, {{5, 0, WX2ZeroForm::NoBandData}}},
        {"irregular blocks", 3, {}, {}, true},
        {"fitted tables",
         3,
         {{2, 1, WX2ZeroForm::Coded}},
         {{2, 1, WX2ZeroForm::Coded}},
         false,
         true},
    };
    for (const SameAsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = wx2Picture(90, 70, c.bands);
        WX2EncodeOptions a = coarseOptions();
        // With three levels there are subbands 0 to 9. One Absent entry for subband 9 thus stands
        // for all three of its coded bands in the reference.
        a.zeroed = c.reference;
        WX2EncodeOptions b = coarseOptions();
        b.zeroed = c.other;
        b.irregularBlocks = c.irregular;
        b.fittedTables = c.fitted;
        // Dither turns coded zeros into the dither pattern; only undithered zeros are zeros.
        a.dither = false;
        b.dither = false;
        const WX2Pixels expected =
            wx2DecodeAll(*wx2Database(wx2EncodeFile(picture, a), false), 0, 16);
        const std::vector<std::uint8_t> other = wx2EncodeFile(picture, b);
        const WX2Pixels got = wx2DecodeAll(*wx2Database(other, false), 0, 16);
        if (c.fitted) {
            // Tables fitted to each block's symbols must also make the file smaller than the
            // default coding of the same picture.
            EXPECT_LT(other.size(), wx2EncodeFile(picture, a).size());
        }
        ASSERT_EQ(expected.status, Status::Ok);
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.samples, expected.samples);
        // Reading each block's headers once gives the same pixels as reading them every time.
        const WX2Pixels cached =
            wx2DecodeAll(*wx2Database(wx2EncodeFile(picture, b), false, true), 0, 16);
        EXPECT_EQ(cached.samples, expected.samples);
    }
}

} // namespace
} // namespace Parvix::test

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;

// A collapsed one-pixel strip holding `values`, one per plane.
std::unique_ptr<WX2Subband> onePixel(std::initializer_list<float> values) {
    // A 1 x 1 subband with one plane per value, as the conversion reads its decoded planes.
    auto root = std::make_unique<WX2Subband>();
    root->setShape(static_cast<int>(values.size()), 1, 1);
    root->allocate();
    int b = 0;
    for (float v : values) {
        root->plane(b++)[0] = v;
    }
    return root;
}

TEST(WX2OutputConversion, SamplesColoursAndNonFiniteValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> planes;
        PXSampleType type;
        std::vector<double> expected;
    };
    // Single planes are rounded and clamped to the sample type: 99.4 becomes 99, and 70000 becomes
    // 65535 in 16 bits. NaN gives 0, and infinity gives the type's maximum. With three or four
    // planes, output samples do not follow the planes band for band: planes (100, 0, 0) give 100
    // in all three bands. A NaN in the first plane zeroes the whole pixel.
    const std::vector<Case> cases = {
        {{99.4f}, PXSampleTypeUInt8, {99}},
        {{-3.0f}, PXSampleTypeUInt8, {0}},
        {{nan}, PXSampleTypeUInt8, {0}},
        {{inf}, PXSampleTypeUInt8, {255}},
        {{-inf}, PXSampleTypeUInt8, {0}},
        {{nan}, PXSampleTypeFloat32, {0}},
        {{70000.0f}, PXSampleTypeUInt16, {65535}},
        {{2.25f}, PXSampleTypeFloat32, {2.75}},
        {{100.0f, 0.0f, 0.0f}, PXSampleTypeUInt8, {100, 100, 100}},
        {{nan, 1.0f, 1.0f}, PXSampleTypeUInt8, {0, 0, 0}},
        {{255.0f, 0.0f, 0.0f, 0.0f}, PXSampleTypeUInt8, {0, 0, 0, 0}},
        {{nan, nan, nan, nan}, PXSampleTypeUInt8, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const int bands = static_cast<int>(c.planes.size());
        SCOPED_TRACE(::testing::Message() << bands << " bands, first " << c.planes[0]);
        auto root = std::make_unique<WX2Subband>();
        root->setShape(bands, 1, 1);
        root->allocate();
        for (int b = 0; b < bands; ++b) {
            root->plane(b)[0] = c.planes[static_cast<std::size_t>(b)];
        }
        // A one-pixel buffer with the colour scheme wx2Scheme gives for that band count, of the
        // case's sample type.
        PXIBandBuffer buffer(PXIPixel(wx2Scheme(bands), static_cast<std::uint16_t>(bands), c.type),
                             1, 1);
        ASSERT_EQ(wx2ConvertOutput(*root, bands, buffer), Status::Ok);
        for (int b = 0; b < bands; ++b) {
            // Each band's row is read back as the case's sample type, then compared as a double.
            const std::uint8_t* s = buffer.rowData(static_cast<std::uint16_t>(b), 0);
            double got = 0;
            if (c.type == PXSampleTypeUInt8) {
                got = s[0];
            } else if (c.type == PXSampleTypeUInt16) {
                got = reinterpret_cast<const std::uint16_t*>(s)[0];
            } else {
                got = reinterpret_cast<const float*>(s)[0];
            }
            EXPECT_EQ(got, c.expected[static_cast<std::size_t>(b)]) << "band " << b;
        }
    }
    auto cmyk = onePixel({1, 2, 3, 4});
    PXIBandBuffer floats(PXIPixel(PXColorSchemeCMYK, 4, PXSampleTypeFloat32), 1, 1);
    // Float CMYK output is refused with WX2FloatCmyk and its sample reads 0. A signed 16-bit
    // buffer is refused as an unsupported sample size.
    EXPECT_EQ(wx2ConvertOutput(*cmyk, 4, floats), Status::WX2FloatCmyk);
    EXPECT_EQ(reinterpret_cast<const float*>(floats.rowData(0, 0))[0], 0.0f);
    PXIBandBuffer signedSamples(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeSInt16), 1, 1);
    EXPECT_EQ(wx2ConvertOutput(*onePixel({1}), 1, signedSamples), Status::UnsupportedSampleSize);
}

TEST(WX2DecoderScene, LevelsStripHeightsAndClipping) {
    WX2EncodeOptions o;
    o.levels = 2;
    const auto db = wx2Database(wx2EncodeFile(wx2Picture(40, 30, 1), o));
    WX2Decoder decoder(*db);
    struct Case {
        WX2Rect scene;
        int level;
        int stripHeight;
        int status;
        int strips;
    };
    // The 40 x 30 picture has two levels, so level 3 is beyond them, and a strip height of 0 is
    // refused. Thirty rows in strips of 7 make 5 strips. At level 1 the scene is clipped to rows
    // 10..14, and 5 rows in strips of 2 make 3. A scene wholly outside the extent succeeds with no
    // strips, and level -20 is accepted where -21 is not.
    const Case cases[] = {
        {{0, 0, 39, 29}, 0, 7, Status::Ok, 5},
        {{0, 0, 9, 9}, -21, 7, Status::WX2ExtentOverflow, 0},
        {{0, 0, 9, 9}, 3, 7, Status::WX2LevelBeyond, 0},
        {{0, 0, 9, 9}, 0, 0, Status::WX2ExtentOverflow, 0},
        // Clipped to the 20 x 15 extent of level 1.
        {{5, 10, 100, 100}, 1, 2, Status::Ok, 3},
        {{50, 50, 60, 60}, 1, 2, Status::Ok, 0},
        {{0, 0, 9, 9}, -20, 4, Status::Ok, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder.setScene(c.scene, c.level, c.stripHeight, nullptr), c.status) << c.level;
        // The strip count is checked only when setScene succeeds. endScene must return Ok even
        // after a refused scene, so the same decoder can take the next case.
        EXPECT_EQ(decoder.stripCount(), c.status == Status::Ok ? c.strips : decoder.stripCount());
        EXPECT_EQ(decoder.endScene(), Status::Ok);
    }
}

} // namespace
} // namespace Parvix::test
