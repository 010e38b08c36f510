#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "filters/resample/PXIResampler.h"
#include "filters/resample/SceneWindow.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"

#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::storeSample;

constexpr PXSampleType kAllTypes[] = {PXSampleTypeUInt8,   PXSampleTypeSInt8,  PXSampleTypeUInt16,
                                      PXSampleTypeSInt16,  PXSampleTypeUInt32, PXSampleTypeSInt32,
                                      PXSampleTypeFloat32, PXSampleTypeFloat64};
constexpr int kAllKinds[] = {PXIResampler::kNearestNeighbor, PXIResampler::kBiLinear,
                             PXIResampler::kBiCubic};

using Rows = std::vector<std::vector<double>>;

// An exactly sized one-band plane holding `rows`, so a read past its edge is caught by
// AddressSanitizer.
std::unique_ptr<PXIBandBuffer> grid(PXSampleType type, const Rows& rows, std::uint16_t bands = 1) {
    auto buffer =
        std::make_unique<PXIBandBuffer>(PXIPixel(PXColorSchemeMultispectral, bands, type),
                                        std::uint32_t(rows[0].size()), std::uint32_t(rows.size()));
    for (std::uint16_t b = 0; b < bands; ++b) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                storeSample(buffer->rowData(b, std::uint32_t(r)) + c * buffer->sampleBytes(b), type,
                            rows[r][c] + 100 * b);
        }
    }
    return buffer;
}

std::unique_ptr<PXIBandBuffer> blank(PXSampleType type, std::uint32_t width, std::uint32_t height,
                                     std::uint16_t bands = 1) {
    return std::make_unique<PXIBandBuffer>(PXIPixel(PXColorSchemeMultispectral, bands, type), width,
                                           height);
}

std::vector<double> row(const PXIBandBuffer& buffer, std::uint32_t r, std::uint16_t band = 0) {
    std::vector<double> values;
    for (std::uint32_t c = 0; c < buffer.width(); ++c)
        values.push_back(bufferSample(buffer, band, c, r));
    return values;
}

bool isFloat(PXSampleType type) {
    return type == PXSampleTypeFloat32 || type == PXSampleTypeFloat64;
}

std::unique_ptr<PXIResampler> make(PXSampleType type, int kind) {
    auto resampler = PXIResampler::create(type, kind);
    EXPECT_NE(resampler, nullptr) << type << "/" << kind;
    return resampler;
}

TEST(Resampler, CreateAnswersEveryTypeAndKindAndNothingElse) {
    for (PXSampleType type = 0; type <= 9; ++type) {
        for (int kind = -1; kind <= 4; ++kind) {
            SCOPED_TRACE(testing::Message() << "type " << type << " kind " << kind);
            const auto resampler = PXIResampler::create(type, kind);
            const bool known = type >= 1 && type <= 8 && kind >= 1 && kind <= 3;
            ASSERT_EQ(resampler != nullptr, known);
            if (!known)
                continue;
            EXPECT_EQ(resampler->sampleType(), type);
            const int before[] = {0, 0, -1};
            const int after[] = {0, 1, 2};
            EXPECT_EQ(resampler->marginBefore(), before[kind - 1]);
            EXPECT_EQ(resampler->marginAfter(), after[kind - 1]);
        }
    }
}

