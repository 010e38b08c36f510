/*
 * Tests PipelinedWaveletDecoder against testenc's whole-image reversible 5/3 transform. Bands come
 * from forward53, or random coefficients are placed in bands of its shapes. PlaneBandSource serves
 * their lines and counts every read. decode builds a Scene for resolution r, sets it up with the
 * full 32-bit range and fills the output rectangle strip by strip. The tests compare results with
 * lowBand53, inverse53 or cuts of them, covering full and reduced resolution, magnification,
 * sub-rectangles, refused scenes, source failures and output conversion.
 */
#include "PlaneBandSource.h"

#include "core/PXStatus.h"
#include "testenc/Wavelet53.h"
#include "wavix/wavelet/PipelinedWaveletDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace Parvix {
namespace {

using test::PlaneBandSource;
using testenc::Plane;

// Used as the setUp range so that 32-bit output is never clamped.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Deterministic for a given seed, so failures can be reproduced.
Plane randomPlane(std::uint32_t w, std::uint32_t h, std::uint32_t seed, std::int32_t lo,
                  std::int32_t hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> dist(lo, hi);
    Plane p(w, h);
    for (auto& v : p.samples)
        v = dist(rng);
    return p;
}

// Coefficients of every band, correction bands included, of an image of that size.
std::vector<Plane> randomBands(std::uint32_t w, std::uint32_t h, int levels, std::uint32_t seed,
                               std::int32_t lo, std::int32_t hi) {
    // A zero plane is transformed only to get every band's width and height.
    std::vector<Plane> shape = testenc::forward53(Plane(w, h), levels);
    for (std::size_t b = 0; b < shape.size(); ++b)
        shape[b] = randomPlane(shape[b].width, shape[b].height, seed + std::uint32_t(b), lo, hi);
    return shape;
}

// The size of resolution r of a w x h image of `levels` levels (r may exceed levels).
std::pair<std::int64_t, std::int64_t> sizeAt(std::int64_t w, std::int64_t h, int levels, int r) {
    for (int i = r; i > levels; --i) {
        w *= 2;
        h *= 2;
    }
    for (int i = levels; i > r; --i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return {w, h};
}

struct Decoded {
    int status = 0;
    std::vector<Plane> components;
};

// Decodes rect of resolution r as 32-bit samples, strip by strip.
Decoded decode(BandLineSource& source, std::int64_t w, std::int64_t h, int levels, int r,
               const IntRect& rect, int stripHeight, int components = 1) {
    auto [lw, lh] = sizeAt(w, h, levels, r);
    PipelinedWaveletDecoder::Scene scene;
    scene.rect = rect;
    scene.steps = r;
    // Negative under magnification, for example -1 for levels 2 and r 3.
    scene.skipped = levels - r;
    scene.width = lw;
    scene.height = lh;
    scene.outputs.assign(std::size_t(components), WaveletOutput{PXSampleTypeSInt32});
    Decoded out;
    std::unique_ptr<PipelinedWaveletDecoder> decoder;
    out.status = PipelinedWaveletDecoder::create(scene, source, decoder);
    if (out.status == 0)
        out.status = decoder->setUp(stripHeight, kMin, kMax);
    if (out.status != 0)
        return out;
    const auto rw = std::uint32_t(rect.width());
    const auto rh = std::uint32_t(rect.height());
    out.components.assign(std::size_t(components), Plane(rw, rh));
    // Stops at the first strip that fails and returns its status.
    for (std::int32_t y = rect.y0; y <= rect.y1 && out.status == 0; y += stripHeight) {
        // The last strip is clipped to the rectangle: rows 0 to 60 in strips of 7 end with rows 56
        // to 60.
        IntRect strip{rect.x0, y, rect.x1, std::min(rect.y1, y + stripHeight - 1)};
        std::vector<std::byte*> starts;
        for (Plane& p : out.components)
            starts.push_back(reinterpret_cast<std::byte*>(&p.at(0, std::uint32_t(y - rect.y0))));
        // Rows are rw * 4 bytes apart and samples 4 bytes apart, matching the SInt32 output.
        WaveletStrip buffer{starts.data(), std::ptrdiff_t(rw * 4), 4};
        out.status = decoder->produceRows(strip, buffer);
    }
    // Release is checked for every decoder created, even after a failed strip.
    EXPECT_EQ(decoder->release(), 0);
    return out;
}

IntRect whole(std::int64_t w, std::int64_t h) {
    // Inclusive corners, so a w by h image ends at w - 1 and h - 1.
    return {0, 0, std::int32_t(w - 1), std::int32_t(h - 1)};
}

Plane cut(const Plane& p, const IntRect& r) {
    Plane out(std::uint32_t(r.width()), std::uint32_t(r.height()));
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
            out.at(x, y) = p.at(std::uint32_t(r.x0) + x, std::uint32_t(r.y0) + y);
    return out;
}

void expectEachLineReadOnce(const PlaneBandSource& source) {
    // The decoder must ask for no line outside a band and must ask for each line it uses exactly
    // once.
    EXPECT_EQ(source.outOfRange, 0);
    for (const auto& [key, count] : source.reads)
        EXPECT_EQ(count, 1) << "band " << key.first << " line " << key.second;
}

// Encoder and decoder are exact inverses at full resolution, and every coarser level shows the
// encoder's low band there, for sizes with and without remainders at each level.
TEST(Wavelet53, RoundTripAtEveryLevel) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {3, 3}, {4, 5}, {7, 3}, {3, 8}, {33, 17}, {64, 64}, {65, 97}, {100, 37}, {130, 129}};
    std::uint32_t seed = 1;
    for (auto [w, h] : sizes) {
        for (int levels = 0; levels <= 6; ++levels) {
            const Plane image = randomPlane(w, h, seed++, -300, 300);
            const std::vector<Plane> bands = testenc::forward53(image, levels);
            for (int r = levels; r >= 0; --r) {
                auto [lw, lh] = sizeAt(w, h, levels, r);
                // The decoder refuses levels 2 or fewer samples across. r only shrinks from here
                // on, so the loop stops instead of continuing.
                if (lw <= 2 || lh <= 2)
                    break;
                PlaneBandSource source({bands});
                Decoded d = decode(source, w, h, levels, r, whole(lw, lh), 16);
                SCOPED_TRACE(testing::Message() << w << "x" << h << " L" << levels << " r" << r);
                ASSERT_EQ(d.status, 0);
                EXPECT_EQ(d.components[0], testenc::lowBand53(image, levels, r));
                expectEachLineReadOnce(source);
            }
        }
    }
}

