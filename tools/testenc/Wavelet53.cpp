/*
 * Implements a reversible integer 5/3 lifting wavelet over planes of 32-bit samples. Each line is
 * copied into 64-bit values; a predict step turns odd positions into highs, then an update step
 * adjusts even positions into lows, and the results are saturated back to 32 bits. forward53 runs
 * a row pass and a column pass on the remaining low band and splits each level's interleaved
 * result into four parity bands. inverse53 re-interleaves them coarsest first and undoes the
 * passes in reverse order. Both use the same rounding, so each inverse step recomputes exactly
 * what the forward step added.
 */
#include "testenc/Wavelet53.h"

#include <algorithm>
#include <limits>

namespace Parvix::testenc {

namespace {

// Floor division for a positive divisor (callers pass only 2 or 4): C++ truncates toward zero, so
// a negative inexact quotient is moved down one, e.g. -3 / 2 gives -1, corrected to -2.
std::int64_t floorDiv(std::int64_t v, std::int64_t d) {
    std::int64_t q = v / d;
    if (v % d != 0 && v < 0)
        --q;
    return q;
}

// v / d to the nearest integer, halves to the even neighbour.
std::int64_t nearestEven(std::int64_t v, std::int64_t d) {
    std::int64_t q = floorDiv(v, d);
    // The remainder after flooring lies in [0, d), so twice it is compared with d to find the half
    // point; e.g. v = 6, d = 4 gives q = 1 and twice = 4 == d, and odd q rounds up to 2, while v =
    // 2 keeps q = 0.
    const std::int64_t twice = 2 * (v - q * d);
    if (twice > d || (twice == d && (q & 1) != 0))
        ++q;
    return q;
}

std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Whole-sample symmetric index into n samples.
std::size_t reflect(std::int64_t i, std::int64_t n) {
    // Mirrors about the first and last sample without repeating them: -1 maps to 1 and n maps to n
    // - 2. The callers return early for n below 2, so n is at least 2 here.
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * (n - 1) - i;
    return static_cast<std::size_t>(i);
}

// In place on an interleaved line: lows at even, highs at odd positions afterwards.
void analyse(std::vector<std::int64_t>& x) {
    const auto n = static_cast<std::int64_t>(x.size());
    if (n < 2)
        return;
    // Predict first, since the update below reads the finished highs; the 64-bit line keeps
    // neighbour sums from overflowing.
    for (std::int64_t i = 1; i < n; i += 2)
        x[i] -= nearestEven(x[i - 1] + x[reflect(i + 1, n)], 2);
    for (std::int64_t i = 0; i < n; i += 2)
        x[i] += nearestEven(x[reflect(i - 1, n)] + x[reflect(i + 1, n)], 4);
}

void synthesise(std::vector<std::int64_t>& x) {
    const auto n = static_cast<std::int64_t>(x.size());
    if (n < 2)
        return;
    // Undoes the update before the predict, the reverse of analyse, so each step sees the same
    // neighbour values the forward step saw.
    for (std::int64_t i = 0; i < n; i += 2)
        x[i] = clamp32(x[i] - nearestEven(x[reflect(i - 1, n)] + x[reflect(i + 1, n)], 4));
    for (std::int64_t i = 1; i < n; i += 2)
        x[i] = clamp32(x[i] + nearestEven(x[i - 1] + x[reflect(i + 1, n)], 2));
}

template <class Step>
void rows(Plane& p, Step step) {
    // One scratch line is reused for every row; the clamp on write-back is where the 32-bit
    // saturation happens.
    std::vector<std::int64_t> line(p.width);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x)
            line[x] = p.at(x, y);
        step(line);
        for (std::uint32_t x = 0; x < p.width; ++x)
            p.at(x, y) = clamp32(line[x]);
    }
}

template <class Step>
void columns(Plane& p, Step step) {
    std::vector<std::int64_t> line(p.height);
    for (std::uint32_t x = 0; x < p.width; ++x) {
        for (std::uint32_t y = 0; y < p.height; ++y)
            line[y] = p.at(x, y);
        step(line);
        for (std::uint32_t y = 0; y < p.height; ++y)
            p.at(x, y) = clamp32(line[y]);
    }
}

// The samples of one parity pair of an interleaved plane.
Plane take(const Plane& p, std::uint32_t ox, std::uint32_t oy) {
    // Counts samples of the chosen parity: width 5 gives 3 even columns ((5 + 1 - 0) / 2) and 2
    // odd ones ((5 + 1 - 1) / 2).
    Plane out((p.width + 1 - ox) / 2, (p.height + 1 - oy) / 2);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
            out.at(x, y) = p.at(2 * x + ox, 2 * y + oy);
    return out;
}

void put(Plane& p, const Plane& band, std::uint32_t ox, std::uint32_t oy) {
    for (std::uint32_t y = 0; y < band.height; ++y)
        for (std::uint32_t x = 0; x < band.width; ++x)
            p.at(2 * x + ox, 2 * y + oy) = band.at(x, y);
}

// Both planes must have the same sample count; the sum is saturated to 32 bits.
void addTo(Plane& p, const Plane& band) {
    for (std::size_t i = 0; i < p.samples.size(); ++i)
        p.samples[i] = clamp32(std::int64_t(p.samples[i]) + band.samples[i]);
}

} // namespace

std::vector<Plane> forward53(const Plane& image, int levels) {
    // Levels are filled finest first (l = levels down to 1) into slots 4l - 3 to 4l; e.g. levels 2
    // fills 5 to 8, then 1 to 4, and the last low band goes to slot 0. With levels 0 the result is
    // just the image in slot 0.
    std::vector<Plane> bands(std::size_t(4 * levels + 1));
    Plane low = image;
    for (int l = levels; l >= 1; --l) {
        rows(low, analyse);
        columns(low, analyse);
        const auto k = std::size_t(4 * l);
        bands[k - 2] = take(low, 1, 0);
        bands[k - 1] = take(low, 0, 1);
        bands[k] = take(low, 1, 1);
        low = take(low, 0, 0);
        // The correction band is all zeros, sized like the low band it accompanies.
        bands[k - 3] = Plane(low.width, low.height);
    }
    bands[0] = low;
    return bands;
}

Plane inverse53(const std::vector<Plane>& bands, int levels, int resolution) {
    Plane r = bands[0];
    if (levels > 0)
        addTo(r, bands[1]);
    for (int l = 1; l <= resolution; ++l) {
        const auto k = std::size_t(4 * l);
        // Full width is the even columns (width of the high-down band) plus the odd columns (width
        // of the high-both band); full height is taken the same way from the high-across and
        // high-both bands.
        Plane p(bands[k - 1].width + bands[k].width, bands[k - 2].height + bands[k].height);
        put(p, r, 0, 0);
        put(p, bands[k - 2], 1, 0);
        put(p, bands[k - 1], 0, 1);
        put(p, bands[k], 1, 1);
        columns(p, synthesise);
        rows(p, synthesise);
        // No correction band follows the finest level, so slot 4l + 1 is read only below levels.
        if (l < levels)
            addTo(p, bands[k + 1]);
        r = std::move(p);
    }
    return r;
}

Plane lowBand53(const Plane& image, int levels, int resolution) {
    // At or above the full resolution the image itself is the low band; otherwise only levels -
    // resolution analysis steps are needed to reach it.
    if (resolution >= levels)
        return image;
    return forward53(image, levels - resolution)[0];
}

} // namespace Parvix::testenc