// Window x from 0 to 2 onto 4 columns: positions 0, 0.5, 1 and 1.5 on equal rows, so only the
// horizontal kernel matters. Bicubic reads column -1 as column 0; its half positions come out at
// 12.5 and 27.5, which integer types truncate toward zero (negated: -12 and -27).
TEST(Resampler, PositionsZeroToOneAndAHalfForEveryKernelAndType) {
    const std::vector<double> source = {10, 20, 40, 70};
    struct Expected {
        int kind;
        std::vector<double> integer, floating;
    };
    const Expected table[] = {
        {PXIResampler::kNearestNeighbor, {10, 10, 20, 20}, {10, 10, 20, 20}},
        {PXIResampler::kBiLinear, {10, 15, 20, 30}, {10, 15, 20, 30}},
        {PXIResampler::kBiCubic, {10, 12, 20, 27}, {10, 12.5, 20, 27.5}},
    };
    for (const Expected& e : table) {
        for (PXSampleType type : kAllTypes) {
            for (double sign : {1.0, -1.0}) {
                if (sign < 0 && !isSignedSampleType(type))
                    continue;
                SCOPED_TRACE(testing::Message()
                             << "kind " << e.kind << " type " << type << " sign " << sign);
                std::vector<double> values = source;
                for (double& v : values)
                    v *= sign;
                const auto src = grid(type, {values, values});
                auto dst = blank(type, 4, 1);
                auto resampler = make(type, e.kind);
                ASSERT_EQ(resampler->resampleBandBuffer(*dst, {0, 0, 3, 0}, *src, {0, 0, 2, 1}),
                          Status::Ok);
                std::vector<double> expected = isFloat(type) ? e.floating : e.integer;
                for (double& v : expected)
                    v *= sign;
                EXPECT_EQ(row(*dst, 0), expected);
            }
        }
    }
}

// Single worked numbers: bilinear truncates 10.5 to 10; bicubic over 0, 255, 255, 0 reaches
// 318.75 and stores the type's maximum; positions beyond either end read the edge column (a
// negative fraction extrapolates: bilinear at -0.5 over 5, 6 gives 4.5); x
// advances by addition, so ten steps of 0.1 stay short of column 1.
TEST(Resampler, WorkedExamples) {
    struct Case {
        const char* what;
        int kind;
        PXSampleType type;
        std::vector<double> source;
        double xStart, xStep;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"bilinear halfway truncates", 2, PXSampleTypeUInt8, {10, 11}, 0.5, 1, {10}},
        {"bilinear halfway in float", 2, PXSampleTypeFloat32, {10, 11}, 0.5, 1, {10.5}},
        {"bicubic overshoot clamps", 3, PXSampleTypeUInt8, {0, 255, 255, 0}, 1.5, 1, {255}},
        {"bicubic overshoot in float", 3, PXSampleTypeFloat64, {0, 255, 255, 0}, 1.5, 1, {318.75}},
        {"beyond either end", 1, PXSampleTypeUInt16, {5, 6, 7}, -0.5, 3.5, {5, 7, 7}},
        {"beyond either end", 2, PXSampleTypeSInt16, {5, 6, 7}, -0.5, 3.5, {4, 7, 7}},
        {"beyond either end", 3, PXSampleTypeSInt32, {5, 6, 7}, 2, 5, {7, 7}},
        {"accumulated steps", 1, PXSampleTypeUInt8, {10, 20}, 0, 0.1, std::vector<double>(11, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " kind " << c.kind << " type " << c.type);
        const auto src = grid(c.type, {c.source});
        auto dst = blank(c.type, std::uint32_t(c.expected.size()), 1);
        auto resampler = make(c.type, c.kind);
        const std::int32_t last = std::int32_t(c.source.size()) - 1;
        ASSERT_EQ(resampler->resampleBands(*dst, {0, 0, std::int32_t(c.expected.size()) - 1, 0},
                                           *src, {0, 0, last, 0}, c.xStart, 0, c.xStep, 0),
                  Status::Ok);
        EXPECT_EQ(row(*dst, 0), c.expected);
    }
}

// Reduction by exactly 2 samples at even positions with zero fractions: the source samples come
// back unchanged, with nothing of their neighbours, in both directions.
TEST(Resampler, ReductionByTwoReturnsSourceSamples) {
    Rows source(8, std::vector<double>(8));
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c)
            source[r][c] = (r * 8 + c) * ((r + c) % 2 ? 3 : 1);
    }
    for (int kind : {PXIResampler::kBiLinear, PXIResampler::kBiCubic}) {
        SCOPED_TRACE(kind);
        const auto src = grid(PXSampleTypeUInt8, source);
        auto dst = blank(PXSampleTypeUInt8, 4, 4);
        auto resampler = make(PXSampleTypeUInt8, kind);
        ASSERT_EQ(resampler->resampleBandBuffer(*dst, {0, 0, 3, 3}, *src, {0, 0, 8, 8}),
                  Status::Ok);
        for (std::uint32_t j = 0; j < 4; ++j) {
            for (std::uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(bufferSample(*dst, 0, i, j), source[2 * j][2 * i]) << i << "," << j;
        }
    }
}