// Images of 1 or 2 samples across still round-trip through the encoder, but a level that narrow
// is refused by the decoder.
TEST(Wavelet53, TinyImages) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 6}, {2, 2}, {5, 2}};
    for (auto [w, h] : sizes) {
        for (int levels = 0; levels <= 3; ++levels) {
            const Plane image = randomPlane(w, h, w * 10 + h, -50, 50);
            const std::vector<Plane> bands = testenc::forward53(image, levels);
            // The encoder alone still inverts exactly at these sizes.
            EXPECT_EQ(testenc::inverse53(bands, levels, levels), image);
            PlaneBandSource source({bands});
            // Every size here has a side of 1 or 2, so the decoder refuses with WX3NotFound.
            EXPECT_EQ(decode(source, w, h, levels, levels, whole(w, h), 4).status,
                      Status::WX3NotFound);
        }
    }
}

// Arbitrary coefficients in every band, correction bands included, decode to what the
// whole-image inverse makes of them; in the hostile range the lifting sums saturate instead of
// overflowing.
TEST(Wavelet53, ArbitraryCoefficientsMatchTheWholeImageInverse) {
    struct Case {
        std::uint32_t w, h;
        int levels;
        std::int32_t lo, hi;
    } cases[] = {
        {37, 29, 3, -1000, 1000},    {64, 50, 4, -1000, 1000},    {41, 33, 2, kMin, kMax},
        {20, 23, 3, kMax - 8, kMax}, {20, 23, 3, kMin, kMin + 8},
    };
    std::uint32_t seed = 100;
    for (const Case& c : cases) {
        const std::vector<Plane> bands = randomBands(c.w, c.h, c.levels, seed++, c.lo, c.hi);
        for (int r = 0; r <= c.levels; ++r) {
            auto [lw, lh] = sizeAt(c.w, c.h, c.levels, r);
            PlaneBandSource source({bands});
            // A strip height of 7 divides none of the level heights, so partial final strips are
            // exercised.
            Decoded d = decode(source, c.w, c.h, c.levels, r, whole(lw, lh), 7);
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << r << " lo " << c.lo);
            ASSERT_EQ(d.status, 0);
            EXPECT_EQ(d.components[0], testenc::inverse53(bands, c.levels, r));
        }
    }
}

