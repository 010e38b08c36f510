/*
 * Checks the colour transform pair against reference formulas: RGB2YIQ must match testenc's
 * forwardColor, YIQ2RGB must undo it exactly, and YIQ2RGB on arbitrary values must match the
 * 64-bit inverse formulas defined here. The inputs cover every 8-bit triple, values either side of
 * the path thresholds, ten million random wide triples, and full-range int32 values whose results
 * must wrap like the formulas. Further tests require one thread and all threads to agree and check
 * which image descriptions get a transformer at all. Every comparison stops at the first
 * mismatching sample.
 */
#include "testenc/ColorTransform.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3ColorTransformSupport.h"
#include "wavix/wx3/WX3ImageInfo.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace Parvix {
namespace {

using namespace WX3ColorTransformSupport;
using testenc::forwardColor;
using testenc::roundQ14;
using testenc::Triple;

// The inverse as its defining formulas, independent of the transformer's two paths.
Triple inverseColor(const Triple& c) {
    // Each line removes a rounded Q14 product built only from values already recovered. Working in
    // 64 bits keeps every intermediate exact even for full-range int32 inputs, which the wrapping
    // test relies on.
    const std::int64_t r1 = roundQ14(19637 * c[1]);
    const std::int64_t x = c[0] + c[2] - r1;
    const std::int64_t t = r1 - c[2];
    const std::int64_t v = c[1] - roundQ14(19309 * t);
    const std::int64_t u = t - roundQ14(-22640 * v);
    const std::int64_t g = x - roundQ14(24279 * v - 11469 * u);
    return {g + u, g, g + v};
}

// Reduces modulo 2^32 through unsigned conversions, which are defined for every value: 2^31
// becomes -2^31.
std::int32_t wrapped(std::int64_t x) {
    return std::int32_t(std::uint32_t(std::uint64_t(x)));
}

// Three bands of samples, transformed in place.
struct Bands {
    // One vector per band, because the transformer takes three separate band pointers and rewrites
    // them in place.
    std::vector<std::int32_t> b[3];

    void add(const Triple& t) {
        for (int k = 0; k < 3; ++k)
            b[k].push_back(std::int32_t(t[std::size_t(k)]));
    }
    void reserve(std::size_t n) {
        for (auto& band : b)
            band.reserve(n);
    }
    std::size_t size() const { return b[0].size(); }
    Triple at(std::size_t i) const { return {b[0][i], b[1][i], b[2][i]}; }
    // Passes the three band pointers and the sample count; the bands hold the transformed values
    // afterwards.
    void run(const Transformer& transformer) {
        std::int32_t* const p[3] = {b[0].data(), b[1].data(), b[2].data()};
        transformer.transform(p, std::int64_t(size()));
    }
};

// Forward must equal the reference, inverse must undo it, and the inverse applied to the
// coded values directly must equal its own formulas.
void expectExactRoundTrip(const Bands& input) {
    // The forward pass runs on a copy, so the input stays as the reference for the round trip.
    Bands coded = input;
    coded.run(RGB2YIQ());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (coded.at(i) != forwardColor(input.at(i))) {
            ADD_FAILURE() << "forward of sample " << i;
            return;
        }
    }
    Bands back = coded;
    back.run(YIQ2RGB());
    for (std::size_t i = 0; i < input.size(); ++i)
        if (back.at(i) != input.at(i)) {
            ADD_FAILURE() << "round trip of sample " << i;
            return;
        }
    // The inverse also runs on the raw input, so it is checked on values that no forward pass
    // produced.
    Bands direct = input;
    direct.run(YIQ2RGB());
    for (std::size_t i = 0; i < input.size(); ++i)
        if (direct.at(i) != inverseColor(input.at(i))) {
            ADD_FAILURE() << "inverse of sample " << i;
            return;
        }
}

// One batch per signedness: a parallel loop per small batch would cost more than the work.
TEST(WX3ColorTransform, EveryEightBitTripleRoundTrips) {
    for (const int low : {0, -128}) {
        Bands bands;
        // 256^3 = 1 << 24 triples per batch, unsigned 0 to 255 first, then signed -128 to 127.
        bands.reserve(1 << 24);
        for (int r = low; r < low + 256; ++r)
            for (int g = low; g < low + 256; ++g)
                for (int b = low; b < low + 256; ++b)
                    bands.add({r, g, b});
        expectExactRoundTrip(bands);
    }
}

// Both sides of the thresholds where a sample leaves the 32-bit path, in every position that
// decides it.
TEST(WX3ColorTransform, ExactAcrossThePathThresholds) {
    Bands bands;
    // Each value a lies within 3 of an edge, in either sign. It appears directly in band 1 or band
    // 2, and also as the difference of band 0 or band 2 from band 1, paired with six partners and
    // three offsets: 2 * 2 * 7 * 6 * 3 * 4 = 2016 triples.
    for (const std::int64_t edge : {18876, 19911}) {
        for (std::int64_t sign : {1, -1}) {
            for (std::int64_t d = -3; d <= 3; ++d) {
                const std::int64_t a = sign * (edge + d);
                for (const std::int64_t other :
                     std::vector<std::int64_t>{0, -a, a, 255, 1 << 22, -(1 << 22)}) {
                    for (const std::int64_t base : {0, 1000, -70000}) {
                        bands.add({base, a, other});
                        bands.add({base, other, a});
                        bands.add({a + base, base, other + base});
                        bands.add({other + base, base, a + base});
                    }
                }
            }
        }
    }
    expectExactRoundTrip(bands);
}