// Bicubic overshoot past either end of every type: [lo, hi, hi, lo] at 0.5 reaches
// hi + (hi - lo) / 4 and [hi, lo, lo, hi] lo - (hi - lo) / 4. Integer types and float32 clamp to
// their limits; float types keep negative results and zero; uint32 keeps values above 2^31.
TEST(Resampler, BicubicClampsToTheTypesRange) {
    struct Case {
        PXSampleType type;
        std::vector<double> source;
        double expected;
    };
    std::vector<Case> cases;
    const auto limits = [&](PXSampleType type, double lo, double hi) {
        cases.push_back({type, {lo, hi, hi, lo}, hi});
        cases.push_back({type, {hi, lo, lo, hi}, lo});
    };
    limits(PXSampleTypeUInt8, 0, 255);
    limits(PXSampleTypeSInt8, -128, 127);
    limits(PXSampleTypeUInt16, 0, 65535);
    limits(PXSampleTypeSInt16, -32768, 32767);
    limits(PXSampleTypeUInt32, 0, 4294967295.0);
    limits(PXSampleTypeSInt32, -2147483648.0, 2147483647.0);
    limits(PXSampleTypeFloat32, std::numeric_limits<float>::lowest(),
           std::numeric_limits<float>::max());
    cases.push_back({PXSampleTypeUInt32, {3e9, 3e9, 4e9, 4e9}, 3.5e9});
    cases.push_back({PXSampleTypeUInt8, {0, 100, 100, 0}, 125});
    cases.push_back({PXSampleTypeSInt8, {0, -100, -100, 0}, -125});
    for (PXSampleType type : {PXSampleTypeFloat32, PXSampleTypeFloat64}) {
        cases.push_back({type, {0, -1, -1, 0}, -1.25});
        cases.push_back({type, {0, 0, 0, 0}, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " from " << c.source[0] << ", " << c.source[1]);
        const auto src = grid(c.type, {c.source});
        auto dst = blank(c.type, 1, 1);
        auto resampler = make(c.type, PXIResampler::kBiCubic);
        ASSERT_EQ(resampler->resampleBands(*dst, {0, 0, 0, 0}, *src, {0, 0, 3, 0}, 1.5, 0, 1, 0),
                  Status::Ok);
        EXPECT_EQ(bufferSample(*dst, 0, 0, 0), c.expected);
    }
}

// Rows 10, 20, 40: positions on and past the last row read it again for the rows below it, and
// positions between -1 and 0 truncate to row 0 with a negative fraction (bilinear at -0.5 gives
// 5). Bicubic at 2.5 reads rows 20, 40, 40, 40 and comes out at 42.5; at -1.5 it reads 10, 10,
// 10, 20 at fraction -0.5 and comes out at 6.25.
TEST(Resampler, EdgeRowsRepeat) {
    struct Case {
        int kind;
        double y;
        double expected;
    };
    const Case cases[] = {
        {1, 2.5, 40}, {1, 3.9, 40}, {1, -0.5, 10}, {1, -1.5, 10}, {2, 2.5, 40}, {2, 3.5, 40},
        {2, -0.5, 5}, {2, 1.5, 30}, {3, 2.5, 42},  {3, 3.5, 40},  {3, 0, 10},   {3, -1.5, 6},
    };
    const auto src = grid(PXSampleTypeUInt8, {{10, 10}, {20, 20}, {40, 40}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " y " << c.y);
        auto dst = blank(PXSampleTypeUInt8, 2, 1);
        auto resampler = make(PXSampleTypeUInt8, c.kind);
        ASSERT_EQ(resampler->resampleBands(*dst, {0, 0, 1, 0}, *src, {0, 0, 1, 2}, 0.5, c.y, 1, 0),
                  Status::Ok);
        EXPECT_EQ(row(*dst, 0), (std::vector<double>{c.expected, c.expected}));
    }
}

// Nearest neighbour at scale 1 from a whole column copies runs of the source: every type, runs
// starting before, inside and beyond an odd-length row, into odd destination columns, must give
// column trunc(start + i) clamped to the row, as any other scale does; a start between columns
// (-0.5 truncates toward zero twice) must not be taken for a whole one.
TEST(Resampler, NearestAtScaleOneIsTheClampedColumns) {
    struct Case {
        double start;
        std::int32_t width;
        std::int32_t destLeft;
    };
    const Case cases[] = {{-3, 13, 1}, {2, 3, 0},  {0, 7, 2},    {5, 6, 1},
                          {9, 4, 0},   {-6, 3, 3}, {-0.5, 5, 1}, {1.5, 6, 0}};
    const Rows source = {{11, 12, 13, 14, 15, 16, 17}, {21, 22, 23, 24, 25, 26, 27}};
    const std::int32_t last = std::int32_t(source[0].size()) - 1;
    for (const PXSampleType type : kAllTypes) {
        const auto src = grid(type, source, 2);
        auto resampler = make(type, PXIResampler::kNearestNeighbor);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " start " << c.start);
            const std::uint32_t destWidth = std::uint32_t(c.destLeft + c.width + 1);
            auto dst = blank(type, destWidth, 2, 2);
            ASSERT_EQ(resampler->resampleBands(*dst, {c.destLeft, 0, c.destLeft + c.width - 1, 1},
                                               *src, {0, 0, last, 1}, c.start, 0, 1, 1),
                      Status::Ok);
            for (std::uint16_t b = 0; b < 2; ++b) {
                for (std::uint32_t r = 0; r < 2; ++r) {
                    std::vector<double> expected(destWidth, 0);
                    for (std::int32_t i = 0; i < c.width; ++i) {
                        const auto column = std::clamp<std::int32_t>(
                            static_cast<std::int32_t>(c.start + i), 0, last);
                        expected[std::size_t(c.destLeft + i)] =
                            source[r][std::size_t(column)] + 100 * b;
                    }
                    EXPECT_EQ(row(*dst, r, b), expected) << "band " << b << " row " << r;
                }
            }
        }
    }
}