// Any scene is the same rectangle of the whole level, whatever the parity of its first row and
// column and the strip height; each component decodes on its own.
TEST(Wavelet53, ScenesAreCutsOfTheWholeLevel) {
    const std::uint32_t w = 75, h = 61;
    const int levels = 3;
    const std::vector<Plane> bands0 = randomBands(w, h, levels, 7, -500, 500);
    const std::vector<Plane> bands1 = randomBands(w, h, levels, 70, -500, 500);
    for (int r = 1; r <= levels; ++r) {
        auto [lw, lh] = sizeAt(w, h, levels, r);
        const Plane full0 = testenc::inverse53(bands0, levels, r);
        const Plane full1 = testenc::inverse53(bands1, levels, r);
        const std::int32_t xl = std::int32_t(lw - 1), yl = std::int32_t(lh - 1);
        // The rectangles start on even and odd rows and columns, run to the far edges, and include
        // one a single column wide.
        const IntRect rects[] = {
            {0, 0, 3, 2}, {1, 1, 6, 5}, {2, 3, xl, yl}, {5, 4, xl - 1, 9}, {xl - 2, yl - 3, xl, yl},
            {3, 0, 3, yl}};
        for (const IntRect& rect : rects) {
            // Strip heights of 1, 7 and 64, where 64 covers the whole scene in one strip.
            for (int strip : {1, 7, 64}) {
                // Two components with different coefficients are served together and must not mix.
                PlaneBandSource source({bands0, bands1});
                Decoded d = decode(source, w, h, levels, r, rect, strip, 2);
                SCOPED_TRACE(testing::Message() << "r" << r << " rect " << rect.x0 << "," << rect.y0
                                                << " strip " << strip);
                ASSERT_EQ(d.status, 0);
                EXPECT_EQ(d.components[0], cut(full0, rect));
                EXPECT_EQ(d.components[1], cut(full1, rect));
                expectEachLineReadOnce(source);
            }
        }
    }
}

// Scenes from every first row and column of small images: among them those that start on the
// last even row or column of an odd-sized band, at the scene's own step or a coarser one, where
// the missing high line must repeat the last one.
TEST(Wavelet53, ScenesFromEveryFirstRowAndColumn) {
    struct Case {
        std::uint32_t w, h;
        int levels;
    } cases[] = {{9, 9, 1}, {9, 9, 2}, {12, 10, 2}, {11, 14, 2}, {7, 13, 3}};
    std::uint32_t seed = 300;
    for (const Case& c : cases) {
        const std::vector<Plane> bands = randomBands(c.w, c.h, c.levels, seed++, -500, 500);
        for (int r = 1; r <= c.levels; ++r) {
            auto [lw, lh] = sizeAt(c.w, c.h, c.levels, r);
            // Levels this narrow are refused, so they are skipped; later r values may still be
            // wide enough.
            if (lw <= 2 || lh <= 2)
                continue;
            const Plane full = testenc::inverse53(bands, c.levels, r);
            for (std::int32_t y0 = 0; y0 < lh; ++y0) {
                for (std::int32_t x0 = 0; x0 < lw; ++x0) {
                    // A 3 by 3 scene, narrower where it meets the right or bottom edge.
                    const IntRect rect{x0, y0, std::int32_t(std::min<std::int64_t>(x0 + 2, lw - 1)),
                                       std::int32_t(std::min<std::int64_t>(y0 + 2, lh - 1))};
                    PlaneBandSource source({bands});
                    Decoded d = decode(source, c.w, c.h, c.levels, r, rect, 2);
                    ASSERT_EQ(d.status, 0);
                    EXPECT_EQ(d.components[0], cut(full, rect))
                        << c.w << "x" << c.h << " L" << c.levels << " r" << r << " scene at " << x0
                        << "," << y0;
                }
            }
        }
    }
}