TEST(WX3ColorTransform, SeededTriplesOfSixteenBitCoefficients) {
    // The fixed seed makes the ten million triples the same on every run; values stay within
    // ±2^22.
    std::mt19937 random(18);
    std::uniform_int_distribution<std::int32_t> value(-(1 << 22), 1 << 22);
    Bands bands;
    bands.reserve(10'000'000);
    for (int i = 0; i < 10'000'000; ++i)
        bands.add({value(random), value(random), value(random)});
    expectExactRoundTrip(bands);
}

// Values no encoder writes must still not overflow: each result is the formula's, wrapped.
TEST(WX3ColorTransform, HostileValuesWrapLikeTheFormulas) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> value{std::int32_t(lo), std::int32_t(hi)};
    Bands bands;
    // 64 fixed triples of the int32 extremes, zero and values near the thresholds, followed by
    // 100000 random full-range triples.
    for (const std::int64_t a : {lo, hi, std::int64_t(0), std::int64_t(18876)})
        for (const std::int64_t b : {lo, hi, std::int64_t(0), std::int64_t(-19912)})
            for (const std::int64_t c : {lo, hi, std::int64_t(0), std::int64_t(1)})
                bands.add({a, b, c});
    for (int i = 0; i < 100000; ++i)
        bands.add({value(random), value(random), value(random)});
    // Both directions are compared with their 64-bit formula reduced to 32 bits, so any overflow
    // on the transformer's side must wrap exactly as the formula does.
    for (const bool inverse : {false, true}) {
        Bands out = bands;
        if (inverse)
            out.run(YIQ2RGB());
        else
            out.run(RGB2YIQ());
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const Triple want = inverse ? inverseColor(bands.at(i)) : forwardColor(bands.at(i));
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_EQ(out.at(i)[k], wrapped(want[k]))
                    << "sample " << i << " inverse " << inverse;
        }
    }
}

TEST(WX3ColorTransform, OneThreadAndAllThreadsAgree) {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> value(-(1 << 20), 1 << 20);
    Bands input;
    // Long enough for the parallel loop; shorter runs stay on one thread.
    for (int i = 0; i < (1 << 20) + 3; ++i)
        input.add({value(random), value(random), value(random)});
    const int all = omp_get_max_threads();
    Bands one = input;
    // Forces the single-thread run; the maximum is restored right after, so later runs and tests
    // use all threads again.
    omp_set_num_threads(1);
    one.run(YIQ2RGB());
    omp_set_num_threads(all);
    Bands many = input;
    many.run(YIQ2RGB());
    EXPECT_EQ(one.b[0], many.b[0]);
    EXPECT_EQ(one.b[1], many.b[1]);
    EXPECT_EQ(one.b[2], many.b[2]);

    Bands untouched = input;
    std::int32_t* const p[3] = {untouched.b[0].data(), untouched.b[1].data(),
                                untouched.b[2].data()};
    // A count of 0 or a negative count must write nothing; band 0 is compared as the sample.
    YIQ2RGB().transform(p, 0);
    RGB2YIQ().transform(p, -5);
    EXPECT_EQ(untouched.b[0], input.b[0]);
}

TEST(WX3ColorTransform, WhichImagesGetATransformer) {
    struct Case {
        const char* name;
        std::uint8_t p2;
        std::uint16_t bands;
        std::vector<std::uint16_t> selected; // empty: no selection given
        bool made;
    };
    // Only P2 values of 4, 7, 10 and 13 get a transformer, and only with three or more bands. When
    // a selection is given, bands 0, 1 and 2 must all be selected; other bands may be added.
    const Case cases[] = {
        {"P2 4", 4, 3, {}, true},
        {"P2 7", 7, 3, {}, true},
        {"P2 10", 10, 3, {}, true},
        {"P2 13", 13, 3, {}, true},
        {"P2 5", 5, 3, {}, false},
        {"P2 254", 254, 3, {}, false},
        {"one band", 4, 1, {}, false},
        {"two bands", 4, 2, {}, false},
        {"two bands, both selected", 4, 2, {0, 1}, false},
        {"bands 0 and 1 of four", 4, 4, {0, 1}, false},
        {"bands 0, 1, 3 of four", 4, 4, {0, 1, 3}, false},
        {"bands 0, 1, 2 of four", 4, 4, {0, 1, 2}, true},
        {"all four", 4, 4, {0, 1, 2, 3}, true},
        {"all four, P2 not a transform", 3, 4, {0, 1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WX3ImageInfo info;
        info.p2 = c.p2;
        info.bandCount = c.bands;
        PXBitSet set;
        set.resize(c.bands);
        set.clearAll();
        for (const std::uint16_t b : c.selected)
            set.set(b);
        // An empty selection list is passed as null, not as an empty bit set.
        const PXBitSet* selection = c.selected.empty() ? nullptr : &set;
        for (const bool inverse : {false, true}) {
            const auto made = createTransformer(info, inverse, selection);
            ASSERT_EQ(made != nullptr, c.made);
            if (made) {
                const Transformer& t = *made;
                // The inverse request yields YIQ2RGB and the forward request yields some other
                // type.
                EXPECT_EQ(typeid(t) == typeid(YIQ2RGB), inverse);
            }
        }
    }
}

} // namespace
} // namespace Parvix
