/*
 * Checks the resampler against a second, independent computation of every output sample.
 * referenceResample computes the expected bytes directly from loadAt, cubicOf and truncated, and
 * fillSamples fills sources with random samples. checkType runs each kernel over the kCases
 * placements with one and three bands, and calls the resampler three ways: on a single source, on
 * the source split into two stacked buffers, and again on the same source refilled with new
 * samples. The last test hands the destination over in runs of rows, carrying the row position
 * from run to run, and compares the result with one reference pass.
 */
#include "core/IntRect.h"
#include "core/PXSaturate.h"
#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/fixtures/SameSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

// The resampler works on whole rows, keeps row results between destination rows and takes
// shortcuts where a fraction is zero. Every output byte must still be the one of the plain
// per-sample walk: each destination sample at its accumulated position, the kernel applied in
// double precision and the result truncated. That walk is written out here, independently, and
// compared byte for byte over sizes, offsets, steps, sample types and band counts.

namespace Parvix {
namespace {

// Clamps both coordinates to the buffer, so any position past an edge reads the edge sample:
// column -1 reads column 0 and column width reads column width - 1. memcpy reads the sample
// without assuming the row pointer is aligned for T.
template <class T>
T loadAt(const PXIBandBuffer& buffer, std::uint16_t band, std::int64_t column, std::int64_t row) {
    const std::int64_t c = std::clamp<std::int64_t>(column, 0, std::int64_t(buffer.width()) - 1);
    const std::int64_t r = std::clamp<std::int64_t>(row, 0, std::int64_t(buffer.height()) - 1);
    T value;
    std::memcpy(&value, buffer.rowData(band, std::uint32_t(r)) + c * std::int64_t(sizeof(T)),
                sizeof(T));
    return value;
}

// Integer results go through saturatingCast. Float results are only converted with static_cast,
// which is a narrowing for float and a no-op for double.
template <class T>
T truncated(double value) {
    if constexpr (std::is_integral_v<T>)
        return saturatingCast<T>(value);
    else
        return static_cast<T>(value);
}

// Cubic that passes through p1 at s = 0 and p2 at s = 1. Over 0, 255, 255, 0 at s = 0.5 the terms
// give 255 + 0.5 * (255 + 0.5 * (-255)) = 318.75, above both middle samples.
double cubicOf(double p0, double p1, double p2, double p3, double s) {
    return p1 + s * (p2 - p0 + s * (2 * p0 - 2 * p1 + p2 - p3 + s * (p3 - p2 + p1 - p0)));
}

// destRect is inclusive at both ends. The start values are source positions for its first column
// and first row, and the steps are the source distance per destination column and per row.
struct Placement {
    IntRect destRect;
    double xStart;
    double yStart;
    double xStep;
    double yStep;
};

// Positions advance by repeated addition, never as start + index * step, so any rounding in the
// steps accumulates here exactly as it would in a running sum.
template <class T>
void referenceResample(int kind, const PXIBandBuffer& source, PXIBandBuffer& destination,
                       const Placement& p) {
    for (std::uint16_t band = 0; band < destination.bandCount(); ++band) {
        double y = p.yStart;
        for (std::int32_t r = p.destRect.y0; r <= p.destRect.y1; ++r, y += p.yStep) {
            // The cast truncates toward zero. y = -0.5 gives k = 0 and t = -0.5, so the kernels
            // extrapolate from row 0 instead of reading row -1.
            const auto k = static_cast<std::int32_t>(y);
            const double t = y - k;
            double x = p.xStart;
            for (std::int32_t i = p.destRect.x0; i <= p.destRect.x1; ++i, x += p.xStep) {
                const auto c = static_cast<std::int32_t>(x);
                const double dx = x - c;
                const auto at = [&](std::int64_t column, std::int64_t row) {
                    return loadAt<T>(source, band, column, row);
                };
                T out{};
                if (kind == PXIResampler::kNearestNeighbor) {
                    // Nearest neighbour takes the truncated position with no rounding, so x = 1.9
                    // reads column 1.
                    out = at(c, k);
                } else if (kind == PXIResampler::kBiLinear) {
                    // Columns are widened to 64 bits before adding, so c + 1 cannot overflow
                    // int32.
                    const double a = at(c, k), b = at(std::int64_t(c) + 1, k);
                    const double q0 = at(c, k + 1), q1 = at(std::int64_t(c) + 1, k + 1);
                    const double top = a + dx * (b - a);
                    const double bottom = q0 + dx * (q1 - q0);
                    // Blends along x in each row first, then between the two rows. Integer types
                    // truncate the result: 10.5 stored as uint8 becomes 10.
                    out = truncated<T>(top + t * (bottom - top));
                } else {
                    double across[4];
                    // Four rows, k - 1 to k + 2, are each interpolated across at dx. Their results
                    // are then interpolated down at t.
                    for (int j = 0; j < 4; ++j) {
                        const std::int64_t rj = std::int64_t(k) - 1 + j;
                        across[j] =
                            cubicOf(at(std::int64_t(c) - 1, rj), at(c, rj),
                                    at(std::int64_t(c) + 1, rj), at(std::int64_t(c) + 2, rj), dx);
                    }
                    double v = cubicOf(across[0], across[1], across[2], across[3], t);
                    // Clamps to the type's range before storing: a uint8 result of 318.75 becomes
                    // 255. For float types, infinities become the largest finite values.
                    v = std::min(v, double(std::numeric_limits<T>::max()));
                    if (v < double(std::numeric_limits<T>::lowest()))
                        v = double(std::numeric_limits<T>::lowest());
                    out = truncated<T>(v);
                }
                // Writes only inside destRect, so the buffer's border keeps whatever it held
                // before.
                std::memcpy(destination.rowData(band, std::uint32_t(r)) +
                                std::size_t(i) * sizeof(T),
                            &out, sizeof(T));
            }
        }
    }
}

// Samples over the whole range of the type, its extremes and, for floats, zeros of both signs,
// huge values and infinities among ordinary ones.
template <class T>
void fillSamples(PXIBandBuffer& buffer, std::mt19937& random) {
    using Limits = std::numeric_limits<T>;
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    for (std::uint16_t band = 0; band < buffer.bandCount(); ++band) {
        for (std::uint32_t r = 0; r < buffer.height(); ++r) {
            for (std::uint32_t c = 0; c < buffer.width(); ++c) {
                const double u = pick(random);
                T value{};
                if constexpr (std::is_integral_v<T>) {
                    // About 5% of integer samples are the lowest value, 5% the highest, and the
                    // rest are spread over the full range. An int64 distribution covers even
                    // uint32's range.
                    if (u < 0.05)
                        value = Limits::lowest();
                    else if (u < 0.1)
                        value = Limits::max();
                    else
                        value = static_cast<T>(std::uniform_int_distribution<std::int64_t>(
                            Limits::lowest(), Limits::max())(random));
                } else {
                    // About 10% of float samples are one of these seven values. The rest lie
                    // within ±500000.
                    const T special[] = {T(0),
                                         -T(0),
                                         Limits::infinity(),
                                         -Limits::infinity(),
                                         Limits::max(),
                                         Limits::lowest(),
                                         Limits::denorm_min()};
                    if (u < 0.1)
                        value = special[std::uniform_int_distribution<int>(0, 6)(random)];
                    else
                        value = static_cast<T>((pick(random) - 0.5) * 1e6);
                }
                std::memcpy(buffer.rowData(band, r) + std::size_t(c) * sizeof(T), &value,
                            sizeof(T));
            }
        }
    }
}

// Source size, destination size in samples, then the start positions and steps used as the
// Placement.
struct Case {
    std::uint32_t sourceWidth;
    std::uint32_t sourceHeight;
    std::uint32_t width;
    std::uint32_t height;
    double xStart;
    double yStart;
    double xStep;
    double yStep;
};

// Halving on and off the grid, 1:1 on and off it, enlarging, arbitrary shrinks, steps walking
// backwards, positions past every edge and a single-pixel source.
constexpr Case kCases[] = {
    {33, 17, 16, 8, 0, 0, 2, 2},
    {33, 17, 16, 8, 1, 1, 2, 2},
    {34, 18, 17, 9, 0, 0.5, 2, 2},
    {33, 17, 33, 17, 0, 0, 1, 1},
    {33, 17, 40, 19, -3, -1, 1, 1},
    {33, 17, 36, 17, 2.25, 0.75, 1, 1},
    {33, 17, 66, 34, 0, 0, 0.5, 0.5},
    {33, 17, 12, 6, 0.3, 0.7, 2.7, 2.7},
    {33, 17, 25, 13, 0.1, 0.2, 1.3333333333333333, 1.3333333333333333},
    {64, 40, 30, 18, 5, 3, 1.9, 2.05},
    {64, 40, 8, 5, 0, 0, 8, 8},
    {7, 5, 20, 11, -2.5, -0.9, 0.45, 0.5},
    {33, 17, 10, 5, 20.5, 15, -1.5, -2},
    {1, 1, 5, 3, 0, 0, 0.3, 0.3},
};

template <class T>
void checkType(PXSampleType type) {
    // The fixed seed makes failures repeatable. Because one generator is shared across all kinds,
    // band counts and cases, each case's samples depend on the order of the loops.
    std::mt19937 random(20261213u);
    for (const int kind :
         {PXIResampler::kNearestNeighbor, PXIResampler::kBiLinear, PXIResampler::kBiCubic}) {
        // One resampler serves every case, as a filter's does from read to read.
        const auto resampler = PXIResampler::create(type, kind);
        ASSERT_NE(resampler, nullptr);
        for (const std::uint16_t bands : {std::uint16_t(1), std::uint16_t(3)}) {
            for (const Case& c : kCases) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " kind " << kind << " bands " << bands
                             << " source " << c.sourceWidth << "x" << c.sourceHeight << " start "
                             << c.xStart << "," << c.yStart << " step " << c.xStep << ","
                             << c.yStep);
                const PXIPixel pixel(PXColorSchemeMultispectral, bands, type);
                PXIBandBuffer source(pixel, c.sourceWidth, c.sourceHeight);
                fillSamples<T>(source, random);
                // The destination rectangle sits inside a larger buffer, whose border must stay
                // untouched.
                PXIBandBuffer expected(pixel, c.width + 3, c.height + 2);
                PXIBandBuffer actual(pixel, c.width + 3, c.height + 2);
                // With width 16 and height 8, columns 2 to 17 and rows 1 to 8 are written in a 19
                // x 10 buffer. That leaves columns 0, 1 and 18 and rows 0 and 9 as a border, which
                // sameSamples compares as well.
                const Placement p{IntRect{2, 1, std::int32_t(c.width) + 1, std::int32_t(c.height)},
                                  c.xStart, c.yStart, c.xStep, c.yStep};
                // Inclusive rectangle covering the entire source.
                const IntRect whole{0, 0, std::int32_t(c.sourceWidth) - 1,
                                    std::int32_t(c.sourceHeight) - 1};
                referenceResample<T>(kind, source, expected, p);
                ASSERT_EQ(resampler->resampleBands(actual, p.destRect, source, whole, p.xStart,
                                                   p.yStart, p.xStep, p.yStep),
                          Status::Ok);
                EXPECT_TRUE(fixtures::sameSamples(expected, actual));

                // Two stacked buffers give the same bytes as one.
                const std::uint32_t split = (c.sourceHeight + 1) / 2;
                PXIBandBuffer upper(source, 0, 0, c.sourceWidth, split);
                PXIBandBuffer lower(source, 0, split, c.sourceWidth, c.sourceHeight - split);
                PXIBandBuffer stacked(pixel, c.width + 3, c.height + 2);
                // Skips the two-source call when the lower buffer would be empty.
                if (c.sourceHeight > 1) {
                    ASSERT_EQ(resampler->resampleBandsTwoSources(stacked, p.destRect, upper, lower,
                                                                 whole, p.xStart, p.yStart, p.xStep,
                                                                 p.yStep),
                              Status::Ok);
                    EXPECT_TRUE(fixtures::sameSamples(expected, stacked));
                }

                // New samples in the same planes: nothing of the last call may be reused.
                fillSamples<T>(source, random);
                // The expected buffer is recomputed over the same rectangle, so only changed
                // samples can make the comparison pass.
                referenceResample<T>(kind, source, expected, p);
                ASSERT_EQ(resampler->resampleBands(actual, p.destRect, source, whole, p.xStart,
                                                   p.yStart, p.xStep, p.yStep),
                          Status::Ok);
                EXPECT_TRUE(fixtures::sameSamples(expected, actual));
            }
        }
    }
}