std::int32_t meanTiesToEven(std::int32_t a, std::int32_t b) {
    // nearbyint in the default rounding mode rounds to nearest with ties to even, so 3.5 becomes 4
    // and 4.5 becomes 4.
    return std::int32_t(std::nearbyint((double(a) + b) / 2.0));
}

// Above full resolution the detail bands are zero: at magnification 2 even rows and columns are
// the image, the others ties-to-even means of their neighbours (columns first, then rows).
TEST(Wavelet53, MagnificationInterpolates) {
    const std::uint32_t w = 13, h = 10;
    const Plane image = randomPlane(w, h, 5, 0, 255);
    const std::vector<Plane> bands = testenc::forward53(image, 2);
    PlaneBandSource source({bands});
    // Levels 2 at r 3 magnifies by 2, giving a 26 by 20 output.
    Decoded d = decode(source, w, h, 2, 3, whole(2 * w, 2 * h), 5);
    ASSERT_EQ(d.status, 0);
    Plane columns(w, 2 * h);
    for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint32_t y = 0; y < 2 * h; ++y)
            columns.at(x, y) = y % 2 == 0 ? image.at(x, y / 2)
                                          : meanTiesToEven(image.at(x, y / 2),
                                                           image.at(x, std::min(y / 2 + 1, h - 1)));
    Plane expected(2 * w, 2 * h);
    for (std::uint32_t y = 0; y < 2 * h; ++y)
        for (std::uint32_t x = 0; x < 2 * w; ++x)
            expected.at(x, y) = x % 2 == 0
                                    ? columns.at(x / 2, y)
                                    : meanTiesToEven(columns.at(x / 2, y),
                                                     columns.at(std::min(x / 2 + 1, w - 1), y));
    EXPECT_EQ(d.components[0], expected);

    PlaneBandSource again({bands});
    // r 4 magnifies by 4. Only a rectangle inside the 52 by 40 level is decoded.
    Decoded four = decode(again, w, h, 2, 4, IntRect{9, 14, 40, 30}, 3);
    ASSERT_EQ(four.status, 0);
    // A zero image of 4w by 4h at 4 levels gives the band shapes. The image's own nine bands fill
    // the first slots and the rest stay zero.
    std::vector<Plane> zeroDetails = testenc::forward53(Plane(4 * w, 4 * h), 4);
    zeroDetails[0] = bands[0];
    zeroDetails[1] = bands[1];
    for (std::size_t b = 2; b <= 8; ++b)
        zeroDetails[b] = bands[b];
    EXPECT_EQ(four.components[0], cut(testenc::inverse53(zeroDetails, 4, 4), {9, 14, 40, 30}));
}

