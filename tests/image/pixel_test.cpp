/*
 * Checks PXIPixel, an ordered set of PXISample bands under a color scheme. It covers which
 * channels the constructor gives each band for a scheme and band count, and how copies,
 * assignments and band subsets derive the scheme again from the bands they hold. It also covers
 * pixel-wide sizes and the common sample type, minimum, maximum and setting every value, and the
 * status codes returned by the compatibility checks and by checkBandSelection. Helpers turn a
 * pixel into its list of channels or band indexes and build pixels from (type, channel) pairs, so
 * each case compares plain vectors.
 */
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Parvix {
namespace {

// Short channel names keep the case tables compact.
constexpr PXSampleChannel R = PXChannelRed, G = PXChannelGreen, B = PXChannelBlue,
                          C = PXChannelCyan, M = PXChannelMagenta, Y = PXChannelYellow,
                          K = PXChannelBlack, Gy = PXChannelGray, Bd = PXChannelBand,
                          A = PXChannelAlpha, PA = PXChannelPremultipliedAlpha;

std::vector<PXSampleChannel> channelsOf(const PXIPixel& pixel) {
    std::vector<PXSampleChannel> channels;
    for (std::size_t i = 0; i < pixel.numBands(); ++i)
        channels.push_back(pixel.sample(i).channel());
    return channels;
}

// A status other than Ok is recorded as a failure, and the vector is returned anyway.
std::vector<std::uint16_t> indexesOf(const PXIPixel& pixel) {
    std::vector<std::uint16_t> indexes;
    EXPECT_EQ(pixel.bandIndexes(indexes), Status::Ok);
    return indexes;
}

// A pixel made of samples of the given types and channels, band indexes 0, 1, 2, ...
PXIPixel pixelOf(PXColorScheme scheme,
                 std::vector<std::pair<PXSampleType, PXSampleChannel>> bands) {
    std::vector<PXISample> samples;
    // Each sample's band index is its position in the list.
    for (std::size_t i = 0; i < bands.size(); ++i)
        samples.emplace_back(static_cast<std::uint16_t>(i), bands[i].second, bands[i].first);
    // The type argument is None and the samples keep their own types, which the mixed-type cases
    // below rely on.
    return PXIPixel(scheme, static_cast<std::uint16_t>(samples.size()), PXSampleTypeNone,
                    samples.data());
}

TEST(PixelScheme, ConstructorGivesChannelsAndCopiesReDeriveTheScheme) {
    const struct {
        PXColorScheme scheme;
        std::uint16_t bands;
        std::vector<PXSampleChannel> channels;
        PXColorScheme copied;
    } cases[] = {
        {0x10301, 4, {R, G, B, A}, 0x10301},
        {0x30301, 4, {R, G, B, PA}, 0x30301},
        {0x0303, 3, {Bd, Bd, Bd}, 0x0303},
        {0x0101, 1, {Gy}, 0x0101},
        {0x10101, 3, {Gy, Bd, A}, 0x10101},
        {0x0102, 1, {Bd}, 0x0102},
        {0x0302, 3, {C, M, Y}, 0x0302},
        {0x0401, 4, {R, G, B, K}, 0x0401},
        {0x0402, 4, {C, M, Y, K}, 0x0402},
        {0x0403, 4, {Bd, Bd, Bd, Bd}, 0x0403},
        {0x0301, 5, {R, G, B, Bd, Bd}, 0x0301},
        {0xFF01, 5, {Bd, Bd, Bd, Bd, Bd}, 0xFF01},
        {0x1FF01, 2, {Bd, A}, 0x1FF01},
        {0x0301, 0, {}, 0x0301},
        // Too few bands for the scheme: alpha keeps the last band, the colour channels take
        // what is before it, and a copy derives the scheme those channels make.
        {0x10301, 2, {R, A}, 0x1FF01},
        {0x30301, 1, {PA}, 0x3FF01},
        {0x0402, 2, {C, M}, 0xFF01},
        {0x10402, 0, {}, 0x10402},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scheme << " " << c.bands);
        // Each band gets the given type, the full 16-bit width, its position as band index and a
        // zero value. colorScheme keeps the scheme passed in even when the band count does not fit
        // it.
        const PXIPixel pixel(c.scheme, c.bands, PXSampleTypeUInt16);
        EXPECT_EQ(pixel.colorScheme(), c.scheme);
        EXPECT_EQ(channelsOf(pixel), c.channels);
        for (std::size_t i = 0; i < pixel.numBands(); ++i) {
            EXPECT_EQ(pixel.sample(i).bandIndex(), i);
            EXPECT_EQ(pixel.sample(i).sampleType(), PXSampleTypeUInt16);
            EXPECT_EQ(pixel.sample(i).bits(), 16u);
            EXPECT_EQ(pixel.sample(i).valueAsDouble(), 0);
        }

        // Copy construction, assignment and an all-band subset with no index list each derive the
        // scheme again from the bands. For 0x10301 with only 2 bands ({R, A}), each of them
        // reports 0x1FF01 rather than 0x10301.
        const PXIPixel copy(pixel);
        EXPECT_EQ(copy.colorScheme(), c.copied);
        EXPECT_EQ(channelsOf(copy), c.channels);
        PXIPixel assigned(0x0101, 1, PXSampleTypeUInt8);
        assigned = pixel;
        EXPECT_EQ(assigned.colorScheme(), c.copied);
        EXPECT_EQ(channelsOf(assigned), c.channels);
        const PXIPixel allBands(pixel, nullptr, pixel.numBands());
        EXPECT_EQ(allBands.colorScheme(), c.copied);
    }
}

TEST(PixelScheme, BandSubsetsReDeriveTheScheme) {
    const struct {
        const char* name;
        PXColorScheme scheme;
        std::uint16_t bands;
        std::vector<std::uint16_t> indexes;
        PXColorScheme expected;
        std::vector<PXSampleChannel> channels;
    } cases[] = {
        {"RGBA 0-2", 0x10301, 4, {0, 1, 2}, 0x0301, {R, G, B}},
        {"RGBA all", 0x10301, 4, {0, 1, 2, 3}, 0x10301, {R, G, B, A}},
        {"premultiplied G+A", 0x30301, 4, {1, 3}, 0x3FF01, {G, PA}},
        {"CMYK 0-2", 0x0402, 4, {0, 1, 2}, 0x0302, {C, M, Y}},
        {"CMYK black", 0x0402, 4, {3}, 0xFF01, {K}},
        {"CMYK reordered", 0x0402, 4, {3, 2, 1, 0}, 0x0402, {K, Y, M, C}},
        {"RGB reversed", 0x0301, 3, {2, 1, 0}, 0x0301, {B, G, R}},
        {"RGB index 7 skipped", 0x0301, 3, {0, 7}, 0xFF01, {R}},
        {"RGB red thrice", 0x0301, 3, {0, 0, 0}, 0xFF01, {R, R, R}},
        {"RGB nothing valid", 0x0301, 3, {5, 6}, 0xFF01, {}},
        {"RGBK without K", 0x0401, 4, {0, 1, 2}, 0x0301, {R, G, B}},
        {"YIQ reordered", 0x0303, 3, {2, 1, 0}, 0x0303, {Bd, Bd, Bd}},
        {"YIQ two bands", 0x0303, 3, {0, 1}, 0xFF01, {Bd, Bd}},
        {"YIQK extra band", 0x0403, 5, {0, 1, 2, 4}, 0xFF01, {Bd, Bd, Bd, Bd}},
        {"YIQK reversed", 0x0403, 5, {3, 2, 1, 0}, 0x0403, {Bd, Bd, Bd, Bd}},
        {"gray of gray+alpha", 0x10101, 2, {0}, 0x0101, {Gy}},
        {"alpha of gray+alpha", 0x10101, 2, {1}, 0x1FF01, {A}},
        {"palette", 0x0102, 1, {0}, 0x0102, {Bd}},
        {"multispectral", 0xFF01, 5, {4, 2}, 0xFF01, {Bd, Bd}},
        {"unknown scheme stays", 0x0207, 2, {1}, 0x0207, {Bd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PXIPixel source(c.scheme, c.bands, PXSampleTypeUInt8);
        // Indexes at or past the source's band count are dropped, as in "index 7 skipped" and
        // "nothing valid", while repeats are kept. The scheme comes from the bands kept, becoming
        // 0xFF01 when they form none of the sets listed. A source scheme such as 0x0207 is kept as
        // it is.
        const PXIPixel subset(source, c.indexes.data(),
                              static_cast<std::uint16_t>(c.indexes.size()));
        EXPECT_EQ(subset.colorScheme(), c.expected);
        EXPECT_EQ(channelsOf(subset), c.channels);
        // A copy of a derived pixel derives the same scheme again.
        EXPECT_EQ(PXIPixel(subset).colorScheme(), c.expected);
    }
}

TEST(PixelScheme, SubsetsKeepSourceBandIndexesAndValues) {
    PXIPixel rgb(0x0301, 3, PXSampleTypeUInt8);
    // Values 10 and 30 on bands 0 and 2 show where each source band ends up.
    rgb.sample(0).setValueFromDouble(10);
    rgb.sample(2).setValueFromDouble(30);
    const std::uint16_t order[] = {2, 1, 0};
    const PXIPixel bgr(rgb, order, 3);
    // The subset keeps the source band indexes 2, 1, 0 rather than numbering its bands anew.
    EXPECT_EQ(indexesOf(bgr), (std::vector<std::uint16_t>{2, 1, 0}));
    EXPECT_EQ(bgr.sample(0).valueAsDouble(), 30);
    EXPECT_EQ(bgr.sample(2).valueAsDouble(), 10);

    // Without a list the first `count` bands are taken.
    const PXIPixel firstTwo(rgb, nullptr, 2);
    EXPECT_EQ(channelsOf(firstTwo), (std::vector<PXSampleChannel>{R, G}));
    // R and G alone make no full RGB set, so the scheme becomes multispectral.
    EXPECT_EQ(firstTwo.colorScheme(), PXColorSchemeMultispectral);

    // A count of 0 keeps the source's scheme and has no bands.
    const PXIPixel none(rgb, order, 0);
    EXPECT_EQ(none.numBands(), 0);
    EXPECT_EQ(none.colorScheme(), PXColorSchemeRGB);
}

TEST(PixelScheme, SampleConstructorDerivesFromChannels) {
    const struct {
        const char* name;
        PXColorScheme scheme;
        std::vector<std::pair<PXSampleType, PXSampleChannel>> bands;
        PXColorScheme expected;
    } cases[] = {
        {"no scheme, RGB channels", 0, {{1, R}, {1, G}, {1, B}}, 0x0301},
        {"no scheme, gray wins", 0, {{1, R}, {1, G}, {1, B}, {1, Gy}}, 0x0101},
        {"no scheme, CMY", 0, {{1, C}, {1, M}, {1, Y}}, 0x0302},
        {"RGB scheme over gray", 0x0301, {{1, Gy}}, 0x0101},
        {"alpha bit without alpha band", 0x10301, {{1, R}, {1, G}, {1, B}}, 0x0301},
        {"alpha band without alpha bit", 0x0301, {{1, R}, {1, G}, {1, B}, {1, A}}, 0x0301},
        {"mixed types kept", 0x10301, {{1, R}, {3, G}, {8, B}, {1, A}}, 0x10301},
        {"channel beyond 31", 0x0101, {{1, 40}, {1, Gy}}, 0x0101},
        {"only huge channels", 0x0301, {{1, 0xFFFFFFFF}}, 0xFF01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a scheme of 0 the channels decide it. A gray band makes the pixel gray, even beside
        // R, G and B or under an RGB scheme. An alpha bit without an alpha band is dropped, and an
        // alpha band without the bit does not add one. Mixed types leave the scheme alone, and
        // only a lone unknown channel falls to 0xFF01.
        const PXIPixel pixel = pixelOf(c.scheme, c.bands);
        EXPECT_EQ(pixel.colorScheme(), c.expected);
        EXPECT_EQ(pixel.numBands(), c.bands.size());
    }
}

TEST(Pixel, SizesAndCommonType) {
    const PXIPixel mixed = pixelOf(0x1FF01, {{PXSampleTypeUInt8, Bd},
                                             {PXSampleTypeUInt16, Bd},
                                             {PXSampleTypeFloat64, Bd},
                                             {PXSampleTypeUInt8, A}});
    // Mixed types give 1 + 2 + 8 + 1 = 12 bytes per pixel, a largest sample of 8, and 11 bytes
    // without the one-byte alpha band. With no common type, sampleType is None.
    EXPECT_EQ(mixed.colorScheme(), 0x1FF01u);
    EXPECT_TRUE(mixed.hasAlpha());
    EXPECT_EQ(mixed.baseColorScheme(), 0xFF01u);
    EXPECT_EQ(mixed.sampleType(), PXSampleTypeNone);
    EXPECT_EQ(mixed.bytesPerPixel(), 12u);
    EXPECT_EQ(mixed.maxSampleBytes(), 8u);
    EXPECT_EQ(mixed.numBandsWithoutAlpha(), 3);
    EXPECT_EQ(mixed.bytesPerPixelWithoutAlpha(), 11u);

    // Three SInt16 colour bands give 3 × 2 = 6 bytes without the alpha band.
    const PXIPixel rgba(0x30301, 4, PXSampleTypeSInt16);
    EXPECT_EQ(rgba.sampleType(), PXSampleTypeSInt16);
    EXPECT_EQ(rgba.baseColorScheme(), PXColorSchemeRGB);
    EXPECT_EQ(rgba.bytesPerPixelWithoutAlpha(), 6u);

    const PXIPixel empty;
    EXPECT_EQ(empty.numBands(), 0);
    EXPECT_EQ(empty.colorScheme(), PXColorSchemeNone);
    EXPECT_EQ(empty.sampleType(), PXSampleTypeNone);
    EXPECT_EQ(empty.bytesPerPixel(), 0u);
    EXPECT_EQ(empty.maxSampleBytes(), 0u);
    EXPECT_TRUE(indexesOf(empty).empty());

    // An alpha bit on a pixel without bands must not wrap the band count.
    const PXIPixel alphaNoBands(0x10301, 0, PXSampleTypeUInt8);
    EXPECT_EQ(alphaNoBands.numBandsWithoutAlpha(), 0);
    EXPECT_EQ(alphaNoBands.bytesPerPixelWithoutAlpha(), 0u);
}

TEST(Pixel, MinimumMaximumAndAllValues) {
    PXIPixel pixel = pixelOf(0xFF01, {{PXSampleTypeUInt8, Bd},
                                      {PXSampleTypeSInt8, Bd},
                                      {PXSampleTypeFloat32, Bd},
                                      {PXSampleTypeUInt32, Bd}});
    // Both setters act on each band in its own type. isMinimum needs every band at its minimum, so
    // one Float32 at 0.5 is enough to break it.
    pixel.setToMaximum();
    EXPECT_TRUE(pixel.isMaximum());
    EXPECT_FALSE(pixel.isMinimum());
    pixel.setToMinimum();
    EXPECT_TRUE(pixel.isMinimum());
    pixel.sample(2).setValueFromDouble(0.5);
    EXPECT_FALSE(pixel.isMinimum());

    // 300.7 is converted per band: UInt8 saturates to 255, SInt8 to 127, Float32 rounds to the
    // nearest float and UInt32 truncates to 300.
    pixel.setAllValues(300.7);
    EXPECT_EQ(pixel.sample(0).valueAsDouble(), 255);
    EXPECT_EQ(pixel.sample(1).valueAsDouble(), 127);
    EXPECT_EQ(pixel.sample(2).valueAsDouble(), double(300.7f));
    EXPECT_EQ(pixel.sample(3).valueAsDouble(), 300);

    const PXIPixel empty;
    // With no bands, both checks hold.
    EXPECT_TRUE(empty.isMinimum());
    EXPECT_TRUE(empty.isMaximum());
}

TEST(Pixel, AssignmentReplacesAndSelfAssignmentKeeps) {
    PXIPixel pixel(0x10301, 4, PXSampleTypeUInt16);
    pixel.sample(3).setValueFromDouble(9);
    PXIPixel& alias = pixel;
    // This is self-assignment through a reference, and the pixel must keep its scheme, its 4 bands
    // and band 3's value of 9.
    pixel = alias;
    EXPECT_EQ(pixel.colorScheme(), 0x10301u);
    EXPECT_EQ(pixel.numBands(), 4);
    EXPECT_EQ(pixel.sample(3).valueAsDouble(), 9);

    // Assigning from a temporary replaces the scheme, channels and sample type together.
    pixel = PXIPixel(0x0101, 1, PXSampleTypeFloat32);
    EXPECT_EQ(pixel.colorScheme(), PXColorSchemeGray);
    EXPECT_EQ(channelsOf(pixel), (std::vector<PXSampleChannel>{Gy}));
    EXPECT_EQ(pixel.sampleType(), PXSampleTypeFloat32);

    pixel = PXIPixel();
    EXPECT_EQ(pixel.numBands(), 0);
    EXPECT_EQ(pixel.colorScheme(), PXColorSchemeNone);
}

TEST(PixelCompatibility, CheckCompatibleAndIgnoringAlpha) {
    const PXIPixel rgb8(0x0301, 3, PXSampleTypeUInt8);
    const PXIPixel rgba8(0x10301, 4, PXSampleTypeUInt8);
    const PXIPixel premultiplied8(0x30301, 4, PXSampleTypeUInt8);
    const PXIPixel rgb16(0x0301, 3, PXSampleTypeUInt16);
    const PXIPixel cmy8(0x0302, 3, PXSampleTypeUInt8);
    const PXIPixel cmy16(0x0302, 3, PXSampleTypeUInt16);
    const PXIPixel cmyk16(0x0402, 4, PXSampleTypeUInt16);
    const PXIPixel grayAlpha8(0x10101, 2, PXSampleTypeUInt8);
    const PXIPixel gray8(0x0101, 1, PXSampleTypeUInt8);
    const PXIPixel palette8(0x0102, 1, PXSampleTypeUInt8);
    // These two differ from rgba8 only in the sample type of one band, either the alpha band or
    // the green band.
    const PXIPixel rgba8Alpha16 =
        pixelOf(0x10301, {{1, R}, {1, G}, {1, B}, {PXSampleTypeUInt16, A}});
    const PXIPixel rgba8Green16 =
        pixelOf(0x10301, {{1, R}, {PXSampleTypeUInt16, G}, {1, B}, {1, A}});

    // 0 means compatible, and with the flag false the scheme is not compared. Ignoring alpha
    // leaves the alpha bands out, so gray+alpha against gray gives 0. When several things differ,
    // the rows "count before scheme" and "scheme before type" show that the code of the earlier
    // check is the one returned.
    const struct {
        const char* name;
        const PXIPixel& a;
        const PXIPixel& b;
        int withScheme, withoutScheme, ignoringAlpha;
    } cases[] = {
        {"same", rgb8, rgb8, 0, 0, 0},
        {"RGB vs RGBA", rgb8, rgba8, 50018, 50018, 0},
        {"RGBA vs premultiplied", rgba8, premultiplied8, 50017, 0, 0},
        {"RGB 8 vs 16", rgb8, rgb16, 50016, 50016, 50016},
        {"RGB vs CMY", rgb8, cmy8, 50017, 0, 50017},
        {"scheme before type", rgb8, cmy16, 50017, 50016, 50017},
        {"count before scheme", rgb8, cmyk16, 50018, 50018, 50018},
        {"alpha type only", rgba8, rgba8Alpha16, 50016, 50016, 0},
        {"colour type", rgba8, rgba8Green16, 50016, 50016, 50016},
        {"gray+alpha vs RGB", grayAlpha8, rgb8, 50018, 50018, 50018},
        {"gray+alpha vs gray", grayAlpha8, gray8, 50018, 50018, 0},
        {"gray vs palette", gray8, palette8, 50017, 0, 50017},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.checkCompatible(c.b, true), c.withScheme);
        EXPECT_EQ(c.a.checkCompatible(c.b, false), c.withoutScheme);
        EXPECT_EQ(c.a.checkCompatibleIgnoringAlpha(c.b), c.ignoringAlpha);
        // Both argument orders must agree when alpha is ignored.
        EXPECT_EQ(c.b.checkCompatibleIgnoringAlpha(c.a), c.ignoringAlpha);
    }
}

TEST(PixelCompatibility, CheckBandSelection) {
    const PXIPixel source = pixelOf(
        0xFF01, {{PXSampleTypeUInt8, Bd}, {PXSampleTypeUInt16, Bd}, {PXSampleTypeUInt8, Bd}});
    const std::uint16_t picked[] = {2, 0};
    // Samples with their own band indexes: (index, type).
    auto request = [](std::vector<std::pair<std::uint16_t, PXSampleType>> bands) {
        std::vector<PXISample> samples;
        for (const auto& [index, type] : bands)
            samples.emplace_back(index, PXChannelBand, type);
        // Each requested sample carries its own source band index and the type it expects to find
        // there.
        return PXIPixel(0xFF01, static_cast<std::uint16_t>(samples.size()), 0, samples.data());
    };
    const struct {
        const char* name;
        PXIPixel requested;
        int status;
    } cases[] = {
        {"subset of the source", PXIPixel(source, picked, 2), 0},
        {"the source itself", source, 0},
        {"no bands", PXIPixel(), 0},
        {"reordered with types", request({{1, PXSampleTypeUInt16}, {0, PXSampleTypeUInt8}}), 0},
        {"index past the bands", request({{0, PXSampleTypeUInt8}, {3, PXSampleTypeUInt8}}), 50018},
        {"unset index", request({{0xFFFF, PXSampleTypeUInt8}}), 50018},
        {"type differs", request({{1, PXSampleTypeUInt8}}), 50016},
        {"first failure wins", request({{1, PXSampleTypeUInt8}, {9, PXSampleTypeUInt8}}), 50016},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0 when every requested index exists in the source and the type matches there, and an
        // empty request passes. Index 0xFFFF counts as past the bands. The first failing band
        // decides the code, so a type mismatch on band 1 wins over index 9 after it.
        EXPECT_EQ(checkBandSelection(c.requested, source), c.status);
    }
}

} // namespace
} // namespace Parvix