// Each sample type is paired with the C++ type its samples are stored as.
TEST(ResamplerReference, EveryKernelTypeAndPlacementGivesThePerSampleBytes) {
    checkType<std::uint8_t>(PXSampleTypeUInt8);
    checkType<std::int8_t>(PXSampleTypeSInt8);
    checkType<std::uint16_t>(PXSampleTypeUInt16);
    checkType<std::int16_t>(PXSampleTypeSInt16);
    checkType<std::uint32_t>(PXSampleTypeUInt32);
    checkType<std::int32_t>(PXSampleTypeSInt32);
    checkType<float>(PXSampleTypeFloat32);
    checkType<double>(PXSampleTypeFloat64);
}

// Destination rows given a few at a time, as the multi-resolution filter gives its runs, from
// rows of one source: each run's rows are those of the whole read.
TEST(ResamplerReference, RunsOfRowsMatchOneCall) {
    std::mt19937 random(7u);
    for (const int kind : {PXIResampler::kBiLinear, PXIResampler::kBiCubic}) {
        const auto resampler = PXIResampler::create(PXSampleTypeUInt16, kind);
        ASSERT_NE(resampler, nullptr);
        const PXIPixel pixel(PXColorSchemeMultispectral, 2, PXSampleTypeUInt16);
        PXIBandBuffer source(pixel, 40, 30);
        fillSamples<std::uint16_t>(source, random);
        const IntRect whole{0, 0, 39, 29};
        // Steps of 0.5, 0.75 and 1.5 cover enlarging, a mild shrink and a shrink past 1:1, so
        // consecutive destination rows reuse source rows in different ways.
        for (const double yStep : {0.5, 0.75, 1.5}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " step " << yStep);
            PXIBandBuffer expected(pixel, 27, 20);
            PXIBandBuffer actual(pixel, 27, 20);
            const Placement p{IntRect{0, 0, 26, 19}, 0.25, 0.5, 1.4, yStep};
            referenceResample<std::uint16_t>(kind, source, expected, p);
            double y = p.yStart;
            // Runs cover rows 0-2, 3-5 and so on up to 18-19. std::min shortens the last run to
            // two rows.
            for (std::int32_t r = 0; r < 20; r += 3) {
                const IntRect run{0, r, 26, std::min(r + 2, 19)};
                ASSERT_EQ(resampler->resampleBands(actual, run, source, whole, p.xStart, y, p.xStep,
                                                   p.yStep),
                          Status::Ok);
                // y advances by one addition per finished row, as the reference does. Each run
                // therefore starts at the same position, bit for bit, that one long call would
                // have reached.
                for (std::int32_t k = run.y0; k <= run.y1; ++k)
                    y += p.yStep;
            }
            // Compares every row of all seven runs with the single reference pass.
            EXPECT_TRUE(fixtures::sameSamples(expected, actual));
        }
    }
}

} // namespace
} // namespace Parvix