TEST(Wavelet53, RefusedScenes) {
    const std::vector<Plane> bands = testenc::forward53(randomPlane(8, 8, 3, 0, 9), 1);
    struct Case {
        const char* what;
        std::int64_t width, height;
        IntRect rect;
        std::size_t components;
        PXSampleType type;
        int status;
    } cases[] = {
        {"width 2", 2, 8, {0, 0, 1, 7}, 1, PXSampleTypeUInt8, Status::WX3NotFound},
        {"height 1", 8, 1, {0, 0, 7, 0}, 1, PXSampleTypeUInt8, Status::WX3NotFound},
        {"width 3", 3, 8, {0, 0, 2, 7}, 1, PXSampleTypeUInt8, Status::Ok},
        {"no component", 8, 8, {0, 0, 7, 7}, 0, PXSampleTypeUInt8, Status::WX3NotFound},
        {"past the right", 8, 8, {4, 0, 8, 7}, 1, PXSampleTypeUInt8, Status::WX3NotFound},
        {"above the top", 8, 8, {0, -1, 7, 7}, 1, PXSampleTypeUInt8, Status::WX3NotFound},
        {"empty", 8, 8, {3, 3, 2, 7}, 1, PXSampleTypeUInt8, Status::WX3NotFound},
        {"doubles", 8, 8, {0, 0, 7, 7}, 1, PXSampleTypeFloat64, Status::WX3NotFound},
    };
    for (const Case& c : cases) {
        PlaneBandSource source({bands});
        // One step and nothing skipped, with the level size taken from each case.
        PipelinedWaveletDecoder::Scene scene{c.rect, 1, 0, c.width, c.height, {}};
        scene.outputs.assign(c.components, WaveletOutput{c.type});
        std::unique_ptr<PipelinedWaveletDecoder> decoder;
        EXPECT_EQ(PipelinedWaveletDecoder::create(scene, source, decoder), c.status) << c.what;
        // A refused scene leaves the output pointer null.
        EXPECT_EQ(decoder != nullptr, c.status == Status::Ok) << c.what;
    }
}

// A failing band line ends the strip with its status, and every later strip fails the same way.
TEST(Wavelet53, SourceFailureEndsTheScene) {
    const std::uint32_t w = 40, h = 40;
    const std::vector<Plane> bands = testenc::forward53(randomPlane(w, h, 9, 0, 99), 2);
    for (int failing : {0, 1, 4, 6, 8}) {
        PlaneBandSource source({bands});
        // The failing band gives WX3ShortRead on its lines. Bands 0 to 8 cover coarse and fine
        // ones.
        source.failBand(failing, Status::WX3ShortRead);
        PipelinedWaveletDecoder::Scene scene{whole(w, h), 2, 0, w, h, {WaveletOutput{}}};
        std::unique_ptr<PipelinedWaveletDecoder> decoder;
        ASSERT_EQ(PipelinedWaveletDecoder::create(scene, source, decoder), 0);
        std::vector<std::uint8_t> pixels(w * h);
        std::byte* start = reinterpret_cast<std::byte*>(pixels.data());
        // One 8-bit output. Rows are w bytes apart and samples 1 byte apart.
        WaveletStrip buffer{&start, std::ptrdiff_t(w), 1};
        int status = decoder->setUp(8, 0, 255);
        for (std::int32_t y = 0; status == 0 && y < std::int32_t(h); y += 8)
            status = decoder->produceRows({0, y, std::int32_t(w) - 1, y + 7}, buffer);
        EXPECT_EQ(status, Status::WX3ShortRead) << failing;
        // After a failure, even a fresh request for the first strip answers the same status.
        EXPECT_EQ(decoder->produceRows({0, 0, std::int32_t(w) - 1, 7}, buffer),
                  Status::WX3ShortRead);
    }
}

template <class T>
std::vector<T> readRow(const std::vector<std::byte>& bytes, std::size_t count) {
    std::vector<T> out(count);
    // memcpy reads the bytes without alignment or aliasing concerns.
    std::memcpy(out.data(), bytes.data(), count * sizeof(T));
    return out;
}