// Every band is resampled from the same band of the source, into the destination rectangle only.
TEST(Resampler, BandsAndDestinationRectangle) {
    const auto src = grid(PXSampleTypeSInt16, {{1, 2}, {3, 4}}, 3);
    auto dst = blank(PXSampleTypeSInt16, 4, 3, 2);
    auto resampler = make(PXSampleTypeSInt16, PXIResampler::kNearestNeighbor);
    ASSERT_EQ(resampler->resampleBands(*dst, {1, 1, 2, 2}, *src, {0, 0, 1, 1}, 0, 0, 1, 1),
              Status::Ok);
    for (std::uint16_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(row(*dst, 0, b), (std::vector<double>{0, 0, 0, 0}));
        EXPECT_EQ(row(*dst, 1, b), (std::vector<double>{0, 1. + 100 * b, 2. + 100 * b, 0}));
        EXPECT_EQ(row(*dst, 2, b), (std::vector<double>{0, 3. + 100 * b, 4. + 100 * b, 0}));
    }
}

// Two sources stacked vertically give exactly what one buffer of all their rows gives, for every
// kernel and at every position across the seam and past both ends; a bilinear row on the upper
// buffer's last row blends it with the lower buffer's first row.
TEST(Resampler, TwoSourcesMatchOneStackedSource) {
    const Rows upperRows = {{10, 30, 50}, {20, 60, 90}, {30, 10, 70}};
    const Rows lowerRows = {{90, 0, 10}, {60, 40, 20}};
    Rows all = upperRows;
    all.insert(all.end(), lowerRows.begin(), lowerRows.end());
    for (PXSampleType type : {PXSampleTypeUInt8, PXSampleTypeSInt32, PXSampleTypeFloat64}) {
        const auto upper = grid(type, upperRows);
        const auto lower = grid(type, lowerRows);
        const auto stacked = grid(type, all);
        for (int kind : kAllKinds) {
            for (std::int32_t y0 : {0, 7}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " kind " << kind << " y0 " << y0);
                auto one = blank(type, 5, 26);
                auto two = blank(type, 5, 26);
                auto resampler = make(type, kind);
                const IntRect srcRect{0, y0, 2, y0 + 4};
                // Starts one row above the source: truncation goes toward zero.
                const double yStart = y0 == 0 ? -1.9 : y0 - 0.9;
                ASSERT_EQ(resampler->resampleBands(*one, {0, 0, 4, 25}, *stacked, srcRect, -0.6,
                                                   yStart, 0.7, 0.27),
                          Status::Ok);
                ASSERT_EQ(resampler->resampleBandsTwoSources(*two, {0, 0, 4, 25}, *upper, *lower,
                                                             srcRect, -0.6, yStart, 0.7, 0.27),
                          Status::Ok);
                for (std::uint32_t r = 0; r < 26; ++r)
                    EXPECT_EQ(row(*two, r), row(*one, r)) << "row " << r;
            }
        }
    }
    const auto upper = grid(PXSampleTypeUInt8, upperRows);
    const auto lower = grid(PXSampleTypeUInt8, lowerRows);
    auto dst = blank(PXSampleTypeUInt8, 3, 1);
    auto bilinear = make(PXSampleTypeUInt8, PXIResampler::kBiLinear);
    ASSERT_EQ(bilinear->resampleBandsTwoSources(*dst, {0, 0, 2, 0}, *upper, *lower, {0, 0, 2, 4}, 0,
                                                2.5, 1, 0),
              Status::Ok);
    EXPECT_EQ(row(*dst, 0), (std::vector<double>{60, 5, 40}));
}

// Arguments the kernels cannot serve are refused with a status before anything is written.
TEST(Resampler, BadArgumentsAnswerAStatus) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        IntRect destRect, srcRect;
        double xStart, yStart, xStep, yStep;
        int expected;
    };
    // The source is 3 x 3, the destination 4 x 4.
    const Case cases[] = {
        {"destination past the right", {1, 0, 4, 3}, {0, 0, 2, 2}, 0, 0, 1, 1, Status::OutOfRange},
        {"destination past the bottom", {0, 0, 3, 4}, {0, 0, 2, 2}, 0, 0, 1, 1, Status::OutOfRange},
        {"destination before the left",
         {-1, 0, 3, 3},
         {0, 0, 2, 2},
         0,
         0,
         1,
         1,
         Status::OutOfRange},
        {"empty destination", {2, 0, 1, 3}, {0, 0, 2, 2}, 0, 0, 1, 1, Status::OutOfRange},
        {"source wider than the buffer",
         {0, 0, 3, 3},
         {0, 0, 3, 2},
         0,
         0,
         1,
         1,
         Status::OutOfRange},
        {"source taller than the buffer",
         {0, 0, 3, 3},
         {0, 5, 2, 8},
         0,
         5,
         1,
         1,
         Status::OutOfRange},
        {"source before the left", {0, 0, 3, 3}, {-1, 0, 2, 2}, 0, 0, 1, 1, Status::OutOfRange},
        {"empty source", {0, 0, 3, 3}, {0, 0, 2, -1}, 0, 0, 1, 1, Status::OutOfRange},
        {"rows from above", {0, 0, 3, 3}, {0, 0, 2, 2}, 0, -2, 1, 1, Status::OutOfRange},
        {"rows from below", {0, 0, 3, 3}, {0, 0, 2, 2}, 0, 1, 1, 1, Status::OutOfRange},
        {"rows from far below", {0, 0, 3, 3}, {0, 0, 2, 2}, 0, 1e12, 1, 1, Status::OutOfRange},
        {"row position not a number",
         {0, 0, 3, 3},
         {0, 0, 2, 2},
         0,
         kNaN,
         1,
         1,
         Status::OutOfRange},
        {"row step infinite", {0, 0, 3, 3}, {0, 0, 2, 2}, 0, 0, 1, HUGE_VAL, Status::OutOfRange},
        {"columns beyond int", {0, 0, 3, 3}, {0, 0, 2, 2}, 3e9, 0, 1, 1, Status::OutOfRange},
        {"column step not a number", {0, 0, 3, 3}, {0, 0, 2, 2}, 0, 0, kNaN, 1, Status::OutOfRange},
    };
    const auto src = grid(PXSampleTypeUInt8, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    for (int kind : kAllKinds) {
        auto resampler = make(PXSampleTypeUInt8, kind);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " kind " << kind);
            auto dst = blank(PXSampleTypeUInt8, 4, 4);
            EXPECT_EQ(resampler->resampleBands(*dst, c.destRect, *src, c.srcRect, c.xStart,
                                               c.yStart, c.xStep, c.yStep),
                      c.expected);
            for (std::uint32_t r = 0; r < 4; ++r)
                EXPECT_EQ(row(*dst, r), std::vector<double>(4, 0));
        }
    }
}