// Integer outputs are clamped to the image's range and to what the type holds; floats are scaled
// and offset by their own band's pair and never clamped.
TEST(Wavelet53, OutputConversion) {
    // The values go past every integer type's range and include the int32 maximum.
    const std::vector<std::int32_t> values = {-70000, -200, -1, 0, 100, 300, 70000, kMax};
    Plane band0(std::uint32_t(values.size()), 3);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < band0.width; ++x)
            band0.at(x, y) = values[x];
    const std::int64_t w = band0.width;
    auto convert = [&](std::vector<WaveletOutput> outputs, std::int32_t lo, std::int32_t hi) {
        PlaneBandSource source(
            {std::vector<Plane>(outputs.size() == 2 ? 1 : 1, band0), std::vector<Plane>{band0}});
        PipelinedWaveletDecoder::Scene scene{
            {0, 0, std::int32_t(w) - 1, 0}, 0, 0, w, 3, std::move(outputs)};
        std::unique_ptr<PipelinedWaveletDecoder> decoder;
        EXPECT_EQ(PipelinedWaveletDecoder::create(scene, source, decoder), 0);
        EXPECT_EQ(decoder->setUp(1, lo, hi), 0);
        // Four bytes a sample is enough for the widest output type.
        std::vector<std::vector<std::byte>> rows(2, std::vector<std::byte>(std::size_t(w) * 4));
        std::byte* starts[] = {rows[0].data(), rows[1].data()};
        // A single output row, so the row stride is 0. The sample stride is the output type's
        // size.
        WaveletStrip buffer{starts, 0, std::ptrdiff_t(sampleTypeBytes(scene.outputs[0].type))};
        EXPECT_EQ(decoder->produceRows({0, 0, std::int32_t(w) - 1, 0}, buffer), 0);
        return rows;
    };
    const auto n = values.size();
    auto one = [](PXSampleType t) { return std::vector<WaveletOutput>{{t}, {t}}; };
    // The range -100 to 250 is cut by the type: -70000 and -200 give 0, and 300 gives 250.
    EXPECT_EQ(readRow<std::uint8_t>(convert(one(PXSampleTypeUInt8), -100, 250)[0], n),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 100, 250, 250, 250}));
    EXPECT_EQ(readRow<std::int8_t>(convert(one(PXSampleTypeSInt8), kMin, kMax)[0], n),
              (std::vector<std::int8_t>{-128, -128, -1, 0, 100, 127, 127, 127}));
    EXPECT_EQ(readRow<std::uint16_t>(convert(one(PXSampleTypeUInt16), -5, 1 << 20)[0], n),
              (std::vector<std::uint16_t>{0, 0, 0, 0, 100, 300, 65535, 65535}));
    // Here the range is inside the type: -70000 gives -250 and 300 gives 200.
    EXPECT_EQ(readRow<std::int16_t>(convert(one(PXSampleTypeSInt16), -250, 200)[0], n),
              (std::vector<std::int16_t>{-250, -200, -1, 0, 100, 200, 200, 200}));
    // The full int32 range keeps kMax intact in 32 unsigned bits, while negatives become 0.
    EXPECT_EQ(readRow<std::uint32_t>(convert(one(PXSampleTypeUInt32), kMin, kMax)[0], n),
              (std::vector<std::uint32_t>{0, 0, 0, 0, 100, 300, 70000, std::uint32_t(kMax)}));
    EXPECT_EQ(readRow<std::int32_t>(convert(one(PXSampleTypeSInt32), -1000, 1000)[0], n),
              (std::vector<std::int32_t>{-1000, -200, -1, 0, 100, 300, 1000, 1000}));
    const auto floats =
        convert({{PXSampleTypeFloat32, 0.5f, 1.0f}, {PXSampleTypeFloat32, 2.0f, -3.0f}}, 0, 10);
    const auto first = readRow<float>(floats[0], n);
    const auto second = readRow<float>(floats[1], n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(first[i], float(values[i]) * 0.5f + 1.0f);
        EXPECT_EQ(second[i], float(values[i]) * 2.0f - 3.0f);
    }
}

} // namespace
} // namespace Parvix