TEST(Resampler, BuffersOfOtherBandsOrTypesAnswerAStatus) {
    auto resampler = make(PXSampleTypeUInt16, PXIResampler::kBiLinear);
    const auto src = grid(PXSampleTypeUInt16, {{1, 2}, {3, 4}});
    const auto wide = grid(PXSampleTypeUInt16, {{1, 2, 3}});
    const auto narrow = grid(PXSampleTypeUInt16, {{1}});
    const auto other = grid(PXSampleTypeSInt16, {{1, 2}, {3, 4}});
    auto dst = blank(PXSampleTypeUInt16, 2, 2);
    auto twoBands = blank(PXSampleTypeUInt16, 2, 2, 2);
    auto otherDst = blank(PXSampleTypeSInt16, 2, 2);
    const IntRect all{0, 0, 1, 1};
    EXPECT_EQ(resampler->resampleBands(*twoBands, all, *src, all, 0, 0, 1, 1),
              Status::BandCountsDiffer);
    EXPECT_EQ(resampler->resampleBands(*dst, all, *other, all, 0, 0, 1, 1),
              Status::SampleTypesDiffer);
    EXPECT_EQ(resampler->resampleBands(*otherDst, all, *src, all, 0, 0, 1, 1),
              Status::SampleTypesDiffer);
    EXPECT_EQ(resampler->resampleBandBuffer(*dst, {0, 0, 1, -1}, *src, {0, 0, 2, 2}),
              Status::OutOfRange);
    // A window below the source's rows; one to the right of its columns reads the last column.
    EXPECT_EQ(resampler->resampleBandBuffer(*dst, all, *src, {0, 5, 2, 7}), Status::OutOfRange);
    // Two sources: rows past both buffers, a lower buffer that is too narrow or of another type.
    EXPECT_EQ(resampler->resampleBandsTwoSources(*dst, all, *src, *wide, {0, 0, 1, 3}, 0, 0, 1, 1),
              Status::OutOfRange);
    EXPECT_EQ(
        resampler->resampleBandsTwoSources(*dst, all, *src, *narrow, {0, 0, 1, 2}, 0, 0, 1, 1),
        Status::OutOfRange);
    EXPECT_EQ(resampler->resampleBandsTwoSources(*dst, all, *src, *other, {0, 0, 1, 2}, 0, 0, 1, 1),
              Status::SampleTypesDiffer);
    for (std::uint32_t r = 0; r < 2; ++r)
        EXPECT_EQ(row(*dst, r), (std::vector<double>{0, 0}));
}

// A row table whose size in bytes does not fit 32 bits is refused as exhausted memory, before any
// row of the (here nominal) source is touched.
TEST(Resampler, RowTableBeyondThirtyTwoBitsThrowsNoMemory) {
    std::uint8_t sample = 0;
    void* planes[] = {&sample};
    const PXIBandBuffer tall(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8), 1, 600'000'000,
                             planes, 1);
    auto dst = blank(PXSampleTypeUInt8, 1, 1);
    auto resampler = make(PXSampleTypeUInt8, PXIResampler::kNearestNeighbor);
    try {
        (void)resampler->resampleBands(*dst, {0, 0, 0, 0}, tall, {0, 0, 0, 599'999'999}, 0, 0, 1,
                                       1);
        FAIL() << "no exception";
    } catch (const PXUtilException& e) {
        EXPECT_EQ(e.status(), Status::NoMemory);
    }
}

} // namespace
} // namespace Parvix
